/*
 * Runs the plotting library against a recording stub or the real gnuplot, in scratch directories
 * and a controlled environment that are undone after each test. The debug log links the parts:
 * sending a series call clears it, and the expected command is then rebuilt from the file names
 * announced in it. Separately, a listener installed before main points descriptor 2 at a temporary
 * file during each test and copies the contents back on failure or a fatal signal. Around these
 * stand helpers for child processes, timers, locales and files.
 */
#include "support.h"

#if GPLOT2_TEST_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

void (*onDebugMessage)(const std::string& message) = nullptr;

// The static is built on first use, so callers do not depend on the order in which globals of
// different files are initialised.
std::vector<std::string>& debugLog() {
  static std::vector<std::string> log;
  return log;
}

std::string announcedName(const std::string& message) {
  static const std::string head = "Adding ", tail = " to the list of files to remove later\n";
  // The size test comes first so that the subtraction after it cannot wrap; `<=` also rejects a
  // message with no path between head and tail.
  if (message.size() <= head.size() + tail.size() || message.compare(0, head.size(), head) != 0 ||
      message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  return message.substr(head.size(), message.size() - head.size() - tail.size());
}

// A file that cannot be opened reads as "", just like an empty one; use exists() to tell them
// apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string makeTempDir() {
  std::string tmpl = std::string(P_tmpdir) + "/gplot2test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  if (mkdtemp(&tmpl[0]) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return P_tmpdir;
  }
  return tmpl;
}

void removeTree(const std::string& path) {
  // makeTempDir returns P_tmpdir itself when it fails, and without this check a teardown would
  // then empty the shared temporary directory. The path is empty when a fixture's SetUp stopped
  // before making its directory.
  if (path.empty() || path == P_tmpdir) return;
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = path + "/" + name;
      struct stat info;
      // A symbolic link to a directory is not S_ISDIR under lstat, so it is unlinked and its
      // target left alone. The chmod lets a directory be emptied after a test took its permissions
      // away.
      if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        ::chmod(full.c_str(), 0700);
        removeTree(full);
      } else {
        ::unlink(full.c_str());
      }
    }
    closedir(d);
  }
  ::rmdir(path.c_str());
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

std::set<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix) {
  std::set<std::string> found;
  for (const std::string& name : listDir(dir))
    if (name.rfind(prefix, 0) == 0) found.insert(name);
  return found;
}

std::set<std::string> freshFilesOf(const std::string& plotFile) {
  // "/tmp/d/p1" is split into the directory "/tmp/d" and the prefix "p1-"; the path must contain a
  // slash.
  const size_t slash = plotFile.rfind('/');
  return filesWithPrefix(plotFile.substr(0, slash), plotFile.substr(slash + 1) + "-");
}

plot_t* openPlotIn(const std::string& dir, char* title) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) {
    ADD_FAILURE() << "cannot start gnuplot in " << dir;
    return nullptr;
  }
  plot_t* plot = openPlot(title);
  // A failed return is reported, but the plot is still handed back so that the caller can close
  // it.
  if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
  return plot;
}

bool readerGone(FILE* stream) {
  // No events are asked for, because poll reports POLLERR regardless.
  pollfd end{fileno(stream), 0, 0};
  // At most 500 waits of 10 ms each give the 5 s limit.
  for (int i = 0; i < 500 && (end.revents & POLLERR) == 0; ++i) {
    if (poll(&end, 1, 10) < 0) return false;
  }
  return (end.revents & POLLERR) != 0;
}

bool hasChildren() {
  // With WNOHANG, waitid returns 0 when children exist but none has ended, and fails when there
  // are none. The return value alone is the answer, so `info` is not read.
  siginfo_t info{};
  // Any child at all, ended or not, without reaping it.
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// {1.5, 2} gives "0 1.5\n1 2\n". snprintf follows LC_NUMERIC, so under a locale with a decimal
// comma the text would differ.
std::string seriesText(const std::vector<double>& values) {
  std::string text;
  char line[64];
  for (size_t i = 0; i < values.size(); ++i) {
    const int n = std::snprintf(line, sizeof line, "%d %g\n", static_cast<int>(i), values[i]);
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

int inChild(const std::function<int()>& body, unsigned seconds) {
  // Output still buffered here would be duplicated by fork and written by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // A body that overruns is ended by SIGALRM, unless that signal is handled or ignored, and the
    // caller gets 1000 + SIGALRM.
    alarm(seconds);
    const int status = body();
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors, which are the parent's to run. It does
    // not flush stdio either, hence the flush before it.
    _exit(status);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  // An exit status is at most 255, so the two ranges cannot meet: a child ended by signal 9 gives
  // 1009. A body's result is cut to its low 8 bits, so 256 would read as 0.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int childFails(const char* why) {
  std::fprintf(stderr, "child: %s\n", why);
  return 1;
}

std::unique_ptr<ScopedEnv> buildLocale(const std::string& name, const std::string& dir, bool& built) {
  built = true;
  if (std::setlocale(LC_NUMERIC, nullptr) != nullptr) {
    // Copied, because the probe on the next line may overwrite the string setlocale returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const bool there = std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (there) return nullptr;
  }
  // "de_DE.UTF-8": the source "de_DE", the charmap "UTF-8".
  const size_t dot = name.find('.');
  // For the directory "/tmp/d" this runs localedef -i de_DE -f UTF-8 '/tmp/d/de_DE.UTF-8'. The
  // directory stands in single quotes, so it must not contain one itself.
  const std::string command = "localedef -i " + name.substr(0, dot) + " -f " + name.substr(dot + 1) + " '" + dir + "/" +
                              name + "' >/dev/null 2>&1";
  built = std::system(command.c_str()) == 0;
  return std::make_unique<ScopedEnv>("LOCPATH", dir.c_str());
}

ScopedLocale::ScopedLocale(int category, const char* name) : category_(category) {
  const char* old = std::setlocale(category, nullptr);
  saved_ = old != nullptr ? old : "C";
  // A failed setlocale leaves the category as it was, so the destructor's restore then changes
  // nothing.
  ok_ = std::setlocale(category, name) != nullptr;
}

ScopedLocale::~ScopedLocale() { std::setlocale(category_, saved_.c_str()); }

// Only the presence of the variable counts: GPLOT2_TEST_SMALL=0 selects `small` too.
long sized(long normal, long small) { return std::getenv("GPLOT2_TEST_SMALL") != nullptr ? small : normal; }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // Kept apart from the text, so that a variable that was set but empty is not unset by the
  // destructor.
  had_ = old != nullptr;
  if (had_) old_ = old;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

void StubGnuplot::SetUp() {
  dir_ = makeTempDir();
  const char* path = std::getenv("PATH");
  oldPath_ = path != nullptr ? path : "";
  // A test binary for another machine, run under its emulator, is given a
  // stand-in built for this one.
  const char* stub = std::getenv("GPLOT2_TEST_STUB_DIR");
  // The stub directory goes in front, so its gnuplot is found before a real one, while the shell's
  // other commands stay reachable.
  setenv("PATH", (std::string(stub != nullptr ? stub : GPLOT2_STUB_DIR) + ":" + oldPath_).c_str(), 1);
  setenv("GNUPLOT_STUB_OUT", recordPath().c_str(), 1);
  unsetenv("GNUPLOT_STUB_MODE");
  // The log and the hook are global, so leftovers of an earlier test would otherwise show up in
  // this one.
  debugLog().clear();
  onDebugMessage = nullptr;
}

void StubGnuplot::TearDown() {
  // Plots are closed while the stub's environment and directory still exist. The hook is cleared
  // only afterwards, so whatever it refers to must outlive the test body if closing sends
  // messages.
  for (plot_t* p : open_) closePlot(p);
  closePlot(nullptr);
  onDebugMessage = nullptr;
  setenv("PATH", oldPath_.c_str(), 1);
  unsetenv("GNUPLOT_STUB_OUT");
  unsetenv("GNUPLOT_STUB_MODE");
  removeTree(dir_);
}

void RealGnuplot::SetUp() {
  // GTEST_FAIL returns from SetUp, but TearDown still runs; it then finds both directory names
  // empty, which removeTree ignores.
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    GTEST_FAIL() << "gnuplot is not on PATH; install it: apt-get install gnuplot-nox";
  }
  dir_ = makeTempDir();
  home_ = makeTempDir();
  const std::string config = home_ + "/.config";
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"HOME", home_.c_str()},
                                                                                    {"XDG_CONFIG_HOME", config.c_str()},
                                                                                    {"GNUTERM", "unknown"},
                                                                                    {"GNUPLOT_LIB", nullptr},
                                                                                    {"GNUPLOT_FONTPATH", nullptr},
                                                                                    {"GNUPLOT_PS_DIR", nullptr},
                                                                                    {"GDFONTPATH", nullptr}}) {
    // Held by the fixture, so the settings outlast this function; null entries are unset.
    environment_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  debugLog().clear();
  onDebugMessage = nullptr;
}

void RealGnuplot::TearDown() {
  closePlot(nullptr);
  // The variables go back before the directories are removed, so HOME does not point at a deleted
  // one. Their names are distinct, so the order in which they are restored does not matter.
  environment_.clear();
  removeTree(dir_);
  removeTree(home_);
}

std::vector<TableCurve> parseTable(const std::string& text) {
  std::vector<TableCurve> curves;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Matches a header such as "# Curve 0 of 2, 5 points". Title lines are excluded by name, since
    // a title containing " of " would otherwise start a curve.
    if (line.rfind("# Curve ", 0) == 0 && line.find(" of ") != std::string::npos &&
        line.rfind("# Curve title", 0) != 0) {
      curves.emplace_back();
    } else if (line.rfind("# Curve title: \"", 0) == 0 && !curves.empty()) {
      const size_t start = std::string("# Curve title: \"").size();
      // The last 1 is the closing quote: a 20-character line with the title "a b" gives 20 - 16 -
      // 1 = 3 characters.
      curves.back().title = line.substr(start, line.size() - start - 1);
    } else if (!line.empty() && line[0] != '#' && !curves.empty()) {
      std::istringstream fields(line);
      double x = 0, y = 0;
      // Further columns are ignored, and a line that does not begin with two numbers adds no
      // point.
      if (fields >> x >> y) curves.back().points.emplace_back(x, y);
    }
  }
  return curves;
}

}  // namespace testing_support

namespace testing_support {
namespace {

// Each test's standard error (gnuplot's warnings, the shell's complaints, a
// child's reasons) goes to a file of its own and is shown only when the test
// fails, so that a passing run stays quiet. The file is unlinked at once, so
// that a test killed on the way leaves nothing behind; a fatal signal shows
// it before the program ends. Plain state, so that a signal handler or a
// sanitizer about to end the program can reach it.
int savedStderr = -1;
// -1 means that no capture is running; the functions below test this before touching the other
// state.
int captureFd = -1;
// A forked child inherits the descriptors and handlers. Comparing process ids keeps it from ending
// or printing its parent's capture.
pid_t capturePid = -1;

// Copies what was captured to the test's own standard error: with no
// allocation, since a dying program calls it too.
void showCapture() {
  char chunk[4096];
  // pread with its own offset starts at the beginning, although writing has left the file position
  // at the end, and does not move the position shared with descriptor 2.
  off_t at = 0;
  for (ssize_t n; (n = pread(captureFd, chunk, sizeof chunk, at)) > 0; at += n)
    if (write(2, chunk, static_cast<size_t>(n)) < 0) break;
}

void endCapture(bool show) {
  if (captureFd < 0 || getpid() != capturePid) return;
  // Flushed while descriptor 2 is still the file, so that buffered text joins the capture.
  std::fflush(stderr);
  dup2(savedStderr, 2);
  close(savedStderr);
  if (show) showCapture();
  close(captureFd);
  // Makes a second call return at once.
  captureFd = -1;
}

// Works in a signal handler, so it keeps to plain system calls and, unlike endCapture, leaves
// stdio unflushed.
void showCaptureAndDie(int signo) {
  if (captureFd >= 0 && getpid() == capturePid) {
    dup2(savedStderr, 2);
    const char note[] = "\nkilled by a signal; the test's standard error:\n";
    if (write(2, note, sizeof note - 1) >= 0) showCapture();
  }
  raise(signo);  // the default action, restored by SA_RESETHAND
}

class StderrPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    // Text buffered before the test must not land in its capture.
    std::fflush(stderr);
    char path[64];
    std::snprintf(path, sizeof path, "%s/gplot2test-stderr-XXXXXX", P_tmpdir);
    const int fd = mkstemp(path);
    // Without a temporary file the test simply runs with its ordinary standard error, as captureFd
    // stays -1.
    if (fd < 0) return;
    ::unlink(path);
    savedStderr = dup(2);
    if (savedStderr < 0 || dup2(fd, 2) < 0) {
      close(fd);
      if (savedStderr >= 0) close(savedStderr);
      return;
    }
    // Set only once both dup calls have worked, so a signal arriving earlier finds no capture and
    // leaves the half-made state alone.
    captureFd = fd;
    capturePid = getpid();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const bool failed = info.result() != nullptr && info.result()->Failed();
    // The heading goes to standard output and is flushed before the capture is copied, so that it
    // comes first when both streams share a terminal.
    if (failed && captureFd >= 0) std::printf("standard error of %s:\n", info.name());
    std::fflush(stdout);
    endCapture(failed);
  }
};

#if GPLOT2_TEST_SANITIZED
// A sanitizer's report goes to the captured standard error and then the
// program ends: it must be seen.
const bool kShowReportOnDeath = [] {
  __sanitizer_set_death_callback([] { endCapture(true); });
  return true;
}();
#endif

// Set up before main runs, so every test program that links the helpers
// gets it.
const bool kStderrPerTest = [] {
  // Any value, even an empty one, turns capturing off and lets standard error through as it is
  // written.
  if (std::getenv("GPLOT2_TEST_STDERR") != nullptr) return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new StderrPerTest);
  struct sigaction dying {};
  dying.sa_handler = showCaptureAndDie;
  // SA_RESETHAND restores the default action before the handler runs, and SA_NODEFER leaves the
  // signal unblocked. The raise inside the handler therefore ends the program at once, with the
  // original signal as its cause.
  dying.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&dying.sa_mask);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM}) sigaction(signo, &dying, nullptr);
  return true;
}();

}  // namespace
// Only the pointer to the series is kept, so the data must live until sendTo has run.
SeriesCall& SeriesCall::add(std::string title, void* data, int length) {
  titles_.push_back(std::move(title));
  series_.push_back(data);
  lengths_.push_back(length);
  return *this;
}

void SeriesCall::sendTo(plot_t* plot, Writer writer) {
  std::vector<char*> titles;
  // These point into titles_, so that vector must not change before the call ends. An empty title
  // gives a pointer to its terminating zero.
  for (std::string& t : titles_) titles.push_back(&t[0]);
  debugLog().clear();
  dataMPlot(plot, writer, static_cast<int>(titles.size()), series_.data(), titles.data(), lengths_.data(), false);
}

// Files /tmp/a and /tmp/b with the titles it's and b give: plot '/tmp/a' title 'it''s','/tmp/b'
// title 'b'. Log messages that announce no file are skipped.
std::string SeriesCall::expectedCommand() const {
  std::string command = "plot ";
  size_t file = 0;
  for (const std::string& message : debugLog()) {
    const std::string name = announcedName(message);
    if (name.empty()) continue;
    std::string title;
    // `file` still counts the files before this one, which makes it this file's title index; a
    // file beyond the last title gets an empty one.
    for (char c : file < titles_.size() ? titles_[file] : std::string()) title += c == '\'' ? "''" : std::string(1, c);
    command += (file++ ? ",'" : "'") + name + "' title '" + title + "'";
  }
  return command + "\n";
}

bool roomFor(const std::string& dir, unsigned long long bytes, unsigned long files) {
  struct statvfs fs {};
  if (statvfs(dir.c_str(), &fs) != 0) return true;
  // f_bavail counts blocks of f_frsize bytes open to unprivileged users. The cast comes first so
  // that the product is computed in the wide type.
  const unsigned long long freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  // Some file systems report no inode counts at all.
  const bool inodesKnown = fs.f_files != 0;
  return freeBytes >= bytes && (!inodesKnown || fs.f_favail >= files);
}

char* givenName(void* data, int) { return static_cast<char*>(data); }

// The count includes the descriptor listDir opens to read the directory, so compare two results
// with each other, not with a fixed number.
int openDescriptors() { return static_cast<int>(listDir("/proc/self/fd").size()); }

std::string randomBytes(std::mt19937& rng, size_t maxLength) {
  static const char special[] = "'''\"`@%\\\n\r$#;{}";
  std::string s(rng() % (maxLength + 1), 'a');
  for (char& c : s) {
    const unsigned kind = rng() % 4;
    // A quarter of the bytes come from the special set, a quarter from 0x80 to 0xff and half from
    // 1 to 0x7f. None is zero, so the text keeps its full length as a C string.
    if (kind == 0) {
      c = special[rng() % (sizeof special - 1)];
    } else if (kind == 1) {
      c = static_cast<char>(0x80 + rng() % 0x80);
    } else {
      c = static_cast<char>(1 + rng() % 0x7f);
    }
  }
  return s;
}

std::string withoutLineBreaks(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

namespace {
// Shared by all tickers and reset by each new one, so only one should run at a time.
std::atomic<long> alarmTicks{0};
void countAlarm(int) { alarmTicks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

AlarmTicker::AlarmTicker(long periodMicros) {
  struct sigaction handler {};
  handler.sa_handler = countAlarm;  // no SA_RESTART: writes see EINTR
  sigemptyset(&handler.sa_mask);
  if (sigaction(SIGALRM, &handler, &saved_) != 0) return;
  alarmTicks = 0;
  // The first tick comes after one period. The value fills the microseconds field alone, so
  // setitimer refuses 1000000 or more and started() stays false; 0 arms nothing, though started()
  // is true.
  const itimerval ticks{{0, periodMicros}, {0, periodMicros}};
  started_ = setitimer(ITIMER_REAL, &ticks, nullptr) == 0;
  if (!started_) sigaction(SIGALRM, &saved_, nullptr);
}

void AlarmTicker::stop() {
  // The destructor calls stop() again after an explicit one; the second call must not overwrite a
  // disposition set since then.
  if (!started_) return;
  started_ = false;
  const itimerval off{};
  // The timer stops before the handler is replaced: a tick meeting a restored default disposition
  // would end the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  // A tick may still be pending (valgrind delivers late): ignoring the
  // signal discards it before the old disposition comes back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, nullptr);
  sigaction(SIGALRM, &saved_, nullptr);
}

long AlarmTicker::ticks() const { return alarmTicks.load(std::memory_order_relaxed); }

void expectPoints(const TableCurve& curve, const std::vector<double>& values) {
  // A different size ends the check here, which keeps the indexing below within the points.
  ASSERT_EQ(curve.points.size(), values.size()) << "curve " << curve.title;
  for (size_t i = 0; i < values.size(); ++i) {
    char printed[64];
    // One third is printed as 0.333333 and read back as that number, so the comparison can be
    // exact.
    std::snprintf(printed, sizeof printed, "%g", values[i]);
    EXPECT_EQ(curve.points[i].first, static_cast<double>(i)) << "curve " << curve.title;
    EXPECT_EQ(curve.points[i].second, std::strtod(printed, nullptr)) << "curve " << curve.title << ", point " << i;
  }
}

}  // namespace testing_support

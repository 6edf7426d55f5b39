// Faults of the system that a test cannot bring about for real without
// privileges: a full disk, a quota, an I/O error, a failed or interrupted
// close, no temporary file, no /proc, and what the library asks of the
// system (the popen mode, descriptors close-on-exec at once). write, close,
// open, mkostemp, mkstemp, popen and fileno are replaced for the whole
// program, so it runs on Linux only and each test arms the fault for the
// one call it looks at.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "fixtures.h"
#include "pending_signals.h"
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

// Writes to regular files: after `budget` bytes each fails with `error`.
bool writesArmed = false;
size_t budget = 0;
int writeError = 0;
bool onlyOnce = false;   // the first failure disarms the writes
int raiseOnFailure = 0;  // a signal that arrives for the thread as a write fails
int closeError = 0;      // closes of regular files close and then fail with it
bool noTempFiles = false;
bool noThreadStatus = false;  // /proc/thread-self/status cannot be opened
int threadStatusRefused = 0;
std::vector<std::string> popenModes;
int mkostempCalls = 0, mkstempCalls = 0;

// Regular files' descriptors met at a write or close, and those of them that
// a child started then would have inherited.
bool watchCloseOnExec = false;
int descriptorUses = 0, inheritableUses = 0;

bool isRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void noteCloseOnExec(int fd) {
  if (!watchCloseOnExec || !isRegularFile(fd)) return;
  ++descriptorUses;
  if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) ++inheritableUses;
}

// Writes to regular files that the system refused for the file-size limit,
// and those after which SIGXFSZ was pending.
bool watchFileSize = false;
int efbigWrites = 0, sigxfszWrites = 0;

void noteFileSizeFault(ssize_t done) {
  const int saved = errno;
  if (done < 0 && saved == EFBIG) ++efbigWrites;
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) ++sigxfszWrites;
  errno = saved;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  noteCloseOnExec(fd);
  if (watchFileSize && isRegularFile(fd)) {
    const ssize_t done = syscall(SYS_write, fd, data, n);
    noteFileSizeFault(done);
    return done;
  }
  if (writesArmed && isRegularFile(fd)) {
    if (budget == 0) {
      if (onlyOnce) writesArmed = false;
      if (raiseOnFailure != 0) raise(raiseOnFailure);
      errno = writeError;
      return -1;
    }
    if (n > budget) n = budget;
    const ssize_t done = syscall(SYS_write, fd, data, n);
    if (done > 0) budget -= static_cast<size_t>(done);
    return done;
  }
  return syscall(SYS_write, fd, data, n);
}

extern "C" int close(int fd) {
  noteCloseOnExec(fd);
  if (closeError != 0 && isRegularFile(fd)) {
    syscall(SYS_close, fd);
    errno = closeError;
    return -1;
  }
  return static_cast<int>(syscall(SYS_close, fd));
}

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (noThreadStatus && std::strcmp(path, "/proc/thread-self/status") == 0) {
    ++threadStatusRefused;
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int mkostemp(char* path, int flags) {
  ++mkostempCalls;
  if (noTempFiles) {
    errno = EACCES;
    return -1;
  }
  return next<int (*)(char*, int)>("mkostemp")(path, flags);
}

extern "C" int mkstemp(char* path) {
  ++mkstempCalls;
  if (noTempFiles) {
    errno = EACCES;
    return -1;
  }
  return next<int (*)(char*)>("mkstemp")(path);
}

// glibc's and musl's fileno set errno for a stream without a descriptor;
// one that leaves it alone shows what errno the library's writes start with.
bool filenoKeepsErrno = false;

extern "C" int fileno(FILE* stream) {
  const int saved = errno;
  const int fd = next<int (*)(FILE*)>("fileno")(stream);
  if (filenoKeepsErrno) errno = saved;
  return fd;
}

extern "C" FILE* popen(const char* command, const char* mode) {
  popenModes.emplace_back(mode);
  return next<FILE* (*)(const char*, const char*)>("popen")(command, mode);
}

namespace {

class SystemFault : public StubGnuplot {
 protected:
  void SetUp() override {
    StubGnuplot::SetUp();
    tmpdir_ = std::make_unique<ScopedEnv>("TMPDIR", dir_.c_str());
  }
  void TearDown() override {
    disarm();
    tmpdir_.reset();
    StubGnuplot::TearDown();
  }
  std::unique_ptr<ScopedEnv> tmpdir_;
  static void disarm() {
    writesArmed = noTempFiles = onlyOnce = noThreadStatus = watchCloseOnExec = false;
    raiseOnFailure = closeError = 0;
  }
};

struct Fault {
  const char* what;
  size_t budget;  // bytes written before the writes fail
  int error;      // 0: the writes succeed and the close fails
};
const Fault kFaults[] = {{"disk full after 64 KiB", 65536, ENOSPC},
                         {"quota exceeded at once", 0, EDQUOT},
                         {"I/O error after 100 bytes", 100, EIO},
                         {"the close fails", 0, 0}};

void arm(const Fault& f) {
  if (f.error == 0) {
    closeError = EIO;
  } else {
    writesArmed = true;
    budget = f.budget;
    writeError = f.error;
  }
}

std::vector<double> manyValues() {
  std::vector<double> values(100000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 121019.0 + static_cast<double>(i);
  return values;
}

// A series file that may be cut is never handed out: gnuplot would draw a
// part of the series, or nothing, without a word.
TEST_F(SystemFault, SeriesFileThatCannotBeWrittenWholeIsNotHandedOut) {
  std::vector<double> values = manyValues();
  for (const Fault& f : kFaults) {
    debugLog().clear();
    arm(f);
    char* name = writeDoubleVector(values.data(), static_cast<int>(values.size()));
    disarm();
    EXPECT_EQ(name, nullptr) << f.what;
    EXPECT_TRUE(debugLog().empty()) << f.what << ": announced " << debugLog().front();
    EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty()) << f.what;
    // dataMPlot leaves such a series out.
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    void* series[] = {values.data(), values.data()};
    char* titles[] = {text("cut"), text("whole")};
    int lengths[] = {static_cast<int>(values.size()), 2};
    arm(f);
    dataMPlot(p, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 1, series, titles, lengths, false);
    disarm();
    dataMPlot(p, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 1, series + 1, titles + 1, lengths + 1, false);
    closePlot(p);
    const std::string got = record();
    EXPECT_EQ(got.find("cut"), std::string::npos) << f.what << ": " << got;
    EXPECT_NE(got.find("title 'whole'"), std::string::npos) << f.what << ": " << got;
    EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty()) << f.what;
  }
}

TEST_F(SystemFault, PlotDoublesKeepsThePreviousSeriesWhenTheNewOneCannotBeWrittenWhole) {
  std::vector<double> values = manyValues();
  for (const Fault& f : kFaults) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string path = p->tmpFileName;
    double first[] = {1, 2, 3};
    plotDoubles(first, 3, p, false);
    arm(f);
    plotDoubles(values.data(), static_cast<int>(values.size()), p, true);
    disarm();
    EXPECT_EQ(readFile(path), "0 1\n1 2\n2 3\n") << f.what;
    for (const std::string& name : freshFilesOf(path)) ADD_FAILURE() << f.what << ": left " << name;
    closePlot(p);
    EXPECT_EQ(record(), "plot [0:2] '" + path + "'  notitle with lines\n") << f.what;
  }
}

TEST_F(SystemFault, WithoutItsOwnDataFileAPlotDrawsNothing) {
  noTempFiles = true;
  plot_t* p = openPlot(text("no file"));
  noTempFiles = false;
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->tmpFileName, "");
  double v[] = {1, 2, 3};
  plotDoubles(v, 3, p, false);
  closePlot(p);
  EXPECT_EQ(record(), "set title 'no file'\n");
}

// The pipe's descriptor must not reach the host's later children; where the
// C library can, popen makes it close-on-exec at once. The portable build
// starts with a mode every library refuses, to run the retry.
TEST_F(SystemFault, PopenIsAskedForCloseOnExecWhereTheBuildHasIt) {
  popenModes.clear();
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const int fd = fileno(p->cmdStream);
  EXPECT_TRUE((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  closePlot(p);
  // What the build was asked for, not what the library made of it.
#if GPLOT2_TEST_PORTABLE_BUILD
  EXPECT_EQ(popenModes, (std::vector<std::string>{"w?", "w"}));
#else
  EXPECT_EQ(popenModes, (std::vector<std::string>{"we"}));
#endif
}

// Only the first write of a long series fails; had the writer gone on, the
// later ones would have succeeded and left a file with a hole.
TEST_F(SystemFault, OneFailedWriteIsEnoughToGiveNoFile) {
  std::vector<double> values = manyValues();
  writesArmed = onlyOnce = true;
  budget = 0;
  writeError = EIO;
  char* name = writeDoubleVector(values.data(), static_cast<int>(values.size()));
  disarm();
  EXPECT_EQ(name, nullptr);
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

int sigxfszSeen = 0;
void onSigxfsz(int) { ++sigxfszSeen; }

// SIGXFSZ is taken back only for a write that failed with EFBIG, and only
// when the system raised it: the host's own, pending beside a full disk,
// reaches it once; a file system's own size limit (EFBIG with no signal,
// as on vfat) ends the call at once.
TEST_F(SystemFault, SigxfszIsTakenBackOnlyWhenTheWriteRaisedIt) {
  enum HostSent { kNone, kBefore, kDuring };
  const struct {
    const char* what;
    int error;
    HostSent hostSent;
  } cases[] = {{"a full disk, the host's own SIGXFSZ pending for the process", ENOSPC, kBefore},
               {"a full disk, the host's own SIGXFSZ arriving for the thread", ENOSPC, kDuring},
               {"EFBIG without a signal", EFBIG, kNone},
               {"EFBIG without a signal, the host's own pending for the process", EFBIG, kBefore}};
  for (const auto& c : cases) {
    const int status = inChild(
        [&] {
          struct sigaction act {};
          sigemptyset(&act.sa_mask);
          act.sa_handler = onSigxfsz;
          sigaction(SIGXFSZ, &act, nullptr);
          sigset_t only, saved;
          sigemptyset(&only);
          sigaddset(&only, SIGXFSZ);
          sigprocmask(SIG_BLOCK, &only, &saved);
          if (c.hostSent == kBefore) kill(getpid(), SIGXFSZ);
          if (c.hostSent == kDuring) raiseOnFailure = SIGXFSZ;
          double v[] = {1, 2, 3};
          writesArmed = true;
          budget = 0;
          writeError = c.error;
          char* name = writeDoubleVector(v, 3);
          disarm();
          if (name != nullptr) return childFails("a file was handed out");
          sigprocmask(SIG_SETMASK, &saved, nullptr);
          if (sigxfszSeen != (c.hostSent != kNone ? 1 : 0))
            return childFails("the host's handler ran as often as it should not");
          return 0;
        },
        10);
    EXPECT_EQ(status, 0) << c.what;
  }
}

// A long series goes to its file in several writes, and the room below the
// file-size limit is that of the whole file: under a limit between one
// write (21,845 lines) and the whole series, the series is refused before
// any write that the system would answer with EFBIG and SIGXFSZ.
TEST_F(SystemFault, FileSizeLimitCountsTheWholeFileNotEachWrite) {
  const int count = 50000;
  std::vector<double> values(static_cast<size_t>(count));
  size_t firstWrite = 0, whole = 0;
  for (int i = 0; i < count; ++i) {
    values[static_cast<size_t>(i)] = 1000.0 + i;
    char line[64];
    const auto length = static_cast<size_t>(std::snprintf(line, sizeof line, "%d %g\n", i, 1000.0 + i));
    whole += length;
    if (i < 21845) firstWrite += length;
  }
  const int status = inChild([&] {
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_handler = onSigxfsz;
    sigaction(SIGXFSZ, &act, nullptr);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("getrlimit");
    limit.rlim_cur = (firstWrite + whole) / 2;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("setrlimit");
    watchFileSize = true;
    char* name = writeDoubleVector(values.data(), count);
    watchFileSize = false;
    if (name != nullptr) return childFails("a series longer than the limit was handed out");
    if (efbigWrites != 0) return childFails("a write was refused with EFBIG");
    if (sigxfszWrites != 0 || sigxfszSeen != 0) return childFails("a write raised SIGXFSZ");
    return 0;
  });
  EXPECT_EQ(status, 0) << "1000 + n: ended by signal n";
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

// A close that a signal interrupted has closed the descriptor, and what was
// written is in the file all the same: the series is whole and handed out.
TEST_F(SystemFault, InterruptedCloseStillGivesTheWholeSeries) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  double v[] = {1, 2, 3};
  closeError = EINTR;
  char* name = writeDoubleVector(v, 3);
  plotDoubles(v, 3, p, false);
  disarm();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(readFile(name), "0 1\n1 2\n2 3\n");
  EXPECT_EQ(readFile(path), "0 1\n1 2\n2 3\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:2] '" + path + "'  notitle with lines\n");
}

// Every data file's descriptor is close-on-exec when the library first
// writes or closes it, also in the portable build, where mkstemp makes it
// and fcntl sets the flag: a child that another thread of the host starts
// meanwhile must not inherit it. The portable build makes its files with
// mkstemp, the other with mkostemp.
TEST_F(SystemFault, DataFileDescriptorsAreCloseOnExecFromTheirFirstUse) {
  mkostempCalls = mkstempCalls = 0;
  descriptorUses = inheritableUses = 0;
  watchCloseOnExec = true;
  plot_t* p = openPlot(nullptr);  // the plot's file, made and closed
  ASSERT_NE(p, nullptr);
  double v[] = {1, 2, 3};
  plotDoubles(v, 3, p, false);  // a fresh file, written and closed
  EXPECT_NE(writeDoubleVector(v, 3), nullptr);
  watchCloseOnExec = false;
  closePlot(p);
  EXPECT_GE(descriptorUses, 5) << "the library's writes and closes went unseen";
  EXPECT_EQ(inheritableUses, 0) << "of " << descriptorUses << " writes and closes";
#if GPLOT2_TEST_PORTABLE_BUILD
  EXPECT_EQ(mkstempCalls, 3);
  EXPECT_EQ(mkostempCalls, 0);
#else
  EXPECT_EQ(mkostempCalls, 3);
  EXPECT_EQ(mkstempCalls, 0);
#endif
}

// A library write that really raises `signo`, as the library does not
// write where it knows a write could only fail: SIGPIPE from a command far
// longer than a pipe holds, sent while gnuplot still runs and blocked
// until it ends (stand-in mode exit-late); SIGXFSZ from a series file whose
// write fails with EFBIG. False when no plot could be had.
bool raiseSignalInAWrite(int signo) {
  if (signo == SIGPIPE) {
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return false;
    const std::string big(4 << 20, 'x');
    Send_2_plot_(p, text("# %s"), big.c_str());
    closePlot(p);
    return true;
  }
  writesArmed = true;
  budget = 0;
  writeError = EFBIG;
  raiseOnFailure = SIGXFSZ;
  double v[] = {1, 2};
  const bool handedOut = writeDoubleVector(v, 2) != nullptr;
  writesArmed = false;
  raiseOnFailure = 0;
  return !handedOut;
}

// Where the system does not say which signals are pending for the thread
// (no /proc), a signal pending once the library's write has failed counts
// as the write's own and is taken back: left, its default action would end
// the host.
TEST_F(SystemFault, WithoutTheThreadsPendingSignalsTheWritesOwnIsTakenBack) {
  setenv("GNUPLOT_STUB_MODE", "exit-late", 1);
  const int status = inChild([&] {
    setenv("TMPDIR", dir_.c_str(), 1);
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    noThreadStatus = true;
    if (!raiseSignalInAWrite(SIGPIPE) || !raiseSignalInAWrite(SIGXFSZ)) return childFails("no plot");
    if (threadStatusRefused == 0) return childFails("the library never asked for the thread's pending signals");
    return 0;
  });
  EXPECT_EQ(status, 0) << "1000 + n: the host was ended by signal n";
}

// Linux tells a thread's pending signals as a hexadecimal mask, four
// signals a digit. Signals of the host's pending in the digit of the
// write's own make that digit a letter: the write's own is still known as
// such and taken back, and the host's stay pending, once each.
TEST_F(SystemFault, WritesOwnSignalIsTakenBackBesideOthersPendingInItsDigit) {
  const struct {
    const char* what;
    int raised;               // by the library's write
    std::vector<int> others;  // the host's, blocked and pending for the thread
  } cases[] = {
#ifdef SIGSTKFLT
      {"SIGPIPE beside SIGALRM and SIGSTKFLT (b)", SIGPIPE, {SIGALRM, SIGSTKFLT}},
      {"SIGPIPE beside SIGALRM, SIGTERM and SIGSTKFLT (f)", SIGPIPE, {SIGALRM, SIGTERM, SIGSTKFLT}},
#endif
      {"SIGXFSZ beside SIGVTALRM and SIGWINCH (b)", SIGXFSZ, {SIGVTALRM, SIGWINCH}},
      {"SIGXFSZ beside SIGPROF and SIGWINCH (d)", SIGXFSZ, {SIGPROF, SIGWINCH}}};
  setenv("GNUPLOT_STUB_MODE", "exit-late", 1);
  for (const auto& c : cases) {
    const int status = inChild([&] {
      setenv("TMPDIR", dir_.c_str(), 1);
      std::signal(c.raised, SIG_DFL);
      sigset_t others;
      sigemptyset(&others);
      for (int signo : c.others) sigaddset(&others, signo);
      sigprocmask(SIG_BLOCK, &others, nullptr);
      for (int signo : c.others) raise(signo);
      if (!raiseSignalInAWrite(c.raised)) return childFails("no plot, or a failed series file handed out");
      for (int signo : c.others)
        if (takeAllPending(signo) != 1) return childFails("a signal of the host's was taken, or left twice");
      return 0;
    });
    EXPECT_EQ(status, 0) << c.what << " (1000 + n: ended by signal n)";
  }
}

// A stream of the host's own, without a descriptor, whose write fails as a
// pipe does whose reader has gone: SIGPIPE for the thread, and EPIPE. The
// library takes that signal back whether the failure shows in its fwrite
// (a command longer than the stream's buffer) or in its flush (a short one).
ssize_t writeAsAnEndedPipe(void*, const char*, size_t) {
  raise(SIGPIPE);
  errno = EPIPE;
  return -1;
}

TEST_F(SystemFault, HostStreamWhoseWriteRaisesSigpipeLeavesTheHostAlive) {
  static char buffer[4096];
  const std::string longer(2 * sizeof buffer, 'x');
  const struct {
    const char* what;
    int buffering;
    bool longCommands;
  } cases[] = {{"fully buffered, commands longer than its buffer", _IOFBF, true},
               {"fully buffered, short commands", _IOFBF, false},
               // glibc's fwrite then counts every byte as written, and the
               // flush after it has nothing to flush.
               {"unbuffered", _IONBF, false},
               {"line buffered", _IOLBF, false}};
  for (const auto& c : cases) {
    const int status = inChild([&] {
      std::signal(SIGPIPE, SIG_DFL);
      plot_t* p = openPlot(nullptr);
      if (p == nullptr) return childFails("no plot");
      cookie_io_functions_t io{};
      io.write = writeAsAnEndedPipe;
      FILE* own = fopencookie(nullptr, "w", io);
      if (own == nullptr ||
          std::setvbuf(own, c.buffering == _IONBF ? nullptr : buffer, c.buffering, sizeof buffer) != 0)
        return childFails("no stream");
      FILE* const pipe = p->cmdStream;
      p->cmdStream = own;
      double v[] = {1, 2, 3};
      void* series[] = {v};
      char* titles[] = {text(c.longCommands ? longer.c_str() : "t")};
      int lengths[] = {3};
      for (int i = 0; i < 3; ++i) {
        Send_2_plot_(p, text("# %s"), c.longCommands ? longer.c_str() : "");
        dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
        if (!c.longCommands) plotDoubles(v, 3, p, false);
      }
      p->cmdStream = pipe;
      closePlot(p);
      // The host's own close may meet the ended reader too: its own signal.
      std::signal(SIGPIPE, SIG_IGN);
      std::fclose(own);
      return 0;
    });
    EXPECT_EQ(status, 0) << c.what << " (1000 + n: the host was ended by signal n)";
  }
}

// A host stream's own write that raises a SIGPIPE of the host's and
// succeeds: the signal is the host's, whatever errno held before the call
// (here EPIPE, kept through a fileno that leaves errno alone).
int sigpipeSeen = 0;
void onSigpipe(int) { ++sigpipeSeen; }
ssize_t writeAndRaiseSigpipe(void*, const char*, size_t n) {
  raise(SIGPIPE);
  return static_cast<ssize_t>(n);
}

TEST_F(SystemFault, HostStreamsOwnSigpipeReachesTheHostWhateverErrnoHeldBefore) {
  const int status = inChild([&] {
    struct sigaction act {};
    sigemptyset(&act.sa_mask);
    act.sa_handler = onSigpipe;
    sigaction(SIGPIPE, &act, nullptr);
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return childFails("no plot");
    cookie_io_functions_t io{};
    io.write = writeAndRaiseSigpipe;
    FILE* own = fopencookie(nullptr, "w", io);
    if (own == nullptr) return childFails("no stream");
    FILE* const pipe = p->cmdStream;
    p->cmdStream = own;
    filenoKeepsErrno = true;
    errno = EPIPE;
    Send_2_plot_(p, text("set grid"));
    filenoKeepsErrno = false;
    const int seen = sigpipeSeen;
    p->cmdStream = pipe;
    closePlot(p);
    std::fclose(own);
    if (seen != 1) return childFails("the host's handler did not see its own SIGPIPE once");
    return 0;
  });
  EXPECT_EQ(status, 0) << "1000 + n: ended by signal n";
}

}  // namespace

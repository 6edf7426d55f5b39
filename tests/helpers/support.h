// Shared by the test programs: the debug log, a recording stand-in
// for gnuplot, scratch directories and file helpers.
#ifndef GPLOT2_TEST_SUPPORT_H
#define GPLOT2_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gplot2.h"

// 1 where a sanitizer is built in (gcc says so by __SANITIZE_*__, clang by
// __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GPLOT2_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GPLOT2_TEST_SANITIZED 1
#endif
#endif
#ifndef GPLOT2_TEST_SANITIZED
#define GPLOT2_TEST_SANITIZED 0
#endif

namespace testing_support {

// The interface takes plain char*: literals go in through this. A format
// that goes through it is still checked against Send_2_plot_'s arguments.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format_arg(1)))
#endif
inline char*
text(const char* s) {
  return const_cast<char*>(s);
}

// A writer as dataMPlot takes it.
using Writer = char* (*)(...);
inline Writer asWriter(char* (*f)(double*, int)) { return reinterpret_cast<Writer>(f); }

// A host writer for series files that are already there: it answers with
// the name it is handed as data.
char* givenName(void* data, int length);

// One dataMPlot call built from strings and series, and the command it must
// send when writeDoubleVector writes the files: each announced file with its
// title in single quotes, quotes doubled (titles that need the double-quoted
// form are the quoting tests' own).
class SeriesCall {
 public:
  SeriesCall& add(std::string title, void* data, int length);
  // dataMPlot on `plot` with `writer`; the debug log is cleared first.
  void sendTo(plot_t* plot, Writer writer = asWriter(writeDoubleVector));
  // "plot '<file>' title '<title>',...\n" for the files announced since
  // sendTo, in order.
  std::string expectedCommand() const;
  const std::vector<std::string>& titles() const { return titles_; }

 private:
  std::vector<std::string> titles_;
  std::vector<void*> series_;
  std::vector<int> lengths_;
};

// Whether the file system of `dir` has room for `bytes` more and for
// `files` more files (unknown counts as room).
bool roomFor(const std::string& dir, unsigned long long bytes, unsigned long files);

// Descriptors the process has open.
int openDescriptors();

// Up to `maxLength` bytes, heavy in what gnuplot treats specially (quotes,
// backquotes, @, %, backslashes, line breaks), with bytes above 0x7f.
std::string randomBytes(std::mt19937& rng, size_t maxLength);

// The text as a command carries it: each line feed and carriage return a blank.
std::string withoutLineBreaks(std::string s);

// SIGALRM every `periodMicros`, handled without SA_RESTART so that the
// library's writes meet EINTR, from construction until stop() or the end
// of the object, whichever comes first; the host's disposition and timer
// come back then, and a tick still pending is discarded.
class AlarmTicker {
 public:
  explicit AlarmTicker(long periodMicros);
  ~AlarmTicker() { stop(); }
  AlarmTicker(const AlarmTicker&) = delete;
  AlarmTicker& operator=(const AlarmTicker&) = delete;
  bool started() const { return started_; }
  void stop();
  long ticks() const;

 private:
  bool started_ = false;
  struct sigaction saved_ {};
};

// Runs `body` in a forked child (so that a signal may end it without ending
// the test run) and returns its exit status, or 1000 + the signal that ended
// it; `seconds` bounds it. A body that fails says why with childFails.
int inChild(const std::function<int()>& body, unsigned seconds = 60);
// Says `why` on the child's standard error (shown with the failed test) and
// gives the status to return.
int childFails(const char* why);

class ScopedEnv;

// The locale category is set for the lifetime of the object; `ok()` tells
// whether the locale exists. A locale the system lacks can be built first
// with buildLocale.
class ScopedLocale {
 public:
  ScopedLocale(int category, const char* name);
  ~ScopedLocale();
  bool ok() const { return ok_; }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  int category_;
  std::string saved_;
  bool ok_;
};

// Builds the locale `name` ("de_DE.UTF-8") into `dir` with localedef when
// the system lacks it, and points LOCPATH there for the lifetime of the
// returned object (null when the system has it); false in `built` when it
// could be neither found nor built.
std::unique_ptr<ScopedEnv> buildLocale(const std::string& name, const std::string& dir, bool& built);

// Every message the library sent through dbgprintf, formatted, in order.
std::vector<std::string>& debugLog();

// Called on each dbgprintf, after it is logged; tests use it to look at the
// world at the moment a message is sent.
extern void (*onDebugMessage)(const std::string& message);

// The path announced by an "Adding %s to the list of files to remove
// later\n" message; empty when the message is not one.
std::string announcedName(const std::string& message);

std::string readFile(const std::string& path);
bool exists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string makeTempDir();
void removeTree(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);

// Names in `dir` that begin with `prefix`.
std::set<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix);

// Files left beside a plot's own data file by a replacement that did not
// complete: they are named after it.
std::set<std::string> freshFilesOf(const std::string& plotFile);

// openPlot with gnuplot started in `dir`, so that relative names in the
// commands are taken from there; the test's own directory stays as it was.
plot_t* openPlotIn(const std::string& dir, char* title = nullptr);

// Waits up to 5 s until whatever read the pipe behind `stream` has closed
// its end (the write end then reports POLLERR): the next write meets a
// closed pipe. False when it is still open.
bool readerGone(FILE* stream);

// Whether the process has any child, ended or not (none is reaped).
bool hasChildren();

// printf "%d %g\n" over the series in the "C" locale: what a data file holds.
std::string seriesText(const std::vector<double>& values);

// `normal`, or `small` where GPLOT2_TEST_SMALL is set (under valgrind):
// the size of a loop that only has to be long, not this long.
long sized(long normal, long small);

// The environment variable is set for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// The working directory for the lifetime of the object.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& dir) {
    ok_ = getcwd(saved_, sizeof saved_) != nullptr && chdir(dir.c_str()) == 0;
  }
  ~ScopedDirectory() {
    if (ok_ && chdir(saved_) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }
  bool ok() const { return ok_; }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  char saved_[4096];
  bool ok_;
};

// The disposition of a signal for the lifetime of the object.
class ScopedSignal {
 public:
  ScopedSignal(int signo, void (*handler)(int)) : signo_(signo) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    sigaction(signo, &act, &saved_);
  }
  ~ScopedSignal() { sigaction(signo_, &saved_, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signo_;
  struct sigaction saved_ {};
};

// Puts the recording stand-in first on PATH; what the plots it starts
// receive goes to recordPath(), all plots into one file.
class StubGnuplot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string recordPath() const { return dir_ + "/record"; }
  std::string record() const { return readFile(recordPath()); }
  // Closes plots opened by a test that failed half way.
  std::vector<plot_t*> open_;
  std::string dir_;

 private:
  std::string oldPath_;
};

// Real gnuplot first on PATH and a scratch directory for its table output.
// gnuplot gets a home and an environment of the test's own: no startup
// file of the user's, no terminal from GNUTERM, no library paths.
class RealGnuplot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;

 private:
  std::string home_;
  std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

// Points and curve titles of a gnuplot "set table" file.
struct TableCurve {
  std::string title;
  std::vector<std::pair<double, double>> points;
};
std::vector<TableCurve> parseTable(const std::string& text);

// The curve holds the points (i, values[i]), each value exactly as gnuplot
// reads it back: the data file and gnuplot's table both print with %g.
void expectPoints(const TableCurve& curve, const std::vector<double>& values);

}  // namespace testing_support

#endif

// Faults of the system that a test cannot bring about for real without
// privileges: a full disk, a quota, an I/O error, a failed close, no
// temporary file, and the mode popen is asked for. write, close, mkostemp,
// mkstemp and popen are replaced for the whole program, so it runs on Linux
// only and each test arms the fault for the one call it looks at.
#include <dlfcn.h>
#include <fcntl.h>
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
bool closeFails = false;
bool noTempFiles = false;
std::vector<std::string> popenModes;

bool isRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t n) {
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
  if (closeFails && isRegularFile(fd)) {
    syscall(SYS_close, fd);
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_close, fd));
}

extern "C" int mkostemp(char* path, int flags) {
  if (noTempFiles) {
    errno = EACCES;
    return -1;
  }
  return next<int (*)(char*, int)>("mkostemp")(path, flags);
}

extern "C" int mkstemp(char* path) {
  if (noTempFiles) {
    errno = EACCES;
    return -1;
  }
  return next<int (*)(char*)>("mkstemp")(path);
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
    writesArmed = closeFails = noTempFiles = onlyOnce = false;
    raiseOnFailure = 0;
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
    closeFails = true;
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

}  // namespace

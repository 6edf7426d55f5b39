// Each test's standard error, shown only when it fails (POSIX).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sanitized.h"

#if GPLOT2_TEST_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace testing_support {
namespace {

// Each test's standard error (gnuplot's warnings, the shell's complaints, a
// child's reasons) goes to a file of its own and is shown only when the test
// fails, so that a passing run stays quiet. The file is unlinked at once, so
// that a test killed on the way leaves nothing behind; a fatal signal shows
// it before the program ends. Plain state, so that a signal handler or a
// sanitizer about to end the program can reach it.
int savedStderr = -1;
int captureFd = -1;
pid_t capturePid = -1;

// Copies what was captured to the test's own standard error: with no
// allocation, since a dying program calls it too.
void showCapture() {
  char chunk[4096];
  off_t at = 0;
  for (ssize_t n; (n = pread(captureFd, chunk, sizeof chunk, at)) > 0; at += n)
    if (write(2, chunk, static_cast<size_t>(n)) < 0) break;
}

void endCapture(bool show) {
  if (captureFd < 0 || getpid() != capturePid) return;
  std::fflush(stderr);
  dup2(savedStderr, 2);
  close(savedStderr);
  if (show) showCapture();
  close(captureFd);
  captureFd = -1;
}

void showCaptureAndDie(int signo) {
  if (captureFd >= 0 && getpid() == capturePid) {
    dup2(savedStderr, 2);
    const char note[] = "\nkilled by a signal; the test's standard error:\n";
    if (write(2, note, sizeof note - 1) >= 0) showCapture();
  }
  raise(signo);  // the default action, restored by SA_RESETHAND
}

// A library that ends the program with exit() in the middle of a test (Xlib
// on an X error does) says why on standard error: show it.
void showCaptureAtExit() {
  if (captureFd < 0 || getpid() != capturePid) return;
  const char note[] = "\nthe program ended during a test; the test's standard error:\n";
  if (write(savedStderr, note, sizeof note - 1) >= 0) endCapture(true);
}

class StderrPerTest : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    std::fflush(stderr);
    char path[64];
    std::snprintf(path, sizeof path, "%s/gplot2test-stderr-XXXXXX", P_tmpdir);
    const int fd = mkstemp(path);
    if (fd < 0) return;
    ::unlink(path);
    savedStderr = dup(2);
    if (savedStderr < 0 || dup2(fd, 2) < 0) {
      close(fd);
      if (savedStderr >= 0) close(savedStderr);
      return;
    }
    captureFd = fd;
    capturePid = getpid();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const bool failed = info.result() != nullptr && info.result()->Failed();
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
  if (std::getenv("GPLOT2_TEST_STDERR") != nullptr) return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new StderrPerTest);
  std::atexit(showCaptureAtExit);
  struct sigaction dying {};
  dying.sa_handler = showCaptureAndDie;
  dying.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&dying.sa_mask);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM}) sigaction(signo, &dying, nullptr);
  return true;
}();

}  // namespace

}  // namespace testing_support

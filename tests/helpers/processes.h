// POSIX processes: children, signals, timers, descriptors, pipes.
#ifndef GPLOT2_TEST_PROCESSES_H
#define GPLOT2_TEST_PROCESSES_H

#include <signal.h>

#include <cstdio>
#include <functional>

namespace testing_support {

// Descriptors the process has open.
int openDescriptors();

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

// Waits up to 5 s until whatever read the pipe behind `stream` has closed
// its end (the write end then reports POLLERR): the next write meets a
// closed pipe. False when it is still open.
bool readerGone(FILE* stream);

// Whether the process has any child, ended or not (none is reaped).
bool hasChildren();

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

}  // namespace testing_support

#endif  // GPLOT2_TEST_PROCESSES_H

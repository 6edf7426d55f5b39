/*
 * Lets tests observe and steer process state: a pipe's far end, children, open descriptors and a
 * repeating SIGALRM. The functions stand alone, but AlarmTicker works on what the whole process
 * shares: the SIGALRM disposition, the real-time timer and the counter alarmTicks. Two tickers
 * must therefore not overlap.
 */
#include "processes.h"

#include <poll.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "files.h"

namespace testing_support {

bool readerGone(FILE* stream) {
  // No event is asked for, because poll reports POLLERR regardless; 500 waits of 10 ms make up the
  // limit.
  pollfd end{fileno(stream), 0, 0};
  for (int i = 0; i < 500 && (end.revents & POLLERR) == 0; ++i) {
    if (poll(&end, 1, 10) < 0) return false;
  }
  return (end.revents & POLLERR) != 0;
}

bool hasChildren() {
  siginfo_t info{};
  // Any child at all, ended or not, without reaping it.
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

int inChild(const std::function<int()>& body, unsigned seconds) {
  // Output still buffered at the fork would be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(seconds);
    const int status = body();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the test run; it flushes
    // no streams either, hence the flush before it.
    _exit(status);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  // Exit statuses end at 255, so 1000 and up cannot be mistaken for one.
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

int childFails(const char* why) {
  std::fprintf(stderr, "child: %s\n", why);
  return 1;
}

// The count includes the descriptor listDir holds while reading, so compare two counts.
int openDescriptors() { return static_cast<int>(listDir("/proc/self/fd").size()); }

namespace {
// The handler receives nothing but the signal number, so its counter has to be global, and atomic.
std::atomic<long> alarmTicks{0};
void countAlarm(int) { alarmTicks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

AlarmTicker::AlarmTicker(long periodMicros) {
  struct sigaction handler {};
  handler.sa_handler = countAlarm;  // no SA_RESTART: writes see EINTR
  sigemptyset(&handler.sa_mask);
  if (sigaction(SIGALRM, &handler, &saved_) != 0) return;
  alarmTicks = 0;
  const itimerval ticks{{0, periodMicros}, {0, periodMicros}};
  started_ = setitimer(ITIMER_REAL, &ticks, nullptr) == 0;
  if (!started_) sigaction(SIGALRM, &saved_, nullptr);
}

void AlarmTicker::stop() {
  if (!started_) return;
  started_ = false;
  const itimerval off{};
  // The timer stops first, so that no new tick can arrive once the old disposition is back.
  setitimer(ITIMER_REAL, &off, nullptr);
  // A tick may still be pending (valgrind delivers late): ignoring the
  // signal discards it before the old disposition comes back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, nullptr);
  sigaction(SIGALRM, &saved_, nullptr);
}

long AlarmTicker::ticks() const { return alarmTicks.load(std::memory_order_relaxed); }

}  // namespace testing_support

// Signals pending for the test's own thread or process.
#ifndef GPLOT2_TEST_PENDING_SIGNALS_H
#define GPLOT2_TEST_PENDING_SIGNALS_H

#include <csignal>
#include <ctime>

namespace testing_support {

// How many of `signo` were pending: each is taken.
inline int takeAllPending(int signo) {
  const timespec zero{};
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  int taken = 0;
  while (taken < 10 && sigtimedwait(&only, nullptr, &zero) == signo) ++taken;
  return taken;
}

}  // namespace testing_support

#endif  // GPLOT2_TEST_PENDING_SIGNALS_H

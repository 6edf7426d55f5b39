// The host's debug routine for the tests: every message into debugLog().
// Kept apart from the other helpers so that a test program may bring its
// own.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "debug_messages.h"

// The host's debug routine, as a host would write it.
int dbgprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string message;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    message.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    message.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&message[0], message.size(), format, again);
    message.resize(static_cast<size_t>(n));
  }
  va_end(again);
  testing_support::debugLog().push_back(message);
  if (testing_support::onDebugMessage != nullptr) testing_support::onDebugMessage(message);
  return n;
}

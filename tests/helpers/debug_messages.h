// What the library sent through the host's debug routine (debug_log.cpp).
#ifndef GPLOT2_TEST_DEBUG_MESSAGES_H
#define GPLOT2_TEST_DEBUG_MESSAGES_H

#include <string>
#include <vector>

namespace testing_support {

// Every message the library sent through dbgprintf, formatted, in order.
std::vector<std::string>& debugLog();

// Called on each dbgprintf, after it is logged; tests use it to look at the
// world at the moment a message is sent.
extern void (*onDebugMessage)(const std::string& message);

// The path announced by an "Adding %s to the list of files to remove
// later\n" message; empty when the message is not one.
std::string announcedName(const std::string& message);

}  // namespace testing_support

#endif  // GPLOT2_TEST_DEBUG_MESSAGES_H

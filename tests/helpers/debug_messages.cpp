/*
 * Holds the message log and hook that dbgprintf feeds, and cuts the announced path out of a logged
 * message.
 */
#include "debug_messages.h"

namespace testing_support {

void (*onDebugMessage)(const std::string& message) = nullptr;

std::vector<std::string>& debugLog() {
  static std::vector<std::string> log;
  return log;
}

std::string announcedName(const std::string& message) {
  static const std::string head = "Adding ", tail = " to the list of files to remove later\n";
  // The size test also turns away an empty name and keeps the subtractions below from wrapping.
  if (message.size() <= head.size() + tail.size() || message.compare(0, head.size(), head) != 0 ||
      message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  return message.substr(head.size(), message.size() - head.size() - tail.size());
}

}  // namespace testing_support

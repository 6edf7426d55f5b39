// Where two long command streams part: a test that compares megabytes of
// text says the line at which they differ, not the megabytes.
#ifndef GPLOT2_TEST_FIRST_DIFFERENCE_H
#define GPLOT2_TEST_FIRST_DIFFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace testing_support {

// "" when the texts are the same; else the number of the first line that
// differs and that line of each from a little before the first byte that
// differs, 120 bytes at most, control bytes escaped.
inline std::string firstDifference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t lineStart = at == 0 ? 0 : got.rfind('\n', at - 1) + 1;  // npos + 1 is 0
  const size_t from = at - lineStart > 40 ? at - 40 : lineStart;
  const auto line = std::count(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n') + 1;
  auto shown = [&](const std::string& text) {
    if (from >= text.size()) return std::string("(end of text)");
    std::string part = from > lineStart ? "..." : "";
    const size_t end = std::min(text.find('\n', from), text.size());
    for (size_t i = from; i < end && i < from + 120; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        part += escaped;
      } else {
        part += static_cast<char>(c);
      }
    }
    return end > from + 120 ? part + "..." : part;
  };
  return "line " + std::to_string(line) + " (byte " + std::to_string(at) + ") is\n  " + shown(got) +
         "\ninstead of\n  " + shown(expected) + "\n(" + std::to_string(got.size()) + " bytes instead of " +
         std::to_string(expected.size()) + ")";
}

}  // namespace testing_support

#endif

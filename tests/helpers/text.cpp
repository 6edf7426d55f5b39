/*
 * Builds expected and random texts for tests and picks loop sizes; the random bytes depend only on
 * the generator's state and the length limit, so an equal seed repeats them.
 */
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

std::string seriesText(const std::vector<double>& values) {
  std::string text;
  char line[64];
  for (size_t i = 0; i < values.size(); ++i) {
    // The longest line, 11 + 1 + 13 + 1 characters, fits, so n is the length stored.
    const int n = std::snprintf(line, sizeof line, "%d %g\n", static_cast<int>(i), values[i]);
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

long sized(long normal, long small) { return std::getenv("GPLOT2_TEST_SMALL") != nullptr ? small : normal; }

std::string randomBytes(std::mt19937& rng, size_t maxLength) {
  static const char special[] = "'''\"`@%\\\n\r$#;{}";
  std::string s(rng() % (maxLength + 1), 'a');
  for (char& c : s) {
    const unsigned kind = rng() % 4;
    if (kind == 0) {
      // The - 1 skips the literal's terminator; as the other branches start at 0x80 and 1, no byte
      // is zero and c_str() carries the whole text.
      c = special[rng() % (sizeof special - 1)];
    } else if (kind == 1) {
      c = static_cast<char>(0x80 + rng() % 0x80);
    } else {
      c = static_cast<char>(1 + rng() % 0x7f);
    }
  }
  return s;
}

std::string withoutLineBreaks(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

}  // namespace testing_support

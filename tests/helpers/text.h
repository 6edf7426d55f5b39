// Text for and from the interface: literals as char*, the writer type,
// random hostile text, what a data file holds, loop sizes.
#ifndef GPLOT2_TEST_TEXT_H
#define GPLOT2_TEST_TEXT_H

#include <random>
#include <string>
#include <vector>

#include "gplot2.h"

namespace testing_support {

// The interface takes plain char*: literals go in through this. A format
// that goes through it is still checked against Send_2_plot_'s arguments.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((format_arg(1)))
#endif
inline char*
text(const char* s) {
  return const_cast<char*>(s);
}

// A writer as dataMPlot takes it.
using Writer = char* (*)(...);
inline Writer asWriter(char* (*f)(double*, int)) { return reinterpret_cast<Writer>(f); }

// Up to `maxLength` bytes, heavy in what gnuplot treats specially (quotes,
// backquotes, @, %, backslashes, line breaks), with bytes above 0x7f.
std::string randomBytes(std::mt19937& rng, size_t maxLength);

// The text as a command carries it: each line feed and carriage return a blank.
std::string withoutLineBreaks(std::string s);

// printf "%d %g\n" over the series in the "C" locale: what a data file holds.
std::string seriesText(const std::vector<double>& values);

// `normal`, or `small` where GPLOT2_TEST_SMALL is set (under valgrind):
// the size of a loop that only has to be long, not this long.
long sized(long normal, long small);

}  // namespace testing_support

#endif  // GPLOT2_TEST_TEXT_H

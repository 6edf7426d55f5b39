// What every example host needs: the debug routine the library reports
// through, and the directory the pictures go to (first argument, default ".").
#ifndef GPLOT2_EXAMPLE_HOST_H
#define GPLOT2_EXAMPLE_HOST_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gplot2.h"

// The library announces each series file it registers and removes. These
// hosts keep quiet unless GPLOT2_EXAMPLE_VERBOSE is set.
int dbgprintf(const char* format, ...) {
  if (std::getenv("GPLOT2_EXAMPLE_VERBOSE") == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(stderr, format, args);
  va_end(args);
  return n;
}

inline std::string outputPath(int argc, char** argv, const char* file) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  return dir + "/" + file;
}

// Text of the host's own in a command is the host's to quote. In double
// quotes with \ before ", \ and `, and each ' written \0047, gnuplot reads
// back any text without a line break exactly, and expands nothing in it.
inline std::string gnuplotString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\'') {
      quoted += "\\0047";
      continue;
    }
    if (c == '"' || c == '\\' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

inline void sendOutput(plot_t* plot, const char* terminal, const std::string& path) {
  Send_2_plot_(plot, const_cast<char*>("set terminal %s"), terminal);
  Send_2_plot_(plot, const_cast<char*>("set output %s"), gnuplotString(path).c_str());
  std::printf("%s\n", path.c_str());
}

#endif  // GPLOT2_EXAMPLE_HOST_H

// gnuplot's own time to read a title, against its length: a title of
// letters, a title of doubled quotes in the form the library sends, and the
// same title as a chain of joined pieces (the form the library sent
// before), which gnuplot reads in time that grows with the square of the
// number of pieces. Needs the real gnuplot on PATH; prints one table.
//
//   gplot2_quote_cost [largest length, default 1000000]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gplot2.h"

int dbgprintf(const char*, ...) { return 0; }

namespace {

double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of one gnuplot that reads `command` and ends.
double gnuplotSeconds(const std::string& command) {
  const double before = childSeconds();
  plot_t* plot = openPlot(nullptr);
  if (plot == nullptr) return -1;
  Send_2_plot_(plot, const_cast<char*>("%s"), command.c_str());
  closePlot(plot);
  return childSeconds() - before;
}

// The library's own command for the title.
double librarySeconds(const std::string& title) {
  const double before = childSeconds();
  plot_t* plot = openPlot(const_cast<char*>(title.c_str()));
  if (plot == nullptr) return -1;
  closePlot(plot);
  return childSeconds() - before;
}

// ''a repeated, as joined pieces: "\047"."\047".'a'. ...
std::string joinedPieces(size_t repeats) {
  std::string command = "set title ";
  for (size_t i = 0; i < repeats; ++i) command += std::string(i ? "." : "") + "\"\\047\".\"\\047\".'a'";
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "gnuplot is not on PATH\n");
    return 1;
  }
  std::printf("%10s %12s %14s %16s %18s\n", "length", "letters s", "''a (sent) s", "ratio to letters",
              "''a joined pieces s");
  for (size_t length = 20000; length <= largest; length *= 3) {
    const size_t repeats = length / 3;
    std::string quotes;
    for (size_t i = 0; i < repeats; ++i) quotes += "''a";
    const double letters = librarySeconds(std::string(quotes.size(), 'a'));
    const double sent = librarySeconds(quotes);
    // The old form is slow out of proportion: measured up to 60,000 only.
    const double joined = length <= 60000 ? gnuplotSeconds(joinedPieces(repeats)) : -1;
    std::printf("%10zu %12.3f %14.3f %16.2f", quotes.size(), letters, sent, letters > 0 ? sent / letters : 0.0);
    if (joined >= 0) {
      std::printf(" %18.3f\n", joined);
    } else {
      std::printf(" %18s\n", "-");
    }
  }
  return 0;
}

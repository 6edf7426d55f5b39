// A graph as text on the console, through gnuplot's dumb terminal: gnuplot
// writes to the standard output it inherits from the host.
#include <gplot2.h>

#include <cmath>
#include <cstdio>
#include <vector>

int dbgprintf(const char*, ...) { return 0; }

int main() {
  std::vector<double> wave(80);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(static_cast<double>(i) / 8.0);
  std::fflush(stdout);  // the host's own output first
  plot_t* plot = openPlot(const_cast<char*>("sin(i/8) on the console"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal dumb size 79,24"));
  plotDoubles(wave.data(), static_cast<int>(wave.size()), plot, true);
  return closePlot(plot);
}

// Three series in one graph, each with its title in the key.
#include <gplot2.h>

#include <cmath>
#include <vector>

// The host must define this routine for the library's reports on series files; this one drops
// them.
int dbgprintf(const char*, ...) { return 0; }

int main() {
  const int n = 200;
  std::vector<double> sine(n), cosine(n), damped(n);
  for (int i = 0; i < n; ++i) {
    sine[i] = std::sin(i / 20.0);
    cosine[i] = std::cos(i / 20.0);
    // With t = i/20, i/80 is t/4 and 3i/20 is 3t, matching the title below: i = 40 gives e^-0.5 *
    // sin(6).
    damped[i] = std::exp(-i / 80.0) * std::sin(3 * i / 20.0);
  }
  plot_t* plot = openPlot(const_cast<char*>("Three series"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 640,440"));
  Send_2_plot_(plot, const_cast<char*>("set output 'multi_series.png'"));
  Send_2_plot_(plot, const_cast<char*>("set style data lines"));  // else gnuplot draws points
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample i (t = i/20)'"));
  Send_2_plot_(plot, const_cast<char*>("set key below horizontal"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  // Entry k of these three arrays describes one series, so they must stay equally long and match
  // the count given to dataMPlot.
  void* series[] = {sine.data(), cosine.data(), damped.data()};
  char* titles[] = {const_cast<char*>("sin(t)"), const_cast<char*>("cos(t)"), const_cast<char*>("e^{-t/4} sin(3t)")};
  int lengths[] = {n, n, n};
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 3, series, titles, lengths, false);
  // Waits for gnuplot to end, so it has read all three files before they go.
  return closePlot(plot);  // also removes the files that writeDoubleVector wrote
}

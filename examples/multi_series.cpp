// Three series of doubles in one graph, each with its title in the key.
#include <cmath>
#include <vector>

#include "example_host.h"

int main(int argc, char** argv) {
  const int n = 200;
  std::vector<double> sine(n), cosine(n), damped(n);
  for (int i = 0; i < n; ++i) {
    const double t = i / 20.0;
    sine[i] = std::sin(t);
    cosine[i] = std::cos(t);
    damped[i] = std::exp(-t / 4.0) * std::sin(3.0 * t);
  }

  plot_t* plot = openPlot(const_cast<char*>("Three series"));
  if (plot == nullptr) return 1;
  sendOutput(plot, "pngcairo size 640,440", outputPath(argc, argv, "multi_series.png"));
  Send_2_plot_(plot, const_cast<char*>("set style data lines"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample i (t = i/20)'"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'value'"));
  Send_2_plot_(plot, const_cast<char*>("set key below horizontal"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));

  void* series[] = {sine.data(), cosine.data(), damped.data()};
  char* titles[] = {const_cast<char*>("sin(t)"), const_cast<char*>("cos(t)"), const_cast<char*>("e^{-t/4} sin(3t)")};
  int lengths[] = {n, n, n};
  // writeDoubleVector writes each series to a file of its own; the files are
  // removed at the next closePlot.
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 3, series, titles, lengths, false);
  return closePlot(plot);
}

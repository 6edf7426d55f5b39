// One plot redrawn as its series grows. plotDoubles replaces the graph each
// time; gnuplot reads its file at its own pace, so a frame may already show
// a newer series (never a cut one). The frames kept as PNGs must show their
// own data, so they are drawn from series files, which are new for every
// call. With an interactive terminal (wxt, qt, x11) the same loop animates
// one window.
#include <gplot2.h>

#include <cmath>
#include <vector>

int dbgprintf(const char*, ...) { return 0; }

int main() {
  plot_t* plot = openPlot(const_cast<char*>("Growing series"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 640,400"));
  Send_2_plot_(plot, const_cast<char*>("set yrange [-1.5:1.5]"));
  Send_2_plot_(plot, const_cast<char*>("set style data lines"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample'"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'amplitude'"));
  Send_2_plot_(plot, const_cast<char*>("set key top left"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  std::vector<double> trace;
  for (int frame = 1; frame <= 12; ++frame) {
    for (int k = 0; k < 25; ++k) {
      const double t = static_cast<double>(trace.size()) / 15.0;
      trace.push_back(std::sin(t) * std::cos(t / 7.0));
    }
    const int n = static_cast<int>(trace.size());
    if (frame % 4 == 0) {
      Send_2_plot_(plot, const_cast<char*>("set output 'loop_frame%d.png'"), frame / 4);
      void* series[] = {trace.data()};
      char* titles[] = {const_cast<char*>("trace")};
      int lengths[] = {n};
      dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 1, series, titles, lengths, false);
    } else {
      Send_2_plot_(plot, const_cast<char*>("set output '/dev/null'"));
      plotDoubles(trace.data(), n, plot, false);
    }
  }
  // The three series files are removed here; a loop that keeps many frames
  // would close and reopen its plot now and then.
  return closePlot(plot);
}

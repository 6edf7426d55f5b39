// One series in a window that stays until the user closes it. gnuplot's
// default terminal is a window where the full gnuplot (gnuplot-qt or
// gnuplot-x11) and a display are there; GNUTERM=x11 names another.
#include <gplot2.h>

#include <cmath>

int dbgprintf(const char*, ...) { return 0; }

int main() {
  double samples[200];
  for (int i = 0; i < 200; ++i) samples[i] = std::exp(-i / 80.0) * std::sin(i / 8.0);

  plot_t* plot = openPlot(const_cast<char*>("Damped sine"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample'"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  plotDoubles(samples, 200, plot, /*smooth=*/false);
  // After the plot, once the window is open: gnuplot then waits until the
  // window is closed (its close button, or ctrl+q in it), and closePlot
  // waits for gnuplot. Without it gnuplot ends at the end of its input and
  // takes the window along. Sent before any window is open, the pause
  // goes wrong: qt and wxt read the next command's first character, and
  // that command fails; x11 waits with no window.
  Send_2_plot_(plot, const_cast<char*>("pause mouse close"));
  return closePlot(plot);
}

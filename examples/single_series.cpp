// One series as a line graph, drawn into single_series.png.
#include <gplot2.h>

#include <cmath>

int dbgprintf(const char*, ...) { return 0; }  // the library's messages: none wanted

int main() {
  double samples[16];
  for (int i = 0; i < 16; ++i) samples[i] = std::sin(i / 2.0) + 0.3 * std::sin(1.35 * i);

  plot_t* plot = openPlot(const_cast<char*>("Sensor 3"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 640,400"));
  Send_2_plot_(plot, const_cast<char*>("set output 'single_series.png'"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample'"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'reading (V)'"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  plotDoubles(samples, 16, plot, /*smooth=*/false);
  return closePlot(plot);  // waits until gnuplot has written the picture
}

// One sparse series, drawn plain and then smoothed, into two PNG files.
#include <cmath>
#include <vector>

#include "example_host.h"

int main(int argc, char** argv) {
  std::vector<double> samples(16);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 2.0;
    samples[i] = std::sin(t) + 0.3 * std::sin(2.7 * t);
  }

  plot_t* plot = openPlot(const_cast<char*>("Sensor 3, plain"));
  if (plot == nullptr) return 1;
  sendOutput(plot, "pngcairo size 640,400", outputPath(argc, argv, "single_plain.png"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample'"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'reading (V)'"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  plotDoubles(samples.data(), static_cast<int>(samples.size()), plot, false);

  // A new output and title on the same plot, then the same series smoothed.
  sendOutput(plot, "pngcairo size 640,400", outputPath(argc, argv, "single_smoothed.png"));
  Send_2_plot_(plot, const_cast<char*>("set title 'Sensor 3, smooth csplines'"));
  plotDoubles(samples.data(), static_cast<int>(samples.size()), plot, true);
  return closePlot(plot);
}

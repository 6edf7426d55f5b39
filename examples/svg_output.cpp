// The same kind of graph as a scalable SVG file.
#include <cmath>
#include <vector>

#include "example_host.h"

int main(int argc, char** argv) {
  std::vector<double> wave(400);
  for (size_t i = 0; i < wave.size(); ++i) {
    const double t = static_cast<double>(i) / 40.0;
    wave[i] = std::sin(t) * std::sin(t * 9.0);
  }
  plot_t* plot = openPlot(const_cast<char*>("Beat, as SVG"));
  if (plot == nullptr) return 1;
  sendOutput(plot, "svg size 640,400 dynamic", outputPath(argc, argv, "beat.svg"));
  plotDoubles(wave.data(), static_cast<int>(wave.size()), plot, false);
  return closePlot(plot);
}

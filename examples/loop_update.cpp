// One plot redrawn as its series grows: each plotDoubles replaces the graph.
// Every fourth frame is kept as a PNG; with an interactive terminal (wxt,
// qt, x11) the same loop animates one window.
#include <cmath>
#include <string>
#include <vector>

#include "example_host.h"

int main(int argc, char** argv) {
  plot_t* plot = openPlot(const_cast<char*>("Growing series"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 640,400"));
  Send_2_plot_(plot, const_cast<char*>("set yrange [-1.5:1.5]"));
  std::vector<double> trace;
  for (int frame = 1; frame <= 12; ++frame) {
    for (int k = 0; k < 25; ++k) {
      const double t = static_cast<double>(trace.size()) / 15.0;
      trace.push_back(std::sin(t) * std::cos(t / 7.0));
    }
    if (frame % 4 == 0) {
      sendOutput(plot, "pngcairo size 640,400",
                 outputPath(argc, argv, ("loop_frame" + std::to_string(frame / 4) + ".png").c_str()));
    } else {
      Send_2_plot_(plot, const_cast<char*>("set output '/dev/null'"));
    }
    plotDoubles(trace.data(), static_cast<int>(trace.size()), plot, false);
  }
  return closePlot(plot);
}

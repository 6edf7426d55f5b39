// A graph as a scalable SVG file, at a path given by the user (default
// beat.svg). Text of the host's own in a command is the host's to quote.
#include <gplot2.h>

#include <cmath>
#include <string>
#include <vector>

int dbgprintf(const char*, ...) { return 0; }

// Backslash before ", \ and `, each ' as \0047: gnuplot reads any text
// without a line break back exactly, and expands nothing in it.
std::string gnuplotString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\'') {
      quoted += "\\0047";
      continue;
    }
    if (c == '"' || c == '\\' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "beat.svg";
  std::vector<double> wave(400);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(i / 40.0) * std::sin(i * 9 / 40.0);

  plot_t* plot = openPlot(const_cast<char*>("Beat, as SVG"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal svg size 640,400 dynamic background rgb 'white'"));
  Send_2_plot_(plot, const_cast<char*>("set output %s"), gnuplotString(path).c_str());
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'sample'"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'amplitude'"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  plotDoubles(wave.data(), static_cast<int>(wave.size()), plot, false);
  return closePlot(plot);
}

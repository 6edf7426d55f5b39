// A writer of the host's own: series of float and of int, written in the
// same two-column format, drawn together.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "example_host.h"

namespace {

std::vector<std::string> writtenFiles;

// dataMPlot calls a writer with (data pointer, length) and copies the name it
// returns at once. This one writes series of any arithmetic type in the same
// two-column format, owns its files and removes them itself.
template <class T>
char* writeSeriesOf(void* data, int length) {
  std::string name = std::string(P_tmpdir) + "/example-seriesXXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w");
  const auto* values = static_cast<const T*>(data);
  for (int i = 0; i < length; ++i) std::fprintf(file, "%d %g\n", i, static_cast<double>(values[i]));
  std::fclose(file);
  writtenFiles.push_back(name);
  return &writtenFiles.back()[0];
}

}  // namespace

int main(int argc, char** argv) {
  writtenFiles.reserve(4);  // the returned pointers must stay valid
  std::vector<float> temperature(48);
  std::vector<int> visitors(48);
  for (int h = 0; h < 48; ++h) {
    temperature[h] = 12.0f + 6.0f * std::sin(static_cast<float>(h - 9) * 3.14159f / 12.0f);
    visitors[h] = (h % 24 >= 8 && h % 24 <= 20) ? 10 + (h * 7) % 9 : 1;
  }

  plot_t* plot = openPlot(const_cast<char*>("Host writers: float and int series"));
  if (plot == nullptr) return 1;
  sendOutput(plot, "pngcairo size 640,480", outputPath(argc, argv, "host_writer.png"));
  Send_2_plot_(plot, const_cast<char*>("set style data linespoints"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'hour'"));
  // Room above the curves for the key.
  Send_2_plot_(plot, const_cast<char*>("set key top left"));
  Send_2_plot_(plot, const_cast<char*>("set offsets 0, 0, graph 0.6, 0"));
  Send_2_plot_(plot, const_cast<char*>("set ytics 5"));
  Send_2_plot_(plot, const_cast<char*>("set xtics 6"));
  Send_2_plot_(plot, const_cast<char*>("set grid"));

  // One writer per call: each dataMPlot passes every series to its writer.
  void* floats[] = {temperature.data()};
  char* floatTitles[] = {const_cast<char*>("temperature (float)")};
  int floatLengths[] = {48};
  void* ints[] = {visitors.data()};
  char* intTitles[] = {const_cast<char*>("visitors (int)")};
  int intLengths[] = {48};
  Send_2_plot_(plot, const_cast<char*>("set multiplot layout 2,1"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel '°C'"));
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeSeriesOf<float>), 1, floats, floatTitles, floatLengths, false);
  Send_2_plot_(plot, const_cast<char*>("set title ''"));
  Send_2_plot_(plot, const_cast<char*>("set ylabel 'visitors'"));
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeSeriesOf<int>), 1, ints, intTitles, intLengths, false);
  Send_2_plot_(plot, const_cast<char*>("unset multiplot"));

  closePlot(plot);  // gnuplot has read everything once this returns
  for (const std::string& name : writtenFiles) unlink(name.c_str());
  return 0;
}

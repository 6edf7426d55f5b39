// A writer of the host's own draws float and int series beside doubles.
#include <gplot2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int dbgprintf(const char*, ...) { return 0; }

std::vector<std::string> writtenFiles;  // the host's files: it removes them after closePlot

// dataMPlot calls it as writer(series[i], lengths[i]) and copies the path it returns.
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

int main() {
  std::vector<float> temperature(48);
  std::vector<int> visitors(48);
  for (int h = 0; h < 48; ++h) {
    temperature[h] = 12.0f + 6.0f * std::sin((h - 9) * 3.14159f / 12.0f);
    visitors[h] = (h % 24 >= 8 && h % 24 <= 20) ? 10 + (h * 7) % 9 : 1;
  }

  plot_t* plot = openPlot(const_cast<char*>("Host writers: float and int series"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 640,400"));
  Send_2_plot_(plot, const_cast<char*>("set output 'host_writer.png'"));
  Send_2_plot_(plot, const_cast<char*>("set style data linespoints"));
  Send_2_plot_(plot, const_cast<char*>("set xlabel 'hour'"));
  Send_2_plot_(plot, const_cast<char*>("set xtics 6"));
  Send_2_plot_(plot, const_cast<char*>("set key top left"));
  Send_2_plot_(plot, const_cast<char*>("set offsets 0, 0, graph 0.3, 0"));  // room for the key
  Send_2_plot_(plot, const_cast<char*>("set grid"));
  Send_2_plot_(plot, const_cast<char*>("set multiplot"));  // both calls draw into one graph
  void* floats[] = {temperature.data()};
  char* floatTitles[] = {const_cast<char*>("temperature in °C (float)")};
  void* ints[] = {visitors.data()};
  char* intTitles[] = {const_cast<char*>("visitors (int)")};
  int lengths[] = {48};
  Send_2_plot_(plot, const_cast<char*>("set yrange [0:30]"));
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeSeriesOf<float>), 1, floats, floatTitles, lengths, false);
  Send_2_plot_(plot, const_cast<char*>("set key top right"));
  Send_2_plot_(plot, const_cast<char*>("set linetype 1 linecolor rgb '#e69f00'"));  // a colour of its own
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeSeriesOf<int>), 1, ints, intTitles, lengths, false);
  Send_2_plot_(plot, const_cast<char*>("unset multiplot"));
  closePlot(plot);  // gnuplot has read every file once this returns
  for (const std::string& name : writtenFiles) unlink(name.c_str());
  return 0;
}

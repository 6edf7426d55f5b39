// A host of its own: defines the debug routine, draws one PNG, checks it.
#include <gplot2.h>

// The library's include directory holds its interface alone.
#if __has_include(<series_format.h>) || __has_include(<data_files.h>) || __has_include(<command_text.h>) || \
    __has_include(<platform.h>) || __has_include(<writes.h>)
#error "gplot2's internal headers are visible to the host"
#endif

#include <cstdio>
#include <cstring>

void dbgprintf(const char*, ...) {}  // this host wants no messages

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  double values[] = {1, 4, 9, 16, 25, 16, 9, 4, 1};
  plot_t* plot = openPlot(const_cast<char*>("consumer"));
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 320,200"));
  Send_2_plot_(plot, const_cast<char*>("set output '%s'"), argv[1]);
  plotDoubles(values, 9, plot, true);
  closePlot(plot);

  unsigned char head[8] = {};
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  const size_t n = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return n == sizeof head && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 ? 0 : 1;
}

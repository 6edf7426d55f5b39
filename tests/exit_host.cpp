// A host whose last calls come at exit, after the point where a library
// that tore its state down would have done so: this file's globals are
// made before the library's (it is linked first), so they are undone after.
// Run as `exit_host MODE`, with TMPDIR and PATH as the test sets them; ends
// with 0 when every call worked, and leaves the files it did not close.
#include <gplot2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int dbgprintf(const char*, ...) { return 0; }

namespace {

plot_t* plot = nullptr;
const char* mode = "";

bool is(const char* m) { return std::strcmp(mode, m) == 0; }

void drawThreeSeries() {
  static double values[3][4] = {{1, 2, 3, 4}, {4, 3, 2, 1}, {2, 2, 2, 2}};
  void* series[] = {values[0], values[1], values[2]};
  char* titles[] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c")};
  int lengths[] = {4, 4, 4};
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 3, series, titles, lengths, false);
}

void closeAtExit() {
  if (is("exit-handler")) closePlot(plot);
}

// A host's own start-up, before the library's: it registers its handler
// first, so the handler runs last.
struct StartUp {
  StartUp() { std::atexit(closeAtExit); }
} startUp;

// A namespace-scope closer, as a host keeps a unique_ptr's.
struct LastCalls {
  ~LastCalls() {
    if (is("global-closer")) closePlot(plot);
    if (is("destructor-writes")) {
      double v[] = {5, 6};
      if (writeDoubleVector(v, 2) == nullptr) std::_Exit(3);
      closePlot(plot);
    }
  }
} lastCalls;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  mode = argv[1];
  plot = openPlot(const_cast<char*>("at exit"));
  if (plot == nullptr) return 4;
  std::puts(plot->tmpFileName);  // for the test to see whether it is removed
  std::fflush(stdout);
  drawThreeSeries();
  // exit-without-close: the plot stays open, held by a global, and the files
  // stay on disk.
  return 0;
}

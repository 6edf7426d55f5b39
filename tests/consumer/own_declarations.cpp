// A host that never includes the header and declares the interface itself,
// exactly as its types are published: it must link.
#include <cstdio>

struct plot_t {
  FILE* cmdStream;
  char tmpFileName[36];
};
plot_t* openPlot(char* title);
void Send_2_plot_(plot_t* plot, char* format, ...);
int closePlot(plot_t* plot);
void plotDoubles(double* values, int count, plot_t* plot, bool smooth);
char* writeDoubleVector(double* values, int count);
void dataMPlot(plot_t* plot, char* (*writer)(...), int count, void** series, char** titles, int* lengths, bool flag);

long dbgprintf(const char*, ...) { return 0; }  // any result type

int main() {
  double values[] = {1, 2, 3};
  plot_t* plot = openPlot(nullptr);
  if (plot == nullptr) return 1;
  Send_2_plot_(plot, const_cast<char*>("set terminal dumb"));
  Send_2_plot_(plot, const_cast<char*>("set output '/dev/null'"));
  plotDoubles(values, 3, plot, false);
  void* series[] = {values};
  char* titles[] = {const_cast<char*>("t")};
  int lengths[] = {3};
  dataMPlot(plot, reinterpret_cast<char* (*)(...)>(&writeDoubleVector), 1, series, titles, lengths, false);
  return closePlot(plot);
}

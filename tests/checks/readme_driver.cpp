// A host around two README snippets, linked with them as printed: the
// gnuplotOnPath() and drawRun() of "Closing on every path", and the
// drawFrame() of "When a picture is done". With the real gnuplot the marker
// and the picture are looked at; with the stand-in, which draws nothing,
// the check reads what it was sent.
//   readme_driver FOLDER_WITHOUT_GNUPLOT gnuplot|stand-in
#include <gplot2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

bool gnuplotOnPath();
void drawRun(std::vector<double>& values);
void drawFrame(plot_t* plot, std::vector<double>& values);

int dbgprintf(const char*, ...) { return 0; }

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (ok) return;
  std::printf("readme_driver: %s\n", what);
  ++failures;
}

void setPath(const std::string& value) {
#ifdef _WIN32
  _putenv_s("PATH", value.c_str());
#else
  setenv("PATH", value.c_str(), 1);
#endif
}

std::string contentOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool real = std::string(argv[2]) == "gnuplot";
  std::vector<double> values{1, 4, 2, 8};
  check(gnuplotOnPath(), "gnuplotOnPath() is false with gnuplot on PATH");
  std::remove("frame.done");
  plot_t* plot = openPlot(nullptr);
  if (plot == nullptr) return 1;
  if (real) Send_2_plot_(plot, const_cast<char*>("set terminal pngcairo size 320,200"));
  drawFrame(plot, values);
  closePlot(plot);
  if (real) {
    check(contentOf("frame.done") == "done\n", "frame.done does not hold done");
    check(contentOf("frame.png").compare(0, 4, "\x89PNG") == 0, "frame.png is no picture");
  }
  bool threw = false;
  try {
    drawRun(values);
  } catch (const std::runtime_error&) {
    threw = true;
  }
  check(!threw, "drawRun throws with gnuplot on PATH");
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  setPath(argv[1]);
  check(!gnuplotOnPath(), "gnuplotOnPath() is true without gnuplot on PATH");
  threw = false;
  try {
    drawRun(values);
  } catch (const std::runtime_error&) {
    threw = true;
  }
  check(threw, "drawRun draws without gnuplot on PATH");
  setPath(saved);
  return failures == 0 ? 0 : 1;
}

// The series writer against the fprintf("%d %g\n") loop it replaces, side by
// side in one run, on the benchmarks' mixed series. For targets without
// Google Benchmark (cross-built, run on another machine or under an
// emulator): plain monotonic timing, median of the runs, interleaved so that
// both see the same machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "gplot2.h"
#include "mixed_series.h"

int dbgprintf(const char*, ...) { return 0; }

namespace {

template <class Body>
double seconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::vector<double> v = mixedSeries(n);
  const std::string path = std::string(P_tmpdir) + "/gplot2-ratio-" + std::to_string(getpid());
  plot_t plot{};
  plot.cmdStream = std::fopen("/dev/null", "w");
  std::snprintf(plot.tmpFileName, sizeof plot.tmpFileName, "%s", path.c_str());
  std::vector<double> printfTimes, writerTimes;
  for (int r = 0; r < runs; ++r) {
    printfTimes.push_back(seconds([&] {
      FILE* f = std::fopen(path.c_str(), "w");
      for (size_t i = 0; i < v.size(); ++i) std::fprintf(f, "%d %g\n", static_cast<int>(i), v[i]);
      std::fclose(f);
    }));
    writerTimes.push_back(
        seconds([&] { plotDoubles(const_cast<double*>(v.data()), static_cast<int>(n), &plot, false); }));
  }
  std::fclose(plot.cmdStream);
  std::remove(path.c_str());
  const double p = median(printfTimes), w = median(writerTimes);
  std::printf(
      "%zu values, median of %d: fprintf loop %.2f ms (%.0f ns/value), gplot2 writer %.2f ms (%.0f ns/value), "
      "ratio %.1f\n",
      n, runs, p * 1e3, p * 1e9 / static_cast<double>(n), w * 1e3, w * 1e9 / static_cast<double>(n), p / w);
  return 0;
}

// Cost of writing series data files and of composing multi-series commands.
//
// The module's writer (through plotDoubles) is measured beside the plain
// fprintf loop it replaces, beside std::to_chars into memory (the formatting
// floor) and beside a raw write of the same bytes (the I/O floor), all on
// the same mixed series.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gplot2.h"
#include "mixed_series.h"
#include "series_format.h"

int dbgprintf(const char*, ...) { return 0; }

namespace {

const std::vector<double>& series(size_t n) {
  static std::vector<double> cache;
  if (cache.size() != n) cache = mixedSeries(n);
  return cache;
}

std::string scratchPath() { return std::string(P_tmpdir) + "/gplot2-bench-" + std::to_string(getpid()); }

void BM_FprintfLoop(benchmark::State& state) {
  const auto& v = series(static_cast<size_t>(state.range(0)));
  const std::string path = scratchPath();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "w");
    for (size_t i = 0; i < v.size(); ++i) std::fprintf(f, "%d %g\n", static_cast<int>(i), v[i]);
    std::fclose(f);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// plotDoubles end to end: truncate the data file, format, write, close, and
// send the command (to /dev/null here, so that no gnuplot is timed).
void BM_ModuleWriter(benchmark::State& state) {
  auto v = series(static_cast<size_t>(state.range(0)));
  plot_t plot{};
  plot.cmdStream = std::fopen("/dev/null", "w");
  const std::string path = scratchPath();
  std::snprintf(plot.tmpFileName, sizeof plot.tmpFileName, "%s", path.c_str());
  for (auto _ : state) plotDoubles(v.data(), static_cast<int>(v.size()), &plot, false);
  std::fclose(plot.cmdStream);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Formats every line of the series into a reused 64 KiB buffer: no I/O.
template <class PutLine>
void formatIntoMemory(benchmark::State& state, PutLine putLine) {
  const auto& v = series(static_cast<size_t>(state.range(0)));
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    char* p = buffer.data();
    char* const end = p + buffer.size();
    for (size_t i = 0; i < v.size(); ++i) {
      if (end - p < 64) p = buffer.data();
      p = putLine(p, end, static_cast<int>(i), v[i]);
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same lines by std::to_chars: the formatting floor.
void BM_ToCharsFloor(benchmark::State& state) {
  formatIntoMemory(state, [](char* p, char* end, int index, double value) {
    p = std::to_chars(p, end, index).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, value, std::chars_format::general, 6).ptr;
    *p++ = '\n';
    return p;
  });
}

// The module's own line formatting, as the writer runs it: lines for a
// buffer's worth of values at a time into a reused 64 KiB buffer, no I/O.
void formatLines(benchmark::State& state, const std::vector<double>& v) {
  std::vector<char> buffer(1 << 16);
  const size_t perBuffer = buffer.size() / kLineSlot;
  for (auto _ : state) {
    IndexCounter index;
    char* p = buffer.data();
    for (size_t done = 0; done < v.size(); done += perBuffer) {
      const size_t lines = std::min(perBuffer, v.size() - done);
      p = index.putLines(buffer.data(), v.data() + done, static_cast<int>(lines));
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ModuleFormatOnly(benchmark::State& state) { formatLines(state, series(static_cast<size_t>(state.range(0)))); }

// The same on values at the ends of the range: tiny and huge magnitudes,
// subnormals, both signs.
void BM_ModuleFormatOnlyEnds(benchmark::State& state) {
  static std::vector<double> ends;
  if (ends.size() != static_cast<size_t>(state.range(0))) ends = endsSeries(static_cast<size_t>(state.range(0)));
  formatLines(state, ends);
}

// writeDoubleVector end to end: a new file each time (its removal at the
// next close is not timed).
void BM_WriteDoubleVector(benchmark::State& state) {
  auto v = series(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(writeDoubleVector(v.data(), static_cast<int>(v.size())));
    state.PauseTiming();
    closePlot(nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Writing the finished bytes of the same file in 16 KiB chunks.
void BM_RawWrite(benchmark::State& state) {
  const auto& v = series(static_cast<size_t>(state.range(0)));
  std::string bytes;
  char line[64];
  for (size_t i = 0; i < v.size(); ++i) {
    const int n = std::snprintf(line, sizeof line, "%d %g\n", static_cast<int>(i), v[i]);
    bytes.append(line, static_cast<size_t>(n));
  }
  const std::string path = scratchPath();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (size_t at = 0; at < bytes.size(); at += 16384) {
      const size_t n = std::min<size_t>(16384, bytes.size() - at);
      if (write(fd, bytes.data() + at, n) < 0) state.SkipWithError("write");
    }
    close(fd);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

char* fixedName(void*, int) {
  static char name[] = "/tmp/TavuAbCdEf";
  return name;
}

// dataMPlot composing and sending one command for N series (the writer
// returns a name at once, and the command goes to /dev/null).
void BM_DataMPlotCompose(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<void*> data(n, nullptr);
  std::vector<int> lengths(n, 0);
  std::vector<std::string> titleText(n);
  std::vector<char*> titles(n);
  for (size_t i = 0; i < n; ++i) {
    titleText[i] = "series " + std::to_string(i);
    titles[i] = &titleText[i][0];
  }
  plot_t plot{};
  plot.cmdStream = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    dataMPlot(&plot, reinterpret_cast<char* (*)(...)>(fixedName), static_cast<int>(n), data.data(), titles.data(),
              lengths.data(), false);
  }
  std::fclose(plot.cmdStream);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_FprintfLoop)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleWriter)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsFloor)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleFormatOnly)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleFormatOnlyEnds)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDoubleVector)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Arg(1000)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataMPlotCompose)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

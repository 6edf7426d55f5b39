// The series writer side by side with what it is measured against, in one
// run and interleaved, so that all see the same machine: the fprintf("%d
// %g\n") loop it replaces, std::to_chars with the writer's buffering, a raw
// write of the same bytes into a new file (the I/O floor, in writes of the
// writer's buffer size and in 16 KiB ones), values at the ends of the range, and
// plotDoubles, which replaces the plot's file, against writeDoubleVector,
// which makes a new one. Plain monotonic timing, median
// of the runs: it also serves targets without Google Benchmark
// (cross-built, run on another machine or under an emulator).
//
//   gplot2_writer_ratio [values, default 1000000] [runs, default 7]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The writer's buffer for a long series (its writes are smaller: whole line
// slots of 48 bytes fill it, and the lines are shorter), and the size of a
// write the floor was first measured with.
constexpr size_t kBuffer = size_t{1} << 20;
constexpr size_t kSmallWrite = size_t{16} * 1024;

// n bytes in writes of at most `most`.
bool writeAll(int fd, const char* p, size_t n, size_t most = kBuffer) {
  while (n > 0) {
    const ssize_t w = write(fd, p, std::min(n, most));
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A new file, as the writer makes one, written in pieces by `fill`.
template <class Fill>
void intoNewFile(const std::string& path, Fill fill) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) std::abort();
  fill(fd);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  std::vector<double> mixed = mixedSeries(n), ends = endsSeries(n);
  const std::string scratch = std::string(P_tmpdir) + "/gplot2-ratio-" + std::to_string(getpid());
  plot_t plot{};
  plot.cmdStream = std::fopen("/dev/null", "w");
  std::snprintf(plot.tmpFileName, sizeof plot.tmpFileName, "%s", scratch.c_str());
  plotDoubles(mixed.data(), static_cast<int>(n), &plot, false);  // the file it replaces
  const std::string other = scratch + "-other";
  // The exact bytes of the mixed series' file, for the floor.
  std::string bytes;
  {
    char line[64];
    for (size_t i = 0; i < n; ++i)
      bytes.append(line,
                   static_cast<size_t>(std::snprintf(line, sizeof line, "%d %g\n", static_cast<int>(i), mixed[i])));
  }
  enum { kPrintf, kToChars, kFloor, kSmallFloor, kWriter, kEnds, kPlot, kCount };
  std::vector<double> t[kCount];
  for (int r = 0; r < runs; ++r) {
    t[kPrintf].push_back(seconds([&] {
      FILE* f = std::fopen(other.c_str(), "w");
      for (size_t i = 0; i < n; ++i) std::fprintf(f, "%d %g\n", static_cast<int>(i), mixed[i]);
      std::fclose(f);
    }));
    std::remove(other.c_str());
    t[kToChars].push_back(seconds([&] {
      intoNewFile(other, [&](int fd) {
        static char buffer[kBuffer];
        char* p = buffer;
        for (size_t i = 0; i < n; ++i) {
          if (p > buffer + sizeof buffer - 64) {
            writeAll(fd, buffer, static_cast<size_t>(p - buffer));
            p = buffer;
          }
          p = std::to_chars(p, buffer + sizeof buffer, static_cast<int>(i)).ptr;
          *p++ = ' ';
          p = std::to_chars(p, buffer + sizeof buffer, mixed[i], std::chars_format::general, 6).ptr;
          *p++ = '\n';
        }
        writeAll(fd, buffer, static_cast<size_t>(p - buffer));
      });
    }));
    std::remove(other.c_str());
    for (const size_t most : {kBuffer, kSmallWrite}) {
      t[most == kBuffer ? kFloor : kSmallFloor].push_back(
          seconds([&] { intoNewFile(other, [&](int fd) { writeAll(fd, bytes.data(), bytes.size(), most); }); }));
      std::remove(other.c_str());
    }
    t[kWriter].push_back(seconds([&] { writeDoubleVector(mixed.data(), static_cast<int>(n)); }));
    closePlot(nullptr);
    t[kEnds].push_back(seconds([&] { writeDoubleVector(ends.data(), static_cast<int>(n)); }));
    closePlot(nullptr);
    t[kPlot].push_back(seconds([&] { plotDoubles(mixed.data(), static_cast<int>(n), &plot, false); }));
  }
  std::fclose(plot.cmdStream);
  std::remove(scratch.c_str());
  double m[kCount];
  for (int i = 0; i < kCount; ++i) m[i] = median(t[i]) * 1e9 / static_cast<double>(n);
  std::printf("%zu values, median of %d runs, ns/value:\n", n, runs);
  std::printf("  fprintf loop %.1f, std::to_chars + write %.1f\n", m[kPrintf], m[kToChars]);
  std::printf("  I/O floor %.1f in 1 MiB writes, %.1f in 16 KiB writes\n", m[kFloor], m[kSmallFloor]);
  std::printf("  writeDoubleVector %.1f (ends of the range %.1f), plotDoubles %.1f\n", m[kWriter], m[kEnds], m[kPlot]);
  std::printf("  writer / I/O floor %.2f (1 MiB), %.2f (16 KiB)\n", m[kWriter] / m[kFloor],
              m[kWriter] / m[kSmallFloor]);
  std::printf("  std::to_chars / writer %.2f, fprintf / writer %.2f\n", m[kToChars] / m[kWriter],
              m[kPrintf] / m[kWriter]);
  std::printf("  ends / mixed %.2f, plotDoubles / writeDoubleVector %.2f\n", m[kEnds] / m[kWriter],
              m[kPlot] / m[kWriter]);
  return 0;
}

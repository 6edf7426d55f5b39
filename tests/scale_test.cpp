// Scale: long series, many series, many files, in constant memory.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "first_difference.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "sanitized.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using Scale = StubGnuplot;

// Pushes the plotting calls to large sizes and checks that nothing is lost, misordered or held in
// memory. The tests that write bulk files first ask for room and skip if there is none. They then
// compare the debug log, the temporary files or the recorded commands with values built
// independently. The last test instead measures peak memory in forked children, because a
// process's peak never falls again.
TEST_F(Scale, TenThousandSeriesInOneCommand) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  double v[] = {1, 2};
  const int n = 10000;
  if (!roomFor(dir_, 0, n)) GTEST_SKIP() << dir_ << " has no room for " << n << " files";
  SeriesCall call;
  for (int i = 0; i < n; ++i) call.add("series '" + std::to_string(i) + "'", v, 2);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  call.sendTo(p);
  ASSERT_EQ(debugLog().size(), static_cast<size_t>(n));
  EXPECT_EQ(filesWithPrefix(dir_, "Tavu").size(), static_cast<size_t>(n));
  const std::string expected = call.expectedCommand();
  closePlot(p);
  EXPECT_EQ(firstDifference(record(), expected), "");
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

TEST_F(Scale, TenMillionValuesInOnePlot) {
  const auto n = static_cast<size_t>(sized(10000000, 200000));
  // Lines of at most 25 bytes, twice: the fresh file and the one it replaces.
  if (!roomFor(P_tmpdir, 2 * 25 * n, 2)) GTEST_SKIP() << P_tmpdir << " has no room for " << 2 * 25 * n << " bytes";
  std::vector<double> values(n);
  std::mt19937_64 rng(99);
  // The remainder lies in 0..2000000, so values run from -1000000/7 to 1000000/7. A remainder of
  // 1000007 gives 1, while most quotients have endless decimals and so exercise the rounding of
  // %g.
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 7.0;
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  plotDoubles(values.data(), static_cast<int>(n), p, false);
  const std::string file = p->tmpFileName;
  // Compared line by line against printf, streaming, to keep memory small.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  char want[64];
  size_t i = 0, bad = 0;
  while (std::getline(in, line)) {
    // The bound on i keeps surplus lines in the file from reading past the vector; they are
    // counted as bad below.
    const int len = std::snprintf(want, sizeof want, "%d %g", static_cast<int>(i), i < n ? values[i] : 0.0);
    if (i >= n || line.compare(0, std::string::npos, want, static_cast<size_t>(len)) != 0) ++bad;
    ++i;
  }
  EXPECT_EQ(i, n);
  EXPECT_EQ(bad, 0u);
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:" + std::to_string(n - 1) + "] '" + file + "'  notitle with lines\n");
}

TEST_F(Scale, HundredThousandRegisteredFilesAreAllDrained) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const auto n = static_cast<int>(sized(100000, 5000));
  if (!roomFor(dir_, 0, static_cast<unsigned long>(n))) GTEST_SKIP() << dir_ << " has no room for " << n << " files";
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Zero values per file, so the load is the number of registered names, not the data.
    char* name = writeDoubleVector(nullptr, 0);
    ASSERT_NE(name, nullptr);
    names.emplace_back(name);
  }
  EXPECT_EQ(listDir(dir_).size(), static_cast<size_t>(n) + 0);
  // Only messages from the close may remain, since the count and the indexes below start at its
  // first one.
  debugLog().clear();
  closePlot(nullptr);
  ASSERT_EQ(debugLog().size(), static_cast<size_t>(n));
  // Removal runs from newest to oldest: with n = 5000 the first message names names[4999] and the
  // last names[0].
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(debugLog()[static_cast<size_t>(i)], "Removing " + names[static_cast<size_t>(n - 1 - i)] + "\n");
  EXPECT_TRUE(listDir(dir_).empty());
}

// Reads the process's high-water mark of resident memory: "VmHWM:  5120 kB" yields 5120, as stol
// skips the blanks and stops at the unit. Returns -1 if no such line exists.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(Scale, MemoryStaysFlatHoweverLongTheSeries) {
#if GPLOT2_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory hides the figure";
#endif
  // Growth of the peak while writing, in a fresh process each time.
  auto growth = [&](size_t n) {
    int fds[2];
    if (pipe(fds) != 0) return -1L;
    // Pending stdio output would otherwise be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      // Filled before the first reading, so the input's own 80 MB for 10,000,000 doubles is not
      // counted as growth.
      std::vector<double> values(n, 0.1234567);
      plot_t* p = openPlot(nullptr);
      const long before = peakResidentKiB();
      plotDoubles(values.data(), static_cast<int>(n), p, false);
      const long grown = peakResidentKiB() - before;
      closePlot(p);
      if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
      // Leaves without running the parent's test teardown or exit handlers in the child.
      _exit(0);
    }
    // With this write end closed, a child that dies early gives end of file instead of a read that
    // blocks forever.
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return grown;
  };
  const long small = growth(10);
  const long large = growth(10000000);
  // A failed run reports -1, which would slip under the upper limit below if it were not stopped
  // here.
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  EXPECT_LE(large - small, 2048) << "KiB: 10 values " << small << ", 10,000,000 values " << large;
  RecordProperty("peak_growth_kib_10", static_cast<int>(small));
  RecordProperty("peak_growth_kib_10000000", static_cast<int>(large));
  std::printf("peak resident growth: 10 values %ld KiB, 10,000,000 values %ld KiB\n", small, large);
}

}  // namespace

// Leaks: many plots through the real gnuplot leave no descriptor, child or
// file behind.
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

#include "files.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

class NoLeaks : public RealGnuplot {};

TEST_F(NoLeaks, TwoHundredPlotsLeaveNothingBehind) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  closePlot(nullptr);
  const int fds = openDescriptors();
  std::vector<std::string> plotFiles;
  ASSERT_FALSE(hasChildren());
  std::vector<double> v(500);
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::cos(static_cast<double>(i) / 30.0);
  void* series[] = {v.data(), v.data(), v.data()};
  char* titles[] = {text("one"), text("two"), text("three")};
  int lengths[] = {500, 250, 100};
  for (long i = 0; i < sized(200, 20); ++i) {
    plot_t* p = openPlot(text("leak check"));
    ASSERT_NE(p, nullptr);
    plotFiles.push_back(p->tmpFileName);
    Send_2_plot_(p, text("set terminal dumb"));
    Send_2_plot_(p, text("set output '/dev/null'"));
    plotDoubles(v.data(), 500, p, i % 2 == 0);
    dataMPlot(p, asWriter(writeDoubleVector), 3, series, titles, lengths, false);
    closePlot(p);
  }
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_FALSE(hasChildren());
  // Only what this test made: the plots' own files (and the fresh files
  // named after them) and the series files in its TMPDIR.
  for (const std::string& f : plotFiles) {
    EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(freshFilesOf(f).empty()) << f;
  }
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

}  // namespace

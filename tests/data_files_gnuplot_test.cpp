// Data files through the real gnuplot: the points it reads back with
// "set table".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "gnuplot_table.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using DataFilesInGnuplot = RealGnuplot;

TEST_F(DataFilesInGnuplot, TablesHoldThePlottedValues) {
  const std::string table = dir_ + "/table";
  plot_t* p = openPlot(text("values"));
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set terminal unknown"));
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  std::vector<double> values = {0.5, 1234567, 0.00001, -42, 3.25, 1e-300};
  plotDoubles(values.data(), static_cast<int>(values.size()), p, false);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 1u) << readFile(table);
  expectPoints(curves[0], values);
}

// A live loop: one plot redrawn as fast as the host can, every value of
// frame k equal to k, a table per frame. gnuplot reads each file long after
// its command was sent, yet every frame must hold one whole series, never an
// older one than its own; dataMPlot's files are new for every call, so its
// frames hold exactly their own series.
TEST_F(DataFilesInGnuplot, LiveLoopFramesHoldWholeSeries) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const auto frames = static_cast<int>(sized(20, 5));
  for (const bool multi : {false, true}) {
    for (const int n : {300, 10000, static_cast<int>(sized(100000, 20000))}) {
      const std::string what = std::string(multi ? "dataMPlot" : "plotDoubles") + ", " + std::to_string(n) + " values";
      plot_t* p = openPlot(nullptr);
      ASSERT_NE(p, nullptr);
      Send_2_plot_(p, text("set terminal unknown"));
      Send_2_plot_(p, text("set yrange [-1:%d]"), frames);  // one value per frame: no range of its own
      std::vector<double> values(static_cast<size_t>(n));
      for (int k = 0; k < frames; ++k) {
        values.assign(values.size(), k);
        Send_2_plot_(p, text("set table '%s/frame%d'"), dir_.c_str(), k);
        if (multi) {
          void* series[] = {values.data()};
          char* titles[] = {text("live")};
          int lengths[] = {n};
          dataMPlot(p, reinterpret_cast<Writer>(writeDoubleVector), 1, series, titles, lengths, false);
        } else {
          plotDoubles(values.data(), n, p, false);
        }
        Send_2_plot_(p, text("unset table"));
      }
      closePlot(p);
      for (int k = 0; k < frames; ++k) {
        const std::string table = readFile(dir_ + "/frame" + std::to_string(k));
        const auto curves = parseTable(table);
        ASSERT_EQ(curves.size(), 1u) << what << ", frame " << k << ":\n" << table.substr(0, 300);
        const auto& points = curves[0].points;
        ASSERT_EQ(points.size(), static_cast<size_t>(n)) << what << ", frame " << k;
        const double shown = points[0].second;
        EXPECT_TRUE(multi ? shown == k : shown >= k && shown < frames) << what << ", frame " << k << " shows " << shown;
        size_t wrong = 0;
        for (size_t i = 0; i < points.size(); ++i)
          if (points[i].first != static_cast<double>(i) || points[i].second != shown) ++wrong;
        EXPECT_EQ(wrong, 0u) << what << ", frame " << k << ": points of another series or out of place";
      }
    }
  }
}

}  // namespace

// Several series through the real gnuplot: titles and points of every
// curve, and writer names read as the files they name.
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
#include "multi_plot.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using SeveralSeriesInGnuplot = RealGnuplot;

TEST_F(SeveralSeriesInGnuplot, MultiPlotTitlesAndPointsComeBackExactly) {
  const std::string table = dir_ + "/table";
  const std::string witness = dir_ + "/ran";
  const std::vector<std::string> titles = {"plain", "it's 100% %s", "`touch " + witness + "` @a \\t \"q\""};
  std::vector<std::vector<double>> data = {{1, 2, 3}, {-0.5, 1e-5}, {7, 7.5, 8, 1e6}};
  SeriesCall call;
  for (size_t i = 0; i < data.size(); ++i) call.add(titles[i], data[i].data(), static_cast<int>(data[i].size()));
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set terminal unknown"));
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  call.sendTo(p);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  EXPECT_FALSE(exists(witness)) << "a backquoted command ran";
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 3u) << readFile(table);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(curves[i].title, titles[i]);
    expectPoints(curves[i], data[i]);
  }
}

// A writer's name that gnuplot would run as a command is read as a file.
// Names that gnuplot would read as something else than the file: a command
// it would run, a file in $HOME, and "" (its previous file, which would be
// drawn again under the new title).
TEST_F(SeveralSeriesInGnuplot, WriterNamesAreReadAsTheFilesTheyName) {
  const std::string witness = dir_ + "/ran";
  const std::string home = dir_ + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/~").c_str(), 0700), 0);
  writeFile(home + "/s.dat", "0 9\n1 9\n");
  ScopedEnv homeEnv("HOME", home.c_str());
  const struct {
    std::vector<std::string> names;
    std::vector<std::vector<std::pair<double, double>>> curves;
  } cases[] = {
      {{"<touch ran"}, {{{0, 1}, {1, 2}}}}, {{"~/s.dat"}, {{{0, 1}, {1, 2}}}}, {{"a.dat", ""}, {{{0, 3}, {1, 4}}}},
      {{"-"}, {{{0, 5}, {1, 6}}}},          {{"+"}, {{{0, 7}, {1, 8}}}},       {{"++"}, {{{0, 9}, {1, 10}}}},
      {{"$d"}, {{{0, 11}, {1, 12}}}},
  };
  writeFile(dir_ + "/<touch ran", "0 1\n1 2\n");  // gnuplot starts in dir_
  writeFile(dir_ + "/~/s.dat", "0 1\n1 2\n");
  writeFile(dir_ + "/a.dat", "0 3\n1 4\n");
  writeFile(dir_ + "/-", "0 5\n1 6\n");
  writeFile(dir_ + "/+", "0 7\n1 8\n");
  writeFile(dir_ + "/++", "0 9\n1 10\n");
  writeFile(dir_ + "/$d", "0 11\n1 12\n");
  for (const auto& c : cases) {
    std::vector<std::string> names = c.names;
    std::vector<void*> series;
    std::vector<char*> titles;
    std::vector<int> lengths;
    for (auto& name : names) {
      series.push_back(&name[0]);
      titles.push_back(text("t"));
      lengths.push_back(2);
    }
    plot_t* p = openPlotIn(dir_);
    ASSERT_NE(p, nullptr);
    const std::string table = dir_ + "/table";
    Send_2_plot_(p, text("set table '%s'"), table.c_str());
    dataMPlot(p, reinterpret_cast<Writer>(givenName), static_cast<int>(names.size()), series.data(), titles.data(),
              lengths.data(), false);
    Send_2_plot_(p, text("unset table"));
    closePlot(p);
    EXPECT_FALSE(exists(witness)) << "gnuplot ran the name as a command";
    const auto curves = parseTable(readFile(table));
    ASSERT_EQ(curves.size(), c.curves.size()) << c.names[0];
    for (size_t i = 0; i < curves.size(); ++i) EXPECT_EQ(curves[i].points, c.curves[i]) << c.names[0];
    std::remove(table.c_str());
  }
}

}  // namespace

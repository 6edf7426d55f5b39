// Where data files go, through the real gnuplot: it finds them wherever
// $TMPDIR puts them and wherever it started.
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
#include <cstdio>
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
#include "gnuplot_table.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using TmpdirInGnuplot = RealGnuplot;

// A relative TMPDIR is taken from the host's current directory when the
// series file is made, not from wherever gnuplot started.
TEST_F(TmpdirInGnuplot, RelativeTmpdirFilesAreFoundWhereverGnuplotStarted) {
  // The host works in dir_/host while gnuplot runs in dir_, and only the host's directory holds a
  // "rel". A relative file name in the command would therefore not be found.
  const std::string host = dir_ + "/host";
  ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((host + "/rel").c_str(), 0700), 0);
  plot_t* p = openPlotIn(dir_);  // gnuplot's "rel" would be dir_/rel
  ASSERT_NE(p, nullptr);
  const std::string table = dir_ + "/table";
  // In table mode gnuplot writes the points it plots as text, which shows whether it could read
  // the series file.
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  {
    // Directory and TMPDIR hold only inside this block. Gnuplot may read the command after the
    // block ends, so the name sent must not depend on either.
    ScopedDirectory inHost(host);
    ASSERT_TRUE(inHost.ok());
    ScopedEnv tmpdir("TMPDIR", "rel");
    double v[] = {4, 2};
    void* series[] = {v};
    char* titles[] = {text("relative")};
    int lengths[] = {2};
    dataMPlot(p, reinterpret_cast<Writer>(writeDoubleVector), 1, series, titles, lengths, false);
  }
  // This ends the table, and closePlot waits for gnuplot, so the table is read only after both.
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 1u) << "gnuplot did not find the series file";
  // x is the index and y the value: {4, 2} gives (0,4) and (1,2).
  EXPECT_EQ(curves[0].points, (std::vector<std::pair<double, double>>{{0, 4}, {1, 2}}));
}

// Each case makes two series files: a direct writer call shows the directory chosen, and dataMPlot
// shows that gnuplot can open a file there.
TEST_F(TmpdirInGnuplot, SeriesFilesGoWhereTmpdirSaysAndGnuplotFindsThem) {
  const std::string plainFile = dir_ + "/a file";
  writeFile(plainFile, "");
  const std::string quoted = dir_ + "/it's \"odd\" here";
  ASSERT_EQ(mkdir(quoted.c_str(), 0700), 0);
  const std::string blank = dir_ + "/with blank";
  ASSERT_EQ(mkdir(blank.c_str(), 0700), 0);
  const struct {
    const char* what;
    const char* tmpdir;
    // The directory expected to be used: P_tmpdir when tmpdir does not name a directory.
    std::string dir;
  } cases[] = {{"unset", nullptr, P_tmpdir},
               {"empty", "", P_tmpdir},
               {"a file", plainFile.c_str(), P_tmpdir},
               {"no such path", "/no/such/dir", P_tmpdir},
               {"quotes", quoted.c_str(), quoted},
               {"blank", blank.c_str(), blank}};
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    double v[] = {5, 6};
    char* name = writeDoubleVector(v, 2);
    ASSERT_NE(name, nullptr) << c.what;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(name).rfind(c.dir + "/Tavu", 0), 0u) << c.what << ": " << name;

    const std::string table = dir_ + "/table";
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    Send_2_plot_(p, text("set table '%s'"), table.c_str());
    void* series[] = {v};
    char* titles[] = {text("odd")};
    int lengths[] = {2};
    dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
    Send_2_plot_(p, text("unset table"));
    closePlot(p);
    const auto curves = parseTable(readFile(table));
    ASSERT_EQ(curves.size(), 1u) << c.what;
    EXPECT_EQ(curves[0].points, (std::vector<std::pair<double, double>>{{0, 5}, {1, 6}})) << c.what;
    // The file from the direct writer call was in no command, yet it must be gone after closePlot
    // too. P_tmpdir is exempt because other processes may keep files of that prefix there.
    EXPECT_TRUE(filesWithPrefix(c.dir, "Tavu").empty() || c.dir == P_tmpdir) << c.what;
  }
}

}  // namespace

// The unlink list: series files announced, kept and removed at closePlot,
// newest first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "multi_plot.h"
#if GPLOT2_TEST_POSIX
#include "processes.h"
#endif
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

// A host global that keeps the names of series files and reads them in its
// own destructor, after the library's teardown (this file is linked before
// the library, so its globals are destroyed after the library's). Ends the
// process there with 3 when a name is no longer readable.
struct KeptNames {
  const char* names[2] = {};
  char copies[2][4096] = {};
  ~KeptNames() {
    for (int i = 0; i < 2; ++i)
      if (names[i] != nullptr && std::strcmp(names[i], copies[i]) != 0) _exit(3);
  }
} keptNames;

namespace {
// The fixture bears the suite's name; this namespace keeps it apart from the
// library's own UnlinkList, which data_files_test.cpp brings in when a unity
// build compiles both files as one.
namespace unlink_list_tests {

using UnlinkList = StubGnuplot;

#if GPLOT2_TEST_POSIX  // a child
// A host that ends without closePlot keeps the files still listed, and
// their names stay readable to the end of its own teardown. Held by the
// host, they are reachable for a leak checker at exit.
TEST_F(UnlinkList, ExitWithoutCloseLeavesListedFilesAndTheirNames) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const int status = inChild([] {
    double v[] = {1, 2};
    for (int i = 0; i < 2; ++i) {
      const char* name = writeDoubleVector(v, 2 - i);
      if (name == nullptr || std::strlen(name) >= sizeof keptNames.copies[i]) return childFails("no series file");
      std::strcpy(keptNames.copies[i], name);
      keptNames.names[i] = name;
    }
    std::exit(0);  // without closePlot; the destructors run
  });
  EXPECT_EQ(status, 0) << "3: a name was released at exit; 1000 + n: ended by signal n";
  EXPECT_EQ(filesWithPrefix(dir_, "Tavu").size(), 2u);
}
#endif

// Removal list.
TEST_F(UnlinkList, ClosingDrainsTheListNewestFirst) {
  double v[] = {1, 2};
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    char* name = writeDoubleVector(v, 2);
    ASSERT_NE(name, nullptr);
    names.push_back(name);
  }
  std::remove(names[1].c_str());  // already gone: still announced and released
  debugLog().clear();
  EXPECT_EQ(closePlot(nullptr), 0);
  EXPECT_EQ(debugLog(), (std::vector<std::string>{"Removing " + names[2] + "\n", "Removing " + names[1] + "\n",
                                                  "Removing " + names[0] + "\n"}));
  for (const auto& n : names) EXPECT_FALSE(exists(n)) << n;
  debugLog().clear();
  closePlot(nullptr);  // empty list: nothing to say
  EXPECT_TRUE(debugLog().empty());
}

TEST_F(UnlinkList, EachDrainRemovesOnlyWhatWasListedBeforeIt) {
  double v[] = {1};
  plot_t* a = openPlot(nullptr);
  plot_t* b = openPlot(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string first = writeDoubleVector(v, 1);
  closePlot(a);  // removes series files of every plot, b's included
  EXPECT_FALSE(exists(first));
  const std::string second = writeDoubleVector(v, 1);
  EXPECT_TRUE(exists(second));
  closePlot(b);
  EXPECT_FALSE(exists(second));
}

// "Removing" says that the file is gone.
TEST_F(UnlinkList, RemovingIsAnnouncedOnceTheFileIsGone) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  double v[] = {1, 2};
  ASSERT_NE(writeDoubleVector(v, 2), nullptr);
  ASSERT_NE(writeDoubleVector(v, 2), nullptr);
  static std::vector<std::string> stillThere;
  stillThere.clear();
  onDebugMessage = [](const std::string& message) {
    const std::string name = message.substr(9, message.size() - 10);
    if (message.rfind("Removing ", 0) == 0 && exists(name)) stillThere.push_back(name);
  };
  closePlot(nullptr);
  onDebugMessage = nullptr;
  EXPECT_TRUE(stillThere.empty()) << "announced before it was removed: " << stillThere.front();
}

TEST_F(MultiPlot, SeriesFilesAreWrittenAnnouncedAndRemovedNewestFirst) {
  static CapturedPipe* pipe;
  pipe = capture_;
  static bool sentEarly;
  sentEarly = false;
  onDebugMessage = [](const std::string&) {
    if (pipe->anythingSent()) sentEarly = true;
  };
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  std::vector<double> s0 = {1, 2, 3}, s1 = {0.5}, s2 = {};
  void* series[] = {s0.data(), s1.data(), s2.data()};
  int lengths[] = {3, 1, 0};
  char* titles[] = {text("a"), text("b"), text("c")};
  plot_t* other = openPlot(nullptr);  // open at the same time
  ASSERT_NE(other, nullptr);
  dataMPlot(plot_, reinterpret_cast<Writer>(writeDoubleVector), 3, series, titles, lengths, false);
  onDebugMessage = nullptr;
  EXPECT_FALSE(sentEarly);
  ASSERT_EQ(debugLog().size(), 3u);
  std::vector<std::string> files;
  for (const std::string& m : debugLog()) {
    files.push_back(announcedName(m));
    ASSERT_FALSE(files.back().empty()) << m;
  }
  EXPECT_EQ(capture_->take(),
            "plot '" + files[0] + "' title 'a','" + files[1] + "' title 'b','" + files[2] + "' title 'c'\n");
  EXPECT_EQ(readFile(files[0]), seriesText(s0));
  EXPECT_EQ(readFile(files[1]), seriesText(s1));
  EXPECT_EQ(readFile(files[2]), "");
  debugLog().clear();
  closePlot(other);  // the other plot's close removes them
  EXPECT_EQ(debugLog(), (std::vector<std::string>{"Removing " + files[2] + "\n", "Removing " + files[1] + "\n",
                                                  "Removing " + files[0] + "\n"}));
  for (const auto& f : files) EXPECT_FALSE(exists(f));
}

}  // namespace unlink_list_tests
}  // namespace

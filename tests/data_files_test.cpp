// Data files: what the plot's own file and series files hold, and how
// plotDoubles puts a fresh series in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if GPLOT2_TEST_POSIX
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "fixtures.h"
#if GPLOT2_TEST_POSIX
#include "processes.h"
#endif
#include "data_files.h"
#include "scoped_env.h"
#include "scoped_locale.h"
#include "text.h"

using namespace testing_support;

namespace {

using DataFiles = StubGnuplot;

#if GPLOT2_TEST_POSIX  // P_tmpdir and mode 0600: windows_test.cpp has the Windows forms
TEST_F(DataFiles, DataFileLivesFromOpenToClose) {
  plot_t* p = openPlot(text("t"));
  ASSERT_NE(p, nullptr);
  // Copied out of the plot because the last check needs the path after closePlot has ended the
  // plot.
  const std::string path = p->tmpFileName;
  // tmpFileName has room for 36 characters, so 35 and the terminating null are the most a name may
  // take.
  EXPECT_LE(path.size(), 35u);
  EXPECT_EQ(path.rfind(std::string(P_tmpdir) + "/", 0), 0u) << path;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  closePlot(p);
  EXPECT_FALSE(exists(path));
}
#endif

TEST_F(DataFiles, PlotDoublesWritesTheSeriesAndOneCommand) {
  std::vector<double> hundred(100);
  for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = 0.5 * static_cast<double>(i) - 7;
  const struct {
    bool values;  // false: null values
    int count;
    bool smooth;
    // The upper bound is count - 1, also for counts that give no points: 0 gives -1 and -3 gives
    // -4. INT_MIN gives -2147483649, which a 32-bit int cannot hold, so the subtraction has to be
    // done in a wider type.
    const char* range;
  } cases[] = {{true, 100, true, "[0:99]"},
               {true, 100, false, "[0:99]"},
               {true, 1, false, "[0:0]"},
               {true, 0, true, "[0:-1]"},
               {true, -3, false, "[0:-4]"},
               {false, 0, false, "[0:-1]"},
               {false, INT_MIN, false, "[0:-2147483649]"}};
  for (const auto& c : cases) {
    // The record is compared whole, so the commands of the previous case must be gone first.
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string path = p->tmpFileName;
    // Old content makes the empty series tell something: for a count of 0 or less the file must
    // end up empty, not merely untouched.
    writeFile(path, "stale\n");
    plotDoubles(c.values ? hundred.data() : nullptr, c.count, p, c.smooth);
    // A negative count stands for an empty series; used as it is, it would put the end iterator
    // before the beginning.
    const std::vector<double> expected(hundred.begin(), hundred.begin() + (c.count > 0 ? c.count : 0));
    EXPECT_EQ(readFile(path), seriesText(expected)) << "count " << c.count;
    closePlot(p);
    // Without smoothing the place of its words stays empty between two spaces, hence the double
    // space before notitle.
    EXPECT_EQ(record(), std::string("plot ") + c.range + " '" + path + "' " + (c.smooth ? "smooth csplines" : "") +
                            " notitle with lines\n")
        << "count " << c.count;
  }
}

TEST_F(DataFiles, ValuesAreWrittenAsPrintfGWrites) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  // Values on both sides of the points where %g changes its form: six significant digits turn
  // 1234567 into 1.23457e+06, while 100000 stays plain; 0.00001 falls below 1e-4 and becomes
  // 1e-05; negative zero keeps its sign.
  double values[] = {0.5, 1234567, 0.00001, -0.0, 100000, 1e100, -2.5e-300};
  plotDoubles(values, 7, p, false);
  EXPECT_EQ(readFile(p->tmpFileName), "0 0.5\n1 1.23457e+06\n2 1e-05\n3 -0\n4 100000\n5 1e+100\n6 -2.5e-300\n");
  closePlot(p);
}

// Series that fill the writer's buffers to the line and one past it, small
// and large, come out whole and in order.
TEST_F(DataFiles, SeriesAcrossEveryBufferBoundaryComeOutWhole) {
  // One value more than two large buffers hold, which is the highest count tried below.
  std::vector<double> values(2 * kLargeLines + 1);
  // The half keeps every value off zero, and the power of two runs from -30 to 30, so the lines
  // differ in length and sign. Value 0 is -499.5 / 2^30, about -4.65e-07. The pattern repeats only
  // after 61000 values, as 1000 and 61 share no factor.
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = std::ldexp(static_cast<double>(i % 1000) - 499.5, static_cast<int>(i % 61) - 30);
  for (const int count :
       {kSmallLines, kSmallLines + 1, kLargeLines, kLargeLines + 1, 2 * kLargeLines, 2 * kLargeLines + 1}) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    plotDoubles(values.data(), count, p, false);
    const std::string got = readFile(p->tmpFileName);
    const std::string want = seriesText(std::vector<double>(values.begin(), values.begin() + count));
    // Where they part, rather than both whole: they are megabytes long.
    const size_t at =
        static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    // The excerpt starts 40 bytes before the first difference, or at 0, since the unsigned
    // subtraction would wrap: a difference at byte 1000 shows bytes 960 to 1039. It cannot pass
    // the end of the shorter text, so substr does not throw. For equal texts it is their last 40
    // bytes.
    const size_t from = at < 40 ? 0 : at - 40;
    EXPECT_EQ(got.size(), want.size()) << count << " values";
    EXPECT_EQ(got.substr(from, 80), want.substr(from, 80)) << count << " values, from byte " << from;
    closePlot(p);
  }
}

TEST_F(DataFiles, EachCallReplacesTheSeries) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  double first[] = {1, 2, 3, 4};
  // Shorter than the first series on purpose: a file overwritten in place without being cut would
  // still end in the lines of points 2 and 3.
  double second[] = {9, 8};
  plotDoubles(first, 4, p, false);
  plotDoubles(second, 2, p, true);
  EXPECT_EQ(readFile(path), "0 9\n1 8\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:3] '" + path + "'  notitle with lines\nplot [0:1] '" + path +
                          "' smooth csplines notitle with lines\n");
}

TEST_F(DataFiles, PlotDoublesWithoutDataFileOrValuesDoesNothing) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  double v[] = {1};
  plotDoubles(nullptr, 3, p, false);
  plotDoubles(v, 1, nullptr, false);
  EXPECT_EQ(readFile(path), "");
  std::memset(p->tmpFileName, 0, sizeof p->tmpFileName);
  plotDoubles(v, 1, p, false);
  closePlot(p);
  std::remove(path.c_str());
  EXPECT_EQ(record(), "");
}

#if GPLOT2_TEST_POSIX  // symlink
// A link planted in the data file's place is replaced, never written
// through, wherever it points: to a file, to nothing, to a directory.
TEST_F(DataFiles, PlantedLinkIsReplacedNotFollowed) {
  enum Target { kFile, kNothing, kDirectory };
  const struct {
    const char* what;
    Target target;
  } cases[] = {{"a link to a file", kFile}, {"a dangling link", kNothing}, {"a link to a directory", kDirectory}};
  for (const auto& c : cases) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string path = p->tmpFileName;
    const std::string target = dir_ + "/target";
    if (c.target == kFile) {
      writeFile(target, "keep\n");
    } else if (c.target == kDirectory) {
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    }
    std::remove(path.c_str());
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    double v[] = {4, 5};
    plotDoubles(v, 2, p, false);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
    EXPECT_EQ(readFile(path), "0 4\n1 5\n") << c.what;
    for (const std::string& name : freshFilesOf(path)) ADD_FAILURE() << c.what << ": left " << name;
    if (c.target == kFile) {
      EXPECT_EQ(readFile(target), "keep\n") << c.what;
    } else if (c.target == kNothing) {
      EXPECT_FALSE(exists(target)) << c.what << ": made through the link";
    } else {
      EXPECT_TRUE(exists(target) && listDir(target).empty()) << c.what << ": touched";
    }
    closePlot(p);
    EXPECT_EQ(record(), "plot [0:1] '" + path + "'  notitle with lines\n") << c.what;
    std::remove(target.c_str());
  }
}
#endif

#if GPLOT2_TEST_POSIX  // resource limits
// The new series goes into a fresh file that replaces the old one. When it
// cannot be made, or cannot take the old one's place, the previous series
// stays, nothing is sent and no fresh file is left behind.
TEST_F(DataFiles, PlotDoublesKeepsThePreviousSeriesWhenItCannotReplaceIt) {
  enum Fault { kNoDescriptor, kWriteFails, kDirectoryInTheWay };
  const struct {
    const char* what;
    Fault fault;
  } cases[] = {{"no descriptor left", kNoDescriptor},
               {"the write fails", kWriteFails},
               {"a directory in the way", kDirectoryInTheWay}};
  for (const auto& c : cases) {
    // valgrind creates the file before it refuses the descriptor over the
    // limit, which no kernel does.
    const char* preload = std::getenv("LD_PRELOAD");
    if (c.fault == kNoDescriptor && preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) continue;
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string path = p->tmpFileName;
    double v[] = {1, 2, 3};
    plotDoubles(v, 3, p, false);
    std::vector<int> held;
    const int resource = c.fault == kNoDescriptor ? RLIMIT_NOFILE : RLIMIT_FSIZE;
    rlimit saved{};
    ASSERT_EQ(getrlimit(resource, &saved), 0);
    ScopedSignal noXfsz(SIGXFSZ, SIG_IGN);
    if (c.fault == kDirectoryInTheWay) {
      std::remove(path.c_str());
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
      writeFile(path + "/inside", "x");
    } else {
      rlimit tight = saved;
      tight.rlim_cur = c.fault == kNoDescriptor ? 64 : 4;  // descriptors, or bytes per file
      ASSERT_EQ(setrlimit(resource, &tight), 0);
      if (c.fault == kNoDescriptor)
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    }
    double w[] = {7, 8};
    plotDoubles(w, 2, p, true);
    for (int fd : held) close(fd);
    setrlimit(resource, &saved);
    for (const std::string& name : freshFilesOf(path)) ADD_FAILURE() << c.what << ": left " << name;
    if (c.fault == kDirectoryInTheWay) {
      EXPECT_EQ(readFile(path + "/inside"), "x") << c.what;
      std::remove((path + "/inside").c_str());
      rmdir(path.c_str());
    } else {
      EXPECT_EQ(readFile(path), "0 1\n1 2\n2 3\n") << c.what;
    }
    closePlot(p);
    EXPECT_EQ(record(), "plot [0:2] '" + path + "'  notitle with lines\n") << c.what;
  }
}
#endif

#if GPLOT2_TEST_POSIX  // file-size limits in a child; a scratch directory short enough for plot_t
// A series that fills the file-size limit to the byte is written; one byte
// less and it is refused. A long one goes through several writes, so the
// room left after each counts.
TEST_F(DataFiles, SeriesThatExactlyFillsTheFileSizeLimitIsWritten) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  for (const int count : {3, 50000}) {
    std::vector<double> values(static_cast<size_t>(count));
    std::string expected;
    for (int i = 0; i < count; ++i) {
      values[static_cast<size_t>(i)] = 0.37 * i - 5;
      char line[64];
      std::snprintf(line, sizeof line, "%d %g\n", i, values[static_cast<size_t>(i)]);
      expected += line;
    }
    for (const size_t less : {0u, 1u}) {
      const int status = inChild([&] {
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("getrlimit");
        limit.rlim_cur = expected.size() - less;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("setrlimit");
        const char* name = writeDoubleVector(values.data(), count);
        const bool written = name != nullptr && readFile(name) == expected;
        closePlot(nullptr);
        if (less == 0 && !written) return childFails("the series that fills the limit exactly was not written");
        if (less == 1 && name != nullptr) return childFails("a series one byte over the limit was handed out");
        return 0;
      });
      EXPECT_EQ(status, 0) << count << " values, a limit of their size less " << less << " (1000 + n: signal n)";
    }
  }
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

// A host that wrote tmpFileName itself without a terminator: the field's
// 35 bytes name the file, and nothing after the field is read.
TEST_F(DataFiles, HostWrittenFileNameWithoutTerminatorNamesItsFirst35Bytes) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string own = p->tmpFileName;
  std::string path = dir_ + "/";
  ASSERT_LT(path.size(), sizeof p->tmpFileName - 1) << "the scratch directory's path is too long for the test";
  path.append(sizeof p->tmpFileName - 1 - path.size(), 'f');
  writeFile(path, "");
  const std::string field = path + "g";  // 36 bytes, none of them NUL
  std::memcpy(p->tmpFileName, field.data(), sizeof p->tmpFileName);
  double v[] = {1, 2, 3};
  plotDoubles(v, 3, p, false);
  EXPECT_EQ(readFile(path), "0 1\n1 2\n2 3\n");
  EXPECT_FALSE(exists(field));
  closePlot(p);
  EXPECT_FALSE(exists(path));
  std::remove(own.c_str());
  EXPECT_EQ(record(), "plot [0:2] '" + path + "'  notitle with lines\n");
}
#endif

#if GPLOT2_TEST_POSIX  // localedef
TEST_F(DataFiles, NumbersIgnoreTheHostsDecimalComma) {
  bool built = false;
  const auto locales = buildLocale("de_DE.UTF-8", dir_, built);
  ASSERT_TRUE(built) << "no de_DE.UTF-8 locale, and localedef could not build one (Debian: apt-get install locales)";
  auto comma = std::make_unique<ScopedLocale>(LC_NUMERIC, "de_DE.UTF-8");
  ASSERT_TRUE(comma->ok()) << "the de_DE.UTF-8 locale cannot be set";
  char check[16];
  std::snprintf(check, sizeof check, "%g", 0.5);
  EXPECT_STREQ(check, "0,5");  // the locale really is in force
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  double values[] = {0.5, -1.25e-7, 3};
  plotDoubles(values, 3, p, false);
  char* name = writeDoubleVector(values, 3);
  ASSERT_NE(name, nullptr);
  const std::string series = readFile(name);
  const std::string own = readFile(p->tmpFileName);
  Send_2_plot_(p, text("set xtics %g"), 0.5);  // host text follows the host's locale
  comma.reset();
  closePlot(p);
  EXPECT_EQ(own, "0 0.5\n1 -1.25e-07\n2 3\n");
  EXPECT_EQ(series, own);
  EXPECT_EQ(record(), "plot [0:2] '" + path + "'  notitle with lines\nset xtics 0,5\n");
}
#endif

// A temporary-directory cleaner may remove the plot's own file while the
// plot is open: the next plotDoubles writes it again and draws.
TEST_F(DataFiles, PlotFileRemovedByOthersIsWrittenAgain) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  // Success also proves that openPlot had made the file, so there was something to take away.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  double v[] = {4, 5};
  plotDoubles(v, 2, p, false);
  EXPECT_EQ(readFile(path), "0 4\n1 5\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:1] '" + path + "'  notitle with lines\n");
  EXPECT_FALSE(exists(path));
}

#if GPLOT2_TEST_POSIX  // "/" and mode 0600: windows_test.cpp has the Windows forms
TEST_F(DataFiles, ReturnsTheAnnouncedNameOfAFileHoldingTheSeries) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  double values[] = {0.5, 1234567, 0.00001, -3};
  char* name = writeDoubleVector(values, 4);
  ASSERT_NE(name, nullptr);
  const std::string path = name;
  // Compared with the whole log, so this has to come before the second call, which makes a file
  // too.
  EXPECT_EQ(debugLog(), std::vector<std::string>{"Adding " + path + " to the list of files to remove later\n"});
  EXPECT_EQ(path.rfind(dir_ + "/Tavu", 0), 0u) << path;
  EXPECT_EQ(readFile(path), "0 0.5\n1 1.23457e+06\n2 1e-05\n3 -3\n");
  struct stat info;
  ASSERT_EQ(stat(name, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // An empty series is no failure: it gets a name and an empty file of its own.
  char* again = writeDoubleVector(values, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(std::string(again), path);
  EXPECT_EQ(readFile(again), "");
  // No plot was opened here; closePlot with a null plot still removes the series files handed out
  // so far.
  closePlot(nullptr);
  EXPECT_FALSE(exists(path));
}
#endif

#if GPLOT2_TEST_POSIX  // /proc
TEST_F(DataFiles, ReturnsNullAndRegistersNothingWhenNoFileCanBeMade) {
  double v[] = {1};
  // /proc refuses new files even to root.
  ScopedEnv tmpdir("TMPDIR", "/proc");
  EXPECT_EQ(writeDoubleVector(v, 1), nullptr);
  EXPECT_EQ(writeDoubleVector(nullptr, 1), nullptr);
  // A registered file is announced with a message, so an empty log means that none was put on the
  // list.
  EXPECT_TRUE(debugLog().empty());
  closePlot(nullptr);
  EXPECT_TRUE(debugLog().empty());
}
#endif

}  // namespace

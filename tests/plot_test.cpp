// The command stream and data files of single plots, checked byte for byte
// through the recording stand-in.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

// A host global that keeps a series file's name and reads it in its own
// destructor, after the library's teardown (this file is linked before the
// library, so its globals are destroyed after the library's). Ends the
// process there with 0 when the name was still readable, 3 when not.
struct KeptName {
  const char* name = nullptr;
  char copy[4096] = "";
  ~KeptName() {
    if (name != nullptr) _exit(std::strcmp(name, copy) == 0 ? 0 : 3);
  }
} keptName;

namespace {

using PlotStream = StubGnuplot;

// At exit the removal list releases only its own storage: a name it still
// holds stays the host's to read to the end.
TEST_F(PlotStream, ListedNamesOutliveTheLibrarysTeardown) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const int status = inChild([] {
    double v[] = {1};
    const char* name = writeDoubleVector(v, 1);
    if (name == nullptr || std::strlen(name) >= sizeof keptName.copy) return childFails("no series file");
    std::strcpy(keptName.copy, name);
    keptName.name = name;
    std::exit(0);  // without closePlot; the destructors run
  });
  EXPECT_EQ(status, 0) << "3: the name was released at exit; 1000 + n: ended by signal n";
}

TEST(Version, HeaderSaysTheProjectVersion) {
  const std::string parts = std::to_string(GPLOT2_VERSION_MAJOR) + "." + std::to_string(GPLOT2_VERSION_MINOR) + "." +
                            std::to_string(GPLOT2_VERSION_PATCH);
  EXPECT_EQ(parts, GPLOT2_VERSION_STRING);
  EXPECT_EQ(parts, GPLOT2_PROJECT_VERSION);
}

TEST_F(PlotStream, NullTitleSendsNothing) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(closePlot(p), 0);
  EXPECT_EQ(record(), "");
}

TEST_F(PlotStream, TitleIsQuotedAndNeverFormatted) {
  const struct {
    const char* title;
    const char* sent;
  } cases[] = {
      {"", "set title ''\n"},
      {"plain", "set title 'plain'\n"},
      {"it's", "set title 'it''s'\n"},
      {"100% %s %d %n", "set title '100% %s %d %n'\n"},
      {"two\nlines\r\nend", "set title 'two lines  end'\n"},
      // gnuplot misreads '' right after the opening quote or after another
      // '': such texts go into one double-quoted string, quotes raw but an
      // odd one out, backslash before ", \ and `.
      {"''", "set title \"''\"\n"},
      {"'lead", "set title \"\\0047lead\"\n"},
      {"'05 season", "set title \"\\004705 season\"\n"},
      {"end'", "set title 'end'''\n"},
      {"a''b'''", "set title \"a''b''\\0047\"\n"},
      // The macro pass flips at every " not escaped inside an open one:
      // single quotes serve only where the text leaves it closed.
      {"Pipe 3/4\"", "set title \"Pipe 3/4\\\"\"\n"},
      {"a\"b\"c", "set title 'a\"b\"c'\n"},
      {"a\"\\\"b", "set title \"a\\\"\\\\\\\"b\"\n"},
      {"a\"\\\\\"b", "set title 'a\"\\\\\"b'\n"},
      {"''\"\\`@ %$#\n", "set title \"''\\\"\\\\\\`@ %$# \"\n"},
      {"''\\", "set title \"''\\\\\"\n"},
      {"a `b` @c \\d \"e\"", "set title 'a `b` @c \\d \"e\"'\n"},
  };
  for (const auto& c : cases) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(text(c.title));
    ASSERT_NE(p, nullptr);
    closePlot(p);
    EXPECT_EQ(record(), c.sent) << "title: " << c.title;
  }
}

// gnuplot reads a chain of joined strings in time that grows with the square
// of their number: however many quotes a text holds, it is sent as one
// string.
TEST_F(PlotStream, ManyQuotesStayOneString) {
  std::string title;
  for (int i = 0; i < 20000; ++i) title += "''a";
  plot_t* p = openPlot(text(title.c_str()));
  ASSERT_NE(p, nullptr);
  closePlot(p);
  EXPECT_TRUE(record() == "set title \"" + title + "\"\n") << "not one string of raw quotes";
  // Every character escaped: the room taken for the text is twice its size.
  std::remove(recordPath().c_str());
  p = openPlot(text(("''" + std::string(1000, '\\')).c_str()));
  ASSERT_NE(p, nullptr);
  closePlot(p);
  EXPECT_TRUE(record() == "set title \"''" + std::string(2000, '\\') + "\"\n") << "not every backslash escaped";
}

TEST_F(PlotStream, HostCommandsEndInExactlyOneAddedNewline) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  // An empty command, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
  Send_2_plot_(p, text(""));
#pragma GCC diagnostic pop
  Send_2_plot_(p, text("set grid\n"));
  Send_2_plot_(p, text("set xrange [%d:%g] # %s"), -2, 2.5, "100%");
  const std::string longText(10000, 'x');
  Send_2_plot_(p, text("set label '%s'"), longText.c_str());
  // A format longer than the starting capacity, expanding further.
  const std::string longFormat = std::string(300, 'f') + "%s";
  Send_2_plot_(p, text(longFormat.c_str()), longText.c_str());
  Send_2_plot_(nullptr, text("ignored"));
  Send_2_plot_(p, nullptr);
  closePlot(p);
  EXPECT_EQ(record(), "\nset grid\n\nset xrange [-2:2.5] # 100%\nset label '" + longText + "'\n" +
                          std::string(300, 'f') + longText + "\n");
}

// The buffer starts at max(512, 2 * format length) bytes, terminator
// included, and grows when the text needs more: the text of exactly that
// length and one byte on either side arrives whole.
TEST_F(PlotStream, CommandsAtTheCapacityBoundaryArriveWhole) {
  const struct {
    size_t formatLength;  // "%s" and padding
    size_t textLength;    // formatted length
  } cases[] = {{2, 510},   {2, 511},   {2, 512},  {2, 513},  {300, 598}, {300, 599},
               {300, 600}, {300, 601}, {2, 1022}, {2, 1023}, {2, 1024},  {2, 1025}};
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  std::string expected;
  for (const auto& c : cases) {
    const std::string format = std::string(c.formatLength - 2, 'f') + "%s";
    const std::string value(c.textLength - (c.formatLength - 2), 'v');
    Send_2_plot_(p, text(format.c_str()), value.c_str());
    expected += std::string(c.formatLength - 2, 'f') + value + "\n";
  }
  closePlot(p);
  EXPECT_TRUE(record() == expected) << "the commands differ from what was formatted";
}

// A conversion the C library cannot carry out sends nothing; the next
// command goes as usual.
TEST_F(PlotStream, FailedFormattingSendsNothing) {
  ScopedLocale plain(LC_CTYPE, "C");
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set label '%ls'"), L"\u20ac");  // no euro sign in the C locale
  Send_2_plot_(p, text("set grid"));
  closePlot(p);
  EXPECT_EQ(record(), "set grid\n");
}

TEST_F(PlotStream, DataFileLivesFromOpenToClose) {
  plot_t* p = openPlot(text("t"));
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  EXPECT_LE(path.size(), 35u);
  EXPECT_EQ(path.rfind(std::string(P_tmpdir) + "/", 0), 0u) << path;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  closePlot(p);
  EXPECT_FALSE(exists(path));
}

TEST_F(PlotStream, DataFileStaysInTmpdirWhateverTheEnvironmentSays) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->tmpFileName).rfind(std::string(P_tmpdir) + "/", 0), 0u);
  closePlot(p);
}

TEST_F(PlotStream, PlotDoublesWritesTheSeriesAndOneCommand) {
  std::vector<double> hundred(100);
  for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = 0.5 * static_cast<double>(i) - 7;
  const struct {
    bool values;  // false: null values
    int count;
    bool smooth;
    const char* range;
  } cases[] = {{true, 100, true, "[0:99]"},
               {true, 100, false, "[0:99]"},
               {true, 1, false, "[0:0]"},
               {true, 0, true, "[0:-1]"},
               {true, -3, false, "[0:-4]"},
               {false, 0, false, "[0:-1]"},
               {false, INT_MIN, false, "[0:-2147483649]"}};
  for (const auto& c : cases) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string path = p->tmpFileName;
    writeFile(path, "stale\n");
    plotDoubles(c.values ? hundred.data() : nullptr, c.count, p, c.smooth);
    const std::vector<double> expected(hundred.begin(), hundred.begin() + (c.count > 0 ? c.count : 0));
    EXPECT_EQ(readFile(path), seriesText(expected)) << "count " << c.count;
    closePlot(p);
    EXPECT_EQ(record(), std::string("plot ") + c.range + " '" + path + "' " + (c.smooth ? "smooth csplines" : "") +
                            " notitle with lines\n")
        << "count " << c.count;
  }
}

TEST_F(PlotStream, ValuesAreWrittenAsPrintfGWrites) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  double values[] = {0.5, 1234567, 0.00001, -0.0, 100000, 1e100, -2.5e-300};
  plotDoubles(values, 7, p, false);
  EXPECT_EQ(readFile(p->tmpFileName), "0 0.5\n1 1.23457e+06\n2 1e-05\n3 -0\n4 100000\n5 1e+100\n6 -2.5e-300\n");
  closePlot(p);
}

// Series that fill the writer's buffers to the line and one past it, small
// and large, come out whole and in order.
TEST_F(PlotStream, SeriesAcrossEveryBufferBoundaryComeOutWhole) {
  std::vector<double> values(43691);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = std::ldexp(static_cast<double>(i % 1000) - 499.5, static_cast<int>(i % 61) - 30);
  for (const int count : {85, 86, 21845, 21846, 43690, 43691}) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    plotDoubles(values.data(), count, p, false);
    const std::string got = readFile(p->tmpFileName);
    const std::string want = seriesText(std::vector<double>(values.begin(), values.begin() + count));
    // Where they part, rather than both whole: they are megabytes long.
    const size_t at =
        static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
    const size_t from = at < 40 ? 0 : at - 40;
    EXPECT_EQ(got.size(), want.size()) << count << " values";
    EXPECT_EQ(got.substr(from, 80), want.substr(from, 80)) << count << " values, from byte " << from;
    closePlot(p);
  }
}

TEST_F(PlotStream, EachCallReplacesTheSeries) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  double first[] = {1, 2, 3, 4};
  double second[] = {9, 8};
  plotDoubles(first, 4, p, false);
  plotDoubles(second, 2, p, true);
  EXPECT_EQ(readFile(path), "0 9\n1 8\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:3] '" + path + "'  notitle with lines\nplot [0:1] '" + path +
                          "' smooth csplines notitle with lines\n");
}

TEST_F(PlotStream, PlotDoublesWithoutDataFileOrValuesDoesNothing) {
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

// A link planted in the data file's place is replaced, never written through.
TEST_F(PlotStream, PlantedLinkIsReplacedNotFollowed) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  const std::string target = dir_ + "/target";
  writeFile(target, "keep\n");
  std::remove(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  double v[] = {4, 5};
  plotDoubles(v, 2, p, false);
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(path), "0 4\n1 5\n");
  EXPECT_EQ(readFile(target), "keep\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:1] '" + path + "'  notitle with lines\n");
}

// The new series goes into a fresh file that replaces the old one. When it
// cannot be made, or cannot take the old one's place, the previous series
// stays, nothing is sent and no fresh file is left behind.
TEST_F(PlotStream, PlotDoublesKeepsThePreviousSeriesWhenItCannotReplaceIt) {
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
    void (*oldXfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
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
    std::signal(SIGXFSZ, oldXfsz);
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

TEST_F(PlotStream, NumbersIgnoreTheHostsDecimalComma) {
  auto comma = std::make_unique<ScopedLocale>(LC_NUMERIC, "de_DE.UTF-8");
  ASSERT_TRUE(comma->ok()) << "the de_DE.UTF-8 locale is missing; generate it with locale-gen";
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

// Removal list.

TEST_F(PlotStream, ClosingDrainsTheListNewestFirst) {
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

TEST_F(PlotStream, EachDrainRemovesOnlyWhatWasListedBeforeIt) {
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

// A host may point the plot's stream at one of its own that has no
// descriptor, to log the commands: they go into it as into the pipe.
TEST_F(PlotStream, CommandsGoIntoAStreamWithoutADescriptor) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  char* logged = nullptr;
  size_t size = 0;
  FILE* log = open_memstream(&logged, &size);
  ASSERT_NE(log, nullptr);
  ASSERT_LT(fileno(log), 0);
  FILE* const pipe = p->cmdStream;
  p->cmdStream = log;
  Send_2_plot_(p, text("set grid # %d"), 1);
  double v[] = {1, 2};
  plotDoubles(v, 2, p, false);
  void* series[] = {v};
  char* titles[] = {text("t")};
  int lengths[] = {2};
  debugLog().clear();
  dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
  p->cmdStream = pipe;
  const std::string seriesFile = debugLog().empty() ? "" : announcedName(debugLog()[0]);
  const std::string expected = "set grid # 1\nplot [0:1] '" + std::string(p->tmpFileName) +
                               "'  notitle with lines\nplot '" + seriesFile + "' title 't'\n";
  closePlot(p);
  std::fclose(log);
  EXPECT_EQ(std::string(logged, size), expected);
  std::free(logged);
  EXPECT_EQ(record(), "");
}

// plot_t promises an unbuffered stream: what a host writes to it itself
// reaches gnuplot at once, without a flush.
TEST_F(PlotStream, TheStreamIsUnbuffered) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  std::fputs("set grid\n", p->cmdStream);
  for (int i = 0; i < 500 && record() != "set grid\n"; ++i) usleep(10 * 1000);
  EXPECT_EQ(record(), "set grid\n") << "the host's text waits in a buffer";
  closePlot(p);
}

// A host that gave the stream a buffer of its own and wrote into it, with
// gnuplot ended: closePlot's flush meets the closed pipe, and SIGPIPE at
// its default action must not end the host.
TEST_F(PlotStream, ClosePlotFlushesTheHostsBufferToAnEndedGnuplot) {
  setenv("GNUPLOT_STUB_MODE", "exit-now", 1);
  const int status = inChild([&] {
    std::signal(SIGPIPE, SIG_DFL);
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return childFails("no plot");
    static char buffer[4096];
    std::setvbuf(p->cmdStream, buffer, _IOFBF, sizeof buffer);
    std::fputs("set grid\n", p->cmdStream);
    // The flush must meet a closed pipe: the write end reports an error
    // once gnuplot has gone.
    pollfd end{fileno(p->cmdStream), 0, 0};
    for (int i = 0; i < 500 && (end.revents & POLLERR) == 0; ++i) {
      if (poll(&end, 1, 10) < 0) return childFails("poll");
    }
    if ((end.revents & POLLERR) == 0) return childFails("gnuplot did not end");
    closePlot(p);
    return 0;
  });
  unsetenv("GNUPLOT_STUB_MODE");
  EXPECT_EQ(status, 0) << "1000 + n: the host was ended by signal n";
}

// "Removing" says that the file is gone.
TEST_F(PlotStream, RemovingIsAnnouncedOnceTheFileIsGone) {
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

// A temporary-directory cleaner may remove the plot's own file while the
// plot is open: the next plotDoubles writes it again and draws.
TEST_F(PlotStream, PlotFileRemovedByOthersIsWrittenAgain) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string path = p->tmpFileName;
  ASSERT_EQ(std::remove(path.c_str()), 0);
  double v[] = {4, 5};
  plotDoubles(v, 2, p, false);
  EXPECT_EQ(readFile(path), "0 4\n1 5\n");
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:1] '" + path + "'  notitle with lines\n");
  EXPECT_FALSE(exists(path));
}

// The working directory for the lifetime of the object.
class ScopedDirectory {
 public:
  explicit ScopedDirectory(const std::string& dir) {
    ok_ = getcwd(saved_, sizeof saved_) != nullptr && chdir(dir.c_str()) == 0;
  }
  ~ScopedDirectory() {
    if (ok_ && chdir(saved_) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }
  bool ok() const { return ok_; }
  ScopedDirectory(const ScopedDirectory&) = delete;
  ScopedDirectory& operator=(const ScopedDirectory&) = delete;

 private:
  char saved_[4096];
  bool ok_;
};

// A relative TMPDIR below a directory whose path holds a line feed cannot
// be named to gnuplot: P_tmpdir serves, whatever errno an earlier failed
// call left behind.
TEST_F(PlotStream, UnnameableTmpdirGivesAFileInTheFixedDirectory) {
  const std::string odd = dir_ + "/a\nb";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((odd + "/rel").c_str(), 0700), 0);
  ScopedDirectory inOdd(odd);
  ASSERT_TRUE(inOdd.ok());
  ScopedEnv tmpdir("TMPDIR", "rel");
  double v[] = {1};
  for (int stale : {0, ENOMEM, ENOENT}) {
    errno = stale;
    const char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr) << "errno " << stale << " before the call";
    EXPECT_EQ(std::string(name).rfind(std::string(P_tmpdir) + "/Tavu", 0), 0u) << name;
  }
  closePlot(nullptr);
}

// gnuplot missing: the host must survive with its signal settings intact.
TEST(MissingGnuplot, HostLivesOnWithItsSignalSettings) {
  const std::string empty = makeTempDir();
  const int status = inChild([&] {
    setenv("PATH", empty.c_str(), 1);
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    plot_t* p = openPlot(text("no gnuplot"));
    if (p == nullptr) return childFails("no plot");
    usleep(100 * 1000);  // let the shell find nothing and end
    double v[] = {1, 2, 3};
    for (int i = 0; i < 50; ++i) {
      Send_2_plot_(p, text("set grid"));
      plotDoubles(v, 3, p, true);
    }
    closePlot(p);
    struct sigaction now;
    sigaction(SIGPIPE, nullptr, &now);
    sigset_t mask, pending;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    if (now.sa_handler != SIG_DFL) return childFails("SIGPIPE disposition changed");
    if (sigismember(&mask, SIGPIPE)) return childFails("SIGPIPE left blocked");
    if (sigismember(&pending, SIGPIPE)) return childFails("SIGPIPE left pending");
    return 0;
  });
  removeTree(empty);
  EXPECT_EQ(status, 0) << "1000 + n: the host was ended by signal n";
}

}  // namespace

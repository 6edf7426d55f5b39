// Commands and the pipe: what reaches gnuplot, byte for byte, through the
// recording stand-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if GPLOT2_TEST_POSIX
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"
#include "command_text.h"
#include "debug_messages.h"
#include "files.h"
#include "first_difference.h"
#include "fixtures.h"
#if GPLOT2_TEST_POSIX
#include "processes.h"
#endif
#include "scoped_env.h"
#include "scoped_locale.h"
#include "text.h"

using namespace testing_support;

namespace {

using Commands = StubGnuplot;

TEST(Version, HeaderSaysTheProjectVersion) {
  const std::string parts = std::to_string(GPLOT2_VERSION_MAJOR) + "." + std::to_string(GPLOT2_VERSION_MINOR) + "." +
                            std::to_string(GPLOT2_VERSION_PATCH);
  EXPECT_EQ(parts, GPLOT2_VERSION_STRING);
  EXPECT_EQ(parts, GPLOT2_PROJECT_VERSION);
}

// The portable build is there to run the portable paths: it takes none of
// the features the build's checks would find, whatever the platform offers.
TEST(PortableBuild, TakesNoFeatureOfThePlatform) {
  EXPECT_EQ(GPLOT2_FORCE_PORTABLE, GPLOT2_TEST_PORTABLE_BUILD);
  std::istringstream config(readFile(platformConfigHeader()));
  int features = 0;
  for (std::string line; std::getline(config, line);) {
    std::istringstream words(line);
    std::string directive, name, value;
    // Which system's primitives the build takes (*_API) is no feature.
    if (!(words >> directive >> name >> value) || directive != "#define" || name == "GPLOT2_FORCE_PORTABLE" ||
        name.compare(name.size() < 4 ? 0 : name.size() - 4, 4, "_API") == 0)
      continue;
    ++features;
    if (GPLOT2_TEST_PORTABLE_BUILD) {
      EXPECT_EQ(value, "0") << name;
    }
  }
  EXPECT_GT(features, 0) << "no feature in " << platformConfigHeader();
}

TEST_F(Commands, NullTitleSendsNothing) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(closePlot(p), 0);
  EXPECT_EQ(record(), "");
}

TEST_F(Commands, HostCommandsEndInExactlyOneAddedNewline) {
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

// The buffer starts at max(kFirstRoom, 2 * format length) bytes, terminator
// included, and grows when the text needs more: the text of exactly that
// length and one byte on either side arrives whole.
TEST_F(Commands, CommandsAtTheCapacityBoundaryArriveWhole) {
  const struct {
    size_t formatLength;  // "%s" and padding
    size_t textLength;    // formatted length
  } cases[] = {{2, kFirstRoom - 2},
               {2, kFirstRoom - 1},
               {2, kFirstRoom},
               {2, kFirstRoom + 1},
               {300, 598},
               {300, 599},
               {300, 600},
               {300, 601},
               {2, 2 * kFirstRoom - 2},
               {2, 2 * kFirstRoom - 1},
               {2, 2 * kFirstRoom},
               {2, 2 * kFirstRoom + 1}};
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const std::string format = std::string(c.formatLength - 2, 'f') + "%s";
    const std::string value(c.textLength - (c.formatLength - 2), 'v');
    Send_2_plot_(p, text(format.c_str()), value.c_str());
    expected.push_back(std::string(c.formatLength - 2, 'f') + value + "\n");
  }
  closePlot(p);
  const std::string got = record();
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(firstDifference(got.substr(std::min(at, got.size()), expected[i].size()), expected[i]), "")
        << "format of " << cases[i].formatLength << " bytes, text of " << cases[i].textLength;
    at += expected[i].size();
  }
  EXPECT_EQ(got.size(), at);
}

#if GPLOT2_TEST_POSIX  // mingw formats any wide character
// A conversion the C library cannot carry out sends nothing; the next
// command goes as usual.
TEST_F(Commands, FailedFormattingSendsNothing) {
  ScopedLocale plain(LC_CTYPE, "C");
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set label '%ls'"), L"\u20ac");  // no euro sign in the C locale
  Send_2_plot_(p, text("set grid"));
  closePlot(p);
  EXPECT_EQ(record(), "set grid\n");
}
#endif

#if GPLOT2_TEST_POSIX  // open_memstream
// A host may point the plot's stream at one of its own that has no
// descriptor, to log the commands: they go into it as into the pipe, each
// there once its call returns.
TEST_F(Commands, CommandsGoIntoAStreamWithoutADescriptor) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  char* logged = nullptr;
  size_t size = 0;
  FILE* log = open_memstream(&logged, &size);
  ASSERT_NE(log, nullptr);
  ASSERT_LT(fileno(log), 0);
  // What the memory stream holds so far: it says so only when flushed.
  auto inLog = [&] { return std::string(logged != nullptr ? logged : "", size); };
  FILE* const pipe = p->cmdStream;
  p->cmdStream = log;
  Send_2_plot_(p, text("set grid # %d"), 1);
  std::string expected = "set grid # 1\n";
  EXPECT_EQ(inLog(), expected) << "after Send_2_plot_";
  double v[] = {1, 2};
  plotDoubles(v, 2, p, false);
  expected += "plot [0:1] '" + std::string(p->tmpFileName) + "'  notitle with lines\n";
  EXPECT_EQ(inLog(), expected) << "after plotDoubles";
  void* series[] = {v};
  char* titles[] = {text("t")};
  int lengths[] = {2};
  debugLog().clear();
  dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
  ASSERT_EQ(debugLog().size(), 1u);
  expected += "plot '" + announcedName(debugLog()[0]) + "' title 't'\n";
  EXPECT_EQ(inLog(), expected) << "after dataMPlot";
  p->cmdStream = pipe;
  closePlot(p);
  std::fclose(log);
  EXPECT_EQ(inLog(), expected);
  std::free(logged);
  EXPECT_EQ(record(), "");
}
#endif

#if GPLOT2_TEST_POSIX  // fcntl
// A stream of the host's own in cmdStream takes every command; closePlot
// closes it, and leaves the pipe it replaced, and its gnuplot, to the host.
TEST_F(Commands, ClosePlotClosesAStreamOfTheHostsAndLeavesThePipe) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string logPath = dir_ + "/commands.log";
  FILE* log = std::fopen(logPath.c_str(), "w");
  ASSERT_NE(log, nullptr);
  const int logFd = fileno(log);
  FILE* const pipe = p->cmdStream;
  p->cmdStream = log;
  Send_2_plot_(p, text("set grid"));
  closePlot(p);
  EXPECT_EQ(fcntl(logFd, F_GETFD), -1) << "the host's stream was not closed";
  EXPECT_EQ(readFile(logPath), "set grid\n");
  // The gnuplot behind the pipe still reads it, until the host closes it.
  std::fputs("set key\n", pipe);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(record(), "set key\n");
}
#endif

// plot_t promises an unbuffered stream: what a host writes to it itself
// reaches gnuplot at once, without a flush.
TEST_F(Commands, TheStreamIsUnbuffered) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  std::fputs("set grid\n", p->cmdStream);
  for (int i = 0; i < 500 && record() != "set grid\n"; ++i) usleep(10 * 1000);
  EXPECT_EQ(record(), "set grid\n") << "the host's text waits in a buffer";
  closePlot(p);
}

// A host that gave the stream a buffer of its own and wrote into it: its
// text goes down the pipe before the library's next command, in the order
// the host wrote.
TEST_F(Commands, HostsBufferedTextGoesBeforeTheNextCommand) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  // A buffer of the host's own: glibc keeps the stream's one byte for a null one.
  char buffer[BUFSIZ];
  ASSERT_EQ(std::setvbuf(p->cmdStream, buffer, _IOFBF, sizeof buffer), 0);
  std::fputs("set grid\n", p->cmdStream);
  Send_2_plot_(p, text("plot x"));
  std::fputs("set key\n", p->cmdStream);
  closePlot(p);
  EXPECT_EQ(record(), "set grid\nplot x\nset key\n");
}

}  // namespace

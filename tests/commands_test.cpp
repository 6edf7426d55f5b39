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
#include <string>
#include <vector>

#include "command_text.h"
#include "debug_messages.h"
#include "files.h"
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
// descriptor, to log the commands: they go into it as into the pipe.
TEST_F(Commands, CommandsGoIntoAStreamWithoutADescriptor) {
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

#if GPLOT2_TEST_POSIX  // a child and SIGPIPE
// A host that gave the stream a buffer of its own and wrote into it, with
// gnuplot ended: closePlot's flush meets the closed pipe, and SIGPIPE at
// its default action must not end the host.
TEST_F(Commands, ClosePlotFlushesTheHostsBufferToAnEndedGnuplot) {
  setenv("GNUPLOT_STUB_MODE", "exit-now", 1);
  const int status = inChild([&] {
    std::signal(SIGPIPE, SIG_DFL);
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return childFails("no plot");
    static char buffer[4096];
    std::setvbuf(p->cmdStream, buffer, _IOFBF, sizeof buffer);
    std::fputs("set grid\n", p->cmdStream);
    // The flush must meet a closed pipe.
    if (!readerGone(p->cmdStream)) return childFails("gnuplot did not end");
    closePlot(p);
    return 0;
  });
  unsetenv("GNUPLOT_STUB_MODE");
  EXPECT_EQ(status, 0) << "1000 + n: the host was ended by signal n";
}
#endif

#if GPLOT2_TEST_POSIX  // a child and SIGPIPE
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
    // The writes below must meet a closed pipe.
    if (!readerGone(p->cmdStream)) return childFails("the shell did not end");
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
#endif

}  // namespace

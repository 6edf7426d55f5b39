// Signals and early ends: interrupted writes, SIGPIPE and SIGXFSZ held off
// and given back, a gnuplot that ends before the host does, a host that ends
// without closePlot.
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
#include "pending_signals.h"
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using EarlyEnd = StubGnuplot;

using Signals = StubGnuplot;

TEST_F(Signals, InterruptedWritesLoseNothing) {
  setenv("GNUPLOT_STUB_MODE", "slow", 1);
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  // Under valgrind, whose signal delivery is slow, a tick every 100 us left
  // the writer no time between ticks to format a large buffer.
  AlarmTicker ticker(sized(100, 1000));
  ASSERT_TRUE(ticker.started());

  std::string expected;
  plot_t* p = openPlot(text("interrupted"));
  ASSERT_NE(p, nullptr);
  expected += "set title 'interrupted'\n";
  std::string body(1000, 'x');
  for (int i = 0; i < 2000; ++i) {
    const std::string command = "# " + std::to_string(i) + " " + body;
    Send_2_plot_(p, text("%s"), command.c_str());
    expected += command + "\n";
  }
  std::vector<double> values(200000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i) / 100.0);
  plotDoubles(values.data(), static_cast<int>(values.size()), p, false);
  const std::string dataFile = p->tmpFileName;
  const std::string data = readFile(dataFile);
  expected += "plot [0:199999] '" + dataFile + "'  notitle with lines\n";
  SeriesCall call;
  for (int i = 0; i < 300; ++i) call.add("series " + std::to_string(i) + std::string(200, 't'), values.data(), 1000);
  call.sendTo(p);
  ASSERT_EQ(debugLog().size(), 300u);
  const std::string firstThousand = seriesText(std::vector<double>(values.begin(), values.begin() + 1000));
  for (const std::string& message : debugLog()) EXPECT_EQ(readFile(announcedName(message)), firstThousand) << message;
  expected += call.expectedCommand();
  closePlot(p);

  ticker.stop();
  EXPECT_GT(ticker.ticks(), 100) << "the timer must really have interrupted the writes";
  EXPECT_EQ(data, seriesText(values));
  EXPECT_EQ(firstDifference(record(), expected), "");
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

// What the host set for one signal: disposition, mask and pending.
struct SignalState {
  explicit SignalState(int signo) {
    struct sigaction act {};
    sigaction(signo, nullptr, &act);
    handler = act.sa_handler;
    sigset_t set;
    sigprocmask(SIG_SETMASK, nullptr, &set);
    blocked = sigismember(&set, signo) == 1;
    sigpending(&set);
    pending = sigismember(&set, signo) == 1;
  }
  bool operator==(const SignalState& o) const {
    return handler == o.handler && blocked == o.blocked && pending == o.pending;
  }
  void (*handler)(int);
  bool blocked, pending;
};

int sigpipeHandled = 0;

std::chrono::steady_clock::time_point sigpipeAt;

void onSigpipe(int) {
  ++sigpipeHandled;
  sigpipeAt = std::chrono::steady_clock::now();
}

int sigxfszHandled = 0;

void onSigxfsz(int) { ++sigxfszHandled; }

// A file-size limit fails the write like a full disk: the previous series
// stays, no file is handed out or left, and SIGXFSZ, whose default action
// ends the host, is neither delivered nor left pending, unless the host's
// own was pending already.
TEST_F(Signals, FileSizeLimitFailsTheWriteAndLeavesTheHostAlone) {
  enum Setup { kDefault, kHandled, kBlockedAndPending, kBlockedAndPendingForProcess };
  const struct {
    const char* what;
    Setup setup;
  } cases[] = {{"default action", kDefault},
               {"own handler", kHandled},
               {"blocked, one pending", kBlockedAndPending},
               {"blocked, one pending for the process", kBlockedAndPendingForProcess}};
  const std::string tmp = dir_ + "/series";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  for (const auto& c : cases) {
    const int status = inChild([&] {
      setenv("TMPDIR", tmp.c_str(), 1);
      struct sigaction act {};
      sigemptyset(&act.sa_mask);
      act.sa_handler = c.setup == kHandled ? onSigxfsz : SIG_DFL;
      sigaction(SIGXFSZ, &act, nullptr);
      if (c.setup == kBlockedAndPending || c.setup == kBlockedAndPendingForProcess) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGXFSZ);
        sigprocmask(SIG_BLOCK, &only, nullptr);
        // raise sends it to the thread, kill to the whole process.
        if (c.setup == kBlockedAndPending) raise(SIGXFSZ);
        if (c.setup == kBlockedAndPendingForProcess) kill(getpid(), SIGXFSZ);
      }
      const SignalState before(SIGXFSZ);
      plot_t* p = openPlot(nullptr);
      if (p == nullptr) return childFails("no plot");
      const std::string own = p->tmpFileName;
      double few[] = {1, 2, 3};
      plotDoubles(few, 3, p, false);
      rlimit limit{4096, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("setrlimit");
      std::vector<double> many(10000, 0.25);
      plotDoubles(many.data(), static_cast<int>(many.size()), p, false);
      if (readFile(own) != "0 1\n1 2\n2 3\n") return childFails("the previous series is gone");
      if (!freshFilesOf(own).empty()) return childFails("a fresh file was left");
      if (writeDoubleVector(many.data(), static_cast<int>(many.size())) != nullptr)
        return childFails("a cut series file was handed out");
      if (!filesWithPrefix(tmp, "Tavu").empty()) return childFails("a cut series file was left");
      if (!(SignalState(SIGXFSZ) == before) || sigxfszHandled != 0) return childFails("SIGXFSZ settings changed");
      closePlot(p);
      const int pending = takeAllPending(SIGXFSZ);
      if (c.setup == kBlockedAndPending || c.setup == kBlockedAndPendingForProcess) {
        if (pending == 0) return childFails("the host's own SIGXFSZ was taken");
        if (pending > 1) return childFails("the library's SIGXFSZ was left beside the host's");
      }
      return 0;
    });
    EXPECT_EQ(status, 0) << c.what;
  }
}

// A SIGPIPE that another process sends while the library waits for gnuplot,
// or while a write blocks on a full pipe and then succeeds, is the host's:
// its handler sees it, or its default action ends it.
TEST_F(Signals, SigpipeFromElsewhereReachesTheHost) {
  enum When { kClosing, kBlockedSend };
  const struct {
    const char* what;
    When when;
    bool handled;
  } cases[] = {{"while closePlot waits, own handler", kClosing, true},
               {"while closePlot waits, default action", kClosing, false},
               {"during a blocked Send_2_plot_, own handler", kBlockedSend, true},
               {"during a blocked Send_2_plot_, default action", kBlockedSend, false}};
  const std::string plotFileNote = dir_ + "/plot file";
  for (const auto& c : cases) {
    setenv("GNUPLOT_STUB_MODE", c.when == kClosing ? "linger" : "slow", 1);
    const int status = inChild([&] {
      struct sigaction act {};
      sigemptyset(&act.sa_mask);
      act.sa_handler = c.handled ? onSigpipe : SIG_DFL;
      sigaction(SIGPIPE, &act, nullptr);
      plot_t* p = openPlot(nullptr);
      if (p == nullptr) return childFails("no plot");
      writeFile(plotFileNote, p->tmpFileName);  // the signal may end the child before closePlot
      // Sent by a thread that holds the signal off, so that it is pending
      // for the process and reaches the thread that calls the library.
      std::thread sender([] {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
        usleep(100 * 1000);
        kill(getpid(), SIGPIPE);
      });
      if (c.when == kBlockedSend) {
        const std::string big(1 << 20, 'x');
        Send_2_plot_(p, text("# %s"), big.c_str());
        sender.join();
      }
      closePlot(p);
      const auto returned = std::chrono::steady_clock::now();
      if (c.when == kClosing) sender.join();
      if (sigpipeHandled != 1) return childFails("the handler did not see the signal");
      // Sent 0.1 s into a wait of at least 0.5 s: seen while it waited, not
      // held off until closePlot returned.
      if (c.when == kClosing && returned - sigpipeAt < std::chrono::milliseconds(150))
        return childFails("the signal reached the host only when closePlot returned");
      return 0;
    });
    EXPECT_EQ(status, c.handled ? 0 : 1000 + SIGPIPE) << c.what;
    // What a child that the signal ended left: its plot's own file.
    if (exists(plotFileNote)) {
      const std::string plotFile = readFile(plotFileNote);
      if (!plotFile.empty()) std::remove(plotFile.c_str());
      std::remove(plotFileNote.c_str());
    }
  }
}

// A signal that another thread of the host sends to the thread that calls
// the library, while the library's writes meet an ended gnuplot or the
// file-size limit, reaches the host: those writes are not made, so there is
// no signal of the library's for it to merge with and be taken back with.
std::atomic<int> threadSignalsSeen{0};
void countThreadSignal(int) { threadSignalsSeen.fetch_add(1); }

TEST_F(Signals, SignalsSentToTheWritingThreadReachTheHost) {
  const std::string tmp = dir_ + "/series";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  constexpr int kSent = 40;
  for (const int signo : {SIGPIPE, SIGXFSZ}) {
    setenv("GNUPLOT_STUB_MODE", "exit-now", 1);
    // The child's status: how many of the signals were lost.
    const int status = inChild([&] {
      setenv("TMPDIR", tmp.c_str(), 1);
      struct sigaction act {};
      sigemptyset(&act.sa_mask);
      act.sa_flags = SA_RESTART;
      act.sa_handler = countThreadSignal;
      sigaction(signo, &act, nullptr);
      plot_t* p = openPlot(nullptr);
      if (p == nullptr) return childFails("no plot");
      if (!readerGone(p->cmdStream)) return childFails("gnuplot did not end");
      rlimit limit{4096, RLIM_INFINITY};
      if (signo == SIGXFSZ && setrlimit(RLIMIT_FSIZE, &limit) != 0) return childFails("setrlimit");
      std::vector<double> many(2000, 0.25);
      std::atomic<bool> stop{false};
      std::thread writer([&] {
        while (!stop.load()) {
          if (signo == SIGPIPE) Send_2_plot_(p, text("set grid"));
          if (signo == SIGXFSZ && writeDoubleVector(many.data(), static_cast<int>(many.size())) != nullptr) _exit(90);
        }
      });
      // Each is seen at once (a busy machine may take seconds) before the
      // next is sent, so that no two merge.
      int lost = 0;
      for (int i = 0; i < kSent && lost == 0; ++i) {
        const int before = threadSignalsSeen.load();
        pthread_kill(writer.native_handle(), signo);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (threadSignalsSeen.load() == before && std::chrono::steady_clock::now() < deadline) usleep(200);
        if (threadSignalsSeen.load() == before) ++lost;
      }
      stop = true;
      writer.join();
      closePlot(p);
      return lost;
    });
    EXPECT_EQ(status, 0) << strsignal(signo) << ": one of " << kSent << " was lost";
  }
}

// A host that ignores SIGCHLD, or reaps children in its own handler, still
// gets closePlot back at once, with the series files removed.
void reapAll(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void countOnly(int) {}

TEST_F(Signals, ClosePlotReturnsWhateverTheHostDoesWithSigchld) {
  const std::string tmp = dir_ + "/series";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const struct {
    const char* what;
    void (*handler)(int);
  } cases[] = {{"ignored", SIG_IGN}, {"reaping handler", reapAll}, {"counting handler", countOnly}};
  for (const auto& c : cases) {
    const int status = inChild(
        [&] {
          setenv("TMPDIR", tmp.c_str(), 1);
          struct sigaction act {};
          act.sa_handler = c.handler;
          sigemptyset(&act.sa_mask);
          sigaction(SIGCHLD, &act, nullptr);
          double v[] = {1, 2, 3};
          plot_t* p = openPlot(text("sigchld"));
          if (p == nullptr) return childFails("no plot");
          plotDoubles(v, 3, p, false);
          const std::string own = p->tmpFileName;
          void* series[] = {v, v};
          char* titles[] = {text("a"), text("b")};
          int lengths[] = {3, 3};
          dataMPlot(p, asWriter(writeDoubleVector), 2, series, titles, lengths, false);
          const auto start = std::chrono::steady_clock::now();
          if (closePlot(p) != 0) return childFails("closePlot did not return 0");
          if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3))
            return childFails("closePlot took over 3 s");
          if (exists(own) || !filesWithPrefix(tmp, "Tavu").empty()) return childFails("files were left");
          return 0;
        },
        20);
    EXPECT_EQ(status, 0) << c.what;
  }
}

// The host's SIGPIPE disposition, mask and pending set are as they were
// after every call, also when every write meets an ended or missing
// gnuplot, when the host gave the stream a buffer and wrote into it, so
// that each call's flush meets the closed pipe first, and when gnuplot ends
// during a write that fills the pipe, which raises SIGPIPE for the library
// to take back (the library makes no write it knows can only fail).
TEST_F(Signals, HostsSigpipeSettingsSurviveWritesToAnEndedGnuplot) {
  enum Setup { kDefault, kIgnored, kHandled, kBlocked, kBlockedAndPending, kBlockedAndPendingForProcess };
  const struct {
    const char* what;
    Setup setup;
  } setups[] = {{"default", kDefault},
                {"ignored", kIgnored},
                {"own handler", kHandled},
                {"blocked", kBlocked},
                {"blocked, one pending", kBlockedAndPending},
                {"blocked, one pending for the process", kBlockedAndPendingForProcess}};
  const struct {
    const char* what;
    const char* mode;
    bool missing;
    bool hostBuffer;
    bool fillsThePipe;
  } gnuplots[] = {{"ends at once", "exit-now", false, false, false},
                  {"ends after one line", "exit-after=1", false, false, false},
                  {"not on PATH", "", true, false, false},
                  {"ends at once, the host's own buffer", "exit-now", false, true, false},
                  {"ends during a write that fills the pipe", "exit-late", false, false, true}};
  const std::string empty = dir_ + "/empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  for (const auto& g : gnuplots) {
    setenv("GNUPLOT_STUB_MODE", g.mode, 1);
    for (const auto& c : setups) {
      const int status = inChild([&] {
        if (g.missing) setenv("PATH", empty.c_str(), 1);
        struct sigaction act {};
        sigemptyset(&act.sa_mask);
        act.sa_handler = c.setup == kIgnored ? SIG_IGN : c.setup == kHandled ? onSigpipe : SIG_DFL;
        sigaction(SIGPIPE, &act, nullptr);
        sigset_t mask;
        sigemptyset(&mask);
        if (c.setup == kBlocked || c.setup == kBlockedAndPending || c.setup == kBlockedAndPendingForProcess)
          sigaddset(&mask, SIGPIPE);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        // raise sends it to the thread, kill to the whole process.
        if (c.setup == kBlockedAndPending) raise(SIGPIPE);
        if (c.setup == kBlockedAndPendingForProcess) kill(getpid(), SIGPIPE);

        const SignalState before(SIGPIPE);
        auto unchanged = [&] { return SignalState(SIGPIPE) == before && sigpipeHandled == 0; };
        plot_t* p = openPlot(text("ended"));
        if (p == nullptr) return childFails("no plot");
        // A buffer of the host's own: glibc keeps the stream's one byte for a null one.
        static char buffer[BUFSIZ];
        if (g.hostBuffer && std::setvbuf(p->cmdStream, buffer, _IOFBF, sizeof buffer) != 0)
          return childFails("setvbuf");
        auto hostWrites = [&] {
          if (g.hostBuffer) std::fputs("set grid\n", p->cmdStream);
        };
        if (g.fillsThePipe) {
          // Far more than a pipe holds, sent while gnuplot still runs: the
          // write blocks until gnuplot ends.
          const std::string big(4 << 20, 'x');
          Send_2_plot_(p, text("# %s"), big.c_str());
          if (!unchanged()) return childFails("a write that gnuplot left changed the SIGPIPE settings");
        }
        if (!readerGone(p->cmdStream)) return childFails("gnuplot did not end");
        double v[] = {1, 2, 3};
        void* series[] = {v};
        char* titles[] = {text("t")};
        int lengths[] = {3};
        for (int i = 0; i < sized(20, 4); ++i) {
          hostWrites();
          Send_2_plot_(p, text("set grid"));
          if (!unchanged()) return childFails("Send_2_plot_ changed the SIGPIPE settings");
          hostWrites();
          plotDoubles(v, 3, p, true);
          if (!unchanged()) return childFails("plotDoubles changed the SIGPIPE settings");
          hostWrites();
          dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
          if (!unchanged()) return childFails("dataMPlot changed the SIGPIPE settings");
        }
        hostWrites();
        closePlot(p);
        if (!unchanged()) return childFails("closePlot changed the SIGPIPE settings");
        // The host's own pending signal is still its to take, once.
        const int pending = takeAllPending(SIGPIPE);
        if (c.setup == kBlockedAndPending || c.setup == kBlockedAndPendingForProcess) {
          if (pending == 0) return childFails("the host's own pending SIGPIPE was taken");
          if (pending > 1) return childFails("the library's SIGPIPE was left beside the host's");
        }
        return 0;
      });
      EXPECT_EQ(status, 0) << "gnuplot " << g.what << ", SIGPIPE " << c.what << " (1000 + n: ended by signal n)";
    }
  }
}

TEST_F(EarlyEnd, EveryCallReturnsAndEveryFileGoes) {
  const std::string empty = dir_ + "/empty";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  const std::string tmp = dir_ + "/series";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  const struct {
    const char* what;
    const char* mode;
    bool noGnuplot;
  } cases[] = {
      {"exits at once", "exit-now", false}, {"reads three lines", "exit-after=3", false}, {"not on PATH", "", true}};
  for (const auto& c : cases) {
    const int status = inChild([&] {
      std::signal(SIGPIPE, SIG_DFL);
      setenv("GNUPLOT_STUB_MODE", c.mode, 1);
      setenv("TMPDIR", tmp.c_str(), 1);
      if (c.noGnuplot) setenv("PATH", empty.c_str(), 1);
      const int fds = openDescriptors();
      std::vector<std::string> plotFiles;
      std::vector<double> v(5000, 0.25);
      std::vector<void*> series(8, v.data());
      std::vector<char*> titles(8, text("t"));
      std::vector<int> lengths(8, 5000);
      for (int round = 0; round < sized(5, 2); ++round) {
        plot_t* p = openPlot(text("early end"));
        if (p == nullptr) return childFails("no plot");
        plotFiles.push_back(p->tmpFileName);
        for (int i = 0; i < sized(30, 6); ++i) {
          Send_2_plot_(p, text("set label %d 'x%s'"), i, std::string(3000, 'y').c_str());
          plotDoubles(v.data(), 5000, p, i % 2 == 0);
          dataMPlot(p, asWriter(writeDoubleVector), 8, series.data(), titles.data(), lengths.data(), true);
        }
        if (closePlot(p) != 0) return childFails("closePlot did not return 0");
      }
      if (!filesWithPrefix(tmp, "Tavu").empty()) return childFails("series files were left");
      for (const std::string& f : plotFiles)
        if (exists(f) || !freshFilesOf(f).empty()) return childFails("a plot file was left");
      if (openDescriptors() != fds) return childFails("descriptors were left open");
      if (hasChildren()) return childFails("a child was left");
      return 0;
    });
    EXPECT_EQ(status, 0) << c.what;
  }
}

}  // namespace

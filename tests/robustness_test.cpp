// What hosts, gnuplot and the environment may do to the library: signals,
// a gnuplot that ends early, hostile text, odd directories, scale and leaks.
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

#include "gnuplot_model.h"
#include "support.h"

using namespace testing_support;

namespace {

int openDescriptors() { return static_cast<int>(listDir("/proc/self/fd").size()); }

// gnuplot's reading of the string at line[at], which the macro pass must
// reach outside every string: the position after it, or npos.
size_t readQuoted(const std::string& line, size_t at, std::string& out) {
  out.clear();
  if (!macroPass(line.substr(0, at)).endsOutside) return std::string::npos;
  return readString(line, at, out);
}

std::string withoutLineBreaks(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

// ---------------------------------------------------------------- signals

std::atomic<long> alarms{0};
void countAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

using Signals = StubGnuplot;

TEST_F(Signals, InterruptedWritesLoseNothing) {
  setenv("GNUPLOT_STUB_MODE", "slow", 1);
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  struct sigaction handler {};
  handler.sa_handler = countAlarm;  // no SA_RESTART: writes see EINTR
  sigemptyset(&handler.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGALRM, &handler, &saved), 0);
  // Under valgrind, whose signal delivery is slow, a tick every 100 us left
  // the writer no time between ticks to format a large buffer.
  const long period = sized(100, 1000);
  const itimerval ticks{{0, period}, {0, period}};
  alarms = 0;
  ASSERT_EQ(setitimer(ITIMER_REAL, &ticks, nullptr), 0);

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
  std::vector<std::string> titles(300);
  std::vector<char*> titlePtrs;
  std::vector<void*> series;
  std::vector<int> lengths;
  for (size_t i = 0; i < titles.size(); ++i) {
    titles[i] = "series " + std::to_string(i) + std::string(200, 't');
    titlePtrs.push_back(&titles[i][0]);
    series.push_back(values.data());
    lengths.push_back(1000);
  }
  debugLog().clear();
  dataMPlot(p, asWriter(writeDoubleVector), 300, series.data(), titlePtrs.data(), lengths.data(), false);
  ASSERT_EQ(debugLog().size(), 300u);
  std::string command = "plot ";
  for (size_t i = 0; i < titles.size(); ++i) {
    const std::string name = announcedName(debugLog()[i]);
    ASSERT_FALSE(name.empty()) << debugLog()[i];
    EXPECT_EQ(readFile(name), seriesText(std::vector<double>(values.begin(), values.begin() + 1000)));
    command += (i ? ",'" : "'") + name + "' title '" + titles[i] + "'";
  }
  expected += command + "\n";
  closePlot(p);

  // A tick may still be pending (valgrind delivers late): ignoring the
  // signal discards it before the old disposition comes back.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGALRM, &ignore, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  EXPECT_GT(alarms.load(), 100) << "the timer must really have interrupted the writes";
  EXPECT_EQ(data, seriesText(values));
  const std::string got = record();
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the command stream differs";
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

// How many of `signo` were pending: each is taken.
int takeAllPending(int signo) {
  const timespec zero{};
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  int taken = 0;
  while (taken < 10 && sigtimedwait(&only, nullptr, &zero) == signo) ++taken;
  return taken;
}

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
  for (const auto& c : cases) {
    setenv("GNUPLOT_STUB_MODE", c.when == kClosing ? "linger" : "slow", 1);
    const int status = inChild([&] {
      struct sigaction act {};
      sigemptyset(&act.sa_mask);
      act.sa_handler = c.handled ? onSigpipe : SIG_DFL;
      sigaction(SIGPIPE, &act, nullptr);
      plot_t* p = openPlot(nullptr);
      if (p == nullptr) return childFails("no plot");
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
// after every call, also when every write meets an ended gnuplot.

TEST_F(Signals, HostsSigpipeSettingsSurviveWritesToAnEndedGnuplot) {
  enum Setup { kDefault, kIgnored, kHandled, kBlocked, kBlockedAndPending, kBlockedAndPendingForProcess };
  const struct {
    const char* what;
    Setup setup;
  } cases[] = {{"default", kDefault},
               {"ignored", kIgnored},
               {"own handler", kHandled},
               {"blocked", kBlocked},
               {"blocked, one pending", kBlockedAndPending},
               {"blocked, one pending for the process", kBlockedAndPendingForProcess}};
  for (const char* mode : {"exit-now", "exit-after=1"}) {
    setenv("GNUPLOT_STUB_MODE", mode, 1);
    for (const auto& c : cases) {
      const int status = inChild([&] {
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

        struct sigaction before {};
        sigaction(SIGPIPE, nullptr, &before);
        sigset_t maskBefore, pendingBefore;
        sigprocmask(SIG_SETMASK, nullptr, &maskBefore);
        sigpending(&pendingBefore);
        auto unchanged = [&] {
          struct sigaction now {};
          sigaction(SIGPIPE, nullptr, &now);
          sigset_t maskNow, pendingNow;
          sigprocmask(SIG_SETMASK, nullptr, &maskNow);
          sigpending(&pendingNow);
          return now.sa_handler == before.sa_handler &&
                 sigismember(&maskNow, SIGPIPE) == sigismember(&maskBefore, SIGPIPE) &&
                 sigismember(&pendingNow, SIGPIPE) == sigismember(&pendingBefore, SIGPIPE) && sigpipeHandled == 0;
        };
        plot_t* p = openPlot(text("ended"));
        if (p == nullptr) return childFails("no plot");
        usleep(100 * 1000);  // gnuplot has gone by now
        double v[] = {1, 2, 3};
        void* series[] = {v};
        char* titles[] = {text("t")};
        int lengths[] = {3};
        for (int i = 0; i < 20; ++i) {
          Send_2_plot_(p, text("set grid"));
          if (!unchanged()) return childFails("Send_2_plot_ changed the SIGPIPE settings");
          plotDoubles(v, 3, p, true);
          if (!unchanged()) return childFails("plotDoubles changed the SIGPIPE settings");
          dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
          if (!unchanged()) return childFails("dataMPlot changed the SIGPIPE settings");
        }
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
      EXPECT_EQ(status, 0) << mode << ", " << c.what;
    }
  }
}

// ------------------------------------------ what the host does around us

using HostDoings = StubGnuplot;

// plot_t is the host's to see: it may make the pipe non-blocking. With a
// slow gnuplot every write then meets a full pipe, and no byte may be lost.
// A host may make the pipe non-blocking, and a timer of its own may
// interrupt the waits for room in it (a handler without SA_RESTART), while
// gnuplot reads slowly: the stream arrives whole all the same.
TEST_F(HostDoings, NonBlockingPipeLosesNothing) {
  setenv("GNUPLOT_STUB_MODE", "slow", 1);
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  for (bool interrupted : {false, true}) {
    std::remove(recordPath().c_str());
    struct sigaction handler {};
    handler.sa_handler = countAlarm;  // no SA_RESTART
    sigemptyset(&handler.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGALRM, &handler, &saved), 0);
    alarms = 0;
    // Under valgrind, whose signal delivery is slow, a tick every 100 us
    // would leave no time between ticks.
    const long period = sized(100, 5000);
    const itimerval ticks{{0, period}, {0, period}};
    if (interrupted) {
      ASSERT_EQ(setitimer(ITIMER_REAL, &ticks, nullptr), 0);
    }
    plot_t* p = openPlot(text("non-blocking"));
    ASSERT_NE(p, nullptr);
    const int fd = fileno(p->cmdStream);
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    std::string expected = "set title 'non-blocking'\n";
    const std::string body(1000, 'x');
    for (int i = 0; i < 400; ++i) {
      const std::string command = "# " + std::to_string(i) + " " + body;
      Send_2_plot_(p, text("%s"), command.c_str());
      expected += command + "\n";
    }
    std::vector<std::string> titles(200, std::string(500, 't'));
    std::vector<char*> titlePtrs;
    for (auto& t : titles) titlePtrs.push_back(&t[0]);
    double v[] = {1, 2};
    std::vector<void*> series(titles.size(), v);
    std::vector<int> lengths(titles.size(), 2);
    debugLog().clear();
    dataMPlot(p, asWriter(writeDoubleVector), static_cast<int>(titles.size()), series.data(), titlePtrs.data(),
              lengths.data(), false);
    ASSERT_EQ(debugLog().size(), titles.size());
    std::string command = "plot ";
    for (size_t i = 0; i < titles.size(); ++i)
      command += (i ? ",'" : "'") + announcedName(debugLog()[i]) + "' title '" + titles[i] + "'";
    expected += command + "\n";
    closePlot(p);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &ignore, nullptr);  // a late tick is discarded
    sigaction(SIGALRM, &saved, nullptr);
    if (interrupted) {
      EXPECT_GT(alarms.load(), sized(100, 5)) << "the timer must really have interrupted the waits";
    }
    const std::string got = record();
    EXPECT_EQ(got.size(), expected.size()) << (interrupted ? "with" : "without") << " the timer";
    EXPECT_TRUE(got == expected) << "the command stream differs, " << (interrupted ? "with" : "without")
                                 << " the timer";
  }
}

// Children the host starts while a plot is open must not hold its pipe, or
// gnuplot would not see the end of its input and closePlot would wait for
// them. (Between two plots the C library's popen hides this already.)
TEST_F(HostDoings, ChildrenOfTheHostDoNotHoldThePipe) {
  const std::string pidFile = dir_ + "/sleeper";
  for (const bool viaShell : {false, true}) {
    const char* what = viaShell ? "system(\"sleep &\")" : "fork and exec";
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    double v[] = {1, 2, 3};
    plotDoubles(v, 3, p, false);
    pid_t sleeper = -1;
    if (viaShell) {
      ASSERT_EQ(std::system(("sleep 10 </dev/null >/dev/null 2>&1 & echo $! >" + pidFile).c_str()), 0);
      sleeper = static_cast<pid_t>(std::atol(readFile(pidFile).c_str()));
    } else {
      sleeper = fork();
      if (sleeper == 0) {
        execl("/bin/sleep", "sleep", "10", static_cast<char*>(nullptr));
        _exit(127);
      }
    }
    ASSERT_GT(sleeper, 0) << what;
    usleep(50 * 1000);  // the child has exec'd by now
    const auto start = std::chrono::steady_clock::now();
    closePlot(p);
    const auto took = std::chrono::steady_clock::now() - start;
    kill(sleeper, SIGKILL);
    if (!viaShell) waitpid(sleeper, nullptr, 0);
    EXPECT_LT(took, std::chrono::seconds(5)) << what << ": closePlot waited for the host's child";
  }
}

// Every descriptor the library holds on its data files is close-on-exec
// while it is open, as a second thread of the host sees it.
TEST_F(HostDoings, DataFileDescriptorsAreCloseOnExec) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string own = p->tmpFileName;
  const std::string series = dir_ + "/Tavu";
  std::atomic<bool> stop{false};
  std::atomic<int> seenOwn{0}, seenSeries{0}, inheritable{0};
  std::thread watcher([&] {
  // Where the build was asked for the portable fallbacks, mkstemp and
  // fcntl leave a moment between them: there a descriptor counts when it
  // is still without the flag on a pass a tenth of a second later.
#if GPLOT2_TEST_PORTABLE_BUILD
    const auto grace = std::chrono::milliseconds(100);
#else
    const auto grace = std::chrono::milliseconds(0);
#endif
    std::map<std::string, std::chrono::steady_clock::time_point> without;  // "fd inode": first seen
    while (!stop.load()) {
      for (const std::string& fd : listDir("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<size_t>(n));
        const bool isOwn = path.rfind(own, 0) == 0, isSeries = path.rfind(series, 0) == 0;
        if (!isOwn && !isSeries) continue;
        std::istringstream info(readFile("/proc/self/fdinfo/" + fd));
        std::string key, inode;
        long flags = -1;
        while (info >> key) {
          if (key == "flags:") info >> std::oct >> flags;
          if (key == "ino:") info >> inode;
        }
        if (flags < 0) continue;  // closed meanwhile
        ++(isOwn ? seenOwn : seenSeries);
        if ((flags & O_CLOEXEC) != 0) continue;
        const auto now = std::chrono::steady_clock::now();
        const auto first = without.emplace(fd + " " + inode, now).first->second;
        if (now - first >= grace) ++inheritable;
      }
    }
  });
  std::vector<double> v(200000, 1.5);
  for (int i = 0; i < 300 && (seenOwn.load() < 3 || seenSeries.load() < 3); ++i) {
    plotDoubles(v.data(), static_cast<int>(v.size()), p, false);
    writeDoubleVector(v.data(), static_cast<int>(v.size()));
    closePlot(nullptr);
  }
  stop = true;
  watcher.join();
  closePlot(p);
  EXPECT_GE(seenOwn.load(), 3) << "the watcher never saw the plot's file open";
  EXPECT_GE(seenSeries.load(), 3) << "the watcher never saw a series file open";
  EXPECT_EQ(inheritable.load(), 0) << "a data file descriptor would pass to the host's children";
}

// ------------------------------------------------------ gnuplot ends early

using EarlyEnd = StubGnuplot;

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
      for (int round = 0; round < 5; ++round) {
        plot_t* p = openPlot(text("early end"));
        if (p == nullptr) return childFails("no plot");
        plotFiles.push_back(p->tmpFileName);
        for (int i = 0; i < 30; ++i) {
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

// A host that ends without closePlot keeps the files still listed. Their
// names are the host's to hold at exit (the list frees only its own
// storage): held here, a leak checker sees them reachable.
char* heldAtExit[2];

TEST_F(EarlyEnd, ExitWithoutCloseLeavesListedFilesOnDisk) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const int status = inChild([] {
    double v[] = {1, 2};
    heldAtExit[0] = writeDoubleVector(v, 2);
    heldAtExit[1] = writeDoubleVector(v, 1);
    if (heldAtExit[0] == nullptr || heldAtExit[1] == nullptr) return childFails("no series file");
    std::exit(0);  // static destructors run
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(filesWithPrefix(dir_, "Tavu").size(), 2u);
}

// Two plots open at once close in either order without waiting on each
// other: neither gnuplot holds the other's pipe open.
TEST_F(EarlyEnd, TwoPlotsCloseInEitherOrder) {
  for (bool firstFirst : {true, false}) {
    const int status = inChild(
        [&] {
          plot_t* a = openPlot(text("a"));
          plot_t* b = openPlot(text("b"));
          if (a == nullptr || b == nullptr) return childFails("no plot");
          const auto start = std::chrono::steady_clock::now();
          closePlot(firstFirst ? a : b);
          if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3))
            return childFails("closePlot took over 3 s");
          closePlot(firstFirst ? b : a);
          return 0;
        },
        20);
    EXPECT_EQ(status, 0) << (firstFirst ? "first opened, first closed" : "last opened, first closed");
  }
}

// ----------------------------------------------------------- hostile text

std::string randomBytes(std::mt19937& rng, size_t maxLength) {
  static const char special[] = "'''\"`@%\\\n\r$#;{}";
  std::string s(rng() % (maxLength + 1), 'a');
  for (char& c : s) {
    const unsigned kind = rng() % 4;
    if (kind == 0) {
      c = special[rng() % (sizeof special - 1)];
    } else if (kind == 1) {
      c = static_cast<char>(0x80 + rng() % 0x80);
    } else {
      c = static_cast<char>(1 + rng() % 0x7f);
    }
  }
  return s;
}

std::vector<std::string> hostileNames;
char* hostileName(void* data, int) { return &hostileNames[reinterpret_cast<size_t>(data)][0]; }

using HostileText = StubGnuplot;

TEST_F(HostileText, QuotedTextReadsBackAsGivenOnOneLine) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    const std::string title = randomBytes(rng, 80);
    const int n = 1 + static_cast<int>(rng() % 4);
    hostileNames.clear();
    std::vector<std::string> titles;
    std::vector<void*> series;
    for (int i = 0; i < n; ++i) {
      // Most names without line breaks, so that most series are drawn.
      std::string name = randomBytes(rng, 60);
      hostileNames.push_back(round % 3 == 0 ? name : withoutLineBreaks(name));
      titles.push_back(randomBytes(rng, 60));
      series.push_back(reinterpret_cast<void*>(static_cast<size_t>(i)));
    }
    std::vector<char*> titlePtrs;
    for (auto& t : titles) titlePtrs.push_back(&t[0]);
    std::vector<int> lengths(static_cast<size_t>(n), 1);

    std::remove(recordPath().c_str());
    plot_t* p = openPlot(&std::string(title)[0]);
    ASSERT_NE(p, nullptr);
    dataMPlot(p, reinterpret_cast<Writer>(hostileName), n, series.data(), titlePtrs.data(), lengths.data(), false);
    closePlot(p);
    const std::string got = record();

    // An empty name would read as gnuplot's previous file, one with a line
    // break cannot be sent: both are left out.
    std::vector<size_t> drawn;
    for (size_t i = 0; i < hostileNames.size(); ++i)
      if (!hostileNames[i].empty() && hostileNames[i].find_first_of("\n\r") == std::string::npos) drawn.push_back(i);
    // Exactly two lines, the title command and the plot command; one when
    // nothing is left to draw.
    ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), drawn.empty() ? 1 : 2) << "round " << round;
    ASSERT_EQ(got.find('\r'), std::string::npos);
    for (size_t start = 0, end; (end = got.find('\n', start)) != std::string::npos; start = end + 1) {
      const MacroPass pass = macroPass(got.substr(start, end - start));
      EXPECT_EQ(pass.expandsAt, std::string::npos) << "round " << round << ": " << got.substr(start, end - start);
      EXPECT_TRUE(pass.endsOutside) << "round " << round << ": " << got.substr(start, end - start);
    }
    const size_t firstEnd = got.find('\n');
    const std::string titleLine = got.substr(0, firstEnd);
    std::string read;
    ASSERT_EQ(titleLine.rfind("set title ", 0), 0u);
    EXPECT_EQ(readQuoted(titleLine, 10, read), titleLine.size());
    EXPECT_EQ(read, withoutLineBreaks(title)) << "round " << round;
    if (drawn.empty()) continue;

    const std::string plotLine = got.substr(firstEnd + 1, got.size() - firstEnd - 2);
    ASSERT_EQ(plotLine.rfind("plot ", 0), 0u);
    size_t at = 5;
    for (size_t i : drawn) {
      if (i != drawn.front()) {
        ASSERT_EQ(plotLine[at], ',');
        ++at;
      }
      at = readQuoted(plotLine, at, read);
      ASSERT_NE(at, std::string::npos);
      std::string name = hostileNames[i];
      // What gnuplot would take for a command, a datablock or a file in
      // $HOME names the file.
      if (name.rfind('<', 0) == 0 || name.rfind('$', 0) == 0 || name.rfind("~/", 0) == 0 || name == "-" ||
          name == "+" || name == "++")
        name = "./" + name;
      EXPECT_EQ(read, name);
      ASSERT_EQ(plotLine.compare(at, 7, " title "), 0);
      at = readQuoted(plotLine, at + 7, read);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(read, withoutLineBreaks(titles[i]));
    }
    EXPECT_EQ(at, plotLine.size());
  }
}

// The same kind of text through the real gnuplot: what it draws carries the
// titles exactly, and nothing in them runs.
class HostileTextInGnuplot : public RealGnuplot {};

TEST_F(HostileTextInGnuplot, TitlesComeBackUnchangedAndNothingRuns) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const std::string marker = dir_ + "/ran";
  std::mt19937 rng(7);
  std::vector<std::string> titles = {"`touch " + marker + "`", "@ran", "100% '`'", "a\\b\\\\c", "'", "''"};
  while (titles.size() < 40) {
    // gnuplot's table spells titles itself; printable text and high bytes
    // pass it unchanged, other control characters are not its business.
    std::string t = randomBytes(rng, 40);
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') c = '~';
    titles.push_back(t);
  }
  std::vector<char*> titlePtrs;
  for (auto& t : titles) titlePtrs.push_back(&t[0]);
  double v[] = {3, 1, 2};
  std::vector<void*> series(titles.size(), v);
  std::vector<int> lengths(titles.size(), 3);

  const std::string table = dir_ + "/table";
  plot_t* p = openPlot(text("`touch /nonexistent/x`"));
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  dataMPlot(p, asWriter(writeDoubleVector), static_cast<int>(titles.size()), series.data(), titlePtrs.data(),
            lengths.data(), false);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);

  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(curves[i].title, withoutLineBreaks(titles[i])) << "title " << i;
    EXPECT_EQ(curves[i].points, (std::vector<std::pair<double, double>>{{0, 3}, {1, 1}, {2, 2}}));
  }
  EXPECT_FALSE(exists(marker));
}

// ------------------------------------------------------ odd environments

class OddEnvironment : public RealGnuplot {};

TEST_F(OddEnvironment, SeriesFilesGoWhereTmpdirSaysAndGnuplotFindsThem) {
  const std::string plainFile = dir_ + "/a file";
  writeFile(plainFile, "");
  const std::string quoted = dir_ + "/it's \"odd\" here";
  ASSERT_EQ(mkdir(quoted.c_str(), 0700), 0);
  const std::string blank = dir_ + "/with blank";
  ASSERT_EQ(mkdir(blank.c_str(), 0700), 0);
  const struct {
    const char* what;
    const char* tmpdir;
    std::string dir;  // empty: no file can be made
  } cases[] = {{"unset", nullptr, P_tmpdir},
               {"empty", "", P_tmpdir},
               {"a file", plainFile.c_str(), P_tmpdir},
               {"no such path", "/no/such/dir", P_tmpdir},
               {"nothing can be created", "/proc", ""},
               {"quotes", quoted.c_str(), quoted},
               {"blank", blank.c_str(), blank}};
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    double v[] = {5, 6};
    char* name = writeDoubleVector(v, 2);
    if (c.dir.empty()) {
      EXPECT_EQ(name, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(name, nullptr) << c.what;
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
    EXPECT_TRUE(filesWithPrefix(c.dir, "Tavu").empty() || c.dir == P_tmpdir) << c.what;
  }
}

// ------------------------------------------------------------------ leaks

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

// ------------------------------------------------------------------ scale

using Scale = StubGnuplot;

TEST_F(Scale, TenThousandSeriesInOneCommand) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  double v[] = {1, 2};
  const int n = 10000;
  std::vector<void*> series(n, v);
  std::vector<std::string> titles(n);
  std::vector<char*> titlePtrs;
  std::vector<int> lengths(n, 2);
  for (int i = 0; i < n; ++i) {
    titles[static_cast<size_t>(i)] = "series '" + std::to_string(i) + "'";
    titlePtrs.push_back(&titles[static_cast<size_t>(i)][0]);
  }
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  dataMPlot(p, asWriter(writeDoubleVector), n, series.data(), titlePtrs.data(), lengths.data(), false);
  ASSERT_EQ(debugLog().size(), static_cast<size_t>(n));
  EXPECT_EQ(filesWithPrefix(dir_, "Tavu").size(), static_cast<size_t>(n));
  closePlot(p);
  std::string expected = "plot ";
  for (int i = 0; i < n; ++i) {
    expected += (i ? ",'" : "'") + announcedName(debugLog()[static_cast<size_t>(i)]) + "' title 'series ''" +
                std::to_string(i) + "'''";
  }
  expected += "\n";
  const std::string got = record();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty());
}

TEST_F(Scale, TenMillionValuesInOnePlot) {
  const auto n = static_cast<size_t>(sized(10000000, 200000));
  std::vector<double> values(n);
  std::mt19937_64 rng(99);
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 7.0;
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  plotDoubles(values.data(), static_cast<int>(n), p, false);
  const std::string file = p->tmpFileName;
  // Compared line by line against printf, streaming, to keep memory small.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  char want[64];
  size_t i = 0, bad = 0;
  while (std::getline(in, line)) {
    const int len = std::snprintf(want, sizeof want, "%d %g", static_cast<int>(i), i < n ? values[i] : 0.0);
    if (i >= n || line.compare(0, std::string::npos, want, static_cast<size_t>(len)) != 0) ++bad;
    ++i;
  }
  EXPECT_EQ(i, n);
  EXPECT_EQ(bad, 0u);
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:" + std::to_string(n - 1) + "] '" + file + "'  notitle with lines\n");
}

TEST_F(Scale, HundredThousandRegisteredFilesAreAllDrained) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const auto n = static_cast<int>(sized(100000, 5000));
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) {
    char* name = writeDoubleVector(nullptr, 0);
    ASSERT_NE(name, nullptr);
    names.emplace_back(name);
  }
  EXPECT_EQ(listDir(dir_).size(), static_cast<size_t>(n) + 0);
  debugLog().clear();
  closePlot(nullptr);
  ASSERT_EQ(debugLog().size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(debugLog()[static_cast<size_t>(i)], "Removing " + names[static_cast<size_t>(n - 1 - i)] + "\n");
  EXPECT_TRUE(listDir(dir_).empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define GPLOT2_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GPLOT2_UNDER_ASAN 1
#endif
#endif

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST_F(Scale, MemoryStaysFlatHoweverLongTheSeries) {
#ifdef GPLOT2_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory hides the figure";
#endif
  // Growth of the peak while writing, in a fresh process each time.
  auto growth = [&](size_t n) {
    int fds[2];
    if (pipe(fds) != 0) return -1L;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::vector<double> values(n, 0.1234567);
      plot_t* p = openPlot(nullptr);
      const long before = peakResidentKiB();
      plotDoubles(values.data(), static_cast<int>(n), p, false);
      const long grown = peakResidentKiB() - before;
      closePlot(p);
      if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return grown;
  };
  const long small = growth(10);
  const long large = growth(10000000);
  ASSERT_GE(small, 0);
  ASSERT_GE(large, 0);
  EXPECT_LE(large - small, 2048) << "KiB: 10 values " << small << ", 10,000,000 values " << large;
  RecordProperty("peak_growth_kib_10", static_cast<int>(small));
  RecordProperty("peak_growth_kib_10000000", static_cast<int>(large));
  std::printf("peak resident growth: 10 values %ld KiB, 10,000,000 values %ld KiB\n", small, large);
}

}  // namespace

// What the host's process does around the library: a non-blocking pipe,
// children it starts, descriptors they inherit.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <memory>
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
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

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
    // Under valgrind, whose signal delivery is slow, a tick every 100 us
    // would leave no time between ticks.
    std::unique_ptr<AlarmTicker> ticker;
    if (interrupted) {
      ticker = std::make_unique<AlarmTicker>(sized(100, 5000));
      ASSERT_TRUE(ticker->started());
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
    double v[] = {1, 2};
    SeriesCall call;
    for (int i = 0; i < 200; ++i) call.add(std::string(500, 't'), v, 2);
    call.sendTo(p);
    ASSERT_EQ(debugLog().size(), 200u);
    expected += call.expectedCommand();
    closePlot(p);
    if (interrupted) {
      ticker->stop();
      EXPECT_GT(ticker->ticks(), sized(100, 5)) << "the timer must really have interrupted the waits";
    }
    EXPECT_EQ(firstDifference(record(), expected), "") << (interrupted ? "with" : "without") << " the timer";
  }
}

// Children the host starts while plots are open must not hold their pipes,
// or gnuplot would not see the end of its input and closePlot would wait
// for them: two plots open, each closes at once, in either order. (Between
// the two plots themselves the C library's popen hides this already.)
TEST_F(HostDoings, ChildrenOfTheHostDoNotHoldThePipe) {
  const std::string pidFile = dir_ + "/sleeper";
  for (const bool viaShell : {false, true}) {
    for (const bool firstFirst : {true, false}) {
      const std::string what = std::string(viaShell ? "system(\"sleep &\")" : "fork and exec") +
                               (firstFirst ? ", first opened closed first" : ", last opened closed first");
      plot_t* plots[] = {openPlot(nullptr), openPlot(nullptr)};
      ASSERT_NE(plots[0], nullptr);
      ASSERT_NE(plots[1], nullptr);
      double v[] = {1, 2, 3};
      for (plot_t* p : plots) plotDoubles(v, 3, p, false);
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
      for (plot_t* p :
           firstFirst ? std::vector<plot_t*>{plots[0], plots[1]} : std::vector<plot_t*>{plots[1], plots[0]}) {
        const auto start = std::chrono::steady_clock::now();
        closePlot(p);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
            << what << ": closePlot waited for the host's child";
      }
      kill(sleeper, SIGKILL);
      if (!viaShell) waitpid(sleeper, nullptr, 0);
    }
  }
}

// A forked child holds copies of its parent's plots and list of files to
// remove, which are not its own: closing them, also from an exit handler,
// removes and announces none of the parent's files and lets go of the pipe,
// while a file of the child's own goes as usual. The parent's gnuplot then
// reads every file it is sent, and the parent's closePlot removes them.
TEST_F(HostDoings, ForkedChildLeavesTheParentsPlotsAndFiles) {
  setenv("GNUPLOT_STUB_MODE", "read-files", 1);
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  for (const bool series : {false, true}) {
    const char* what = series ? "after dataMPlot" : "after plotDoubles";
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    double v[] = {1, 2, 3};
    std::vector<std::string> files{p->tmpFileName};
    std::string draw;
    if (series) {
      SeriesCall call;
      call.add("a", v, 3).add("b", v, 2).sendTo(p);
      for (const std::string& message : debugLog()) files.push_back(announcedName(message));
      draw = call.expectedCommand();
    } else {
      plotDoubles(v, 3, p, false);
      draw = "plot [0:2] '" + files[0] + "'  notitle with lines\n";
    }
    debugLog().clear();
    const int status = inChild([p, &v] {
      const int fd = fileno(p->cmdStream);
      struct stat pipe {};
      if (fstat(fd, &pipe) != 0) return childFails("no pipe");
      closePlot(p);
      struct stat now {};
      if (fstat(fd, &now) == 0 && now.st_dev == pipe.st_dev && now.st_ino == pipe.st_ino)
        return childFails("the child still holds the parent's pipe");
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0) return childFails("what took the pipe's place passes to exec");
      const char* own = writeDoubleVector(v, 1);
      if (own == nullptr) return childFails("no series file of the child's own");
      const std::vector<std::string> expected{"Adding " + std::string(own) + " to the list of files to remove later\n",
                                              "Removing " + std::string(own) + "\n"};
      closePlot(nullptr);
      if (debugLog() != expected) return childFails("the child announced other than its own file");
      std::atexit([] {
        closePlot(nullptr);
        if (debugLog().size() != 2) _exit(3);
      });
      std::exit(0);
    });
    EXPECT_EQ(status, 0) << what << ": 3: the child's exit handler announced a removal; 1000 + n: signal n";
    // The files the command names, as gnuplot reads them.
    std::string once = draw;
    for (size_t i = series ? 1 : 0; i < files.size(); ++i) once += "<file " + files[i] + "\n" + readFile(files[i]);
    for (const std::string& file : files) EXPECT_TRUE(exists(file)) << what << ": the child removed " << file;
    EXPECT_TRUE(debugLog().empty()) << what;
    Send_2_plot_(p, text("%s"), draw.substr(0, draw.size() - 1).c_str());
    closePlot(p);
    EXPECT_EQ(firstDifference(record(), once + once), "") << what;
    for (const std::string& file : files) EXPECT_FALSE(exists(file)) << what << ": " << file;
    EXPECT_EQ(debugLog().size(), files.size() - 1) << what << ": the parent announces its series files";
    EXPECT_TRUE(filesWithPrefix(dir_, "Tavu").empty()) << what;
  }
}

// A socket of the host's own in cmdStream may show POLLERR for an error
// that is only pending (a datagram refused while nobody listened): the
// next write reports and clears it without sending, and is made again, so
// every command after the refused one arrives.
TEST_F(HostDoings, ASocketsPendingErrorLosesNoLaterCommand) {
  // The port stays the test's throughout, so that no other program on a
  // busy machine can take it: its holder is connected to itself and so
  // refuses the sender's datagrams, and the listener shares the port.
  const int one = 1;
  const int portHolder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(portHolder, 0);
  ASSERT_EQ(setsockopt(portHolder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(portHolder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(portHolder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(connect(portHolder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  FILE* stream = fdopen(sender, "w");
  ASSERT_NE(stream, nullptr);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  FILE* const pipe = p->cmdStream;
  p->cmdStream = stream;
  Send_2_plot_(p, text("# refused"));
  pollfd pending{sender, POLLOUT, 0};
  for (int i = 0; i < 500 && (pending.revents & POLLERR) == 0; ++i) {
    if (i > 0) usleep(10 * 1000);
    poll(&pending, 1, 0);
  }
  ASSERT_NE(pending.revents & POLLERR, 0) << "no error pending on the socket";
  const int listener = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (int i = 1; i <= 3; ++i) Send_2_plot_(p, text("# %d"), i);
  closePlot(p);
  pclose(pipe);
  std::vector<std::string> arrived;
  for (char buffer[64]; arrived.size() < 3 && (arrived.empty() || arrived.back() != "# 3\n");) {
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, 2000) != 1) break;
    const ssize_t n = recv(listener, buffer, sizeof buffer, 0);
    if (n < 0) break;
    arrived.emplace_back(buffer, static_cast<size_t>(n));
  }
  close(listener);
  close(portHolder);
  EXPECT_EQ(arrived, (std::vector<std::string>{"# 1\n", "# 2\n", "# 3\n"}));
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

}  // namespace

// The window terminals (qt, x11, wxt) on a real X server of the test's own:
// what is on the screen, not only what was sent. Needs Xvfb and a gnuplot
// built with window terminals, named by GPLOT2_WINDOW_GNUPLOT (with
// GNUPLOT_DRIVER_DIR for its helper programs): the step that runs this
// program unpacks Debian's gnuplot-qt into the build tree, so that the
// machine's own gnuplot stays as it is for every other test.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "processes.h"
#include "scoped_env.h"
#include "text.h"

// After GoogleTest: Xlib's macros (None, Bool, Status) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// ------------------------------------------------------- the X server

// gnuplot's windows come and go while the tests look at them: a window that
// XQueryTree listed may be gone by the next request, or lie partly off the
// screen when it is grabbed. Xlib's default handler ends the program on
// such an error; the calls here tell it by their result instead.
XErrorHandler defaultXErrorHandler = nullptr;
int onXError(Display* d, XErrorEvent* e) {
  switch (e->error_code) {
    case BadWindow:
    case BadDrawable:
    case BadMatch:
    case BadValue:
      return 0;
    default:
      return defaultXErrorHandler(d, e);
  }
}

// Xvfb on a free display, for the whole program.
class XServer : public ::testing::Environment {
 public:
  void SetUp() override {
    // Xvfb makes the directory of its socket and leaves it.
    struct stat st;
    madeSocketDir_ = ::lstat(kSocketDir, &st) != 0;
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      // Quiet, and gone with the test program however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        dup2(quiet, 1);
        dup2(quiet, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char number[16] = "";
    size_t used = 0;
    for (ssize_t n; used < sizeof number - 1 && (n = read(ready[0], number + used, sizeof number - 1 - used)) > 0;)
      used += static_cast<size_t>(n);
    close(ready[0]);
    if (used == 0) return;
    display_ = ":" + std::to_string(std::atoi(number));
    setenv("DISPLAY", display_.c_str(), 1);
    connection = XOpenDisplay(display_.c_str());
    if (connection != nullptr) defaultXErrorHandler = XSetErrorHandler(onXError);
  }
  void TearDown() override {
    if (connection != nullptr) XCloseDisplay(connection);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (madeSocketDir_) ::rmdir(kSocketDir);  // only if empty: other servers may use it by now
  }
  static Display* connection;

 private:
  static constexpr const char* kSocketDir = "/tmp/.X11-unix";
  bool madeSocketDir_ = false;
  pid_t pid_ = -1;
  std::string display_;
};
Display* XServer::connection = nullptr;

// A top-level window that gnuplot's terminals opened.
struct PlotWindow {
  ::Window id;
  int x, y, width, height;
};

// The mapped top-level windows whose names begin with "Gnuplot": one per
// plot window whatever the terminal ("Gnuplot window 0" for qt, "Gnuplot"
// for x11, "Gnuplot (window id : 0)" for wxt).
std::vector<PlotWindow> plotWindows() {
  Display* d = XServer::connection;
  std::vector<PlotWindow> found;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XSync(d, False);
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    char* name = nullptr;
    if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
      if (std::strncmp(name, "Gnuplot", 7) == 0) found.push_back({children[i], a.x, a.y, a.width, a.height});
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// What a window shows, as 0xRRGGBB pixels.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Picture grab(const PlotWindow& w) {
  Display* d = XServer::connection;
  Picture picture;
  XImage* image = XGetImage(d, DefaultRootWindow(d), w.x, w.y, static_cast<unsigned>(w.width),
                            static_cast<unsigned>(w.height), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = w.width;
  picture.height = w.height;
  for (int y = 0; y < w.height; ++y)
    for (int x = 0; x < w.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // A 24-bit TrueColor screen: the masks are 0xff0000, 0xff00, 0xff.
      picture.pixels.push_back(p & 0xffffff);
    }
  XDestroyImage(image);
  return picture;
}

bool near(unsigned long pixel, unsigned long colour) {
  int distance = 0;
  for (int shift : {16, 8, 0})
    distance += std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((colour >> shift) & 0xff));
  return distance < 60;
}

constexpr unsigned long kFirstLine = 0x9400d3;  // gnuplot's first line type
constexpr unsigned long kKeyText = 0xff0000;    // set by the tests below

// Whether a horizontal line of the first line type crosses the upper or
// the lower half of the window (a row where an eighth of it has the colour).
enum Half { kUpper, kLower };
bool showsLineIn(const Picture& p, Half half) {
  const int from = half == kUpper ? 0 : p.height / 2, to = half == kUpper ? p.height / 2 : p.height;
  for (int y = from; y < to; ++y) {
    int run = 0;
    for (int x = 0; x < p.width; ++x) run += near(p.at(x, y), kFirstLine) ? 1 : 0;
    if (run >= p.width / 8) return true;
  }
  return false;
}

long inkOf(const Picture& p, unsigned long colour) {
  long n = 0;
  for (unsigned long pixel : p.pixels) n += near(pixel, colour) ? 1 : 0;
  return n;
}

// Asks the window to close, as a window manager's close button does.
void closeWindow(const PlotWindow& w) {
  Display* d = XServer::connection;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w.id;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w.id, False, NoEventMask, &e);
  XFlush(d);
}

// Types ctrl+q in a window as a user does: the focus given to it, as a
// window manager would, and the keys pressed on the server's keyboard (qt
// and wxt ignore key events that another client sends). Every terminal
// closes its window on ctrl+q; during a pause, gnuplot 5.4's qt does not
// on a plain q, as x11 and wxt do.
void typeControlQ(const PlotWindow& w) {
  Display* d = XServer::connection;
  XTestFakeMotionEvent(d, -1, w.x + w.width / 2, w.y + w.height / 2, CurrentTime);
  XSetInputFocus(d, w.id, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  usleep(300 * 1000);  // the focus reaches the window before the keys
  const KeyCode q = XKeysymToKeycode(d, XK_q), control = XKeysymToKeycode(d, XK_Control_L);
  for (int down : {True, False}) {
    if (down) XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, q, down, CurrentTime);
    if (!down) XTestFakeKeyEvent(d, control, False, CurrentTime);
  }
  XFlush(d);
}

// examples/window: named by GPLOT2_WINDOW_EXAMPLE, or as built beside this
// program (where /proc tells which that is).
std::string windowExample() {
  if (const char* named = std::getenv("GPLOT2_WINDOW_EXAMPLE")) {
    // Absolute: the program runs in a directory of its own.
    char* whole = realpath(named, nullptr);
    const std::string path = whole != nullptr && access(whole, X_OK) == 0 ? whole : "";
    std::free(whole);
    return path;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  const std::string dir = std::string(self).substr(0, std::string(self).rfind('/'));
  for (const std::string& candidate : {dir + "/window", dir + "/../examples/window"})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return "";
}

// Waits up to `seconds` for `done`, looking every 50 ms.
bool within(double seconds, const std::function<bool()>& done) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (Clock::now() > end) return false;
    usleep(50 * 1000);
  }
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ------------------------------------------------------------ fixture

class Windows : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* gnuplot = std::getenv("GPLOT2_WINDOW_GNUPLOT");
    if (gnuplot == nullptr || XServer::connection == nullptr)
      GTEST_SKIP() << "needs Xvfb and GPLOT2_WINDOW_GNUPLOT (scripts/test.sh window sets them up)";
    dir_ = makeTempDir();
    const std::string bin = dir_ + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(symlink(gnuplot, (bin + "/gnuplot").c_str()), 0);
    path_ = new ScopedEnv("PATH", (bin + ":" + std::getenv("PATH")).c_str());
    // A home and an environment of the test's own: no ~/.gnuplot, no
    // GNUTERM of the user's, and Qt's runtime directory.
    home_ = new ScopedEnv("HOME", dir_.c_str());
    gnuterm_ = new ScopedEnv("GNUTERM", nullptr);
    const std::string runtime = dir_ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    runtime_ = new ScopedEnv("XDG_RUNTIME_DIR", runtime.c_str());
    tmpdir_ = new ScopedEnv("TMPDIR", dir_.c_str());
    ASSERT_TRUE(plotWindows().empty()) << "a window of an earlier test is still open";
  }
  void TearDown() override {
    // Windows that persist belong to no plot any more: their clients go.
    if (XServer::connection != nullptr) {
      for (const PlotWindow& w : plotWindows()) XKillClient(XServer::connection, w.id);
      within(10, [] { return plotWindows().empty(); });
    }
    closePlot(nullptr);
    delete tmpdir_;
    delete runtime_;
    delete gnuterm_;
    delete home_;
    delete path_;
    if (!dir_.empty()) removeTree(dir_);
  }

  // A plot on the terminal under test whose graph fills the window's
  // canvas: y from 0 to 10, no margins, tics, border or key.
  plot_t* openWindow(const char* options = "") {
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return nullptr;
    Send_2_plot_(p, text("set terminal %s size 400,300 %s"), GetParam(), options);
    Send_2_plot_(p, text("set yrange [0:10]"));
    Send_2_plot_(p, text("set lmargin at screen 0; set rmargin at screen 1"));
    Send_2_plot_(p, text("set tmargin at screen 1; set bmargin at screen 0"));
    Send_2_plot_(p, text("unset tics; unset border; unset key"));
    return p;
  }

  // The one plot window, when there is exactly one.
  static bool oneWindow(PlotWindow& w) {
    const auto all = plotWindows();
    if (all.size() != 1) return false;
    w = all[0];
    return true;
  }

  std::string dir_;
  ScopedEnv *path_ = nullptr, *home_ = nullptr, *gnuterm_ = nullptr, *runtime_ = nullptr, *tmpdir_ = nullptr;
};

// A plot redrawn in a loop animates one window, and after the loop the
// window shows the last series: a line at 8, where every earlier one was
// at 2.
TEST_P(Windows, LiveLoopShowsTheLastSeriesInOneWindow) {
  plot_t* p = openWindow();
  ASSERT_NE(p, nullptr);
  size_t most = 0;
  const int frames = 60;
  for (int k = 0; k < frames; ++k) {
    std::vector<double> values(50, k == frames - 1 ? 8.0 : 2.0);
    plotDoubles(values.data(), 50, p, false);
    if (k % 10 == 9) most = std::max(most, plotWindows().size());
    usleep(10 * 1000);
  }
  PlotWindow w{};
  const bool last = within(15, [&] {
    most = std::max(most, plotWindows().size());
    if (!oneWindow(w)) return false;
    const Picture shown = grab(w);
    return showsLineIn(shown, kUpper) && !showsLineIn(shown, kLower);
  });
  EXPECT_TRUE(last) << "the window does not show the last series alone";
  EXPECT_LE(most, 1u) << "more than one window";
  // The window is gnuplot's helper's to close once gnuplot has gone, and on
  // busy cores gnuplot_qt has kept it for good: what it does is not the
  // library's, and the fixture closes what is left.
  closePlot(p);
}

// The key in the window holds the titles dataMPlot sent: longer titles, more
// of the key's text colour; empty ones, none.
TEST_P(Windows, KeyHoldsTheTitles) {
  plot_t* p = openWindow();
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set key top left textcolor rgb '#ff0000'"));
  const struct {
    const char* first;
    const char* second;
    double level;  // tells this frame from the one before
  } frames[] = {{"WWWWWWWWWWWW", "MMMMMMMMMMMM", 8}, {"WW", "MM", 2}, {"", "", 8}};
  std::vector<long> ink;
  for (const auto& f : frames) {
    std::vector<double> a(20, f.level), b(20, f.level - 1);
    void* series[] = {a.data(), b.data()};
    char* titles[] = {text(f.first), text(f.second)};
    int lengths[] = {20, 20};
    dataMPlot(p, asWriter(writeDoubleVector), 2, series, titles, lengths, false);
    PlotWindow w{};
    long previous = -1, now = -2;
    // Drawn when the line has moved and the text no longer changes.
    const bool drawn = within(15, [&] {
      if (!oneWindow(w)) return false;
      const Picture shown = grab(w);
      if (!showsLineIn(shown, f.level > 5 ? kUpper : kLower) || showsLineIn(shown, f.level > 5 ? kLower : kUpper))
        return false;
      previous = now;
      now = inkOf(shown, kKeyText);
      return now == previous;
    });
    ASSERT_TRUE(drawn) << "frame with titles [" << f.first << "] was not drawn";
    ink.push_back(now);
  }
  closePlot(p);
  // A few pixels of a toolbar's icons may come near the colour.
  EXPECT_GT(ink[0], 3 * ink[1]) << "long titles: " << ink[0] << " pixels of key text, short: " << ink[1];
  EXPECT_GT(ink[1], 20) << "short titles left no text";
  EXPECT_LT(ink[2], ink[1] / 4) << "empty titles left text: " << ink[2] << " pixels";
}

// With persist the window stays after closePlot, which returns without
// waiting for it.
TEST_P(Windows, PersistKeepsTheWindowAfterClosePlot) {
  plot_t* p = openWindow("persist");
  ASSERT_NE(p, nullptr);
  std::vector<double> values(50, 8.0);
  plotDoubles(values.data(), 50, p, false);
  PlotWindow w{};
  ASSERT_TRUE(within(15, [&] { return oneWindow(w) && showsLineIn(grab(w), kUpper); })) << "nothing drawn";
  const auto start = Clock::now();
  EXPECT_EQ(closePlot(p), 0);
  const double took = secondsSince(start);
  EXPECT_LT(took, 2.0) << "closePlot waited for the window";
  usleep(500 * 1000);
  ASSERT_TRUE(oneWindow(w)) << "the window went with gnuplot";
  EXPECT_TRUE(showsLineIn(grab(w), kUpper)) << "the window lost its graph";
  std::printf("%s persist: closePlot took %.2f s, the window stays\n", GetParam(), took);
}

// "pause mouse close" makes gnuplot wait until the user closes the window,
// and closePlot waits with it; then it returns 0 and every file is gone.
TEST_P(Windows, PauseMouseCloseHoldsClosePlotUntilTheWindowCloses) {
  plot_t* p = openWindow();
  ASSERT_NE(p, nullptr);
  const std::string own = p->tmpFileName;
  std::vector<double> values(50, 8.0);
  plotDoubles(values.data(), 50, p, false);
  void* series[] = {values.data()};
  char* titles[] = {text("series")};
  int lengths[] = {50};
  debugLog().clear();
  dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
  ASSERT_EQ(debugLog().size(), 1u);
  const std::string seriesFile = announcedName(debugLog()[0]);
  Send_2_plot_(p, text("pause mouse close"));
  PlotWindow w{};
  ASSERT_TRUE(within(15, [&] { return oneWindow(w) && showsLineIn(grab(w), kUpper); })) << "nothing drawn";

  std::atomic<bool> returned{false};
  std::atomic<int> result{-1};
  std::thread closer([&] {
    result = closePlot(p);
    returned = true;
  });
  usleep(1500 * 1000);
  const bool waited = !returned;
  const auto closedAt = Clock::now();
  closeWindow(w);
  const bool ended = within(10, [&] { return returned.load(); });
  if (!ended) {
    // Free the test: the window's client goes, and gnuplot with it.
    for (const PlotWindow& left : plotWindows()) XKillClient(XServer::connection, left.id);
    XFlush(XServer::connection);
  }
  closer.join();
  EXPECT_TRUE(waited) << "closePlot returned while the window was open";
  EXPECT_TRUE(ended) << "closePlot did not return when the window was closed";
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(exists(own)) << own;
  EXPECT_FALSE(exists(seriesFile)) << seriesFile;
  std::printf("%s pause mouse close: closePlot returned %.2f s after the window was closed\n", GetParam(),
              secondsSince(closedAt));
}

// The README's window program as printed (examples/window.cpp), on the
// terminal under test: its window shows the series, the program waits
// while the window is open, and it ends with status 0 once ctrl+q typed
// in the window has closed it.
TEST_P(Windows, WindowExampleWaitsUntilTheWindowIsClosed) {
  const std::string example = windowExample();
  ASSERT_FALSE(example.empty()) << "no examples/window: built beside this program, or named by GPLOT2_WINDOW_EXAMPLE";
  const std::string log = dir_ + "/window.log";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    setenv("GNUTERM", GetParam(), 1);
    if (chdir(dir_.c_str()) == 0) execl(example.c_str(), example.c_str(), static_cast<char*>(nullptr));
    _exit(127);  // not started
  }
  ASSERT_GT(child, 0);
  int status = -1;
  const auto ended = [&] { return status != -1 || waitpid(child, &status, WNOHANG) == child; };
  PlotWindow w{};
  // The curve shows, in gnuplot's first line colour.
  const bool shown = within(30, [&] { return ended() || (oneWindow(w) && inkOf(grab(w), kFirstLine) > 300); });
  const bool endedEarly = ended();
  usleep(1500 * 1000);
  const bool waited = !ended();
  if (shown && waited) typeControlQ(w);
  const auto typedAt = Clock::now();
  const bool closed = within(shown && waited ? 20 : 0, ended);
  if (!closed) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(shown) << "no window with the series; the program said:\n" << readFile(log);
  ASSERT_FALSE(endedEarly) << "the program ended (status " << status
                           << ") before its window showed the series: " << readFile(log);
  EXPECT_TRUE(waited) << "the program ended while its window was open";
  ASSERT_TRUE(closed) << "the program did not end when ctrl+q closed its window";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << readFile(log);
  EXPECT_TRUE(within(10, [] { return plotWindows().empty(); })) << "the window stayed";
  std::printf("%s window example: ended with status 0 %.2f s after ctrl+q\n", GetParam(), secondsSince(typedAt));
}

// Without a display a window terminal cannot open: every call returns,
// nothing hangs, and the host lives on, whatever SIGPIPE does by default.
// What gnuplot does with the commands after the graph is its own: x11 says
// so and goes on, but from the next line on it loses the first byte of
// every other line (`print 'after 1'` arrives as `rint 'after 1'`); wxt
// ends at the graph, and every later command is lost; qt tries for a
// minute to start its window program (closePlot, which waits for gnuplot,
// waits that long) and then reads on: one graph there.
TEST_P(Windows, WithoutADisplayEveryCallReturns) {
  const char* terminal = GetParam();
  const bool slow = std::strcmp(terminal, "qt") == 0;
  const std::string err = dir_ + "/gnuplot.err", printed = dir_ + "/printed";
  const auto start = Clock::now();
  const int status = inChild(
      [terminal, slow, &err, &printed] {
        unsetenv("DISPLAY");
        std::signal(SIGPIPE, SIG_DFL);
        const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 2) != 2) return childFails("no file for gnuplot's standard error");
        const auto begin = Clock::now();
        plot_t* p = openPlot(text("no display"));
        if (p == nullptr) return childFails("no plot");
        Send_2_plot_(p, text("set print '%s'"), printed.c_str());
        Send_2_plot_(p, text("set terminal %s"), terminal);
        Send_2_plot_(p, text("print 'before'"));
        double v[] = {1, 2, 3};
        void* series[] = {v};
        char* titles[] = {text("t")};
        int lengths[] = {3};
        plotDoubles(v, 3, p, false);
        for (int i = 1; i <= 4; ++i) Send_2_plot_(p, text("print 'after %d'"), i);
        if (!slow) {
          dataMPlot(p, asWriter(writeDoubleVector), 1, series, titles, lengths, false);
          Send_2_plot_(p, text("replot"));
        }
        if (secondsSince(begin) > 2) return childFails("a call waited for gnuplot");
        return closePlot(p) == 0 ? 0 : childFails("closePlot did not return 0");
      },
      slow ? 150 : 30);
  EXPECT_EQ(status, 0) << "1000 + n: ended by signal n";
  std::printf("%s without a display: every call returned, %.2f s in all\n", terminal, secondsSince(start));
  // What became of each "print 'after i'": read whole (w), without its
  // first byte (c), or not at all (-).
  const struct {
    const char* terminal;
    const char* after;
  } expected[] = {{"qt", "wwww"}, {"x11", "cwcw"}, {"wxt", "----"}};
  const std::string lines = "\n" + readFile(printed), said = readFile(err);
  ASSERT_NE(lines.find("\nbefore\n"), std::string::npos) << said;
  for (const auto& e : expected) {
    if (std::strcmp(e.terminal, terminal) != 0) continue;
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      const char kind = e.after[i - 1];
      const bool whole = lines.find("\nafter " + n + "\n") != std::string::npos;
      const bool cut = said.find("gnuplot> rint 'after " + n + "'") != std::string::npos;
      EXPECT_EQ(whole, kind == 'w') << "after " << n << "\n" << said;
      EXPECT_EQ(cut, kind == 'c') << "after " << n << "\n" << said;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Windows, ::testing::Values("qt", "x11", "wxt"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

}  // namespace

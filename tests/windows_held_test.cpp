// A Windows gnuplot holds each data file while it reads it, opened as the C
// runtime's fopen opens it (sharing reading and writing, not deletion), so
// that it can be neither replaced nor deleted meanwhile: the stand-in does
// the same here (GNUPLOT_STUB_HOLD_MS). And the data files' own promises on
// Windows, through the library's file functions compiled into this program
// with a seam for the names' seed (GPLOT2_TEST_NAME_SEED, this file's alone).
#include <gtest/gtest.h>

#include <aclapi.h>
#include <malloc.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data_files.h"
#include "debug_messages.h"
#include "files.h"
#include "fixtures.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

// Seeds the next names are made from; once none is left, each call's own.
std::deque<uint64_t> nextSeeds;

}  // namespace

uint64_t gplot2TestNameSeed() {
  static uint64_t count = 0;
  if (nextSeeds.empty()) return static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^ ++count ^ GetTickCount64() << 40;
  const uint64_t seed = nextSeeds.front();
  nextSeeds.pop_front();
  return seed;
}

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Frame f of a live loop: f + 1 values, each f. "plot [0:f] ..." then says
// which frame a command was sent for, and a file's lines which frame it
// holds.
std::vector<double> frame(int f) { return std::vector<double>(static_cast<size_t>(f) + 1, f); }

// The frame the lines of a data file hold whole, or -1.
int frameIn(const std::string& lines) {
  const size_t count = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  if (count == 0) return -1;
  const int f = static_cast<int>(count) - 1;
  std::string expected;
  for (int i = 0; i <= f; ++i) expected += std::to_string(i) + " " + std::to_string(f) + "\n";
  return lines == expected ? f : -1;
}

// One plot command in the stand-in's record: the line, and each file it
// named with what the stand-in read in it.
struct Read {
  std::string command;
  std::vector<std::pair<std::string, std::string>> files;  // name, lines ("?" when it could not be read)
};

std::vector<Read> readsIn(const std::string& record) {
  std::vector<Read> reads;
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos) end = record.size();
    const std::string line = record.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 6, "<file ") == 0) {
      if (reads.empty()) reads.emplace_back();
      const std::string unreadable = " cannot be read";
      if (line.size() > unreadable.size() &&
          line.compare(line.size() - unreadable.size(), unreadable.size(), unreadable) == 0) {
        reads.back().files.emplace_back(line.substr(6, line.size() - 6 - unreadable.size()), "?");
        continue;
      }
      std::string lines;
      while (at < record.size() && std::isdigit(static_cast<unsigned char>(record[at]))) {
        end = record.find('\n', at);
        if (end == std::string::npos) end = record.size() - 1;
        lines += record.substr(at, end + 1 - at);
        at = end + 1;
      }
      reads.back().files.emplace_back(line.substr(6), lines);
    } else {
      reads.push_back(Read{line, {}});
    }
  }
  return reads;
}

// The frame a "plot [0:f] ..." command was sent for, or -1.
int frameOf(const std::string& command) {
  int f = -1;
  return std::sscanf(command.c_str(), "plot [0:%d]", &f) == 1 ? f : -1;
}

// Opens `path` as the C runtime's fopen does, and so holds it.
HANDLE holdAsGnuplot(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Once the stand-in has started (cmd.exe under wine takes its time): calls
// made before would meet no held file.
void waitUntilStarted(plot_t* plot, const std::string& recordPath) {
  Send_2_plot_(plot, text("# started"));
  const Clock::time_point start = Clock::now();
  while (readFile(recordPath).find("# started\n") == std::string::npos && msSince(start) < 20000) Sleep(2);
  EXPECT_NE(readFile(recordPath).find("# started\n"), std::string::npos) << "the stand-in did not start";
}

// The stand-in as gnuplot, holding each file `hold` ms, in a temp folder of
// the test's own: whatever is left in it after closePlot was left by the
// library.
class HeldFiles : public StubGnuplot {
 protected:
  void SetUp() override {
    StubGnuplot::SetUp();
    temp_ = dir_ + "\\temp\\";
    ASSERT_TRUE(CreateDirectoryA(temp_.c_str(), nullptr));
    environment_.push_back(std::make_unique<ScopedEnv>("TMP", temp_.c_str()));
    environment_.push_back(std::make_unique<ScopedEnv>("TEMP", temp_.c_str()));
    environment_.push_back(std::make_unique<ScopedEnv>("TMPDIR", nullptr));
    environment_.push_back(std::make_unique<ScopedEnv>("GNUPLOT_STUB_MODE", "read-files"));
  }
  void TearDown() override {
    environment_.clear();
    StubGnuplot::TearDown();
  }
  void holdFor(long ms) {
    environment_.push_back(std::make_unique<ScopedEnv>("GNUPLOT_STUB_HOLD_MS", std::to_string(ms).c_str()));
  }
  std::vector<std::string> leftInTemp() const { return listDir(temp_); }

  std::string temp_;
  std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

// The plot's own file among the names in `temp` (its path is too long for
// the record's field there), "" when there is none.
std::string plotFileIn(const std::string& temp) {
  for (const std::string& name : listDir(temp))
    if (name.rfind("gplot2-", 0) == 0 && name.size() == 13) return temp + name;
  return "";
}

// What one live loop showed.
struct LoopResult {
  int sent = 0;                   // plot commands the stand-in received
  int inOrder = 0;                // of them, for frames 0, 1, ... in turn
  int wholeAndNew = 0;            // whose file held that frame or a newer one, whole, when read
  int ownFiles = 0;               // that named a file other than the plot's
  int unreadable = 0;             // whose file the stand-in could not open
  bool lastDrawn = false;         // the last command's file held the last frame
  long long longestCall = 0;      // ms, the longest plotDoubles call
  std::vector<std::string> left;  // in the temp folder after closePlot
  std::string record;
};

// `frames` plotDoubles calls on one plot, one every `everyMs` (the last one
// right after the one before when `lastAtOnce`), then closePlot.
LoopResult liveLoop(int frames, long everyMs, const std::string& recordPath, const std::string& temp,
                    bool lastAtOnce = false) {
  LoopResult result;
  std::remove(recordPath.c_str());
  plot_t* p = openPlot(nullptr);
  if (p == nullptr) return result;
  waitUntilStarted(p, recordPath);
  std::string own;
  const Clock::time_point start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    if (!lastAtOnce || f < frames - 1) std::this_thread::sleep_until(start + std::chrono::milliseconds(everyMs * f));
    std::vector<double> v = frame(f);
    const Clock::time_point call = Clock::now();
    plotDoubles(v.data(), static_cast<int>(v.size()), p, false);
    result.longestCall = std::max(result.longestCall, msSince(call));
  }
  own = plotFileIn(temp);
  closePlot(p);
  result.left = listDir(temp);
  result.record = readFile(recordPath);
  const std::vector<Read> reads = readsIn(result.record);
  for (const Read& read : reads) {
    const int f = frameOf(read.command);
    if (f < 0) continue;
    if (f == result.sent) ++result.inOrder;
    ++result.sent;
    if (read.files.size() != 1) continue;
    if (read.files[0].first != own) ++result.ownFiles;
    if (read.files[0].second == "?") ++result.unreadable;
    const int held = frameIn(read.files[0].second);
    if (held >= f) ++result.wholeAndNew;
  }
  result.lastDrawn = !reads.empty() && reads.back().files.size() == 1 && frameOf(reads.back().command) == frames - 1 &&
                     frameIn(reads.back().files[0].second) == frames - 1;
  return result;
}

// Stand-in holding each file this long (ms), host drawing every so often.
struct Setting {
  long holdMs;
  long everyMs;
};

class HeldLiveLoop : public HeldFiles, public ::testing::WithParamInterface<Setting> {};

// Every call sends its command, each command's file holds its frame or a
// newer one when gnuplot reads it, the last frame is the one that stays,
// no call waits for gnuplot beyond the bound, and nothing is left. A file
// that takes the plot file's place is held by the rename, with deletion,
// for a moment, and an fopen of it fails then: such a frame is not drawn
// (docs/platforms.md), never the last one.
TEST_P(HeldLiveLoop, EveryFrameIsSentAndNoneOlderIsDrawn) {
  holdFor(GetParam().holdMs);
  const int frames = 12;
  const LoopResult r = liveLoop(frames, GetParam().everyMs, recordPath(), temp_);
  EXPECT_EQ(r.sent, frames) << r.record;
  EXPECT_EQ(r.inOrder, frames) << r.record;
  EXPECT_EQ(r.wholeAndNew + r.unreadable, frames) << r.record;
  EXPECT_TRUE(r.lastDrawn) << r.record;
  // The wait's bound, and room for a busy machine.
  EXPECT_LE(r.longestCall, kHeldWaitMs + 250);
  EXPECT_EQ(r.left, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HoldAndPace, HeldLiveLoop,
                         ::testing::Values(Setting{40, 0}, Setting{40, 20}, Setting{150, 0}, Setting{150, 60},
                                           Setting{400, 0}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           return "Hold" + std::to_string(info.param.holdMs) + "msEvery" +
                                  std::to_string(info.param.everyMs) + "ms";
                         });

// A frame drawn right after a loop, while gnuplot holds the file for the
// frame before: it is the one that stays.
TEST_F(HeldFiles, FrameRightAfterALoopIsTheOneThatStays) {
  holdFor(100);
  const LoopResult r = liveLoop(6, 40, recordPath(), temp_, true);
  EXPECT_EQ(r.sent, 6) << r.record;
  EXPECT_TRUE(r.lastDrawn) << r.record;
  EXPECT_EQ(r.left, std::vector<std::string>{});
}

class HeldSeveralSeries : public HeldFiles, public ::testing::WithParamInterface<long> {};

// One series and several in turn while gnuplot holds each file it reads:
// each dataMPlot file is read whole, announced, and removed at closePlot,
// and plotDoubles draws its own frame or a newer one.
TEST_P(HeldSeveralSeries, EverySeriesIsReadWholeAndRemoved) {
  holdFor(GetParam());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  waitUntilStarted(p, recordPath());
  const int frames = 4;
  std::vector<std::string> announced;
  for (int f = 0; f < frames; ++f) {
    std::vector<double> one = frame(f), two = frame(f + 1);
    plotDoubles(one.data(), static_cast<int>(one.size()), p, false);
    SeriesCall call;
    call.add("a", one.data(), static_cast<int>(one.size())).add("b", two.data(), static_cast<int>(two.size()));
    call.sendTo(p);
    for (const std::string& message : debugLog())
      if (!announcedName(message).empty()) announced.push_back(announcedName(message));
  }
  ASSERT_EQ(announced.size(), 2u * frames);
  debugLog().clear();
  closePlot(p);
  const std::string record = readFile(recordPath());
  const std::vector<Read> reads = readsIn(record);
  ASSERT_EQ(reads.size(), 2u * frames + 1) << record;
  for (int f = 0; f < frames; ++f) {
    const Read& single = reads[2 * f + 1];
    const Read& several = reads[2 * f + 2];
    EXPECT_EQ(frameOf(single.command), f) << record;
    ASSERT_EQ(single.files.size(), 1u) << record;
    // A later call's move may meet the open of this frame's file, which
    // then is not drawn ("?": the moment docs/platforms.md describes);
    // no move follows the last.
    if (f == frames - 1 || single.files[0].second != "?") {
      EXPECT_GE(frameIn(single.files[0].second), f) << record;
    }
    ASSERT_EQ(several.files.size(), 2u) << record;
    EXPECT_EQ(several.files[0], std::make_pair(announced[2 * f], seriesText(frame(f))));
    EXPECT_EQ(several.files[1], std::make_pair(announced[2 * f + 1], seriesText(frame(f + 1))));
  }
  std::vector<std::string> removed;
  for (auto it = announced.rbegin(); it != announced.rend(); ++it) removed.push_back("Removing " + *it + "\n");
  EXPECT_EQ(debugLog(), removed);
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hold, HeldSeveralSeries, ::testing::Values(40L, 150L));

// The stand-in's record when a held command's first file cannot be opened:
// both files under that command, in the command's order.
TEST_F(HeldFiles, StandInRecordsAnUnreadableFileInItsPlace) {
  holdFor(1);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  double v[] = {5};
  char* present = writeDoubleVector(v, 1);
  ASSERT_NE(present, nullptr);
  const std::string missing = temp_ + "missing", presentFile = present;
  void* series[] = {const_cast<char*>(missing.c_str()), present};
  char* titles[] = {text("a"), text("b")};
  int lengths[] = {1, 1};
  dataMPlot(p, reinterpret_cast<Writer>(&givenName), 2, series, titles, lengths, false);
  closePlot(p);
  const std::string record = readFile(recordPath());
  const std::vector<Read> reads = readsIn(record);
  ASSERT_EQ(reads.size(), 1u) << record;
  EXPECT_EQ(reads[0].files, (std::vector<std::pair<std::string, std::string>>{{missing, "?"}, {presentFile, "0 5\n"}}))
      << record;
}

class HeldClose : public HeldFiles, public ::testing::WithParamInterface<long> {};

// closePlot right after calls that met a held file: gnuplot reads every
// command first, and then every file is gone, the plot's own and the
// calls' own.
TEST_P(HeldClose, ClosePlotRightAfterHeldCallsLeavesNothing) {
  holdFor(GetParam());
  for (int calls = 1; calls <= 3; ++calls) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(text("held"));
    ASSERT_NE(p, nullptr);
    waitUntilStarted(p, recordPath());
    for (int f = 0; f < calls; ++f) {
      // Long enough for the stand-in to have opened the file for the last.
      if (f > 0) Sleep(10);
      std::vector<double> v = frame(f);
      plotDoubles(v.data(), static_cast<int>(v.size()), p, true);
    }
    closePlot(p);
    const std::string record = readFile(recordPath());
    const std::vector<Read> reads = readsIn(record);
    ASSERT_EQ(reads.size(), static_cast<size_t>(calls) + 2) << record;
    EXPECT_EQ(reads[0].command, "set title 'held'");
    ASSERT_EQ(reads.back().files.size(), 1u) << record;
    EXPECT_EQ(frameIn(reads.back().files[0].second), calls - 1) << record;
    EXPECT_EQ(leftInTemp(), std::vector<std::string>{}) << calls << " calls";
  }
}

INSTANTIATE_TEST_SUITE_P(Hold, HeldClose, ::testing::Values(40L, 150L, 400L));

// A plot file gnuplot holds past the wait: the call's series is plotted
// from the fresh file that could not take its place, and closePlot removes
// that one too.
TEST_F(HeldFiles, SeriesThatCannotWaitIsPlottedFromItsOwnFile) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string own = plotFileIn(temp_);
  ASSERT_FALSE(own.empty());
  HANDLE held = holdAsGnuplot(own);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<double> v = frame(2);
  const Clock::time_point start = Clock::now();
  plotDoubles(v.data(), 3, p, false);
  const long long took = msSince(start);
  CloseHandle(held);
  const std::set<std::string> fresh = freshFilesOf(own);
  ASSERT_EQ(fresh.size(), 1u);
  const std::string ownFile = temp_ + *fresh.begin();
  EXPECT_EQ(readFile(ownFile), seriesText(v));
  EXPECT_EQ(readFile(own), "");
  EXPECT_GE(took, kHeldWaitMs - 20);
  EXPECT_LE(took, kHeldWaitMs + 250);
  closePlot(p);
  EXPECT_EQ(readsIn(readFile(recordPath())).at(0).command, "plot [0:2] '" + ownFile + "'  notitle with lines");
  EXPECT_EQ(freshFilesOf(own), std::set<std::string>{});
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
  EXPECT_EQ(debugLog(), std::vector<std::string>{}) << "the plot's own files are not announced";
}

// A call that meets a hold shorter than the bound returns as soon as gnuplot
// lets go, not at a coarser pace: the host is held back no longer than
// gnuplot holds the file, plus a few milliseconds, and the series goes to
// the plot's own file.
TEST_F(HeldFiles, CallReturnsSoonAfterTheHoldEnds) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string own = plotFileIn(temp_);
  ASSERT_FALSE(own.empty());
  HANDLE held = holdAsGnuplot(own);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Clock::time_point start = Clock::now();
  Clock::time_point released;
  std::thread letGo([&] {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(120));
    CloseHandle(held);
    released = Clock::now();
  });
  std::vector<double> v = frame(3);
  plotDoubles(v.data(), 4, p, false);
  const Clock::time_point returned = Clock::now();
  letGo.join();
  EXPECT_GE(returned, released) << "the call did not wait for the hold";
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(returned - released).count(), 50);
  EXPECT_EQ(readFile(own), seriesText(v));
  closePlot(p);
  EXPECT_EQ(readsIn(readFile(recordPath())).at(0).command, "plot [0:3] '" + own + "'  notitle with lines");
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

// A held file whose call cannot keep a file of its own (no room to note
// it): nothing is plotted, the plot's file stays as it was, and the fresh
// file is not left behind.
TEST_F(HeldFiles, HeldCallWithNoRoomForItsOwnFileLeavesNone) {
  const std::string path = temp_ + "plot";
  writeFile(path, "0 1\n");
  HANDLE held = holdAsGnuplot(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Full, and too large to grow.
  const size_t full = SIZE_MAX / sizeof *OwnFiles{}.suffixes / 2 + 1;
  OwnFiles own{nullptr, full, full};
  char fresh[kFreshRoom];
  double v[] = {2, 3};
  EXPECT_EQ(replaceWithSeries(path.c_str(), v, 2, own, fresh), nullptr);
  CloseHandle(held);
  EXPECT_EQ(own.size, full);
  EXPECT_EQ(readFile(path), "0 1\n");
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{"plot"});
  std::remove(path.c_str());
}

// Bytes in use on the C runtime's heap.
size_t heapInUse() {
  _HEAPINFO entry{};
  size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  return used;
}

// The notes of a plot's own files go with it: many plots that each kept
// some leave the heap as it was.
TEST(OwnFileNotes, GoWithThePlot) {
  const size_t before = heapInUse();
  for (int plot = 0; plot < 200; ++plot) {
    OwnFiles own{};
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(reserveOwnFile(own));
      own.suffixes[own.size++][0] = '\0';
    }
    releaseOwnFiles(nullptr, own);
    EXPECT_EQ(own.suffixes, nullptr);
  }
  EXPECT_LT(heapInUse(), before + 4096) << "from " << before;
}

// closePlot of one plot while another plot's gnuplot holds a listed file:
// that file stays listed and unannounced, the others go; a later closePlot
// removes and announces it.
TEST_F(HeldFiles, FileHeldAtClosePlotStaysListedForALaterOne) {
  plot_t* first = openPlot(nullptr);
  ASSERT_NE(first, nullptr);
  holdFor(3000);
  plot_t* second = openPlot(nullptr);
  ASSERT_NE(second, nullptr);
  double v[] = {1, 2};
  char* older = writeDoubleVector(v, 2);
  char* heldName = writeDoubleVector(v, 1);
  char* newer = writeDoubleVector(v, 2);
  ASSERT_TRUE(older != nullptr && heldName != nullptr && newer != nullptr);
  const std::string olderFile = older, heldFile = heldName, newerFile = newer;
  void* series[] = {heldName};
  char* titles[] = {text("held")};
  int lengths[] = {1};
  dataMPlot(second, reinterpret_cast<Writer>(&givenName), 1, series, titles, lengths, false);
  // The stand-in records a file once it has read it, and holds it then.
  const Clock::time_point start = Clock::now();
  while (readFile(recordPath()).find("<file " + heldFile + "\n") == std::string::npos && msSince(start) < 20000)
    Sleep(5);
  ASSERT_NE(readFile(recordPath()).find("<file " + heldFile + "\n"), std::string::npos);
  debugLog().clear();
  closePlot(first);
  const bool stillHeld = msSince(start) < 2500;
  EXPECT_EQ(debugLog(), (std::vector<std::string>{"Removing " + newerFile + "\n", "Removing " + olderFile + "\n"}));
  EXPECT_TRUE(exists(heldFile));
  EXPECT_FALSE(exists(olderFile));
  EXPECT_FALSE(exists(newerFile));
  ASSERT_TRUE(stillHeld) << "the machine was too slow: the stand-in may have let go before closePlot";
  debugLog().clear();
  // Once the stand-in has let go, the next drain removes it.
  while (exists(heldFile) && msSince(start) < 20000) {
    Sleep(50);
    closePlot(nullptr);
  }
  EXPECT_FALSE(exists(heldFile));
  EXPECT_EQ(debugLog(), std::vector<std::string>{"Removing " + heldFile + "\n"});
  closePlot(second);
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

// ------------------------------------------------------------- new files

// The library's makeTempFile on a template in `dir`; its name, "" when it
// made none.
std::string madeIn(const std::string& dir, int& fd) {
  std::string path = dir + "\\gplot2-XXXXXX";
  fd = makeTempFile(&path[0]);
  return fd >= 0 ? path : "";
}

// The name the seed `seed` gives the template.
std::string nameFor(const std::string& dir, uint64_t seed) {
  std::string path = dir + "\\gplot2-XXXXXX";
  fillTemplate(&path[path.size() - 6], seed);
  return path;
}

class NewFiles : public StubGnuplot {
 protected:
  void TearDown() override {
    nextSeeds.clear();
    StubGnuplot::TearDown();
  }
};

// A name that is taken is never opened: the planted file stays as it was,
// the attempts go on, and a name of its own comes back.
TEST_F(NewFiles, TakenNameIsLeftAndAnotherTaken) {
  const std::string planted = nameFor(dir_, 7);
  writeFile(planted, "planted");
  nextSeeds = {7, 7, 8};
  int fd = -1;
  const std::string made = madeIn(dir_, fd);
  ASSERT_GE(fd, 0) << "a taken name ended the attempts";
  EXPECT_EQ(made, nameFor(dir_, 8));
  EXPECT_TRUE(nextSeeds.empty());
  closeFile(fd);
  EXPECT_EQ(readFile(planted), "planted");
  EXPECT_EQ(readFile(made), "");
}

// Children the host starts do not inherit a data file's handle.
TEST_F(NewFiles, HandleIsNotInherited) {
  int fd = -1;
  ASSERT_NE(madeIn(dir_, fd), "");
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  closeFile(fd);
}

std::string sidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "";
  std::string s = text;
  LocalFree(text);
  return s;
}

// Where the access list is the user's alone: protected from the folder's
// inherited entries, one entry, granting the caller all access.
void expectUsersAlone(PSECURITY_DESCRIPTOR descriptor, const std::string& what) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision)) << what;
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << what;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) << what;
  ASSERT_TRUE(present && dacl != nullptr) << what;
  ASSERT_EQ(dacl->AceCount, 1) << what;
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE) << what;
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS)) << what;
  HANDLE token = nullptr;
  unsigned char user[512];
  DWORD size = 0;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  EXPECT_EQ(sidText(reinterpret_cast<PSID>(&allowed->SidStart)), sidText(reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
      << what;
}

// The access list a data file is created with. Wine does not keep the one
// a file is created with as it was set (see windows_test.cpp): the
// descriptor the library hands CreateFile is read here.
TEST_F(NewFiles, AccessListIsTheCallersAloneAndProtected) {
  UserOnly security;
  ASSERT_NE(security.attributes(), nullptr);
  EXPECT_FALSE(security.attributes()->bInheritHandle);
  expectUsersAlone(security.attributes()->lpSecurityDescriptor, "the descriptor CreateFile is given");
}

// ---------------------------------------------------------------- figures

// The live-loop figures of docs/platforms.md, printed: every setting of
// hold and pace, GPLOT2_HELD_FIGURES frames each (0: only the frame right
// after a loop). Registered only where that is set, so that no test is
// listed that the runs leave out: GPLOT2_HELD_FIGURES=200
// gplot2_windows_tests --gtest_filter=HeldFiles.Figures
class HeldFigures : public HeldFiles {
 public:
  explicit HeldFigures(int frames) : frames_(frames) {}
  void TestBody() override;

 private:
  int frames_;
};

const bool kFiguresRegistered = [] {
  const char* frames = std::getenv("GPLOT2_HELD_FIGURES");
  if (frames == nullptr) return false;
  const int count = std::atoi(frames);
  ::testing::RegisterTest("HeldFiles", "Figures", nullptr, nullptr, __FILE__, __LINE__,
                          [count]() -> HeldFiles* { return new HeldFigures(count); });
  return true;
}();

void HeldFigures::TestBody() {
  const int frames = frames_;
  if (frames > 0)
    std::printf(
        "| stand-in holds | host every | sent | read its frame or newer | could not be read | from a file of its own "
        "| last drawn | longest call | left |\n");
  for (long hold : {50L, 100L, 200L}) {
    if (frames <= 0) break;
    for (long every : {0L, 20L, 60L, 120L, 250L}) {
      ScopedEnv holding("GNUPLOT_STUB_HOLD_MS", std::to_string(hold).c_str());
      const LoopResult r = liveLoop(frames, every, recordPath(), temp_);
      std::printf("| %ld ms | %ld ms | %d | %d | %d | %d | %s | %lld ms | %zu |\n", hold, every, r.sent, r.wholeAndNew,
                  r.unreadable, r.ownFiles, r.lastDrawn ? "yes" : "no", r.longestCall, r.left.size());
      std::fflush(stdout);
    }
  }
  int lastDrawn = 0;
  ScopedEnv holding("GNUPLOT_STUB_HOLD_MS", "100");
  for (int trial = 0; trial < 20; ++trial) lastDrawn += liveLoop(11, 40, recordPath(), temp_, true).lastDrawn ? 1 : 0;
  std::printf(
      "hold 100 ms, host every 40 ms, one more frame right after the tenth: the last drawn in %d of 20 trials\n",
      lastDrawn);
}

}  // namespace

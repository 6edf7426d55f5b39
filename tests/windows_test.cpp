// A Windows host, under wine here, with the recording stand-in as
// gnuplot.exe on PATH: the pipe through cmd.exe, the data files, the temp
// directory, the unlink list and the names Windows paths make.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "debug_messages.h"
#include "files.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

class WindowsHost : public StubGnuplot {};

// The name a "plot [...] '<name>' ..." command gives gnuplot, as gnuplot
// reads it back.
std::string plottedName(const std::string& command) {
  const size_t at = command.find('\'');
  std::string name;
  if (at == std::string::npos || readString(command, at, name) == std::string::npos) return "";
  return name;
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// Commands reach gnuplot.exe byte for byte: a text-mode pipe would send
// each "\n" as "\r\n".
TEST_F(WindowsHost, CommandsReachGnuplotAsSent) {
  plot_t* p = openPlot(text("Sensor 3"));
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set grid"));
  Send_2_plot_(p, text("set label \"%s\" at %d,%d"), "a\\b", 1, 2);
  Send_2_plot_(p, text("%s"), "");
  EXPECT_EQ(closePlot(p), 0);
  EXPECT_EQ(record(), "set title 'Sensor 3'\nset grid\nset label \"a\\b\" at 1,2\n\n");
}

// A host draws a titled plot, one series with plotDoubles and several
// with dataMPlot: the stand-in reads each named file when it reads the
// command, as gnuplot does, and every file is gone after closePlot.
TEST_F(WindowsHost, AHostDrawsOneSeriesAndSeveral) {
  ScopedEnv mode("GNUPLOT_STUB_MODE", "read-files");
  plot_t* p = openPlot(text("Sensor 3"));
  ASSERT_NE(p, nullptr);
  const std::string own = p->tmpFileName;
  double one[] = {0.5, -1e-7, 3};
  plotDoubles(one, 3, p, false);
  double a[] = {1, 2}, b[] = {1e+300};
  SeriesCall call;
  call.add("first", a, 2).add("it's \\", b, 1);
  call.sendTo(p);
  std::vector<std::string> files;
  for (const std::string& message : debugLog())
    if (!announcedName(message).empty()) files.push_back(announcedName(message));
  ASSERT_EQ(files.size(), 2u);
  const std::string several = call.expectedCommand();
  EXPECT_EQ(closePlot(p), 0);
  EXPECT_EQ(record(), "set title 'Sensor 3'\nplot [0:2] '" + own + "'  notitle with lines\n<file " + own +
                          "\n0 0.5\n1 -1e-07\n2 3\n" + several + "<file " + files[0] + "\n0 1\n1 2\n<file " + files[1] +
                          "\n0 1e+300\n");
  EXPECT_FALSE(exists(own));
  for (const std::string& f : files) EXPECT_FALSE(exists(f)) << f;
}

// The data files hold what they hold on Linux, byte for byte, with two
// exponent digits where Windows' own printf writes three.
TEST_F(WindowsHost, DataFilesAreByteForByte) {
  double v[] = {0.5, 1e-7, 1234567, -2.5e-300, 1e+100, -0.0, 100000};
  const std::string expected = "0 0.5\n1 1e-07\n2 1.23457e+06\n3 -2.5e-300\n4 1e+100\n5 -0\n6 100000\n";
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_STRNE(p->tmpFileName, "");
  const std::string own = p->tmpFileName;
  plotDoubles(v, 7, p, false);
  EXPECT_EQ(readFile(own), expected);
  char* series = writeDoubleVector(v, 7);
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(readFile(series), expected);
  EXPECT_EQ(seriesText(std::vector<double>(v, v + 7)), expected) << "the C library's own %g";
  closePlot(p);
  EXPECT_EQ(record(), "plot [0:6] '" + own + "'  notitle with lines\n");
}

// rename fails over an existing file on Windows: each plotDoubles puts its
// fresh file in place of the last, and leaves nothing beside it.
TEST_F(WindowsHost, EachSeriesReplacesTheLast) {
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string own = p->tmpFileName;
  double first[] = {1, 2, 3}, second[] = {4, 5};
  plotDoubles(first, 3, p, false);
  EXPECT_EQ(readFile(own), "0 1\n1 2\n2 3\n");
  plotDoubles(second, 2, p, true);
  EXPECT_EQ(readFile(own), "0 4\n1 5\n");
  EXPECT_EQ(freshFilesOf(own), std::set<std::string>{});
  closePlot(p);
  EXPECT_FALSE(exists(own));
  EXPECT_EQ(record(), "plot [0:2] '" + own + "'  notitle with lines\nplot [0:1] '" + own +
                          "' smooth csplines notitle with lines\n");
}

// The plot's own file and the series files are in the user's temp
// directory (GetTempPath: $TMP), also when its path is far longer than the
// record's field: the field is empty then and the plot works on its own
// copy of the path.
TEST_F(WindowsHost, LongTempDirectory) {
  const std::string longDir = dir_ + "\\" + std::string(150, 't') + " with blanks";
  ASSERT_TRUE(CreateDirectoryA(longDir.c_str(), nullptr));
  ScopedEnv tmp("TMP", (longDir + "\\").c_str());
  ScopedEnv temp("TEMP", (longDir + "\\").c_str());
  ScopedEnv tmpdir("TMPDIR", nullptr);
  plot_t* p = openPlot(text("long"));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->tmpFileName, "");
  double v[] = {3, 1e-7, 4};
  plotDoubles(v, 3, p, false);
  plotDoubles(v, 2, p, false);
  char* series = writeDoubleVector(v, 3);
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(directoryOf(series), longDir);
  const std::string seriesName = series;
  Send_2_plot_(p, text("# end"));
  // The stand-in has read every command by the time closePlot returns; the
  // file is read here, before closePlot removes it.
  std::vector<std::string> files = listDir(longDir);
  std::string plotFile;
  for (const std::string& name : files)
    if (name.rfind("gplot2-", 0) == 0) plotFile = longDir + "\\" + name;
  ASSERT_FALSE(plotFile.empty());
  EXPECT_EQ(readFile(plotFile), "0 3\n1 1e-07\n");
  EXPECT_EQ(freshFilesOf(plotFile), std::set<std::string>{});
  closePlot(p);
  const std::string sent = "plot [0:2] '" + plotFile + "'  notitle with lines\n";
  EXPECT_EQ(record(), "set title 'long'\n" + sent + "plot [0:1] '" + plotFile + "'  notitle with lines\n# end\n");
  EXPECT_EQ(plottedName(sent), plotFile);
  EXPECT_FALSE(exists(plotFile));
  EXPECT_FALSE(exists(seriesName));
  EXPECT_EQ(listDir(longDir), std::vector<std::string>{});
}

// Series files go to $TMPDIR when it names a directory, else to the temp
// directory, as on POSIX; a relative one is taken from the current
// directory.
TEST_F(WindowsHost, SeriesDirectory) {
  const std::string own = dir_ + "\\own";
  ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
  double v[] = {1};
  ScopedEnv tmp("TMP", (dir_ + "\\").c_str());
  {
    ScopedEnv tmpdir("TMPDIR", own.c_str());
    char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(directoryOf(name), own);
  }
  for (const char* relative : {"own", "own\\", "./own"}) {
    ScopedDirectory in(dir_);
    ScopedEnv tmpdir("TMPDIR", relative);
    char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name, dir_ + "\\" + relative + (relative[std::strlen(relative) - 1] == '\\' ? "" : "\\") +
                        std::string(name).substr(std::string(name).find("Tavu")))
        << relative;
  }
  for (const char* none : {"", "no such directory"}) {
    ScopedEnv tmpdir("TMPDIR", none);
    char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(directoryOf(name), dir_) << "TMPDIR=" << none;
  }
  closePlot(nullptr);
  EXPECT_EQ(listDir(own), std::vector<std::string>{});
}

// SIDs the access list of `path` grants anything to, as "S-1-..." text.
std::vector<std::string> grantedTo(const std::string& path) {
  std::vector<std::string> sids;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return {"no security information"};
  if (dacl == nullptr) sids.push_back("no access list: everyone");
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    char* text = nullptr;
    if (ConvertSidToStringSidA(reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart), &text)) {
      sids.push_back(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return sids;
}

std::string currentUser() {
  HANDLE token = nullptr;
  unsigned char user[512];
  DWORD size = 0;
  char* text = nullptr;
  std::string sid;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  if (token != nullptr) CloseHandle(token);
  return sid;
}

// Created for the user alone: the access list grants nothing to anybody
// else (the system's own account aside, which wine adds), where a file
// made the ordinary way is open to everyone to read.
TEST_F(WindowsHost, FilesAreTheUsersAlone) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  double v[] = {1, 2};
  plotDoubles(v, 2, p, false);
  char* series = writeDoubleVector(v, 2);
  ASSERT_NE(series, nullptr);
  const std::string me = currentUser();
  ASSERT_FALSE(me.empty());
  const std::string ordinary = dir_ + "\\ordinary";
  writeFile(ordinary, "x");
  const std::vector<std::string> open = grantedTo(ordinary);
  const bool shows =
      std::any_of(open.begin(), open.end(), [&](const std::string& sid) { return sid != me && sid != "S-1-5-18"; });
  for (const std::string& path : {std::string(p->tmpFileName), std::string(series)}) {
    for (const std::string& sid : grantedTo(path)) EXPECT_TRUE(sid == me || sid == "S-1-5-18") << path << ": " << sid;
  }
  EXPECT_TRUE(shows) << "an ordinary file is the user's alone too: the test cannot tell";
  closePlot(p);
}

// Paths with backslashes, blanks and quotes, and titles with them: each
// reaches gnuplot exactly, in the form the quoting rule picks.
TEST_F(WindowsHost, WindowsNamesAndTitles) {
  struct Case {
    const char* name;
    const char* title;
    const char* sent;
  } cases[] = {
      {"C:\\Users\\me\\Temp\\Tavu1", "x\\y", "plot 'C:\\Users\\me\\Temp\\Tavu1' title 'x\\y'\n"},
      {"C:\\Program Files\\data 1.txt", "a b", "plot 'C:\\Program Files\\data 1.txt' title 'a b'\n"},
      {"C:\\it's\\x", "it's", "plot 'C:\\it''s\\x' title 'it''s'\n"},
      {"C:\\a \"b\"\\x", "\"q\"\\", "plot 'C:\\a \"b\"\\x' title '\"q\"\\'\n"},
      {"C:\\a \"b\\\"", "\\\\srv\\share", "plot \"C:\\\\a \\\"b\\\\\\\"\" title '\\\\srv\\share'\n"},
      {"\\\\server\\share\\'odd", "", "plot '\\\\server\\share\\''odd' title ''\n"},
      {"'C:\\odd", "'", "plot \"\\0047C:\\\\odd\" title \"\\0047\"\n"},
  };
  for (const Case& c : cases) {
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    void* series[] = {const_cast<char*>(c.name)};
    char* titles[] = {const_cast<char*>(c.title)};
    int lengths[] = {1};
    dataMPlot(p, reinterpret_cast<Writer>(&givenName), 1, series, titles, lengths, false);
    closePlot(p);
    const std::string sent = record();
    std::remove(recordPath().c_str());
    EXPECT_EQ(sent, c.sent) << c.name;
    std::string name, title;
    const size_t afterName = readString(sent, 5, name);
    ASSERT_NE(afterName, std::string::npos) << sent;
    EXPECT_EQ(name, c.name);
    ASSERT_EQ(sent.compare(afterName, 7, " title "), 0) << sent;
    ASSERT_NE(readString(sent, afterName + 7, title), std::string::npos) << sent;
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(macroPass(sent.substr(0, sent.size() - 1)).expandsAt, std::string::npos) << sent;
  }
}

// Hostile titles (quotes, backquotes, @, backslashes, line breaks, bytes
// above 0x7f, Ctrl-Z, which a text-mode reader takes for the end) reach
// gnuplot.exe as one line each, read back exactly.
TEST_F(WindowsHost, RandomTitlesReadBackExactly) {
  std::mt19937 rng(31);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  std::vector<std::string> titles;
  for (int i = 0; i < 300; ++i) {
    titles.push_back(randomBytes(rng, 40) + (i % 7 == 0 ? "\x1a" : ""));
    void* series[] = {const_cast<char*>("C:\\x y\\Tavu'1")};
    char* title[] = {&titles.back()[0]};
    int lengths[] = {1};
    dataMPlot(p, reinterpret_cast<Writer>(&givenName), 1, series, title, lengths, false);
  }
  closePlot(p);
  const std::string sent = record();
  size_t at = 0;
  for (const std::string& t : titles) {
    const size_t end = sent.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "lines missing from " << t;
    const std::string line = sent.substr(at, end - at);
    at = end + 1;
    std::string name, title;
    const size_t afterName = readString(line, 5, name);
    ASSERT_NE(afterName, std::string::npos) << line;
    EXPECT_EQ(name, "C:\\x y\\Tavu'1");
    ASSERT_NE(readString(line, afterName + 7, title), std::string::npos) << line;
    EXPECT_EQ(title, withoutLineBreaks(t)) << line;
  }
  EXPECT_EQ(at, sent.size());
}

// Several series in one graph: each file announced, written whole, named
// in order with its title, and removed at closePlot, newest first.
TEST_F(WindowsHost, SeveralSeriesAndTheUnlinkList) {
  double a[] = {1, 2, 3}, b[] = {-1e-7}, c[] = {0};
  SeriesCall call;
  call.add("first", a, 3).add("it's", b, 1).add("", c, 0);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  call.sendTo(p);
  std::vector<std::string> files;
  for (const std::string& message : debugLog())
    if (!announcedName(message).empty()) files.push_back(announcedName(message));
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(readFile(files[0]), "0 1\n1 2\n2 3\n");
  EXPECT_EQ(readFile(files[1]), "0 -1e-07\n");
  EXPECT_EQ(readFile(files[2]), "");
  const std::string expected = call.expectedCommand();
  debugLog().clear();
  closePlot(p);
  EXPECT_EQ(record(), expected);
  for (const std::string& f : files) EXPECT_FALSE(exists(f)) << f;
  EXPECT_EQ(debugLog(), (std::vector<std::string>{"Removing " + files[2] + "\n", "Removing " + files[1] + "\n",
                                                  "Removing " + files[0] + "\n"}));
}

// A gnuplot that has ended, or none at all: the writes fail and are lost,
// the host goes on.
TEST_F(WindowsHost, WritesToAnEndedGnuplotAreLost) {
  const std::string big(1 << 16, 'x');
  for (const char* mode : {"exit-now", "exit-after=1", "missing"}) {
    ScopedEnv stubMode("GNUPLOT_STUB_MODE", mode);
    const std::string empty = dir_ + "\\empty";
    CreateDirectoryA(empty.c_str(), nullptr);
    std::unique_ptr<ScopedEnv> path;
    if (std::strcmp(mode, "missing") == 0) path = std::make_unique<ScopedEnv>("PATH", empty.c_str());
    plot_t* p = openPlot(text("gone"));
    ASSERT_NE(p, nullptr) << mode;
    double v[] = {1, 2};
    for (int i = 0; i < 40; ++i) {
      Send_2_plot_(p, text("# %s"), big.c_str());
      plotDoubles(v, 2, p, false);
    }
    EXPECT_EQ(closePlot(p), 0) << mode;
  }
  std::remove(recordPath().c_str());
}

// Children the host starts later do not inherit the pipe: gnuplot sees
// the end of its input at closePlot while another plot's shell runs on.
TEST_F(WindowsHost, LaterChildrenDoNotHoldThePipe) {
  plot_t* first = openPlot(text("first"));
  ASSERT_NE(first, nullptr);
  plot_t* second = openPlot(text("second"));
  ASSERT_NE(second, nullptr);
  auto closing = std::async(std::launch::async, [first] { return closePlot(first); });
  const bool closed = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  closePlot(second);
  closing.get();
  EXPECT_TRUE(closed) << "closePlot waited for a gnuplot whose input a later child held open";
}

}  // namespace

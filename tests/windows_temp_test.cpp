// A Windows host's temp folder and $TMPDIR, under wine here: folders whose
// names the ANSI code page cannot carry, folders too long to use, plot
// paths at the edge of plot_t's field, and the forms of $TMPDIR.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

std::wstring widened(const std::string& text, UINT page = CP_ACP) {
  wchar_t wide[1024];
  const int n = MultiByteToWideChar(page, 0, text.c_str(), -1, wide, 1024);
  return n > 0 ? std::wstring(wide) : std::wstring();
}

// `wide` in the ANSI code page, or "" where a character has no exact form
// there (a '?' or a best fit).
std::string exactlyInAnsi(const std::wstring& wide) {
  char narrow[2048];
  if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr) <= 0) return "";
  return widened(narrow) == wide ? std::string(narrow) : std::string();
}

std::wstring shortForm(const std::wstring& path) {
  wchar_t brief[1024];
  const DWORD n = GetShortPathNameW(path.c_str(), brief, 1024);
  return n > 0 && n < 1024 ? std::wstring(brief) : std::wstring();
}

// Names in `dir` that begin with `prefix`, read with the wide API.
std::vector<std::wstring> namesIn(const std::wstring& dir, const std::wstring& prefix) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// TMP and TEMP set, in wide characters, for a scope; GetTempPath reads the
// first.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& folder) {
    for (int i = 0; i < 2; ++i) {
      wchar_t old[2048];
      const DWORD n = GetEnvironmentVariableW(kNames[i], old, 2048);
      had_[i] = n > 0 && n < 2048;
      if (had_[i]) old_[i] = old;
      SetEnvironmentVariableW(kNames[i], folder.c_str());
    }
  }
  ~TempFolder() {
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], had_[i] ? old_[i].c_str() : nullptr);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

 private:
  static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
  std::wstring old_[2];
  bool had_[2] = {false, false};
};

class WindowsTempFolder : public StubGnuplot {};

// A user's temp folder whose name has characters outside the ANSI code
// page (a kanji under 1252, an accented letter under 932) is named to
// gnuplot by its short form; one that converts exactly, as it is. Either
// way the plot's file and the series files are made in it, gnuplot.exe
// reads them by the names sent, and closePlot removes them.
TEST_F(WindowsTempFolder, AnyUsersFolderIsNamedSoThatGnuplotCanOpenIt) {
  if (const char* page = std::getenv("GPLOT2_TEST_CODE_PAGE")) {
    ASSERT_EQ(GetACP(), std::strtoul(page, nullptr, 10)) << "the code page the run was started for";
  }
  const std::wstring base = widened(dir_);
  const std::wstring kanji = L"\u65e5\u672c", accented = L"Jos\u00e9";
  struct Case {
    const char* what;
    std::wstring folder;
  } cases[] = {
      {"kanji", base + L"\\" + kanji},
      {"accented", base + L"\\" + accented},
      {"blanks", base + L"\\with blanks " + kanji},
      // Its wide path just under MAX_PATH (named by its short form under
      // either code page: PlotPathsNearMaxPath has a long ANSI one).
      {"long", base + L"\\" + std::wstring(240 - base.size() - 5, L'x') + L" " + accented + L" " + kanji},
  };
  ScopedEnv mode("GNUPLOT_STUB_MODE", "read-files");
  ScopedEnv tmpdir("TMPDIR", nullptr);
  int asTheyAre = 0, short8dot3 = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CreateDirectoryW(c.folder.c_str(), nullptr));
    const std::string ansi = exactlyInAnsi(c.folder);
    ++(ansi.empty() ? short8dot3 : asTheyAre);
    const std::string expected = !ansi.empty() ? ansi : exactlyInAnsi(shortForm(c.folder));
    ASSERT_FALSE(expected.empty()) << "the folder has no short form that converts";
    std::remove(recordPath().c_str());
    {
      TempFolder temp(c.folder);
      plot_t* p = openPlot(nullptr);
      ASSERT_NE(p, nullptr);
      open_.push_back(p);
      const std::vector<std::wstring> made = namesIn(c.folder, L"gplot2-");
      ASSERT_EQ(made.size(), 1u) << "no plot file in the folder";
      const std::string own = expected + "\\" + exactlyInAnsi(made[0]);
      EXPECT_STREQ(p->tmpFileName, own.size() < sizeof p->tmpFileName ? own.c_str() : "");
      double v[] = {1, 2, 3};
      plotDoubles(v, 3, p, false);
      char* series = writeDoubleVector(v, 2);
      ASSERT_NE(series, nullptr);
      const std::string seriesName = series;
      EXPECT_EQ(folderOf(seriesName), expected);
      EXPECT_EQ(namesIn(c.folder, L"Tavu"), std::vector<std::wstring>{widened(seriesName.substr(expected.size() + 1))});
      void* named[] = {series};
      char* titles[] = {text("s")};
      int lengths[] = {2};
      dataMPlot(p, reinterpret_cast<Writer>(&givenName), 1, named, titles, lengths, false);
      open_.pop_back();
      closePlot(p);
      EXPECT_EQ(record(), "plot [0:2] '" + own + "'  notitle with lines\n<file " + own + "\n0 1\n1 2\n2 3\nplot '" +
                              seriesName + "' title 's'\n<file " + seriesName + "\n0 1\n1 2\n");
    }
    EXPECT_EQ(namesIn(c.folder, L""), (std::vector<std::wstring>{L".", L".."})) << "files left after closePlot";
    RemoveDirectoryW(c.folder.c_str());
  }
  // Both forms, under each of the code pages the step runs.
  if (GetACP() == 1252 || GetACP() == 932) {
    EXPECT_GT(asTheyAre, 0);
    EXPECT_GT(short8dot3, 0);
  }
}

class WindowsTempPaths : public StubGnuplot {
 protected:
  // openPlot, the plot kept in open_ for the fixture to close: the plot and
  // the path of the one plot file it made in `folder` ("" and a failure
  // where it made another count there).
  plot_t* openPlotWithFileIn(const std::string& folder, std::string& own) {
    plot_t* p = openPlot(nullptr);
    if (p == nullptr) return nullptr;
    open_.push_back(p);
    const std::set<std::string> made = filesWithPrefix(folder, "gplot2-");
    EXPECT_EQ(made.size(), 1u) << folder;
    if (made.size() == 1) own = folder + "\\" + *made.begin();
    return p;
  }
};

// A temp folder longer than MAX_PATH is refused: no plot file and no series
// file anywhere, neither in the current folder, nor at the root of its
// drive, nor in the temp folder an earlier plot used; the plot works on
// without them.
TEST_F(WindowsTempPaths, AFolderLongerThanMaxPathIsRefused) {
  const std::wstring earlier = widened(dir_ + "\\earlier"), here = widened(dir_ + "\\here");
  for (const std::wstring& folder : {earlier, here}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // There, as a mistaken fallback could use it: made through the long-path
  // form, one level at a time.
  std::vector<std::wstring> levels{widened(dir_)};
  while (levels.back().size() <= MAX_PATH) {
    levels.push_back(L"\\\\?\\" + levels.back().substr(levels.size() > 1 ? 4 : 0) + L"\\" + std::wstring(60, L'y'));
    ASSERT_TRUE(CreateDirectoryW(levels.back().c_str(), nullptr));
  }
  const std::wstring tooLong = levels.back().substr(4);
  ScopedEnv tmpdir("TMPDIR", nullptr);
  ScopedDirectory in(dir_ + "\\here");
  ASSERT_TRUE(in.ok());
  wchar_t current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 2u);
  const std::wstring root = std::wstring(current, 2);
  {
    TempFolder temp(earlier);
    closePlot(openPlot(nullptr));
  }
  TempFolder temp(tooLong);
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  open_.push_back(p);
  EXPECT_STREQ(p->tmpFileName, "");
  double v[] = {1, 2};
  EXPECT_EQ(writeDoubleVector(v, 2), nullptr);
  for (const std::wstring& folder : {earlier, here, root, tooLong}) {
    EXPECT_EQ(namesIn(folder, L"gplot2-"), std::vector<std::wstring>{}) << exactlyInAnsi(folder);
    EXPECT_EQ(namesIn(folder, L"Tavu"), std::vector<std::wstring>{}) << exactlyInAnsi(folder);
  }
  plotDoubles(v, 2, p, false);
  Send_2_plot_(p, text("# on"));
  open_.pop_back();
  closePlot(p);
  EXPECT_EQ(record(), "# on\n");
  while (levels.size() > 1) {
    RemoveDirectoryW(levels.back().c_str());
    levels.pop_back();
  }
}

// The plot's path at the edge of plot_t's field: 35 bytes fit it, 36 do not
// (the terminator), and go after the record. Either way the series goes
// into the file openPlot made, gnuplot reads it there, and closePlot
// removes it.
TEST_F(WindowsTempPaths, PlotPathsOf35And36Bytes) {
  ScopedEnv mode("GNUPLOT_STUB_MODE", "read-files");
  for (const size_t length : {35u, 36u}) {
    SCOPED_TRACE(length);
    // C:\<name>\gplot2-XXXXXX
    std::string folder = "C:\\g2b" + std::to_string(GetCurrentProcessId()) + "-";
    folder.resize(length - 1 - std::strlen("gplot2-XXXXXX"), 'b');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    std::remove(recordPath().c_str());
    {
      ScopedEnv tmp("TMP", folder.c_str());
      ScopedEnv temp("TEMP", folder.c_str());
      std::string own;
      plot_t* p = openPlotWithFileIn(folder, own);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(own.size(), length);
      EXPECT_STREQ(p->tmpFileName, length < sizeof p->tmpFileName ? own.c_str() : "");
      double v[] = {4, 5, 6};
      plotDoubles(v, 3, p, false);
      open_.pop_back();
      closePlot(p);
      EXPECT_EQ(record(), "plot [0:2] '" + own + "'  notitle with lines\n<file " + own + "\n0 4\n1 5\n2 6\n");
    }
    EXPECT_EQ(listDir(folder), std::vector<std::string>{});
    RemoveDirectoryA(folder.c_str());
  }
}

// A plot path near MAX_PATH, where "<plot file>-XXXXXX" would be too long
// for the ANSI file functions (and for gnuplot's fopen) from 253
// characters on: each call's series still reaches gnuplot, also from a
// file of the call's own while the plot's file is held, and closePlot
// leaves nothing.
TEST_F(WindowsTempPaths, PlotPathsNearMaxPath) {
  ScopedEnv mode("GNUPLOT_STUB_MODE", "read-files");
  for (const size_t length : {252u, 253u, 259u}) {
    SCOPED_TRACE(length);
    std::string folder = dir_ + "\\";
    folder.resize(length - 1 - std::strlen("gplot2-XXXXXX"), 'm');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    std::remove(recordPath().c_str());
    {
      ScopedEnv tmp("TMP", folder.c_str());
      ScopedEnv temp("TEMP", folder.c_str());
      std::string own;
      plot_t* p = openPlotWithFileIn(folder, own);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(own.size(), length);
      double v[] = {4, 5, 6};
      plotDoubles(v, 3, p, false);
      // Held as gnuplot's fopen holds it, past the wait.
      HANDLE held = CreateFileA(own.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
      plotDoubles(v, 2, p, false);
      CloseHandle(held);
      std::set<std::string> others = filesWithPrefix(folder, "");
      others.erase(own.substr(folder.size() + 1));
      ASSERT_EQ(others.size(), 1u) << "the held call's own file";
      const std::string second = folder + "\\" + *others.begin();
      EXPECT_LE(second.size(), static_cast<size_t>(MAX_PATH - 1));
      open_.pop_back();
      closePlot(p);
      EXPECT_EQ(record(), "plot [0:2] '" + own + "'  notitle with lines\n<file " + own +
                              "\n0 4\n1 5\n2 6\nplot [0:1] '" + second + "'  notitle with lines\n<file " + second +
                              "\n0 4\n1 5\n");
    }
    EXPECT_EQ(listDir(folder), std::vector<std::string>{});
    RemoveDirectoryA(folder.c_str());
  }
}

// A $TMPDIR that leaves no room within MAX_PATH for a series file's name
// is not used, as on POSIX: the temp folder serves.
TEST_F(WindowsTempPaths, TmpdirWithNoRoomForAFileNameIsNotUsed) {
  const std::string temp = dir_ + "\\temp";
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  ScopedEnv tmp("TMP", temp.c_str());
  ScopedEnv tempEnv("TEMP", temp.c_str());
  const size_t name = std::strlen("\\TavuXXXXXX");
  double v[] = {1};
  // 260 characters, at the edge, wine takes and Windows does not: left out.
  for (const size_t length : {size_t{MAX_PATH} - 1 - name, size_t{MAX_PATH} + 1 - name, size_t{MAX_PATH} - 2}) {
    SCOPED_TRACE(length);
    std::string dir = dir_ + "\\";
    dir.resize(length, 'n');
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir.size();
    {
      ScopedEnv tmpdir("TMPDIR", dir.c_str());
      const char* written = writeDoubleVector(v, 1);
      ASSERT_NE(written, nullptr);
      EXPECT_EQ(folderOf(written), length + name <= MAX_PATH - 1 ? dir : temp) << written;
      EXPECT_EQ(readFile(written), "0 1\n");
    }
    closePlot(nullptr);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{});
    RemoveDirectoryA(dir.c_str());
  }
  EXPECT_EQ(listDir(temp), std::vector<std::string>{});
}

// $TMPDIR in the forms Windows takes: with '/' for separators, and
// relative to the current folder of a drive ("C:own"), resolved as Windows
// resolves it. The series file is made there, under a name that holds
// wherever the host or gnuplot stand.
TEST_F(WindowsTempPaths, TmpdirForms) {
  const std::string own = dir_ + "\\own";
  ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
  ScopedDirectory in(dir_);
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(dir_.compare(0, 3, "C:\\"), 0) << "the scratch folder is on drive C";
  std::string slashed = own;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const struct {
    std::string tmpdir, directory;
  } cases[] = {
      {slashed, slashed},
      {"C:own", own},
      {"C:own\\", own},
  };
  double v[] = {7};
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir.c_str());
    char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr) << c.tmpdir;
    EXPECT_EQ(folderOf(name), c.directory) << c.tmpdir;
    EXPECT_EQ(readFile(name), "0 7\n") << c.tmpdir;
    EXPECT_TRUE(filesWithPrefix(own, "Tavu").count(std::string(name).substr(c.directory.size() + 1))) << name;
  }
  closePlot(nullptr);
  EXPECT_EQ(listDir(own), std::vector<std::string>{});
}

}  // namespace

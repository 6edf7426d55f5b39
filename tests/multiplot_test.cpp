// Series files and multi-series plot commands.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

// A host writer that "writes" nothing and answers with the name stored at
// its data pointer, from one reused buffer, as a careless host might.
std::vector<std::pair<void*, int>> writerCalls;
char* nameAtPointer(void* data, int length) {
  static std::string buffer;
  writerCalls.emplace_back(data, length);
  const char* name = static_cast<const char*>(data);
  if (name == nullptr) return nullptr;
  buffer = name;
  return &buffer[0];
}

// Captures what the library writes to a plot's pipe, in place of gnuplot, so
// a test can ask at any moment whether anything has been sent yet.
class CapturedPipe {
 public:
  explicit CapturedPipe(plot_t* plot) : plot_(plot), saved_(plot->cmdStream) {
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "pipe";
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    read_ = fds[0];
    plot_->cmdStream = fdopen(fds[1], "w");
    setvbuf(plot_->cmdStream, nullptr, _IONBF, 0);
  }
  ~CapturedPipe() {
    std::fclose(plot_->cmdStream);
    plot_->cmdStream = saved_;
    close(read_);
  }
  CapturedPipe(const CapturedPipe&) = delete;
  CapturedPipe& operator=(const CapturedPipe&) = delete;
  bool anythingSent() const {
    pollfd p{read_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  std::string take() {
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = read(read_, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
  }

 private:
  plot_t* plot_;
  FILE* saved_;
  int read_;
};

class MultiPlot : public StubGnuplot {
 protected:
  void SetUp() override {
    StubGnuplot::SetUp();
    writerCalls.clear();
    plot_ = openPlot(nullptr);
    ASSERT_NE(plot_, nullptr);
    capture_ = new CapturedPipe(plot_);
  }
  void TearDown() override {
    delete capture_;
    closePlot(plot_);
    StubGnuplot::TearDown();
  }
  // The command that dataMPlot sends for these names and titles.
  std::string plotNamed(std::vector<const char*> names, std::vector<const char*> titles, bool flag = false) {
    std::vector<void*> series;
    std::vector<int> lengths;
    for (size_t i = 0; i < names.size(); ++i) {
      series.push_back(const_cast<char*>(names[i]));
      lengths.push_back(static_cast<int>(i) * 10);
    }
    dataMPlot(plot_, reinterpret_cast<Writer>(nameAtPointer), static_cast<int>(names.size()), series.data(),
              const_cast<char**>(titles.data()), lengths.data(), flag);
    return capture_->take();
  }
  plot_t* plot_ = nullptr;
  CapturedPipe* capture_ = nullptr;
};

TEST_F(MultiPlot, CommandNamesEverySeriesWithItsTitle) {
  const std::string longName(10000, 'n');
  const std::string longTitle(10000, 't');
  const struct {
    std::vector<const char*> names, titles;
    const char* sent;
  } cases[] = {
      {{"/d/a"}, {"one"}, "plot '/d/a' title 'one'\n"},
      {{"a", "b", "c"}, {"x", "y", "z"}, "plot 'a' title 'x','b' title 'y','c' title 'z'\n"},
      {{"a", "b"}, {"it's", "50% %s %d"}, "plot 'a' title 'it''s','b' title '50% %s %d'\n"},
      {{"a"}, {"two\nlines\r"}, "plot 'a' title 'two lines '\n"},
      {{"/q'd/x%y z"}, {""}, "plot '/q''d/x%y z' title ''\n"},
      {{"'n''"}, {"''t"}, "plot \"'n'\\0047\" title \"''t\"\n"},
      // A line break cannot be named in a command: that series is left out.
      {{"a\nb", "c", "d\re"}, {"x", "y", "z"}, "plot 'c' title 'y'\n"},
      // An odd " would leave gnuplot's macro pass in a string for the rest
      // of the line: such names go into double quotes.
      {{"/t\"d/Tavu1"}, {"x"}, "plot \"/t\\\"d/Tavu1\" title 'x'\n"},
      {{"a", nullptr, "c"}, {"x", "y", "z"}, "plot 'a' title 'x','c' title 'z'\n"},
      {{nullptr, "b"}, {"x", "y"}, "plot 'b' title 'y'\n"},
      {{"a", "b"}, {nullptr, "y"}, "plot 'a' title '','b' title 'y'\n"},
      {{nullptr, nullptr}, {"x", "y"}, ""},
      // Names gnuplot would take for a command, a datablock or a pseudo-file.
      {{"<rm x", "$d", "-", "+", "++", "+x", "a<b"},
       {"1", "2", "3", "4", "5", "6", "7"},
       "plot './<rm x' title '1','./$d' title '2','./-' title '3','./+' title '4','./++' title '5','+x' title '6',"
       "'a<b' title '7'\n"},
      // "~/" is read from $HOME; "" is gnuplot's previous file.
      {{"~/s.dat", "~s", "a/~/b"}, {"1", "2", "3"}, "plot './~/s.dat' title '1','~s' title '2','a/~/b' title '3'\n"},
      {{"a", "", "c"}, {"x", "y", "z"}, "plot 'a' title 'x','c' title 'z'\n"},
      {{""}, {"x"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plotNamed(c.names, c.titles), c.sent);
    EXPECT_EQ(plotNamed(c.names, c.titles, true), c.sent) << "flag must change nothing";
  }
  EXPECT_EQ(plotNamed({longName.c_str(), "b"}, {longTitle.c_str(), "it's"}),
            "plot '" + longName + "' title '" + longTitle + "','b' title 'it''s'\n");
}

TEST_F(MultiPlot, WriterIsCalledForEachSeriesInOrderBeforeAnythingIsSent) {
  static CapturedPipe* pipe;
  pipe = capture_;
  static bool sentEarly;
  sentEarly = false;
  char a[] = "A", b[] = "B", c[] = "C";
  void* series[] = {a, b, c};
  int lengths[] = {7, 0, -2};
  char* titles[] = {text("1"), text("2"), text("3")};
  auto writer = +[](void* data, int length) -> char* {
    if (pipe->anythingSent()) sentEarly = true;
    return nameAtPointer(data, length);
  };
  dataMPlot(plot_, reinterpret_cast<Writer>(writer), 3, series, titles, lengths, false);
  EXPECT_FALSE(sentEarly);
  EXPECT_EQ(writerCalls, (std::vector<std::pair<void*, int>>{{a, 7}, {b, 0}, {c, -2}}));
  EXPECT_EQ(capture_->take(), "plot 'A' title '1','B' title '2','C' title '3'\n");
}

TEST_F(MultiPlot, NothingHappensWithoutSeries) {
  char a[] = "A";
  void* series[] = {a};
  int lengths[] = {1};
  char* titles[] = {text("t")};
  const Writer writer = reinterpret_cast<Writer>(nameAtPointer);
  dataMPlot(plot_, writer, 0, series, titles, lengths, false);
  dataMPlot(plot_, writer, -5, series, titles, lengths, false);
  dataMPlot(nullptr, writer, 1, series, titles, lengths, false);
  dataMPlot(plot_, nullptr, 1, series, titles, lengths, false);
  dataMPlot(plot_, writer, 1, nullptr, titles, lengths, false);
  dataMPlot(plot_, writer, 1, series, nullptr, lengths, false);
  dataMPlot(plot_, writer, 1, series, titles, nullptr, false);
  EXPECT_TRUE(writerCalls.empty());
  EXPECT_EQ(capture_->take(), "");
}

TEST_F(MultiPlot, SeriesFilesAreWrittenAnnouncedAndRemovedNewestFirst) {
  static CapturedPipe* pipe;
  pipe = capture_;
  static bool sentEarly;
  sentEarly = false;
  onDebugMessage = [](const std::string&) {
    if (pipe->anythingSent()) sentEarly = true;
  };
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  std::vector<double> s0 = {1, 2, 3}, s1 = {0.5}, s2 = {};
  void* series[] = {s0.data(), s1.data(), s2.data()};
  int lengths[] = {3, 1, 0};
  char* titles[] = {text("a"), text("b"), text("c")};
  plot_t* other = openPlot(nullptr);  // open at the same time
  ASSERT_NE(other, nullptr);
  dataMPlot(plot_, reinterpret_cast<Writer>(writeDoubleVector), 3, series, titles, lengths, false);
  onDebugMessage = nullptr;
  EXPECT_FALSE(sentEarly);
  ASSERT_EQ(debugLog().size(), 3u);
  std::vector<std::string> files;
  for (const std::string& m : debugLog()) {
    files.push_back(announcedName(m));
    ASSERT_FALSE(files.back().empty()) << m;
  }
  EXPECT_EQ(capture_->take(),
            "plot '" + files[0] + "' title 'a','" + files[1] + "' title 'b','" + files[2] + "' title 'c'\n");
  EXPECT_EQ(readFile(files[0]), seriesText(s0));
  EXPECT_EQ(readFile(files[1]), seriesText(s1));
  EXPECT_EQ(readFile(files[2]), "");
  debugLog().clear();
  closePlot(other);  // the other plot's close removes them
  EXPECT_EQ(debugLog(), (std::vector<std::string>{"Removing " + files[2] + "\n", "Removing " + files[1] + "\n",
                                                  "Removing " + files[0] + "\n"}));
  for (const auto& f : files) EXPECT_FALSE(exists(f));
}

// writeDoubleVector and where its files go.

using SeriesFile = StubGnuplot;

TEST_F(SeriesFile, ReturnsTheAnnouncedNameOfAFileHoldingTheSeries) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  double values[] = {0.5, 1234567, 0.00001, -3};
  char* name = writeDoubleVector(values, 4);
  ASSERT_NE(name, nullptr);
  const std::string path = name;
  EXPECT_EQ(debugLog(), std::vector<std::string>{"Adding " + path + " to the list of files to remove later\n"});
  EXPECT_EQ(path.rfind(dir_ + "/Tavu", 0), 0u) << path;
  EXPECT_EQ(readFile(path), "0 0.5\n1 1.23457e+06\n2 1e-05\n3 -3\n");
  struct stat info;
  ASSERT_EQ(stat(name, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  char* again = writeDoubleVector(values, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(std::string(again), path);
  EXPECT_EQ(readFile(again), "");
  closePlot(nullptr);
  EXPECT_FALSE(exists(path));
}

TEST_F(SeriesFile, FollowsTmpdirOnlyWhenItNamesADirectory) {
  const std::string plainFile = dir_ + "/file";
  writeFile(plainFile, "x");
  const std::string odd = dir_ + "/it's a dir";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  const std::string slashed = dir_ + "/";
  const std::string lineFeed = dir_ + "/line\nfeed", carriageReturn = dir_ + "/carriage\rreturn";
  ASSERT_EQ(mkdir(lineFeed.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(carriageReturn.c_str(), 0700), 0);
  // A relative TMPDIR is taken from the current directory when the file is
  // made, so the name stays right after the host changes directory.
  ASSERT_EQ(mkdir((dir_ + "/rel").c_str(), 0700), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const struct {
    const char* tmpdir;
    std::string expectedDir;
  } cases[] = {
      {nullptr, P_tmpdir},
      {"", P_tmpdir},
      {plainFile.c_str(), P_tmpdir},
      {"/no/such/dir", P_tmpdir},
      {dir_.c_str(), dir_},
      {slashed.c_str(), dir_},
      {odd.c_str(), odd},
      {"rel", dir_ + "/rel"},
      // A line break cannot be named in a command: such a directory is
      // not used.
      {lineFeed.c_str(), P_tmpdir},
      {carriageReturn.c_str(), P_tmpdir},
  };
  double v[] = {1};
  for (const auto& c : cases) {
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr);
    const std::string path = name;
    EXPECT_EQ(path.rfind(c.expectedDir + "/Tavu", 0), 0u) << (c.tmpdir ? c.tmpdir : "(unset)") << " -> " << path;
    EXPECT_EQ(readFile(path), "0 1\n");
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// A relative TMPDIR is joined to the working directory, whatever its length;
// where that cannot be named to gnuplot, or is gone, the fixed directory
// serves.
TEST_F(SeriesFile, RelativeTmpdirFromAnyWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::string what, dir;
    bool removed;
  };
  std::vector<Case> cases;
  // Lengths about the first size the working directory is fetched with.
  for (size_t length = 244; length <= 257; ++length)
    cases.push_back(
        {"length " + std::to_string(length), dir_ + "/" + std::string(length - dir_.size() - 1, 'd'), false});
  cases.push_back(
      {"two components, over 256", dir_ + "/" + std::string(200, 'a') + "/" + std::string(200, 'b'), false});
  cases.push_back({"a line feed in it", dir_ + "/line\nfeed", false});
  cases.push_back({"removed", dir_ + "/gone", true});
  double v[] = {1};
  ScopedEnv tmpdir("TMPDIR", "rel");
  for (const Case& c : cases) {
    const size_t slash = c.dir.rfind('/');
    mkdir(c.dir.substr(0, slash).c_str(), 0700);
    ASSERT_EQ(mkdir(c.dir.c_str(), 0700), 0) << c.what;
    ASSERT_EQ(mkdir((c.dir + "/rel").c_str(), 0700), 0) << c.what;
    ASSERT_EQ(chdir(c.dir.c_str()), 0) << c.what;
    char here[8];
    if (c.removed) {
      removeTree(c.dir);
      // qemu-user still reports a removed working directory: nothing to see.
      if (getcwd(here, sizeof here) != nullptr || errno == ERANGE) {
        ASSERT_EQ(chdir(cwd), 0);
        continue;
      }
    }
    char* name = writeDoubleVector(v, 1);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(name, nullptr) << c.what;
    const bool fixed = c.removed || c.dir.find('\n') != std::string::npos;
    const std::string expected = fixed ? std::string(P_tmpdir) + "/Tavu" : c.dir + "/rel/Tavu";
    EXPECT_EQ(std::string(name).rfind(expected, 0), 0u) << c.what << ": " << name;
    EXPECT_EQ(readFile(name), "0 1\n") << c.what;
  }
  closePlot(nullptr);
}

TEST_F(SeriesFile, ReturnsNullAndRegistersNothingWhenNoFileCanBeMade) {
  double v[] = {1};
  // /proc refuses new files even to root.
  ScopedEnv tmpdir("TMPDIR", "/proc");
  EXPECT_EQ(writeDoubleVector(v, 1), nullptr);
  EXPECT_EQ(writeDoubleVector(nullptr, 1), nullptr);
  EXPECT_TRUE(debugLog().empty());
  closePlot(nullptr);
  EXPECT_TRUE(debugLog().empty());
}

}  // namespace

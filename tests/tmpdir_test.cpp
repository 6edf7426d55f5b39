// Where data files go: the plot's own in P_tmpdir, series files in $TMPDIR
// when that names a usable directory.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "scoped_env.h"

using namespace testing_support;

namespace {

using Tmpdir = StubGnuplot;

TEST_F(Tmpdir, DataFileStaysInTmpdirWhateverTheEnvironmentSays) {
  // One TMPDIR inside P_tmpdir, one outside it: relative, in the working
  // directory.
  char outside[] = "gt-XXXXXX";  // short: a plot file path in it would fit in plot_t
  ASSERT_NE(mkdtemp(outside), nullptr);
  for (const std::string& tmpdir : {dir_, std::string(outside)}) {
    ScopedEnv env("TMPDIR", tmpdir.c_str());
    plot_t* p = openPlot(nullptr);
    ASSERT_NE(p, nullptr);
    const std::string name = p->tmpFileName;
    EXPECT_EQ(name.substr(0, name.rfind('/')), P_tmpdir) << "TMPDIR " << tmpdir << ": " << name;
    EXPECT_TRUE(filesWithPrefix(tmpdir, "gplot2-").empty()) << "TMPDIR " << tmpdir;
    closePlot(p);
  }
  removeTree(outside);
}

// A relative TMPDIR below a directory whose path holds a line feed cannot
// be named to gnuplot: P_tmpdir serves, whatever errno an earlier failed
// call left behind.
TEST_F(Tmpdir, UnnameableTmpdirGivesAFileInTheFixedDirectory) {
  const std::string odd = dir_ + "/a\nb";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((odd + "/rel").c_str(), 0700), 0);
  ScopedDirectory inOdd(odd);
  ASSERT_TRUE(inOdd.ok());
  ScopedEnv tmpdir("TMPDIR", "rel");
  double v[] = {1};
  for (int stale : {0, ENOMEM, ENOENT}) {
    errno = stale;
    const char* name = writeDoubleVector(v, 1);
    ASSERT_NE(name, nullptr) << "errno " << stale << " before the call";
    EXPECT_EQ(std::string(name).rfind(std::string(P_tmpdir) + "/Tavu", 0), 0u) << name;
  }
  closePlot(nullptr);
}

TEST_F(Tmpdir, FollowsTmpdirOnlyWhenItNamesADirectory) {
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
  ScopedDirectory inDir(dir_);
  ASSERT_TRUE(inDir.ok());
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
}

// A TMPDIR that leaves no room for a file's name in a path the system
// opens is not used, as one too long to open is not: P_tmpdir serves.
TEST_F(Tmpdir, TmpdirWithNoRoomForAFileNameIsNotUsed) {
  const size_t name = std::strlen("/TavuXXXXXX");
  double v[] = {1};
  for (const size_t length : {size_t{PATH_MAX} - 1 - name, size_t{PATH_MAX} - name, size_t{PATH_MAX} - 1}) {
    std::string dir = dir_ + "/" + std::to_string(length);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    while (dir.size() < length) {
      // Components of 200 characters at most, none empty.
      size_t component = std::min<size_t>(200, length - dir.size() - 1);
      if (length - dir.size() - 1 - component == 1) --component;
      dir += "/" + std::string(component, 'd');
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir.size();
    }
    ScopedEnv tmpdir("TMPDIR", dir.c_str());
    const char* written = writeDoubleVector(v, 1);
    ASSERT_NE(written, nullptr) << "TMPDIR of " << length << " characters";
    const std::string expected = length + name < PATH_MAX ? dir : std::string(P_tmpdir);
    EXPECT_EQ(std::string(written).rfind(expected + "/Tavu", 0), 0u) << length << " characters: " << written;
    EXPECT_EQ(readFile(written), "0 1\n");
  }
  closePlot(nullptr);
}

// A relative TMPDIR is joined to the working directory, whatever its length;
// where that cannot be named to gnuplot, or is gone, the fixed directory
// serves.
TEST_F(Tmpdir, RelativeTmpdirFromAnyWorkingDirectory) {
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
    char* name = nullptr;
    {
      ScopedDirectory inDir(c.dir);
      ASSERT_TRUE(inDir.ok()) << c.what;
      char here[8];
      if (c.removed) {
        removeTree(c.dir);
        // qemu-user still reports a removed working directory: nothing to see.
        if (getcwd(here, sizeof here) != nullptr || errno == ERANGE) continue;
      }
      name = writeDoubleVector(v, 1);
    }
    ASSERT_NE(name, nullptr) << c.what;
    const bool fixed = c.removed || c.dir.find('\n') != std::string::npos;
    const std::string expected = fixed ? std::string(P_tmpdir) + "/Tavu" : c.dir + "/rel/Tavu";
    EXPECT_EQ(std::string(name).rfind(expected, 0), 0u) << c.what << ": " << name;
    EXPECT_EQ(readFile(name), "0 1\n") << c.what;
  }
  closePlot(nullptr);
}

}  // namespace

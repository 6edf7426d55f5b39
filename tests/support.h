// Shared by the test programs: the debug log, a recording stand-in
// for gnuplot, scratch directories and file helpers.
#ifndef GPLOT2_TEST_SUPPORT_H
#define GPLOT2_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gplot2.h"

namespace testing_support {

// Every message the library sent through dbgprintf, formatted, in order.
std::vector<std::string>& debugLog();

// Called on each dbgprintf, after it is logged; tests use it to look at the
// world at the moment a message is sent.
extern void (*onDebugMessage)(const std::string& message);

// The path announced by an "Adding %s to the list of files to remove
// later\n" message; empty when the message is not one.
std::string announcedName(const std::string& message);

std::string readFile(const std::string& path);
bool exists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string makeTempDir();
void removeTree(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);

// Names in `dir` that begin with `prefix`.
std::set<std::string> filesWithPrefix(const std::string& dir, const std::string& prefix);

// Files left beside a plot's own data file by a replacement that did not
// complete: they are named after it.
std::set<std::string> freshFilesOf(const std::string& plotFile);

// openPlot with gnuplot started in `dir`, so that relative names in the
// commands are taken from there; the test's own directory stays as it was.
plot_t* openPlotIn(const std::string& dir, char* title = nullptr);

// Whether the process has any child, ended or not (none is reaped).
bool hasChildren();

// printf "%d %g\n" over the series in the "C" locale: what a data file holds.
std::string seriesText(const std::vector<double>& values);

// `normal`, or `small` where GPLOT2_TEST_SMALL is set (under valgrind):
// the size of a loop that only has to be long, not this long.
long sized(long normal, long small);

// The environment variable is set for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// Puts the recording stand-in first on PATH; what the plots it starts
// receive goes to recordPath(), all plots into one file.
class StubGnuplot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string recordPath() const { return dir_ + "/record"; }
  std::string record() const { return readFile(recordPath()); }
  // Closes plots opened by a test that failed half way.
  std::vector<plot_t*> open_;
  std::string dir_;

 private:
  std::string oldPath_;
};

// Real gnuplot first on PATH and a scratch directory for its table output.
class RealGnuplot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;
};

// Points and curve titles of a gnuplot "set table" file.
struct TableCurve {
  std::string title;
  std::vector<std::pair<double, double>> points;
};
std::vector<TableCurve> parseTable(const std::string& text);

}  // namespace testing_support

#endif

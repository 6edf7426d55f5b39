// Test fixtures with a stand-in or the real gnuplot on PATH, and the
// plots and calls the tests make through them.
#ifndef GPLOT2_TEST_FIXTURES_H
#define GPLOT2_TEST_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "gplot2.h"
#include "scoped_env.h"
#include "text.h"

namespace testing_support {

// A host writer for series files that are already there: it answers with
// the name it is handed as data.
char* givenName(void* data, int length);

// One dataMPlot call built from strings and series, and the command it must
// send when writeDoubleVector writes the files: each announced file with its
// title in single quotes, quotes doubled (titles that need the double-quoted
// form are the quoting tests' own).
class SeriesCall {
 public:
  SeriesCall& add(std::string title, void* data, int length);
  // dataMPlot on `plot` with `writer`; the debug log is cleared first.
  void sendTo(plot_t* plot, Writer writer = asWriter(writeDoubleVector));
  // "plot '<file>' title '<title>',...\n" for the files announced since
  // sendTo, in order.
  std::string expectedCommand() const;
  const std::vector<std::string>& titles() const { return titles_; }

 private:
  std::vector<std::string> titles_;
  std::vector<void*> series_;
  std::vector<int> lengths_;
};

// openPlot with gnuplot started in `dir`, so that relative names in the
// commands are taken from there; the test's own directory stays as it was.
plot_t* openPlotIn(const std::string& dir, char* title = nullptr);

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
// gnuplot gets a home and an environment of the test's own: no startup
// file of the user's, no terminal from GNUTERM, no library paths.
class RealGnuplot : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dir_;

 private:
  std::string home_;
  std::vector<std::unique_ptr<ScopedEnv>> environment_;
};

}  // namespace testing_support

#endif  // GPLOT2_TEST_FIXTURES_H

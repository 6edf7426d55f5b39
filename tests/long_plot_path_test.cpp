// The plot's own data file when its path does not fit plot_t's field, as a
// Windows user's temp folder makes it. A build of the library of its own,
// with a long temp directory (GPLOT2_TEST_TEMP_DIRECTORY), runs that code on
// POSIX, where the sanitizers and valgrind watch the storage after the
// record that holds the path.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "fixtures.h"
#include "text.h"

using namespace testing_support;

namespace {

class LongPlotPath : public StubGnuplot {};

TEST_F(LongPlotPath, TheSeriesGoesToTheFileWhosePathIsAfterTheRecord) {
  const std::string dir = GPLOT2_TEST_TEMP_DIRECTORY;
  ASSERT_GE(dir.size() + std::string("/gplot2-XXXXXX").size(), sizeof(plot_t::tmpFileName));
  ScopedEnv mode("GNUPLOT_STUB_MODE", "read-files");
  plot_t* p = openPlot(text("long"));
  ASSERT_NE(p, nullptr);
  open_.push_back(p);
  EXPECT_STREQ(p->tmpFileName, "");
  double v[] = {1, 2, 3};
  plotDoubles(v, 3, p, false);
  open_.pop_back();
  closePlot(p);
  const std::string sent = record();
  const std::string head = "set title 'long'\nplot [0:2] '";
  ASSERT_EQ(sent.compare(0, head.size(), head), 0) << sent;
  const std::string own = sent.substr(head.size(), sent.find('\'', head.size()) - head.size());
  EXPECT_EQ(own.compare(0, dir.size() + 8, dir + "/gplot2-"), 0) << own;
  EXPECT_EQ(sent, head + own + "'  notitle with lines\n<file " + own + "\n0 1\n1 2\n2 3\n");
  EXPECT_FALSE(exists(own));
}

}  // namespace

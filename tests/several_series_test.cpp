// Several series in one command: dataMPlot's writer calls and the command
// it composes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "multi_plot.h"
#include "text.h"

using namespace testing_support;

namespace {

// Checks the exact text of the single plot command that dataMPlot sends for several series. The
// first test runs names and titles through the fixture's plotNamed and compares the command it
// returns. The other two call dataMPlot with parallel arrays of series, titles and lengths, then
// compare the calls noted in writerCalls and the text taken from the capture.
TEST_F(MultiPlot, CommandNamesEverySeriesWithItsTitle) {
  // With the title this makes a command of over 20000 characters, so composing it in a smaller
  // fixed buffer would show as cut text.
  const std::string longName(10000, 'n');
  const std::string longTitle(10000, 't');
  // names[i] belongs to titles[i], and a series that is left out takes its title with it: a, null,
  // c with x, y, z sends only x and z. A null title keeps its series and is sent as ''. When no
  // series remains, nothing is sent, not even a bare "plot".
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
  // The short second series shows that the separator and the doubled quote still come out right
  // after the long text.
  EXPECT_EQ(plotNamed({longName.c_str(), "b"}, {longTitle.c_str(), "it's"}),
            "plot '" + longName + "' title '" + longTitle + "','b' title 'it''s'\n");
}

TEST_F(MultiPlot, WriterIsCalledForEachSeriesInOrderBeforeAnythingIsSent) {
  // The writer below must be a plain function pointer and so cannot capture; it reaches these
  // through static storage. They are assigned separately because a static initializer runs only
  // once per process, while a test can be repeated.
  static CapturedPipe* pipe;
  pipe = capture_;
  static bool sentEarly;
  sentEarly = false;
  char a[] = "A", b[] = "B", c[] = "C";
  void* series[] = {a, b, c};
  // Zero and negative lengths must reach the writer unchanged.
  int lengths[] = {7, 0, -2};
  char* titles[] = {text("1"), text("2"), text("3")};
  // The unary plus turns the lambda into a function pointer, which reinterpret_cast needs.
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
  // Each call below spoils one argument and keeps the others valid, so no other check can hide a
  // missing one.
  const Writer writer = reinterpret_cast<Writer>(nameAtPointer);
  dataMPlot(plot_, writer, 0, series, titles, lengths, false);
  dataMPlot(plot_, writer, -5, series, titles, lengths, false);
  dataMPlot(nullptr, writer, 1, series, titles, lengths, false);
  dataMPlot(plot_, nullptr, 1, series, titles, lengths, false);
  dataMPlot(plot_, writer, 1, nullptr, titles, lengths, false);
  dataMPlot(plot_, writer, 1, series, nullptr, lengths, false);
  dataMPlot(plot_, writer, 1, series, titles, nullptr, false);
  // The writer must not run even when only titles or lengths is null, so the arguments have to be
  // checked before the first series is written.
  EXPECT_TRUE(writerCalls.empty());
  EXPECT_EQ(capture_->take(), "");
}

}  // namespace

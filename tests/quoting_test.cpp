// Quoted text in commands: titles and file names read back exactly, by a
// model of gnuplot's macro pass and string reader, through the stand-in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "first_difference.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "text.h"

using namespace testing_support;

namespace {

using Quoting = StubGnuplot;

TEST_F(Quoting, TitleIsQuotedAndNeverFormatted) {
  const struct {
    const char* title;
    const char* sent;
  } cases[] = {
      {"", "set title ''\n"},
      {"plain", "set title 'plain'\n"},
      {"it's", "set title 'it''s'\n"},
      {"100% %s %d %n", "set title '100% %s %d %n'\n"},
      {"two\nlines\r\nend", "set title 'two lines  end'\n"},
      // What gnuplot's parser would misread between single quotes (the rule
      // is CommandText::putQuoted's).
      {"''", "set title \"''\"\n"},
      {"'lead", "set title \"\\0047lead\"\n"},
      {"'05 season", "set title \"\\004705 season\"\n"},
      {"end'", "set title 'end'''\n"},
      {"a''b'''", "set title \"a''b''\\0047\"\n"},
      // What would leave gnuplot's macro pass inside a string.
      {"Pipe 3/4\"", "set title \"Pipe 3/4\\\"\"\n"},
      {"a\"b\"c", "set title 'a\"b\"c'\n"},
      {"a\"\\\"b", "set title \"a\\\"\\\\\\\"b\"\n"},
      {"a\"\\\\\"b", "set title 'a\"\\\\\"b'\n"},
      {"''\"\\`@ %$#\n", "set title \"''\\\"\\\\\\`@ %$# \"\n"},
      {"''\\", "set title \"''\\\\\"\n"},
      {"a `b` @c \\d \"e\"", "set title 'a `b` @c \\d \"e\"'\n"},
  };
  for (const auto& c : cases) {
    std::remove(recordPath().c_str());
    plot_t* p = openPlot(text(c.title));
    ASSERT_NE(p, nullptr);
    closePlot(p);
    EXPECT_EQ(record(), c.sent) << "title: " << c.title;
  }
}

// gnuplot reads a chain of joined strings in time that grows with the square
// of their number: however many quotes a text holds, it is sent as one
// string.
TEST_F(Quoting, ManyQuotesStayOneString) {
  std::string title;
  for (int i = 0; i < 20000; ++i) title += "''a";
  plot_t* p = openPlot(text(title.c_str()));
  ASSERT_NE(p, nullptr);
  closePlot(p);
  EXPECT_EQ(firstDifference(record(), "set title \"" + title + "\"\n"), "") << "not one string of raw quotes";
  // Every character escaped: the room taken for the text is twice its size.
  std::remove(recordPath().c_str());
  p = openPlot(text(("''" + std::string(1000, '\\')).c_str()));
  ASSERT_NE(p, nullptr);
  closePlot(p);
  EXPECT_EQ(firstDifference(record(), "set title \"''" + std::string(2000, '\\') + "\"\n"), "")
      << "not every backslash escaped";
}

// gnuplot's reading of the string at line[at], which the macro pass must
// reach outside every string: the position after it, or npos.
size_t readQuoted(const std::string& line, size_t at, std::string& out) {
  out.clear();
  if (!macroPass(line.substr(0, at)).endsOutside) return std::string::npos;
  return readString(line, at, out);
}

std::vector<std::string> hostileNames;

char* hostileName(void* data, int) { return &hostileNames[reinterpret_cast<size_t>(data)][0]; }

TEST_F(Quoting, QuotedTextReadsBackAsGivenOnOneLine) {
  std::mt19937 rng(2026);
  // Each round starts a gnuplot: under an emulator or valgrind, fewer.
  const long rounds = sized(300, 60);
  for (long round = 0; round < rounds; ++round) {
    const std::string title = randomBytes(rng, 80);
    const int n = 1 + static_cast<int>(rng() % 4);
    hostileNames.clear();
    std::vector<std::string> titles;
    std::vector<void*> series;
    for (int i = 0; i < n; ++i) {
      // Most names without line breaks, so that most series are drawn.
      std::string name = randomBytes(rng, 60);
      hostileNames.push_back(round % 3 == 0 ? name : withoutLineBreaks(name));
      titles.push_back(randomBytes(rng, 60));
      series.push_back(reinterpret_cast<void*>(static_cast<size_t>(i)));
    }
    std::vector<char*> titlePtrs;
    for (auto& t : titles) titlePtrs.push_back(&t[0]);
    std::vector<int> lengths(static_cast<size_t>(n), 1);

    std::remove(recordPath().c_str());
    plot_t* p = openPlot(&std::string(title)[0]);
    ASSERT_NE(p, nullptr);
    dataMPlot(p, reinterpret_cast<Writer>(hostileName), n, series.data(), titlePtrs.data(), lengths.data(), false);
    closePlot(p);
    const std::string got = record();

    // An empty name would read as gnuplot's previous file, one with a line
    // break cannot be sent: both are left out.
    std::vector<size_t> drawn;
    for (size_t i = 0; i < hostileNames.size(); ++i)
      if (!hostileNames[i].empty() && hostileNames[i].find_first_of("\n\r") == std::string::npos) drawn.push_back(i);
    // Exactly two lines, the title command and the plot command; one when
    // nothing is left to draw.
    ASSERT_EQ(std::count(got.begin(), got.end(), '\n'), drawn.empty() ? 1 : 2) << "round " << round;
    ASSERT_EQ(got.find('\r'), std::string::npos);
    for (size_t start = 0, end; (end = got.find('\n', start)) != std::string::npos; start = end + 1) {
      const MacroPass pass = macroPass(got.substr(start, end - start));
      EXPECT_EQ(pass.expandsAt, std::string::npos) << "round " << round << ": " << got.substr(start, end - start);
      EXPECT_TRUE(pass.endsOutside) << "round " << round << ": " << got.substr(start, end - start);
    }
    const size_t firstEnd = got.find('\n');
    const std::string titleLine = got.substr(0, firstEnd);
    std::string read;
    ASSERT_EQ(titleLine.rfind("set title ", 0), 0u);
    EXPECT_EQ(readQuoted(titleLine, 10, read), titleLine.size());
    EXPECT_EQ(read, withoutLineBreaks(title)) << "round " << round;
    if (drawn.empty()) continue;

    const std::string plotLine = got.substr(firstEnd + 1, got.size() - firstEnd - 2);
    ASSERT_EQ(plotLine.rfind("plot ", 0), 0u);
    size_t at = 5;
    for (size_t i : drawn) {
      if (i != drawn.front()) {
        ASSERT_EQ(plotLine[at], ',');
        ++at;
      }
      at = readQuoted(plotLine, at, read);
      ASSERT_NE(at, std::string::npos);
      std::string name = hostileNames[i];
      // What gnuplot would take for a command, a datablock or a file in
      // $HOME names the file.
      if (name.rfind('<', 0) == 0 || name.rfind('$', 0) == 0 || name.rfind("~/", 0) == 0 || name == "-" ||
          name == "+" || name == "++")
        name = "./" + name;
      EXPECT_EQ(read, name);
      ASSERT_EQ(plotLine.compare(at, 7, " title "), 0);
      at = readQuoted(plotLine, at + 7, read);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(read, withoutLineBreaks(titles[i]));
    }
    EXPECT_EQ(at, plotLine.size());
  }
}

}  // namespace

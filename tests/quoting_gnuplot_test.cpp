// Quoted text through the real gnuplot: titles and names come back exactly
// through every pass gnuplot makes, and nothing in them runs.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "fixtures.h"
#include "gnuplot_model.h"
#include "gnuplot_table.h"
#include "scoped_env.h"
#include "text.h"

using namespace testing_support;

namespace {

using QuotingInGnuplot = RealGnuplot;

TEST_F(QuotingInGnuplot, QuotedTextIsShownAsGivenAndNeverRuns) {
  const std::string witness = dir_ + "/ran";
  // Leading and adjacent quotes are where gnuplot's own doubling rule fails;
  // the rest must pass untouched.
  for (const std::string& title : {"it's `touch " + witness + "` 100% @x \\n", std::string("'a'' ''' b'")}) {
    const std::string shown = dir_ + "/shown.txt";
    plot_t* p = openPlot(text(title.c_str()));
    ASSERT_NE(p, nullptr);
    Send_2_plot_(p, text("set terminal dumb noenhanced size 120,20"));
    Send_2_plot_(p, text("set output '%s'"), shown.c_str());
    double v[] = {1, 2, 3};
    plotDoubles(v, 3, p, true);
    Send_2_plot_(p, text("unset output"));
    closePlot(p);
    EXPECT_FALSE(exists(witness)) << "a backquoted command ran";
    EXPECT_NE(readFile(shown).find(title), std::string::npos) << readFile(shown);
  }
}

// Every text up to a few characters over the characters that gnuplot's
// tokenizer, macro pass (@name) and backquote pass treat specially, with a
// string variable `a` defined so that any expansion shows.
std::vector<std::string> specialTexts(size_t maxLength) {
  static const std::string alphabet = "'\"\\@`%$a";
  std::vector<std::string> texts = {""};
  for (size_t begin = 0, length = 1; length <= maxLength; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    begin = end;
  }
  return texts;
}

// The two-point flat curves of a table by their level: entry y is the
// curve drawn at y, for y = 0 .. levels - 1, or null where none was.
std::vector<const TableCurve*> curvesByLevel(const std::vector<TableCurve>& curves, size_t levels) {
  std::vector<const TableCurve*> byY(levels, nullptr);
  for (const auto& c : curves) {
    if (c.points.size() != 2 || c.points[0].second != c.points[1].second) continue;
    const double y = c.points[0].second;
    if (y >= 0 && y < static_cast<double>(levels) && y == std::floor(y)) byY[static_cast<size_t>(y)] = &c;
  }
  return byY;
}

class SpecialText : public RealGnuplot {
 protected:
  void SetUp() override {
    RealGnuplot::SetUp();
    // gnuplot reads $HOME/.gnuplot before its first command.
    writeFile(dir_ + "/.gnuplot", "a = 'MACRO'\nM = 'MACRO'\n");
    home_ = new ScopedEnv("HOME", dir_.c_str());
  }
  void TearDown() override {
    delete home_;
    RealGnuplot::TearDown();
  }
  ScopedEnv* home_ = nullptr;
};

// What "show title" prints on gnuplot's standard error, unescaped.
std::string shownTitle(const std::string& output) {
  static const std::string head = "title is \"", tail = "\", offset at";
  const size_t start = output.find(head);
  const size_t end = output.rfind(tail);
  if (start == std::string::npos || end == std::string::npos || end < start + head.size()) return "<none>: " + output;
  std::string shown;
  for (size_t i = start + head.size(); i < end; ++i) {
    if (output[i] == '\\' && i + 1 < end) ++i;
    shown += output[i];
  }
  return shown;
}

TEST_F(SpecialText, PlotTitlesComeBackExactly) {
  // Under valgrind each gnuplot started costs a copy of the whole test: a
  // sample of the texts there.
  std::vector<std::string> texts;
  const auto all = specialTexts(3);
  for (size_t i = 0; i < all.size(); i += static_cast<size_t>(sized(1, 5))) texts.push_back(all[i]);
  const size_t batch = 48;  // gnuplot processes running at once
  for (size_t first = 0; first < texts.size(); first += batch) {
    std::vector<plot_t*> plots;
    const size_t last = std::min(texts.size(), first + batch);
    for (size_t i = first; i < last; ++i) {
      // Each gnuplot gets its own standard error, inherited when it starts.
      std::fflush(stderr);
      const int saved = dup(2);
      const int err = open((dir_ + "/err" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(err, 0);
      dup2(err, 2);
      close(err);
      plot_t* p = openPlot(const_cast<char*>(texts[i].c_str()));
      dup2(saved, 2);
      close(saved);
      ASSERT_NE(p, nullptr);
      Send_2_plot_(p, text("show title"));
      plots.push_back(p);
    }
    for (plot_t* p : plots) closePlot(p);
    for (size_t i = first; i < last; ++i)
      EXPECT_EQ(shownTitle(readFile(dir_ + "/err" + std::to_string(i))), texts[i]) << "title [" << texts[i] << "]";
  }
}

// gnuplot's macro pass reads a command line as a whole: how one string is
// written must not change what it finds in the next, so every pair of
// texts goes as neighbouring key titles in one command.
TEST_F(SpecialText, NeighbouringTitlesComeBackExactly) {
  const std::vector<std::string> texts = {"x", "@a", "'x", "'@a", "''", "'''", "''@a", "''\\", "\\", "`echo r`"};
  const std::string series = dir_ + "/series";
  ASSERT_EQ(mkdir(series.c_str(), 0700), 0);
  ScopedEnv tmpdir("TMPDIR", series.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  const std::string table = dir_ + "/table";
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& first : texts)
    for (const auto& second : texts) pairs.emplace_back(first, second);
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::vector<double> a(2, static_cast<double>(2 * i)), b(2, static_cast<double>(2 * i + 1));
    void* data[] = {a.data(), b.data()};
    char* titles[] = {&pairs[i].first[0], &pairs[i].second[0]};
    int lengths[] = {2, 2};
    dataMPlot(p, reinterpret_cast<Writer>(writeDoubleVector), 2, data, titles, lengths, false);
  }
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 2 * pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(curves[2 * i].title, pairs[i].first) << "[" << pairs[i].first << "] before [" << pairs[i].second << "]";
    EXPECT_EQ(curves[2 * i + 1].title, pairs[i].second)
        << "[" << pairs[i].second << "] after [" << pairs[i].first << "]";
  }
}

TEST_F(SpecialText, KeyTitlesAndFileNamesComeBackExactly) {
  const auto texts = specialTexts(4);
  const std::string series = dir_ + "/series";
  const std::string files = dir_ + "/files";
  ASSERT_EQ(mkdir(series.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  ScopedEnv tmpdir("TMPDIR", series.c_str());
  // Relative file names, so that each text stands at the start of its
  // quoted string too: gnuplot starts in the files' directory.
  plot_t* p = openPlotIn(files);
  ASSERT_NE(p, nullptr);
  const std::string table = dir_ + "/table";
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  std::vector<std::string> names(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // Curve 2i carries text i as its key title, curve 2i + 1 reads the file
    // named text i; their y values tell them apart.
    std::vector<double> v(2, static_cast<double>(2 * i));
    void* data[] = {v.data()};
    char* titles[] = {const_cast<char*>(texts[i].c_str())};
    int lengths[] = {2};
    dataMPlot(p, reinterpret_cast<Writer>(writeDoubleVector), 1, data, titles, lengths, false);
    if (texts[i].empty()) continue;  // no file has an empty name
    names[i] = texts[i];
    const std::string y = std::to_string(2 * i + 1);
    writeFile(files + "/" + names[i], "0 " + y + "\n1 " + y + "\n");
    void* named[] = {&names[i][0]};
    char* fileTitle[] = {text("file")};
    dataMPlot(p, reinterpret_cast<Writer>(givenName), 1, named, fileTitle, lengths, false);
  }
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  const auto curves = parseTable(readFile(table));
  const auto byY = curvesByLevel(curves, 2 * texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const TableCurve* keyed = byY[2 * i];
    ASSERT_NE(keyed, nullptr) << "key title [" << texts[i] << "]: no curve";
    EXPECT_EQ(keyed->title, texts[i]) << "key title [" << texts[i] << "]";
    if (texts[i].empty()) continue;
    const TableCurve* read = byY[2 * i + 1];
    ASSERT_NE(read, nullptr) << "file name [" << texts[i] << "]: not found";
    EXPECT_EQ(read->title, "file");
  }
  EXPECT_EQ(curves.size(), 2 * texts.size() - 1);
}

// gnuplot's macro pass reads a whole line and remembers earlier commands
// (GPVAL_LAST_PLOT holds the last plot command): how one text is written
// must not change how gnuplot reads any text after it, in the same command
// or a later one. Seeded random commands of several key titles and file
// names, short texts over what the passes treat specially, with string
// variables defined so that any expansion shows; every curve must come back
// with its own title and its own file's values, and nothing may run.
TEST_F(SpecialText, NoTextChangesHowTheNextIsRead) {
  const std::string witness = dir_ + "/RAN";
  const std::string files = dir_ + "/files";
  // A directory of series files whose path holds one ".
  const std::string series = dir_ + "/t\"mp";
  ASSERT_EQ(mkdir(files.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(series.c_str(), 0700), 0);
  ScopedEnv tmpdir("TMPDIR", series.c_str());
  plot_t* p = openPlotIn(files);
  ASSERT_NE(p, nullptr);
  const std::string table = dir_ + "/table";
  Send_2_plot_(p, text("set table '%s'"), table.c_str());

  struct Curve {
    std::string title;
    double y;
  };
  std::vector<std::vector<Curve>> rounds;
  std::vector<std::string> names;  // kept alive until the call returns
  auto draw = [&](const std::vector<std::string>& titles, const std::vector<bool>& ownWriter) {
    std::vector<Curve> expected;
    std::vector<char*> titlePtrs;
    std::vector<void*> data;
    std::vector<std::vector<double>> values;
    std::vector<int> lengths;
    std::vector<std::string> titleCopies = titles;
    for (size_t i = 0; i < titles.size(); ++i) {
      const double y = static_cast<double>(rounds.size() * 10 + i);
      expected.push_back({titles[i], y});
      titlePtrs.push_back(&titleCopies[i][0]);
      values.emplace_back(2, y);
      lengths.push_back(2);
    }
    // Series by the library's writer, in the directory with a ", and
    // series under names that are themselves special texts.
    std::vector<void*> named;
    for (size_t i = 0; i < titles.size(); ++i) {
      if (ownWriter[i]) {
        data.push_back(values[i].data());
        continue;
      }
      data.push_back(&names[rounds.size() * 4 + i][0]);
      const std::string y = std::to_string(static_cast<int>(expected[i].y));
      writeFile(files + "/" + names[rounds.size() * 4 + i], "0 " + y + "\n1 " + y + "\n");
    }
    // One call per kind of writer would split the command: a host writer
    // that answers with the library's own names instead keeps it one.
    std::vector<std::string> owned(titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
      if (!ownWriter[i]) continue;
      owned[i] = writeDoubleVector(values[i].data(), 2);
      data[i] = &owned[i][0];
    }
    dataMPlot(p, reinterpret_cast<Writer>(givenName), static_cast<int>(titles.size()), data.data(), titlePtrs.data(),
              lengths.data(), false);
    rounds.push_back(expected);
  };

  static const char* const pieces[] = {"'", "''", "\"", "\\", "@a", "@M", "`echo x`", "#",
                                       "0", "5",  "x",  " ",  "$",  "<",  "%s",       "@GPVAL_LAST_PLOT"};
  std::mt19937 rng(21);
  auto randomText = [&](size_t most) {
    std::string t;
    for (size_t n = rng() % (most + 1); n > 0; --n) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return t;
  };
  const int kRounds = static_cast<int>(sized(150, 40));
  // Each file has a name of its own: gnuplot may read it long after the
  // call, and a later round must not have written it again by then.
  std::set<std::string> taken = {"", ".", ".."};
  for (int r = 0; r < kRounds; ++r)
    for (int i = 0; i < 4; ++i) {
      std::string name = randomText(3);
      while (taken.count(name) != 0) name += pieces[rng() % (sizeof pieces / sizeof *pieces)];
      taken.insert(name);
      names.push_back(name);
    }

  // The fault as first seen: a title that runs a command, harmless alone,
  // and two titles in a later command that would paste it into a string
  // where it runs.
  draw({"`touch " + witness + "`"}, {true});
  draw({"Pipe 3/4\"", "'98 @GPVAL_LAST_PLOT"}, {true, true});
  draw({"\"", "'@M"}, {false, true});
  draw({"x\"y", "''@M"}, {true, false});
  draw({"a\"", "b", "'@M"}, {false, false, true});
  draw({"'05 season", "'70s", "1'2''3"}, {true, false, true});
  while (static_cast<int>(rounds.size()) < kRounds) {
    const size_t n = 2 + rng() % 3;
    std::vector<std::string> titles;
    std::vector<bool> own;
    for (size_t i = 0; i < n; ++i) {
      titles.push_back(randomText(4));
      own.push_back(rng() % 2 == 0);
    }
    draw(titles, own);
  }
  Send_2_plot_(p, text("unset table"));
  closePlot(p);

  EXPECT_FALSE(exists(witness)) << "a title ran a command";
  const auto curves = parseTable(readFile(table));
  const auto byY = curvesByLevel(curves, rounds.size() * 10);
  size_t wrong = 0;
  for (size_t r = 0; r < rounds.size() && wrong < 10; ++r) {
    std::string all;
    for (const auto& c : rounds[r]) all += "[" + c.title + "] ";
    for (const auto& c : rounds[r]) {
      const TableCurve* got = byY[static_cast<size_t>(c.y)];
      if (got != nullptr && got->title == c.title) continue;
      ++wrong;
      ADD_FAILURE() << "round " << r << ", titles " << all << ": [" << c.title << "] "
                    << (got == nullptr ? "not drawn" : "came back as [" + got->title + "]");
    }
  }
}

// The same kind of text through the real gnuplot: what it draws carries the
// titles exactly, and nothing in them runs.

TEST_F(QuotingInGnuplot, TitlesComeBackUnchangedAndNothingRuns) {
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  const std::string marker = dir_ + "/ran";
  std::mt19937 rng(7);
  std::vector<std::string> titles = {"`touch " + marker + "`", "@ran", "100% '`'", "a\\b\\\\c", "'", "''"};
  while (titles.size() < 40) {
    // gnuplot's table spells titles itself; printable text and high bytes
    // pass it unchanged, other control characters are not its business.
    std::string t = randomBytes(rng, 40);
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') c = '~';
    titles.push_back(t);
  }
  double v[] = {3, 1, 2};
  SeriesCall call;
  for (const std::string& t : titles) call.add(t, v, 3);

  const std::string table = dir_ + "/table";
  plot_t* p = openPlot(text("`touch /nonexistent/x`"));
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  call.sendTo(p);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);

  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(curves[i].title, withoutLineBreaks(titles[i])) << "title " << i;
    EXPECT_EQ(curves[i].points, (std::vector<std::pair<double, double>>{{0, 3}, {1, 1}, {2, 2}}));
  }
  EXPECT_FALSE(exists(marker));
}

}  // namespace

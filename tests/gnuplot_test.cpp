// End to end with the real gnuplot: what it reads back from the commands and
// files, as reported by "set table", and that quoted text never runs.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

using namespace testing_support;

namespace {

using Writer = char* (*)(...);

// Drops const so that literals and c_str() results fit char * parameters; writing through the
// result is undefined behaviour for a literal.
char* text(const char* s) { return const_cast<char*>(s); }

// What gnuplot reads back from a "%g" text.
double asRead(double v) {
  // "%g" keeps six significant digits, so 1234567 becomes "1.23457e+06" and reads back as 1234570.
  // The longest finite text, such as "-1.23457e-308", is 13 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return std::strtod(buf, nullptr);
}

// The x of each point must be its index from 0. A failed size check returns from this helper only,
// before the loop could index past the shorter vector; the calling test goes on.
void expectPoints(const TableCurve& curve, const std::vector<double>& values) {
  ASSERT_EQ(curve.points.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(curve.points[i].first, static_cast<double>(i));
    // The tolerance is relative: about 12 for 1234570, but 1e-305 for 1e-300, so a tiny value read
    // back as 0 fails. For an expected 0 it is 0.
    EXPECT_NEAR(curve.points[i].second, asRead(values[i]), std::fabs(asRead(values[i])) * 1e-5) << "point " << i;
  }
}

using WithGnuplot = RealGnuplot;

TEST_F(WithGnuplot, TablesHoldThePlottedValues) {
  const std::string table = dir_ + "/table";
  plot_t* p = openPlot(text("values"));
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set terminal unknown"));
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  std::vector<double> values = {0.5, 1234567, 0.00001, -42, 3.25, 1e-300};
  plotDoubles(values.data(), static_cast<int>(values.size()), p, false);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 1u) << readFile(table);
  expectPoints(curves[0], values);
}

TEST_F(WithGnuplot, QuotedTextIsShownAsGivenAndNeverRuns) {
  // Exists only if the touch command inside the title was run.
  const std::string witness = dir_ + "/ran";
  // Leading and adjacent quotes are where gnuplot's own doubling rule fails;
  // the rest must pass untouched.
  for (const std::string& title : {"it's `touch " + witness + "` 100% @x \\n", std::string("'a'' ''' b'")}) {
    const std::string shown = dir_ + "/shown.txt";
    plot_t* p = openPlot(text(title.c_str()));
    ASSERT_NE(p, nullptr);
    // The dumb terminal draws with characters, so the title can be searched for in the output file
    // as plain text.
    Send_2_plot_(p, text("set terminal dumb size 120,20"));
    Send_2_plot_(p, text("set output '%s'"), shown.c_str());
    double v[] = {1, 2, 3};
    plotDoubles(v, 3, p, true);
    Send_2_plot_(p, text("unset output"));
    closePlot(p);
    EXPECT_FALSE(exists(witness)) << "a backquoted command ran";
    EXPECT_NE(readFile(shown).find(title), std::string::npos) << readFile(shown);
  }
}

TEST_F(WithGnuplot, MultiPlotTitlesAndPointsComeBackExactly) {
  const std::string table = dir_ + "/table";
  const std::string witness = dir_ + "/ran";
  const std::vector<std::string> titles = {"plain", "it's 100% %s", "`touch " + witness + "` @a \\t \"q\""};
  std::vector<std::vector<double>> data = {{1, 2, 3}, {-0.5, 1e-5}, {7, 7.5, 8, 1e6}};
  // These hold pointers into data and titles, so neither may be resized or destroyed before the
  // plot call is done.
  std::vector<void*> series;
  std::vector<int> lengths;
  std::vector<char*> titlePtrs;
  for (size_t i = 0; i < data.size(); ++i) {
    series.push_back(data[i].data());
    lengths.push_back(static_cast<int>(data[i].size()));
    titlePtrs.push_back(const_cast<char*>(titles[i].c_str()));
  }
  ScopedEnv tmpdir("TMPDIR", dir_.c_str());
  plot_t* p = openPlot(nullptr);
  ASSERT_NE(p, nullptr);
  Send_2_plot_(p, text("set terminal unknown"));
  Send_2_plot_(p, text("set table '%s'"), table.c_str());
  // The elements of series are untyped, so the writer passed here has to match the doubles they
  // point at.
  dataMPlot(p, reinterpret_cast<Writer>(writeDoubleVector), 3, series.data(), titlePtrs.data(), lengths.data(), false);
  Send_2_plot_(p, text("unset table"));
  closePlot(p);
  EXPECT_FALSE(exists(witness)) << "a backquoted command ran";
  const auto curves = parseTable(readFile(table));
  ASSERT_EQ(curves.size(), 3u) << readFile(table);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(curves[i].title, titles[i]);
    expectPoints(curves[i], data[i]);
  }
}

}  // namespace

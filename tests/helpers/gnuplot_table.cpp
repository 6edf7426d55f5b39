/*
 * Turns gnuplot's table text into curves, line by line, and compares a curve with the values that
 * were plotted.
 */
#include "gnuplot_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace testing_support {

std::vector<TableCurve> parseTable(const std::string& text) {
  std::vector<TableCurve> curves;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A title line shares the "# Curve " start and may contain " of " in its text, so it is
    // excluded here or it would open a second curve.
    if (line.rfind("# Curve ", 0) == 0 && line.find(" of ") != std::string::npos &&
        line.rfind("# Curve title", 0) != 0) {
      curves.emplace_back();
    } else if (line.rfind("# Curve title: \"", 0) == 0 && !curves.empty()) {
      const size_t start = std::string("# Curve title: \"").size();
      // The last character, the closing quote, is dropped: for a title of one letter the line has
      // 18 characters, start is 16 and 1 is kept.
      curves.back().title = line.substr(start, line.size() - start - 1);
    } else if (!line.empty() && line[0] != '#' && !curves.empty()) {
      std::istringstream fields(line);
      double x = 0, y = 0;
      if (fields >> x >> y) curves.back().points.emplace_back(x, y);
    }
  }
  return curves;
}

void expectPoints(const TableCurve& curve, const std::vector<double>& values) {
  // The assertion leaves the function on a mismatch, which keeps the indexing below in range.
  ASSERT_EQ(curve.points.size(), values.size()) << "curve " << curve.title;
  for (size_t i = 0; i < values.size(); ++i) {
    char printed[64];
    // With %g, 1234567 becomes 1.23457e+06, so 1234570 is the value expected.
    std::snprintf(printed, sizeof printed, "%g", values[i]);
    EXPECT_EQ(curve.points[i].first, static_cast<double>(i)) << "curve " << curve.title;
    EXPECT_EQ(curve.points[i].second, std::strtod(printed, nullptr)) << "curve " << curve.title << ", point " << i;
  }
}

}  // namespace testing_support

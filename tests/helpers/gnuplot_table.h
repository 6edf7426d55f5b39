// gnuplot's "set table" output, read back.
#ifndef GPLOT2_TEST_GNUPLOT_TABLE_H
#define GPLOT2_TEST_GNUPLOT_TABLE_H

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Points and curve titles of a gnuplot "set table" file.
struct TableCurve {
  std::string title;
  std::vector<std::pair<double, double>> points;
};
std::vector<TableCurve> parseTable(const std::string& text);

// The curve holds the points (i, values[i]), each value exactly as gnuplot
// reads it back: the data file and gnuplot's table both print with %g.
void expectPoints(const TableCurve& curve, const std::vector<double>& values);

}  // namespace testing_support

#endif  // GPLOT2_TEST_GNUPLOT_TABLE_H

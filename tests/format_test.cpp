// The data file line writer against printf "%d %g\n" in the "C" locale.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "series_format.h"

namespace {

// Returns "" when the value is written as printf "%g" writes it, else a
// description.
std::string mismatch(double value) {
  char expected[64];
  const int n = std::snprintf(expected, sizeof expected, "%g", value);
  char got[kMaxLineLength];
  const char* end = putG(got, value);
  const std::string mine(got, static_cast<size_t>(end - got));
  if (mine == std::string(expected, static_cast<size_t>(n))) return "";
  char bits[40];
  std::snprintf(bits, sizeof bits, "%a", value);
  return std::string(bits) + ": printf gives '" + std::string(expected, static_cast<size_t>(n)) + "', we give '" +
         mine + "'";
}

// The value and its neighbours one and two ulps away on both sides.
void expectAround(double v) {
  double up = v, down = v;
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(mismatch(up), "");
    EXPECT_EQ(mismatch(down), "");
    up = std::nextafter(up, HUGE_VAL);
    down = std::nextafter(down, -HUGE_VAL);
  }
}

double fromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Whole lines from the counter, through every change in the number of
// digits up to nine, against printf "%d %g\n".
TEST(LineFormat, LinesCountUpFromZero) {
  IndexCounter index;
  char got[kMaxLineLength];
  char expected[64];
  long checked = 0;
  long power = 10;  // the next power of ten, or the one just passed
  for (int i = 0; i <= 100000002; ++i, index.next()) {
    if (i > power + 2) power *= 10;
    const bool nearPower = i >= power - 2;
    if (i >= 1000000 && !nearPower && i % 9973 != 0) continue;
    const double value = i * 0.25;
    const int n = std::snprintf(expected, sizeof expected, "%d %g\n", i, value);
    const char* end = putSeriesLine(got, index, value);
    ASSERT_EQ(std::string(got, static_cast<size_t>(end - got)), std::string(expected, static_cast<size_t>(n)));
    ++checked;
  }
  EXPECT_GT(checked, 1000000);
}

TEST(LineFormat, SpecialValues) {
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(),
                             fromBits(0x7ff0000000000001ull),
                             fromBits(0xfff8000000000123ull),
                             HUGE_VAL,
                             -HUGE_VAL,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             fromBits(0x000fffffffffffffull),
                             DBL_MIN,
                             -DBL_MIN,
                             DBL_MAX,
                             -DBL_MAX,
                             1.0,
                             -1.0};
  for (double v : specials) {
    EXPECT_EQ(mismatch(v), "");
    expectAround(v);
  }
}

TEST(LineFormat, BothSidesOfEverySwitchBetweenFixedAndExponentForm) {
  for (double v : {1e-5, 1e-4, 9.999995e-5, 9.9999949999e-5, 0.000099999950000001, 999999.5, 999999.49999999994, 1e6,
                   999999.0, 100000.0, 99999.95, 999995.0, 9.999995e5}) {
    expectAround(v);
    expectAround(-v);
  }
}

TEST(LineFormat, HalvesAtTheSixthDigit) {
  for (double v : {123456.5, 654321.5, 0.0001234565, 1.000005, 2.5, 0.5, 1234565.0, 12345650.0, 8.5e10, 1.234565e20,
                   7.777775e-20, 999999.5e10, 0.1234565, 4.5}) {
    expectAround(v);
    expectAround(-v);
  }
  // Every exactly representable half between 100000 and 1000000.
  for (int i = 100000; i < 1000000; i += 1) EXPECT_EQ(mismatch(i + 0.5), "") << i;
}

TEST(LineFormat, EveryPowerOfTen) {
  for (int e = -324; e <= 308; ++e) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", e);
    expectAround(std::strtod(text, nullptr));
  }
}

TEST(LineFormat, ShortDecimalsAndIntegers) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const double decimal = static_cast<double>(static_cast<int64_t>(rng() % 2000000001) - 1000000000) /
                           std::pow(10.0, static_cast<double>(rng() % 12));
    ASSERT_EQ(mismatch(decimal), "");
    ASSERT_EQ(mismatch(static_cast<double>(static_cast<int64_t>(rng()))), "");
  }
}

// GPLOT2_FORMAT_SAMPLES sets the number of random bit patterns.
TEST(LineFormat, RandomBitPatterns) {
  long samples = 3000000;
  if (const char* env = std::getenv("GPLOT2_FORMAT_SAMPLES")) samples = std::atol(env);
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> decade(-9.0, 9.0);
  long failures = 0;
  for (long i = 0; i < samples && failures < 10; ++i) {
    // Half of them anywhere, half in the range data mostly has.
    const double v = (i & 1) != 0 ? fromBits(rng()) : std::copysign(std::pow(10.0, decade(rng)), (i & 2) ? -1.0 : 1.0);
    const std::string m = mismatch(v);
    if (!m.empty()) {
      ++failures;
      ADD_FAILURE() << m;
    }
  }
  std::printf("%ld random values compared\n", samples);
}

}  // namespace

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
#include <vector>

#include "series_format.h"
#include "text.h"

using testing_support::sized;

namespace {

// Returns "" when the value is written as printf "%g" writes it, else a
// description.
std::string mismatch(double value) {
  char expected[64];
  int n = std::snprintf(expected, sizeof expected, "%g", value);
  // A C library that writes a NaN without its sign (mingw's) is no guide
  // there: the writer keeps the sign, as glibc does.
  if (std::isnan(value) && std::signbit(value) && expected[0] != '-') {
    std::memmove(expected + 1, expected, static_cast<size_t>(n) + 1);
    expected[0] = '-';
    ++n;
  }
  char got[kLineSlot];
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

// Whole lines from the counter, many to a call as the writer asks for them,
// through every change in the number of digits up to nine, against printf
// "%d %g\n".
TEST(LineFormat, LinesCountUpFromZero) {
  IndexCounter index;
  std::vector<char> got(static_cast<size_t>(kLineSlot) * 1000);
  int next = 0;
  // Lines next .. next + count - 1 in one call.
  auto run = [&](int count) {
    std::vector<double> values(static_cast<size_t>(count));
    std::string expected;
    for (int j = 0; j < count; ++j) {
      values[static_cast<size_t>(j)] = (next + j) * 0.25;
      char line[64];
      expected.append(line, static_cast<size_t>(
                                std::snprintf(line, sizeof line, "%d %g\n", next + j, values[static_cast<size_t>(j)])));
    }
    const char* end = index.putLines(got.data(), values.data(), count);
    EXPECT_EQ(std::string(got.data(), static_cast<size_t>(end - got.data())), expected) << "lines from " << next;
    next += count;
  };
  // Every line up to a million, in runs of a prime length, so that runs
  // begin at every last digit.
  const int upTo = static_cast<int>(sized(1000000, 30000));
  while (next < upTo) run(997);
  // Beyond, the runs across each power of ten, counting on in between.
  for (int power = 10000000; power <= 100000000; power *= 10) {
    for (; next < power - 3; ++next) index.next();
    run(6);
  }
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
  // Every exactly representable half between 100000 and 1000000 (a sample
  // of them where the run is made short).
  const int step = static_cast<int>(sized(1, 97));
  for (int i = 100000; i < 1000000; i += step) EXPECT_EQ(mismatch(i + 0.5), "") << i;
}

TEST(LineFormat, EveryPowerOfTen) {
  // printf takes long over the largest exponents under valgrind: every
  // seventh power there.
  const int step = static_cast<int>(sized(1, 7));
  for (int e = -324; e <= 308; e += step) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", e);
    expectAround(std::strtod(text, nullptr));
  }
}

// Around a half at the sixth digit at every decimal exponent of the table's
// range: the doubles nearest to d.dddd5 * 10^x, where the product lies
// closest to a rounding boundary and the exact comparison decides.
TEST(LineFormat, HalvesAtEveryExponent) {
  std::mt19937_64 rng(5);
  for (int x = -324; x <= 308; ++x) {
    for (int i = 0; i < 4; ++i) {
      char text[40];
      const unsigned d = 100000 + static_cast<unsigned>(rng() % 900000);
      std::snprintf(text, sizeof text, "%u.%05u5e%d", d / 100000, d % 100000, x);
      const double v = std::strtod(text, nullptr);
      if (v == 0 || std::isinf(v)) continue;
      expectAround(v);
    }
    // And exact integers at the sixth digit, from one below to one above.
    char text[40];
    std::snprintf(text, sizeof text, "9.99999e%d", x);
    expectAround(std::strtod(text, nullptr));
  }
}

TEST(LineFormat, Subnormals) {
  for (uint64_t bits = 1; bits < (uint64_t{1} << 52); bits = bits * 3 + 1) {
    EXPECT_EQ(mismatch(fromBits(bits)), "");
    EXPECT_EQ(mismatch(-fromBits(bits)), "");
  }
  std::mt19937_64 rng(52);
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(mismatch(fromBits(rng() & ((uint64_t{1} << 52) - 1))), "");
}

// Non-negative integers of any size, for exact checks with arithmetic of
// the test's own rather than the library's.
struct Natural {
  std::vector<uint32_t> limbs;  // least significant first, no zero on top

  static Natural of(uint64_t hi, uint64_t lo) {
    Natural n;
    n.limbs = {static_cast<uint32_t>(lo), static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(hi),
               static_cast<uint32_t>(hi >> 32)};
    n.trim();
    return n;
  }
  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  void times(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      carry += static_cast<uint64_t>(limb) * factor;
      limb = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
  }
  void timesPowerOfFive(int e) {
    for (int i = 0; i < e; ++i) times(5);
  }
  void timesPowerOfTwo(int e) {
    limbs.insert(limbs.begin(), static_cast<size_t>(e / 32), 0);
    for (int i = 0; i < e % 32; ++i) times(2);
  }
};

int compare(const Natural& a, const Natural& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

// The sign of (hi, lo) * 2^exp2 - 10^k, exactly.
int againstTruePower(uint64_t hi, uint64_t lo, int exp2, int k) {
  Natural p = Natural::of(hi, lo), t = Natural::of(0, 1);
  // 10^k = 5^k * 2^k: the fives go to the side where they multiply, and
  // each side gets the twos it has beyond the other's.
  int pTwos = exp2, tTwos = k;
  if (k >= 0) {
    t.timesPowerOfFive(k);
  } else {
    p.timesPowerOfFive(-k);
    pTwos -= k;
    tTwos = 0;
  }
  const int common = pTwos < tTwos ? pTwos : tTwos;
  p.timesPowerOfTwo(pTwos - common);
  t.timesPowerOfTwo(tTwos - common);
  return compare(p, t);
}

// Each cached power of ten is at most the true one, and less than two units
// of its last bit below it; exact where it fits in 128 bits.
TEST(LineFormat, CachedPowersOfTenAreNeverAboveTheTrueOnes) {
  for (int k = kMinPow10; k <= kMaxPow10; ++k) {
    const Pow10Entry& e = kPow10[k];
    ASSERT_NE(e.hi >> 63, 0u) << k;
    ASSERT_LT(e.lo, UINT64_MAX - 2) << k;
    EXPECT_LE(againstTruePower(e.hi, e.lo, e.exp2, k), 0) << "10^" << k << " cached above the true value";
    EXPECT_GT(againstTruePower(e.hi, e.lo + 2, e.exp2, k), 0) << "10^" << k << " cached two units or more below";
    if (k >= 0 && k <= 55) {
      EXPECT_EQ(againstTruePower(e.hi, e.lo, e.exp2, k), 0) << "10^" << k << " fits and must be exact";
    }
  }
}

// Each scale's decimal exponent is the one of 2^(e2 + 63), and its
// multiplier is at most the true 10^(5 - x0) * 2^(e2 + 107), less than two
// below it, exact where that is an integer, and between 2^60 and 2^64.
TEST(LineFormat, ScalesAreNeverAboveTheTrueOnes) {
  for (int e2 = kMinE2; e2 <= kMaxE2; ++e2) {
    const Scale& s = kScales[e2];
    const int k = 5 - s.x0, exp2 = -(e2 + kScaleShift);
    ASSERT_GE(againstTruePower(1, 0, e2 - 1, s.x0), 0) << "2^" << e2 + 63 << " below 10^" << s.x0;
    ASSERT_LT(againstTruePower(1, 0, e2 - 1, s.x0 + 1), 0) << "2^" << e2 + 63 << " not below 10^" << s.x0 + 1;
    ASSERT_GE(s.m >> 60, 1u) << e2;
    EXPECT_LE(againstTruePower(0, s.m, exp2, k), 0) << "scale of 2^" << e2 << " above the true value";
    EXPECT_GT(againstTruePower(0, s.m + 2, exp2, k), 0) << "scale of 2^" << e2 << " two or more below";
    if (k >= 0 && e2 + kScaleShift >= 0) {
      EXPECT_EQ(againstTruePower(0, s.m, exp2, k), 0) << "scale of 2^" << e2 << " is an integer and must be exact";
    }
  }
}

#if GPLOT2_HAVE_INT128
// Both forms of the wide product, the 32-bit halves being what platforms
// without 128-bit integers use.
TEST(LineFormat, BothFormsOfTheWideProductAgree) {
  std::mt19937_64 rng(128);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t a = rng(), b = (i & 1) != 0 ? rng() : UINT64_MAX - (rng() & 0xff);
    const U128 x = multiplyHalves(a, b), y = multiplyNative(a, b);
    ASSERT_TRUE(x.hi == y.hi && x.lo == y.lo) << a << " * " << b;
  }
}
#endif

TEST(LineFormat, ShortDecimalsAndIntegers) {
  std::mt19937_64 rng(7);
  for (long i = 0; i < sized(200000, 20000); ++i) {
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

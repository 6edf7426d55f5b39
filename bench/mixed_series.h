// The series every benchmark measures: a scaled sine, values across
// 1e-8 .. 1e8 of both signs, integers, short decimals, and a few NaN and
// infinities.
#ifndef GPLOT2_BENCH_MIXED_SERIES_H
#define GPLOT2_BENCH_MIXED_SERIES_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

inline std::vector<double> mixedSeries(size_t n) {
  std::vector<double> v(n);
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> decade(-8.0, 8.0);
  for (size_t i = 0; i < n; ++i) {
    const unsigned kind = static_cast<unsigned>(rng() % 100);
    if (kind < 30) {
      v[i] = 1000.0 * std::sin(static_cast<double>(i) * 0.001);
    } else if (kind < 60) {
      v[i] = std::copysign(std::pow(10.0, decade(rng)), (rng() & 1) ? 1.0 : -1.0);
    } else if (kind < 78) {
      v[i] = static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000);
    } else if (kind < 98) {
      v[i] = static_cast<double>(static_cast<int64_t>(rng() % 200001) - 100000) / 100.0;
    } else if (kind == 98) {
      v[i] = std::numeric_limits<double>::quiet_NaN();
    } else {
      v[i] = (rng() & 1) ? HUGE_VAL : -HUGE_VAL;
    }
  }
  return v;
}

// Values at the ends of the range: tiny and huge magnitudes and subnormals,
// of both signs.
inline std::vector<double> endsSeries(size_t n) {
  std::vector<double> v(n);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> tiny(-320.0, -30.0), huge(30.0, 307.0);
  for (double& x : v) {
    const unsigned kind = static_cast<unsigned>(rng() % 3);
    x = kind == 0   ? std::pow(10.0, tiny(rng))
        : kind == 1 ? std::pow(10.0, huge(rng))
                    : 7.3e-310 * (1.0 + (rng() % 1000));
    if ((rng() & 1) != 0) x = -x;
  }
  return v;
}

#endif

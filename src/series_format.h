// Internal to gplot2: the text of one series data file line, byte for byte
// what printf "%d %g\n" gives in the "C" locale, without printf's cost and
// whatever locale the host has set. Included by the library and by its own
// tests and benchmarks only; everything here has internal linkage.
#ifndef GPLOT2_SERIES_FORMAT_H
#define GPLOT2_SERIES_FORMAT_H

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Longest line: "2147483646 -1.23457e-308\n" is 25 bytes; the fixed-size
// copies write up to 16 bytes past the start of a field.
constexpr int kMaxLineLength = 32;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

inline char* putPair(char* p, unsigned v) {
  std::memcpy(p, kDigitPairs + 2 * static_cast<size_t>(v), 2);
  return p + 2;
}

__extension__ typedef unsigned __int128 u128;

// 5^k for k = 0..27, the last power below 2^64.
struct Pow5Table {
  uint64_t v[28];
  constexpr Pow5Table() : v() {
    uint64_t x = 1;
    for (int k = 0; k < 28; ++k) {
      v[k] = x;
      x *= 5;
    }
  }
};
constexpr Pow5Table kPow5{};

inline u128 pow10u128(int j) { return static_cast<u128>(kPow5.v[j]) << j; }

// floor(m * 2^e2 * 10^k) into q, and how the dropped fraction compares with
// one half into cmp (-1, 0, 1). Exact integer arithmetic throughout, so ties
// are seen as ties; false where the operands would not fit in 128 bits.
inline bool scaleExact(uint64_t m, int e2, int k, uint64_t& q, int& cmp) {
  if (k >= 0) {
    if (k > 27) return false;
    const u128 M = static_cast<u128>(m) * kPow5.v[k];
    const int sh = e2 + k;  // value = M * 2^sh
    // A whole m * 2^e2 is at least 2^52: never a six-digit quotient.
    if (sh >= 0) return false;
    const int s = -sh;
    if (s >= 127) return false;
    const u128 qq = M >> s;
    if ((qq >> 64) != 0) return false;
    q = static_cast<uint64_t>(qq);
    const u128 rem = M & ((static_cast<u128>(1) << s) - 1);
    const u128 half = static_cast<u128>(1) << (s - 1);
    cmp = rem < half ? -1 : (rem == half ? 0 : 1);
    return true;
  }
  const int j = -k;
  if (j > 27) return false;
  u128 num, den;
  if (e2 >= 0) {
    if (e2 > 74) return false;
    num = static_cast<u128>(m) << e2;
    den = pow10u128(j);
  } else {
    if (j > 20) return false;
    num = m;
    den = pow10u128(j) << -e2;
  }
  u128 qq, rem;
  if ((num >> 64) == 0 && (den >> 64) == 0) {
    const uint64_t n64 = static_cast<uint64_t>(num);
    const uint64_t d64 = static_cast<uint64_t>(den);
    qq = n64 / d64;
    rem = n64 % d64;
  } else {
    qq = num / den;
    rem = num - qq * den;
  }
  if ((qq >> 64) != 0) return false;
  q = static_cast<uint64_t>(qq);
  const u128 twice = rem << 1;
  cmp = twice < den ? -1 : (twice == den ? 0 : 1);
  return true;
}

// The value as printf "%g" writes it in the "C" locale.
inline char* putG(char* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) {
    if (negative) *p++ = '-';
    std::memcpy(p, fraction != 0 ? "nan" : "inf", 3);
    return p + 3;
  }
  if (biased == 0) {
    if (fraction == 0) {
      if (negative) *p++ = '-';
      *p = '0';
      return p + 1;
    }
    return std::to_chars(p, p + kMaxLineLength, value, std::chars_format::general, 6).ptr;
  }
  const uint64_t m = fraction | (uint64_t{1} << 52);
  const int e2 = static_cast<int>(biased) - 1075;
  // Lower bound of floor(log10|value|): |value| >= 2^(e2+52). 78913 / 2^18
  // is just below log10(2), and >> rounds toward minus infinity.
  const int x0 = ((e2 + 52) * 78913) >> 18;
  int k = 5 - x0;
  uint64_t q = 0;
  int cmp = 0;
  bool ok = scaleExact(m, e2, k, q, cmp);
  if (ok && q >= 1000000) {
    --k;
    ok = scaleExact(m, e2, k, q, cmp);
  }
  if (!ok || q < 100000 || q >= 1000000) {
    return std::to_chars(p, p + kMaxLineLength, value, std::chars_format::general, 6).ptr;
  }
  // Round half to even on the exact remainder, as printf does.
  uint64_t d = q + ((cmp > 0 || (cmp == 0 && (q & 1) != 0)) ? 1 : 0);
  int x = 5 - k;
  if (d == 1000000) {
    d = 100000;
    ++x;
  }
  // Six digits and slack: the copies below are of a fixed size, which the
  // compiler turns into plain moves, and the line buffer has room for the
  // overshoot.
  char digits[12] = {};
  const unsigned d32 = static_cast<unsigned>(d);
  putPair(digits, d32 / 10000);
  putPair(digits + 2, (d32 / 100) % 100);
  putPair(digits + 4, d32 % 100);
  int n = 6;
  while (n > 1 && digits[n - 1] == '0') --n;
  if (negative) *p++ = '-';
  if (x < -4 || x >= 6) {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, 5);
      p += n - 1;
    }
    *p++ = 'e';
    unsigned ax;
    if (x < 0) {
      *p++ = '-';
      ax = static_cast<unsigned>(-x);
    } else {
      *p++ = '+';
      ax = static_cast<unsigned>(x);
    }
    // |x| <= 33 here: the exact path covers decimal exponents up to 33
    // only, so two digits always suffice.
    return putPair(p, ax);
  }
  if (x >= 0) {
    const int whole = x + 1;
    std::memcpy(p, digits, 6);
    p += whole;
    if (n > whole) {
      *p++ = '.';
      std::memcpy(p, digits + whole, 6);
      p += n - whole;
    }
    return p;
  }
  *p++ = '0';
  *p++ = '.';
  for (int z = -x - 1; z > 0; --z) *p++ = '0';
  std::memcpy(p, digits, 6);
  return p + n;
}

// The index column of consecutive lines: a decimal counter in text, so that
// each line costs one increment instead of a conversion.
class IndexCounter {
 public:
  // Writes the current index and a blank; needs 16 bytes at p.
  char* put(char* p) const {
    std::memcpy(p, text_ + kWidth - length_, 16);
    return p + length_ + 1;
  }
  void next() {
    char* d = text_ + kWidth - 1;
    while (*d == '9') *d-- = '0';
    if (d < text_ + kWidth - length_) {
      *d = '1';
      ++length_;
    } else {
      ++*d;
    }
  }

 private:
  static constexpr int kWidth = 11;  // INT_MAX has 10 digits, plus a guard
  // Digits right-aligned at kWidth, then the blank and copy slack.
  char text_[kWidth + 16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' '};
  int length_ = 1;
};

// One line of a series data file, for the counter's index; needs
// kMaxLineLength bytes at p.
inline char* putSeriesLine(char* p, const IndexCounter& index, double value) {
  p = index.put(p);
  p = putG(p, value);
  *p++ = '\n';
  return p;
}

}  // namespace

#endif  // GPLOT2_SERIES_FORMAT_H

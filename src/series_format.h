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

// A 128-bit unsigned integer with just what the exact rounding below needs.
// Where the compiler has a 128-bit type it does the work; elsewhere (32-bit
// targets) two 64-bit halves stand in, and quotients that would need more
// than 64-bit division are left to the caller's fallback.
#if GPLOT2_HAVE_INT128
class Wide {
 public:
  __extension__ typedef unsigned __int128 Bits;
  constexpr Wide() : v_(0) {}
  constexpr explicit Wide(uint64_t v) : v_(v) {}
  static Wide product(uint64_t a, uint64_t b) { return Wide(static_cast<Bits>(a) * b); }
  Wide shl(int s) const { return Wide(v_ << s); }
  Wide shr(int s) const { return Wide(v_ >> s); }
  bool fits64() const { return (v_ >> 64) == 0; }
  uint64_t low() const { return static_cast<uint64_t>(v_); }
  bool bit(int i) const { return ((v_ >> i) & 1) != 0; }
  bool anyBelow(int n) const { return n > 0 && (v_ & ((static_cast<Bits>(1) << n) - 1)) != 0; }
  // num / den into q and rem; false when the quotient needs more than 64
  // bits. 64-bit operands take the much cheaper 64-bit division.
  static bool divide(Wide num, Wide den, uint64_t& q, Wide& rem) {
    if (num.fits64() && den.fits64()) {
      q = num.low() / den.low();
      rem = Wide(num.low() % den.low());
      return true;
    }
    const Bits qq = num.v_ / den.v_;
    if ((qq >> 64) != 0) return false;
    q = static_cast<uint64_t>(qq);
    rem = Wide(num.v_ - qq * den.v_);
    return true;
  }
  friend int compare(Wide a, Wide b) { return a.v_ < b.v_ ? -1 : (a.v_ == b.v_ ? 0 : 1); }

 private:
  explicit Wide(Bits v) : v_(v) {}
  Bits v_;
};
#else
class Wide {
 public:
  constexpr Wide() : hi_(0), lo_(0) {}
  constexpr explicit Wide(uint64_t v) : hi_(0), lo_(v) {}
  static Wide product(uint64_t a, uint64_t b) {
    const uint64_t aLo = a & 0xffffffffu, aHi = a >> 32, bLo = b & 0xffffffffu, bHi = b >> 32;
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    const uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
    return Wide(hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xffffffffu));
  }
  Wide shl(int s) const {
    if (s == 0) return *this;
    if (s >= 64) return Wide(lo_ << (s - 64), 0);
    return Wide((hi_ << s) | (lo_ >> (64 - s)), lo_ << s);
  }
  Wide shr(int s) const {
    if (s == 0) return *this;
    if (s >= 64) return Wide(0, hi_ >> (s - 64));
    return Wide(hi_ >> s, (lo_ >> s) | (hi_ << (64 - s)));
  }
  bool fits64() const { return hi_ == 0; }
  uint64_t low() const { return lo_; }
  bool bit(int i) const { return ((i >= 64 ? hi_ >> (i - 64) : lo_ >> i) & 1) != 0; }
  bool anyBelow(int n) const {
    if (n <= 0) return false;
    if (n < 64) return (lo_ & ((uint64_t{1} << n) - 1)) != 0;
    return lo_ != 0 || (n > 64 && (hi_ & ((uint64_t{1} << (n - 64)) - 1)) != 0);
  }
  // As above, without division of more than 64 bits: false then.
  static bool divide(Wide num, Wide den, uint64_t& q, Wide& rem) {
    if (!num.fits64() || !den.fits64()) return false;
    q = num.lo_ / den.lo_;
    rem = Wide(num.lo_ % den.lo_);
    return true;
  }
  friend int compare(Wide a, Wide b) {
    if (a.hi_ != b.hi_) return a.hi_ < b.hi_ ? -1 : 1;
    return a.lo_ < b.lo_ ? -1 : (a.lo_ == b.lo_ ? 0 : 1);
  }

 private:
  Wide(uint64_t hi, uint64_t lo) : hi_(hi), lo_(lo) {}
  uint64_t hi_;
  uint64_t lo_;
};
#endif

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

inline Wide pow10Wide(int j) { return Wide(kPow5.v[j]).shl(j); }

// floor(m * 2^e2 * 10^k) into q, and how the dropped fraction compares with
// one half into cmp (-1, 0, 1). Exact integer arithmetic throughout, so ties
// are seen as ties; false where the operands would not fit in 128 bits.
inline bool scaleExact(uint64_t m, int e2, int k, uint64_t& q, int& cmp) {
  if (k >= 0) {
    if (k > 27) return false;
    const Wide M = Wide::product(m, kPow5.v[k]);
    const int sh = e2 + k;  // value = M * 2^sh
    // A whole m * 2^e2 is at least 2^52: never a six-digit quotient.
    if (sh >= 0) return false;
    const int s = -sh;
    if (s >= 127) return false;
    const Wide qq = M.shr(s);
    if (!qq.fits64()) return false;
    q = qq.low();
    // The dropped bits against one half: the top one, then any below it.
    cmp = !M.bit(s - 1) ? -1 : (M.anyBelow(s - 1) ? 1 : 0);
    return true;
  }
  const int j = -k;
  if (j > 27) return false;
  Wide num, den;
  if (e2 >= 0) {
    if (e2 > 74) return false;
    num = Wide(m).shl(e2);
    den = pow10Wide(j);
  } else {
    if (j > 20) return false;
    num = Wide(m);
    den = pow10Wide(j).shl(-e2);
  }
  Wide rem;
  if (!Wide::divide(num, den, q, rem)) return false;
  cmp = compare(rem.shl(1), den);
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

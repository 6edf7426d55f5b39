// Internal to gplot2: the text of one series data file line, byte for byte
// what printf "%d %g\n" gives in the "C" locale (under the default rounding
// mode), without printf's cost and whatever locale the host has set.
// Included by the library and by its own tests and benchmarks only;
// everything here has internal linkage.
//
// %g with its six digits is the value rounded half to even, exactly, to six
// significant digits. The digits come from one 64 x 64-bit multiplication
// by a scale looked up by the binary exponent, a power of ten never above
// the true one; only where the product lies within its error of a rounding
// boundary (exact halves and exact integers among them) does an exact
// comparison in wide integer arithmetic decide. Then the digits are laid
// out.
#ifndef GPLOT2_SERIES_FORMAT_H
#define GPLOT2_SERIES_FORMAT_H

#include <cstdint>
#include <cstring>

#include "platform.h"

namespace {

// Room a line takes in the writer's buffer. The longest line,
// "2147483646 -1.23457e-308\n", is 25 bytes; the fixed-size copies write up
// to 16 bytes past the start of the value (the sign and seven characters,
// then eight bytes of digits or of the exponent), 27 past the start of the
// line.
constexpr int kLineSlot = 48;

// ------------------------------------------------------- 64 x 64 -> 128

struct U128 {
  uint64_t hi, lo;
};

// The product from four 32-bit halves: every platform.
inline U128 multiplyHalves(uint64_t a, uint64_t b) {
  const uint64_t aLo = a & 0xffffffffu, aHi = a >> 32, bLo = b & 0xffffffffu, bHi = b >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xffffffffu)};
}

#if GPLOT2_HAVE_INT128
// The product from the compiler's 128-bit integers, where it has them.
inline U128 multiplyNative(uint64_t a, uint64_t b) {
  __extension__ typedef unsigned __int128 Bits;
  const Bits p = static_cast<Bits>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}
inline U128 multiply(uint64_t a, uint64_t b) { return multiplyNative(a, b); }
#else
inline U128 multiply(uint64_t a, uint64_t b) { return multiplyHalves(a, b); }
#endif

// ------------------------------------------------------- wide integers

// An unsigned integer of up to 1152 bits in 32-bit limbs, least significant
// first: enough for any double times any power of ten the writer uses. It
// builds the table of powers at compile time and makes the exact
// comparisons.
struct BigInt {
  static constexpr int kLimbs = 36;
  uint32_t limb[kLimbs] = {};
  int size = 0;  // limbs in use; the rest are zero

  constexpr explicit BigInt(uint64_t v) {
    limb[0] = static_cast<uint32_t>(v);
    limb[1] = static_cast<uint32_t>(v >> 32);
    size = limb[1] != 0 ? 2 : (limb[0] != 0 ? 1 : 0);
  }
  constexpr void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const uint64_t v = static_cast<uint64_t>(limb[i]) * factor + carry;
      limb[i] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) limb[size++] = static_cast<uint32_t>(carry);
  }
  constexpr void multiplyByPow5(int e) {
    for (; e >= 13; e -= 13) multiply(1220703125u);  // 5^13
    uint32_t rest = 1;
    for (; e > 0; --e) rest *= 5;
    multiply(rest);
  }
  constexpr void shiftLeft(int bits) {
    if (size == 0 || bits <= 0) return;
    const int whole = bits / 32, part = bits % 32;
    int top = size + whole + 1;
    if (top > kLimbs) top = kLimbs;
    for (int i = top - 1; i >= 0; --i) {
      const int from = i - whole;
      uint64_t v = from >= 0 && from < size ? static_cast<uint64_t>(limb[from]) << part : 0;
      if (part != 0 && from - 1 >= 0 && from - 1 < size) v |= limb[from - 1] >> (32 - part);
      limb[i] = static_cast<uint32_t>(v);
    }
    size = top;
    while (size > 0 && limb[size - 1] == 0) --size;
  }
  constexpr int bitLength() const {
    if (size == 0) return 0;
    int bits = 32 * (size - 1);
    for (uint32_t top = limb[size - 1]; top != 0; top >>= 1) ++bits;
    return bits;
  }
  // Bits [from, from + 64) as one word.
  constexpr uint64_t bitsAt(int from) const {
    uint64_t v = 0;
    for (int b = 63; b >= 0; --b) {
      const int at = from + b;
      const bool bit = at >= 0 && at / 32 < size && ((limb[at / 32] >> (at % 32)) & 1u) != 0;
      v = (v << 1) | (bit ? 1u : 0u);
    }
    return v;
  }
  friend constexpr int compare(const BigInt& a, const BigInt& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i)
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
  }
};

// ------------------------------------------------------- powers of ten

// 10^k for kMinPow10 <= k <= kMaxPow10 as (hi, lo) * 2^exp2, with the top
// bit of hi set and the 128 bits never above the true value (exact for
// 0 <= k <= 55): from the smallest subnormal to the largest double.
constexpr int kMinPow10 = -305;
constexpr int kMaxPow10 = 335;

struct Pow10Entry {
  uint64_t hi, lo;
  int exp2;
};

struct Pow10Table {
  Pow10Entry entry[kMaxPow10 - kMinPow10 + 1] = {};
  constexpr Pow10Table() {
    // 10^k = 5^k * 2^k: the top 128 bits of 5^k, exactly computed.
    BigInt five(1);
    for (int k = 0; k <= kMaxPow10; ++k) {
      if (k > 0) five.multiply(5);
      const int length = five.bitLength();
      entry[k - kMinPow10] = {five.bitsAt(length - 64), five.bitsAt(length - 128), length - 128 + k};
    }
    // 5^-j in 256-bit fixed point, divided by 5 at each step and shifted
    // back to full width; every step truncates, so it stays below the true
    // value, by far less than the 128 bits kept.
    uint32_t f[8] = {0, 0, 0, 0, 0, 0, 0, 0x80000000u};
    int fe = -255;  // 5^-j ~ f * 2^fe
    for (int j = 1; j <= -kMinPow10; ++j) {
      uint64_t rest = 0;
      for (int i = 7; i >= 0; --i) {
        const uint64_t v = (rest << 32) | f[i];
        f[i] = static_cast<uint32_t>(v / 5);
        rest = v % 5;
      }
      while ((f[7] & 0x80000000u) == 0) {
        for (int i = 7; i > 0; --i) f[i] = (f[i] << 1) | (f[i - 1] >> 31);
        f[0] <<= 1;
        --fe;
      }
      entry[-j - kMinPow10] = {(static_cast<uint64_t>(f[7]) << 32) | f[6], (static_cast<uint64_t>(f[5]) << 32) | f[4],
                               fe + 128 - j};
    }
  }
  constexpr const Pow10Entry& operator[](int k) const { return entry[k - kMinPow10]; }
};

constexpr Pow10Table kPow10{};

// ------------------------------------------------------- digit generation

// A double as six significant digits: |value| rounded half to even is
// digits * 10^(exponent - 5), 100000 <= digits <= 999999.
struct SixDigits {
  uint32_t digits;
  int exponent;
};

// The sign of 2 * mn * 2^e2 * 10^k - twice, exactly.
inline int compareExactly(uint64_t mn, int e2, int k, uint64_t twice) {
  BigInt a(mn), b(twice);
  int shift = e2 + 1 + k;  // 10^k = 5^k * 2^k
  if (k >= 0) {
    a.multiplyByPow5(k);
  } else {
    b.multiplyByPow5(-k);
  }
  if (shift >= 0) {
    a.shiftLeft(shift);
  } else {
    b.shiftLeft(-shift);
  }
  return compare(a, b);
}

// The digits where the product was too close to a boundary to tell: exact
// comparisons around the candidate, in the scale where it has six digits.
inline SixDigits sixDigitsExactly(uint64_t mn, int e2, int k, uint32_t candidate) {
  if (compareExactly(mn, e2, k, 2000000) >= 0) --k;  // seven digits at this scale
  if (compareExactly(mn, e2, k, 200000) < 0) ++k;    // five
  uint64_t d = candidate < 100000 ? 100000 : (candidate > 999999 ? 999999 : candidate);
  while (d < 999999 && compareExactly(mn, e2, k, 2 * (d + 1)) >= 0) ++d;
  while (d > 100000 && compareExactly(mn, e2, k, 2 * d) < 0) --d;
  const int half = compareExactly(mn, e2, k, 2 * d + 1);
  if (half > 0 || (half == 0 && (d & 1) != 0)) ++d;
  int exponent = 5 - k;
  if (d == 1000000) {
    d = 100000;
    ++exponent;
  }
  return {static_cast<uint32_t>(d), exponent};
}

// ------------------------------------------------------- scales

// Per binary exponent e2 of mn * 2^e2 (mn with its top bit set), the
// multiplier that takes the value to six or seven digits before the point
// with one 64 x 64 multiplication and a fixed shift: x0 is the decimal
// exponent or one below it, and m = 10^(5 - x0) * 2^(e2 + kScaleShift)
// rounded down, between 2^60 and 2^64. Exact where that is an integer.
constexpr int kMinE2 = -1074 - 63;  // the smallest subnormal
constexpr int kMaxE2 = 1023 - 63;
constexpr int kScaleShift = 107;

struct Scale {
  uint64_t m;
  int x0;
};

struct ScaleTable {
  Scale entry[kMaxE2 - kMinE2 + 1] = {};
  constexpr ScaleTable() {
    for (int e2 = kMinE2; e2 <= kMaxE2; ++e2) {
      // floor(log10(2^(e2 + 63))) for these exponents, shifted while
      // positive: a negative number's shift is the compiler's choice.
      const int x0 = (((e2 + 63) * 78913 + (400 << 18)) >> 18) - 400;
      const Pow10Entry& p = kPow10[5 - x0];
      // (hi, lo) * 2^(exp2 + e2 + kScaleShift) is (hi, lo) >> (64 + shift)
      // with 0 <= shift < 4: lo does not reach it.
      const int shift = -(p.exp2 + e2 + kScaleShift) - 64;
      entry[e2 - kMinE2] = {p.hi >> shift, x0};
    }
  }
  constexpr const Scale& operator[](int e2) const { return entry[e2 - kMinE2]; }
};

constexpr ScaleTable kScales{};

// Whether the product, below the true value by less than 2^-42 of a unit,
// may lie on the other side of a rounding boundary than the true value:
// the next integer, the half (with six digits) or the exact ...5 of a
// seventh digit (`last`, 0 with six digits). Bitwise, not short-circuit:
// these are data, not control.
inline bool nearBoundary(uint64_t whole, uint64_t fraction, bool seven, uint64_t last) {
  constexpr uint64_t kSlack = uint64_t{1} << 22;
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  const unsigned nextInteger = fraction >= UINT64_MAX - kSlack;
  const unsigned half = seven ? (last == 5) & (fraction < kSlack) : (fraction >= kHalf - kSlack) & (fraction <= kHalf);
  // cppcheck 2.10 takes this for always true; the format tests show it is not.
  // cppcheck-suppress knownConditionTrueFalse
  return (nextInteger | half | (whole < 100000)) != 0;
}

// |value| = mn * 2^e2 with the top bit of mn set, into v; false, with the
// candidate digits in v, where only the exact comparisons can decide.
inline bool sixDigits(uint64_t mn, const Scale& scale, SixDigits& v) {
  // value * 10^(5 - x0) = mn * m / 2^kScaleShift, below it by less than
  // mn / 2^kScaleShift: under 2 * 10^6, so its whole part is the top 21
  // bits of the 128-bit product and its fraction the next 64.
  const U128 r = multiply(mn, scale.m);
  constexpr int kWholeShift = kScaleShift - 64;
  const uint64_t whole = r.hi >> kWholeShift;
  const uint64_t fraction = (r.hi << (64 - kWholeShift)) | (r.lo >> kWholeShift);
  const bool seven = whole >= 1000000;
  const uint64_t tenth = whole / 10;
  const uint64_t d = seven ? tenth : whole;
  const uint64_t last = seven ? whole - 10 * tenth : 0;  // the seventh digit
  if (nearBoundary(whole, fraction, seven, last)) {
    v.digits = static_cast<uint32_t>(d);
    return false;
  }
  const unsigned up =
      seven ? (last > 5) | ((last == 5) & (fraction != 0)) : static_cast<unsigned>(fraction > (uint64_t{1} << 63));
  uint32_t digits = static_cast<uint32_t>(d) + up;
  int exponent = scale.x0 + (seven ? 1 : 0);
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  }
  v = {digits, exponent};
  return true;
}

// ------------------------------------------------------- layout

// The three digits of 0..999, and a zero byte.
struct Triples {
  char text[1000][4] = {};
  constexpr Triples() {
    for (int i = 0; i < 1000; ++i) {
      text[i][0] = static_cast<char>('0' + i / 100);
      text[i][1] = static_cast<char>('0' + i / 10 % 10);
      text[i][2] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr Triples kTriples{};

// "e+XX" or "e-XXX" for every exponent a double can have, with its length
// in the last byte.
constexpr int kMinExponent = -324, kMaxExponent = 308;

struct Exponents {
  char text[kMaxExponent - kMinExponent + 1][8] = {};
  constexpr Exponents() {
    for (int x = kMinExponent; x <= kMaxExponent; ++x) {
      char* t = text[x - kMinExponent];
      const int ax = x < 0 ? -x : x;
      int at = 0;
      t[at++] = 'e';
      t[at++] = x < 0 ? '-' : '+';
      if (ax >= 100) t[at++] = static_cast<char>('0' + ax / 100);
      t[at++] = static_cast<char>('0' + ax / 10 % 10);
      t[at++] = static_cast<char>('0' + ax % 10);
      t[7] = static_cast<char>(at);
    }
  }
};
constexpr Exponents kExponents{};

// The length of the fixed form for x >= 0, with `whole` digits before the
// point and n significant ones: the point and the fraction only if any
// digit is left for them. A table, so that no branch depends on the value.
struct FixedLengths {
  unsigned char length[8][8] = {};
  constexpr FixedLengths() {
    for (int n = 0; n < 8; ++n)
      for (int whole = 0; whole < 8; ++whole) length[n][whole] = static_cast<unsigned char>(n > whole ? n + 1 : whole);
  }
};
constexpr FixedLengths kFixedLengths{};

// Six digits as %g lays them out: fixed form for exponents -4..5, else
// d.ddddde+XX; trailing zeros and a trailing point dropped.
inline char* layoutG(char* p, SixDigits v) {
  const unsigned d = v.digits;
  const unsigned high = d / 1000, low = d - 1000 * high;
  const int x = v.exponent;
#if GPLOT2_LITTLE_ENDIAN && GPLOT2_HAVE_BUILTIN_CLZ
  // The six digits as one word, in memory order: stored from a register,
  // never read back from a buffer at an odd offset (which the processor
  // cannot forward from the stores that filled it). The last digit that
  // is not zero is the highest byte that differs from '0'.
  uint32_t h = 0, l = 0;
  std::memcpy(&h, kTriples.text[high], 4);
  std::memcpy(&l, kTriples.text[low], 4);
  const uint64_t word = h | static_cast<uint64_t>(l) << 24;
  const int n = ((63 - __builtin_clzll(word ^ 0x303030303030u)) >> 3) + 1;
  if (static_cast<unsigned>(x) < 6) {
    const int whole = x + 1;
    std::memcpy(p, &word, 8);
    p[whole] = '.';
    const uint64_t rest = word >> (8 * whole);
    std::memcpy(p + whole + 1, &rest, 8);
    return p + kFixedLengths.length[n][whole];
  }
  if (static_cast<unsigned>(x + 4) < 4) {
    std::memcpy(p, "0.000000", 8);
    std::memcpy(p + 1 - x, &word, 8);
    return p + 1 - x + n;
  }
  const uint64_t rest = word >> 8;
  p[0] = static_cast<char>(word);
  p[1] = '.';
  std::memcpy(p + 2, &rest, 8);
#else
  // The digits in a buffer, then slack: the copies are of a fixed size,
  // which the compiler turns into plain moves, and the line buffer has room
  // for the overshoot.
  char b[16];
  std::memcpy(b, kTriples.text[high], 4);
  std::memcpy(b + 3, kTriples.text[low], 4);
  std::memcpy(b + 6, "0000000000", 10);
  int n = 6;
  while (b[n - 1] == '0') --n;  // the first digit is not 0
  if (static_cast<unsigned>(x) < 6) {
    const int whole = x + 1;
    std::memcpy(p, b, 8);
    p[whole] = '.';
    std::memcpy(p + whole + 1, b + whole, 8);
    return p + kFixedLengths.length[n][whole];
  }
  if (static_cast<unsigned>(x + 4) < 4) {
    std::memcpy(p, "0.000000", 8);
    std::memcpy(p + 1 - x, b, 8);
    return p + 1 - x + n;
  }
  p[0] = b[0];
  p[1] = '.';
  std::memcpy(p + 2, b + 1, 8);
#endif
  p += n > 1 ? n + 1 : 1;
  const char* e = kExponents.text[x - kMinExponent];
  std::memcpy(p, e, 8);
  return p + static_cast<unsigned char>(e[7]);
}

// The rare value whose digits only the exact comparisons can decide, out of
// line: what the common path keeps across the call is what it needs anyway.
[[gnu::noinline, gnu::cold]] inline char* layoutExactly(char* p, uint64_t mn, int e2, uint32_t candidate) {
  return layoutG(p, sixDigitsExactly(mn, e2, 5 - kScales[e2].x0, candidate));
}

// The value as printf "%g" writes it in the "C" locale.
inline char* putG(char* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  *p = '-';
  p += bits >> 63;
  const uint64_t magnitude = bits << 1;
  // Zero, infinities and NaN in one test: zero wraps round to the top.
  constexpr uint64_t kInfinity = uint64_t{0x7ff} << 53;
  if (magnitude - 1 >= kInfinity - 1) {
    if (magnitude == 0) {
      *p = '0';
      return p + 1;
    }
    std::memcpy(p, magnitude != kInfinity ? "nan" : "inf", 3);
    return p + 3;
  }
  const auto biased = static_cast<size_t>(magnitude >> 53);
  uint64_t mn;
  int e2;
  const Scale* scale;
  if (biased != 0) {
    mn = (bits << 11) | (uint64_t{1} << 63);
    e2 = static_cast<int>(biased) - 1075 - 11;
    // Found from the biased exponent, which spares the arithmetic on e2.
    constexpr size_t kFirstNormal = 1 - 1075 - 11 - kMinE2;
    scale = kScales.entry + kFirstNormal + (biased - 1);
  } else {
    // Subnormal: shifted up until the top bit is set.
    mn = bits & ((uint64_t{1} << 52) - 1);
    e2 = -1074;
    while ((mn >> 63) == 0) {
      mn <<= 1;
      --e2;
    }
    scale = &kScales[e2];
  }
  SixDigits v{};
  if (!sixDigits(mn, *scale, v)) return layoutExactly(p, mn, e2, v.digits);
  return layoutG(p, v);
}

// The index column of consecutive lines: a decimal counter in text, so that
// each line costs one increment instead of a conversion.
class IndexCounter {
 public:
  // Counts on without writing a line.
  void next() {
    if (++last_ == 10) {
      last_ = 0;
      length_ = carry(length_);
    }
  }

  // Lines for values[0..count-1], the index counting on from here; needs
  // count * kLineSlot bytes at p. The last digit and the length live in
  // registers, so that no line waits for the store of the line before, and
  // no store of the text can alias them.
  char* putLines(char* p, const double* values, int count) {
    size_t length = static_cast<size_t>(length_);
    const char* text = text_ + kWidth - length;
    unsigned last = last_;
    for (const double* end = values + count; values != end; ++values) {
      std::memcpy(p, text, 16);
      p[length - 1] = static_cast<char>('0' + last);
      p = putG(p + length + 1, *values);
      *p++ = '\n';
      if (++last == 10) {  // once in ten lines
        last = 0;
        length = static_cast<size_t>(carry(static_cast<int>(length)));
        text = text_ + kWidth - length;
      }
    }
    length_ = static_cast<int>(length);
    last_ = last;
    return p;
  }

 private:
  // The digits above the last one count on by one; returns the new number
  // of digits.
  int carry(int length) {
    char* d = text_ + kWidth - 2;
    while (*d == '9') *d-- = '0';
    if (d >= text_ + kWidth - length) {
      ++*d;
      return length;
    }
    *d = '1';
    return length + 1;
  }

  static constexpr int kWidth = 11;  // INT_MAX has 10 digits, plus a guard
  // Digits right-aligned at kWidth (the last one is kept in last_), then
  // the blank and copy slack.
  char text_[kWidth + 16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' '};
  int length_ = 1;
  unsigned last_ = 0;
};

}  // namespace

#endif  // GPLOT2_SERIES_FORMAT_H

// Internal to gplot2: the text of one series data file line, byte for byte
// what printf "%d %g\n" gives in the "C" locale (under the default rounding
// mode), without printf's cost and whatever locale the host has set.
// Included by the library and by its own tests and benchmarks only;
// everything here has internal linkage.
//
// %g with its six digits is the value rounded half to even, exactly, to six
// significant digits. The digits come from one multiplication by a cached
// power of ten, 128 bits wide and never above the true power; only where
// the product lies within its error of a rounding boundary (exact halves
// and exact integers among them) does an exact comparison in wide integer
// arithmetic decide. Then the digits are laid out.
#ifndef GPLOT2_SERIES_FORMAT_H
#define GPLOT2_SERIES_FORMAT_H

#include <cstdint>
#include <cstring>

namespace {

// Longest line: "2147483646 -1.23457e-308\n" is 25 bytes; the fixed-size
// copies write up to 24 bytes past the start of the value (sign, point and
// a 16-byte copy), 36 past the start of the line.
constexpr int kMaxLineLength = 48;

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

inline char* putPair(char* p, unsigned v) {
  std::memcpy(p, kDigitPairs + 2 * static_cast<size_t>(v), 2);
  return p + 2;
}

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

// Whether the product, below the true value by less than 2^-62 of a unit,
// may lie on the other side of a rounding boundary than the true value:
// the next integer, the half (with six digits) or the exact ...5 of a
// seventh digit. Bitwise, not short-circuit: these are data, not control.
inline bool nearBoundary(uint64_t whole, uint64_t fraction, bool seven, uint64_t last) {
  constexpr uint64_t kSlack = 4;
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  const unsigned nextInteger = fraction >= UINT64_MAX - kSlack;
  const unsigned half = seven ? (last == 5) & (fraction < kSlack) : (fraction >= kHalf - kSlack) & (fraction <= kHalf);
  // cppcheck 2.10 takes this for always true; the format tests show it is not.
  // cppcheck-suppress knownConditionTrueFalse
  return (nextInteger | half | (whole < 100000)) != 0;
}

// |value| = mn * 2^e2 with the top bit of mn set.
inline SixDigits sixDigits(uint64_t mn, int e2) {
  // floor(log10(2^(e2 + 63))): the decimal exponent or one below it.
  const int x0 = ((e2 + 63) * 78913) >> 18;
  const int k = 5 - x0;
  const Pow10Entry& p = kPow10[k];
  // mn * (hi, lo): 192 bits, of which r2 and the top of r1 matter.
  const U128 low = multiply(mn, p.lo);
  const U128 high = multiply(mn, p.hi);
  const uint64_t r1 = high.lo + low.hi;
  const uint64_t r2 = high.hi + (r1 < high.lo ? 1 : 0);
  // value * 10^k = r * 2^(e2 + exp2): its integer part has 6 or 7 digits,
  // so it is r2 >> s with 38 < s < 48, and the next 64 bits its fraction.
  const int s = -(e2 + p.exp2) - 128;
  const uint64_t whole = r2 >> s;
  const uint64_t fraction = (r2 << (64 - s)) | (r1 >> s);
  const bool seven = whole >= 1000000;
  const uint64_t d = seven ? whole / 10 : whole;
  const uint64_t last = whole - 10 * d;  // the seventh digit, or 0
  if (nearBoundary(whole, fraction, seven, last)) return sixDigitsExactly(mn, e2, k, static_cast<uint32_t>(d));
  const unsigned up =
      seven ? (last > 5) | ((last == 5) & (fraction != 0)) : static_cast<unsigned>(fraction > (uint64_t{1} << 63));
  uint32_t digits = static_cast<uint32_t>(d) + up;
  int exponent = seven ? x0 + 1 : x0;
  if (digits == 1000000) {
    digits = 100000;
    ++exponent;
  }
  return {digits, exponent};
}

// ------------------------------------------------------- layout

// The three digits of 0..999 and, in the fourth byte, how many of them
// are trailing zeros (3 for 000).
struct Triples {
  char text[1000][4] = {};
  constexpr Triples() {
    for (int i = 0; i < 1000; ++i) {
      text[i][0] = static_cast<char>('0' + i / 100);
      text[i][1] = static_cast<char>('0' + i / 10 % 10);
      text[i][2] = static_cast<char>('0' + i % 10);
      text[i][3] = static_cast<char>(i == 0 ? 3 : i % 100 == 0 ? 2 : i % 10 == 0 ? 1 : 0);
    }
  }
};
constexpr Triples kTriples{};

// Six digits as %g lays them out: fixed form for exponents -4..5, else
// d.ddddde+XX; trailing zeros and a trailing point dropped. Lengths are
// worked out rather than branched on, since mixed data would mispredict.
inline char* layoutG(char* p, bool negative, SixDigits v) {
  const unsigned d = v.digits;
  const unsigned high = d / 1000, low = d - 1000 * high;
  const int lowZeros = static_cast<unsigned char>(kTriples.text[low][3]);
  const int n = 6 - (lowZeros == 3 ? 3 + static_cast<unsigned char>(kTriples.text[high][3]) : lowZeros);
  *p = '-';
  p += negative ? 1 : 0;
  const int x = v.exponent;
#if GPLOT2_LITTLE_ENDIAN
  // The six digits and two zeros as one word, in memory order: stored from
  // a register, never read back from a buffer at an odd offset (which the
  // processor cannot forward from the stores that filled it).
  uint32_t h = 0, l = 0;
  std::memcpy(&h, kTriples.text[high], 4);
  std::memcpy(&l, kTriples.text[low], 4);
  const uint64_t word = (h & 0xffffffu) | static_cast<uint64_t>(l & 0xffffffu) << 24 | uint64_t{0x3030} << 48;
  if (x >= 0 && x < 6) {
    const int whole = x + 1;
    std::memcpy(p, &word, 8);
    p[whole] = '.';
    const uint64_t rest = word >> (8 * whole);
    std::memcpy(p + whole + 1, &rest, 8);
    return p + whole + (n > whole ? n - whole + 1 : 0);
  }
  if (x < 0 && x >= -4) {
    std::memcpy(p, "0.000000", 8);
    std::memcpy(p + 1 - x, &word, 8);
    return p + 1 - x + n;
  }
  const uint64_t rest = word >> 8;
  p[0] = static_cast<char>(word);
  p[1] = '.';
  std::memcpy(p + 2, &rest, 8);
#else
  // "0000" and the six digits, then slack: the copies below are of a fixed
  // size, which the compiler turns into plain moves, and the line buffer
  // has room for the overshoot.
  char b[32];
  std::memcpy(b, "0000000000000000", 16);
  std::memcpy(b + 16, "0000000000000000", 16);
  std::memcpy(b + 4, kTriples.text[high], 4);
  std::memcpy(b + 7, kTriples.text[low], 4);
  b[10] = '0';
  if (x >= -4 && x < 6) {
    // The integer part starts at the first digit, or at the zero before the
    // point; what follows up to the last significant digit is the fraction.
    const int start = 4 + (x < 0 ? x : 0);
    const int whole = (x < 0 ? 0 : x) + 1;
    const int fraction = 4 + n - start - whole;
    const int shown = fraction > 0 ? fraction : 0;
    std::memcpy(p, b + start, 8);
    p[whole] = '.';
    std::memcpy(p + whole + 1, b + start + whole, 16);
    return p + whole + shown + (shown != 0 ? 1 : 0);
  }
  p[0] = b[4];
  p[1] = '.';
  std::memcpy(p + 2, b + 5, 8);
#endif
  p += n + (n > 1 ? 1 : 0);
  p[0] = 'e';
  p[1] = x < 0 ? '-' : '+';
  const auto ax = static_cast<unsigned>(x < 0 ? -x : x);
  if (ax >= 100) {
    p[2] = static_cast<char>('0' + ax / 100);
    putPair(p + 3, ax % 100);
    return p + 5;
  }
  return putPair(p + 2, ax);
}

// The value as printf "%g" writes it in the "C" locale.
inline char* putG(char* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7ff || (biased == 0 && fraction == 0)) {
    *p = '-';
    p += negative ? 1 : 0;
    if (biased == 0) {
      *p = '0';
      return p + 1;
    }
    std::memcpy(p, fraction != 0 ? "nan" : "inf", 3);
    return p + 3;
  }
  uint64_t mn;
  int e2;
  if (biased != 0) {
    mn = (fraction | (uint64_t{1} << 52)) << 11;
    e2 = static_cast<int>(biased) - 1075 - 11;
  } else {
    // Subnormal: shifted up until the top bit is set.
    mn = fraction;
    e2 = -1074;
    while ((mn >> 63) == 0) {
      mn <<= 1;
      --e2;
    }
  }
  return layoutG(p, negative, sixDigits(mn, e2));
}

// The index column of consecutive lines: a decimal counter in text, so that
// each line costs one increment instead of a conversion.
class IndexCounter {
 public:
  // Counts on without writing a line.
  void next() { length_ = step(length_); }

  // Lines for values[0..count-1], the index counting on from here; needs
  // count * kMaxLineLength bytes at p. The length lives in a register here:
  // the stores of the text could alias a member, so it would be reloaded.
  char* putLines(char* p, const double* values, int count) {
    int length = length_;
    for (int i = 0; i < count; ++i) {
      std::memcpy(p, text_ + kWidth - length, 16);
      p = putG(p + length + 1, values[i]);
      *p++ = '\n';
      length = step(length);
    }
    length_ = length;
    return p;
  }

 private:
  // The next index; returns the new number of digits.
  int step(int length) {
    char* d = text_ + kWidth - 1;
    if (*d != '9') {  // nine times in ten
      ++*d;
      return length;
    }
    while (*d == '9') *d-- = '0';
    if (d >= text_ + kWidth - length) {
      ++*d;
      return length;
    }
    *d = '1';
    return length + 1;
  }

  static constexpr int kWidth = 11;  // INT_MAX has 10 digits, plus a guard
  // Digits right-aligned at kWidth, then the blank and copy slack.
  char text_[kWidth + 16] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' '};
  int length_ = 1;
};

}  // namespace

#endif  // GPLOT2_SERIES_FORMAT_H

// The x87 extended format in software: a 64-bit significand, each operation
// correctly rounded to it (to nearest, ties to even), for builds whose long
// double is another format. WebAssembly's long double is the 128-bit format
// in software: rounding there and then to single can differ from rounding to
// 64 bits and then to single in the last bit, and it is several times
// slower than this.
//
// The exponent has the range of an int, wider than the x87's 15 bits; the
// formulas of the model and the propagation, on single-precision operands,
// stay far inside either, so nothing here overflows or becomes subnormal
// before the final conversion to single, which rounds once, subnormals and
// overflow included. The operations are those the formulas use: +, -, *, /
// and the square root, the comparisons, and the conversions from and to
// single. NaNs carry no payload.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace talvore {

class SoftExtended {
 public:
  enum class Kind : std::uint8_t { zero, finite, infinity, nan };

  // value = significand * 2^(exponent - 63) for `finite`, whose significand
  // has its top bit set.
  Kind kind = Kind::zero;
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;

  constexpr SoftExtended() = default;
  // Exact: every single is an extended value.
  SoftExtended(float value) { *this = from_float(value); }  // NOLINT: converts as long double does

  static SoftExtended make(Kind kind, bool negative, std::int32_t exponent = 0,
                           std::uint64_t significand = 0) {
    SoftExtended x;
    x.kind = kind;
    x.negative = negative;
    x.exponent = exponent;
    x.significand = significand;
    return x;
  }
  static SoftExtended nan() { return make(Kind::nan, false); }

  explicit operator float() const { return to_float(); }

  friend SoftExtended operator+(const SoftExtended& a, const SoftExtended& b) {
    return add(a, b, b.negative);
  }
  friend SoftExtended operator-(const SoftExtended& a, const SoftExtended& b) {
    return add(a, b, !b.negative);
  }
  friend SoftExtended operator*(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended operator/(const SoftExtended& a, const SoftExtended& b);
  friend SoftExtended sqrt(const SoftExtended& x);

  friend bool operator==(const SoftExtended& a, const SoftExtended& b) {
    return compare(a, b) == 0;
  }
  friend bool operator<(const SoftExtended& a, const SoftExtended& b) { return compare(a, b) < 0; }
  friend bool isfinite(const SoftExtended& x) {
    return x.kind == Kind::zero || x.kind == Kind::finite;
  }

 private:
  __extension__ typedef unsigned __int128 U128;

  static SoftExtended from_float(float value);
  float to_float() const;
  static SoftExtended add(const SoftExtended& a, const SoftExtended& b, bool b_negative);
  // Rounds significand bits `high:low` (the value high + low / 2^64, with
  // high's top bit set) to 64 bits.
  static SoftExtended round(bool negative, std::int32_t exponent, std::uint64_t high,
                            std::uint64_t low);
  // -1, 0 or 1; 2 when unordered (a NaN).
  static int compare(const SoftExtended& a, const SoftExtended& b);
};

// The 128-bit product of two 64-bit numbers from 32-bit halves: WebAssembly
// has no wider multiply, and the library's 128-bit one multiplies all four
// 64-bit halves.
inline void multiply_64(std::uint64_t a, std::uint64_t b, std::uint64_t& high, std::uint64_t& low) {
  const std::uint64_t a_high = a >> 32;
  const std::uint64_t a_low = a & 0xffffffffu;
  const std::uint64_t b_high = b >> 32;
  const std::uint64_t b_low = b & 0xffffffffu;
  const std::uint64_t hl = a_high * b_low;
  const std::uint64_t lh = a_low * b_high;
  const std::uint64_t ll = a_low * b_low;
  const std::uint64_t middle = (ll >> 32) + (hl & 0xffffffffu) + (lh & 0xffffffffu);
  low = (middle << 32) | (ll & 0xffffffffu);
  high = a_high * b_high + (hl >> 32) + (lh >> 32) + (middle >> 32);
}

// (high:low) / divisor and its remainder, for a divisor with its top bit set
// and high < divisor (so that the quotient has 64 bits): two digits of 32
// bits by 64-bit divisions, each estimated from the divisor's upper half and
// corrected at most twice. WebAssembly divides 128-bit numbers in a library
// call.
inline std::uint64_t divide_128(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                std::uint64_t& remainder) {
  const std::uint64_t base = std::uint64_t{1} << 32;
  const std::uint64_t divisor_high = divisor >> 32;
  const std::uint64_t divisor_low = divisor & 0xffffffffu;
  // (top * 2^32 + next) / divisor for top < divisor and next < 2^32.
  const auto digit = [&](std::uint64_t top, std::uint64_t next, std::uint64_t& rest) {
    std::uint64_t q = top / divisor_high;
    std::uint64_t r = top - q * divisor_high;
    while (q >= base || q * divisor_low > ((r << 32) | next)) {
      --q;
      r += divisor_high;
      if (r >= base) break;
    }
    rest = (top << 32) + next - q * divisor;  // below the divisor: exact modulo 2^64
    return q;
  };
  std::uint64_t middle = 0;
  const std::uint64_t quotient_high = digit(high, low >> 32, middle);
  const std::uint64_t quotient_low = digit(middle, low & 0xffffffffu, remainder);
  return (quotient_high << 32) | quotient_low;
}

inline SoftExtended SoftExtended::from_float(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const auto field = static_cast<std::int32_t>((bits >> 23) & 0xff);
  const std::uint64_t fraction = bits & 0x7fffffu;
  if (field == 0xff) return fraction != 0 ? nan() : make(Kind::infinity, negative);
  if (field == 0) {
    if (fraction == 0) return make(Kind::zero, negative);
    // A subnormal: fraction * 2^-149, normalized.
    const int shift = std::countl_zero(fraction);
    return make(Kind::finite, negative, -149 + (63 - shift), fraction << shift);
  }
  // (2^23 + fraction) * 2^(field - 150), its top bit moved to bit 63.
  return make(Kind::finite, negative, field - 127, (fraction | 0x800000u) << 40);
}

inline float SoftExtended::to_float() const {
  switch (kind) {
    case Kind::nan: return std::numeric_limits<float>::quiet_NaN();
    case Kind::infinity:
      return negative ? -std::numeric_limits<float>::infinity()
                      : std::numeric_limits<float>::infinity();
    case Kind::zero: return negative ? -0.0f : 0.0f;
    case Kind::finite: break;
  }
  const std::uint32_t sign = negative ? 0x80000000u : 0u;
  const std::uint64_t half = std::uint64_t{1} << 63;
  if (exponent >= -126) {
    if (exponent > 127) return std::bit_cast<float>(sign | 0x7f800000u);
    // 24 bits, the top one implicit; a carry out of the significand moves
    // into the exponent field, as far as infinity.
    const std::uint64_t head = significand >> 40;
    const std::uint64_t rest = significand << 24;
    const bool up = rest > half || (rest == half && (head & 1) != 0);
    const auto bits = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(exponent + 126) << 23) + head + (up ? 1 : 0));
    return std::bit_cast<float>(sign | bits);
  }
  // Below the normal range: fewer bits, counted in units of 2^-149; none
  // below half the smallest subnormal.
  const int kept = 24 - (-126 - exponent);
  if (kept < 0) return std::bit_cast<float>(sign);
  const int dropped = 64 - kept;  // 41 .. 64
  const std::uint64_t head = dropped == 64 ? 0 : significand >> dropped;
  const std::uint64_t rest = dropped == 64 ? significand : significand << (64 - dropped);
  const bool up = rest > half || (rest == half && (head & 1) != 0);
  // A carry to 2^23 units is the smallest normal single, whose bits these are.
  return std::bit_cast<float>(sign | static_cast<std::uint32_t>(head + (up ? 1 : 0)));
}

inline SoftExtended SoftExtended::round(bool negative, std::int32_t exponent, std::uint64_t high,
                                        std::uint64_t low) {
  const std::uint64_t half = std::uint64_t{1} << 63;
  if (low > half || (low == half && (high & 1) != 0)) {
    ++high;
    if (high == 0) {  // carried out of the top: 2^64 = 2^63 * 2
      high = half;
      ++exponent;
    }
  }
  return make(Kind::finite, negative, exponent, high);
}

inline SoftExtended SoftExtended::add(const SoftExtended& a, const SoftExtended& b,
                                      bool b_negative) {
  if (a.kind == Kind::nan || b.kind == Kind::nan) return nan();
  if (a.kind == Kind::infinity || b.kind == Kind::infinity) {
    if (a.kind == Kind::infinity && b.kind == Kind::infinity && a.negative != b_negative) {
      return nan();
    }
    return a.kind == Kind::infinity ? a : make(Kind::infinity, b_negative);
  }
  if (b.kind == Kind::zero) {
    // -0 + -0 is -0; +0 + -0 is +0.
    if (a.kind == Kind::zero) return make(Kind::zero, a.negative && b_negative);
    return a;
  }
  if (a.kind == Kind::zero) return make(Kind::finite, b_negative, b.exponent, b.significand);

  // x the larger magnitude, y the other.
  const bool a_larger =
      a.exponent > b.exponent || (a.exponent == b.exponent && a.significand >= b.significand);
  const SoftExtended& x = a_larger ? a : b;
  const SoftExtended& y = a_larger ? b : a;
  const bool x_negative = a_larger ? a.negative : b_negative;
  const bool y_negative = a_larger ? b_negative : a.negative;
  const std::int64_t distance = static_cast<std::int64_t>(x.exponent) - y.exponent;

  // Both significands with 64 bits below them (high:low); y's bits shifted
  // out beyond those are kept as a sticky lowest bit, which decides no more
  // than whether the rest is above or below a half.
  const std::uint64_t x_high = x.significand;
  std::uint64_t y_high = y.significand;
  std::uint64_t y_low = 0;
  if (distance >= 128) {
    y_high = 0;
    y_low = 1;
  } else if (distance >= 64) {
    const int shift = static_cast<int>(distance - 64);
    y_low = shift == 0 ? y_high : (y_high >> shift) | ((y_high << (64 - shift)) != 0 ? 1 : 0);
    y_high = 0;
  } else if (distance > 0) {
    const int shift = static_cast<int>(distance);
    y_low = y_high << (64 - shift);
    y_high >>= shift;
  }
  std::int32_t exponent = x.exponent;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  if (x_negative == y_negative) {
    low = y_low;  // x's low half is zero
    high = x_high + y_high;
    if (high < x_high) {  // carried out of the top: shift right, keeping the sticky bit
      low = (low >> 1) | (low & 1) | (high << 63);
      high = (high >> 1) | (std::uint64_t{1} << 63);
      ++exponent;
    }
  } else {
    low = 0 - y_low;
    high = x_high - y_high - (y_low != 0 ? 1 : 0);
    if (high == 0 && low == 0) return make(Kind::zero, false);  // x - x is +0
    const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low);
    if (shift >= 64) {
      high = low << (shift - 64);
      low = 0;
    } else if (shift > 0) {
      high = (high << shift) | (low >> (64 - shift));
      low <<= shift;
    }
    exponent -= shift;
  }
  return round(x_negative, exponent, high, low);
}

inline SoftExtended operator*(const SoftExtended& a, const SoftExtended& b) {
  using Kind = SoftExtended::Kind;
  const bool negative = a.negative != b.negative;
  if (a.kind == Kind::nan || b.kind == Kind::nan) return SoftExtended::nan();
  if (a.kind == Kind::infinity || b.kind == Kind::infinity) {
    if (a.kind == Kind::zero || b.kind == Kind::zero) return SoftExtended::nan();
    return SoftExtended::make(Kind::infinity, negative);
  }
  if (a.kind == Kind::zero || b.kind == Kind::zero) return SoftExtended::make(Kind::zero, negative);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128),
  // formed from 32-bit halves. Singles have only their upper halves, whose
  // product is exact in 64 bits.
  const std::uint64_t a_high = a.significand >> 32;
  const std::uint64_t a_low = a.significand & 0xffffffffu;
  const std::uint64_t b_high = b.significand >> 32;
  const std::uint64_t b_low = b.significand & 0xffffffffu;
  std::int32_t exponent = a.exponent + b.exponent;
  if (a_low == 0 && b_low == 0) {
    std::uint64_t product = a_high * b_high;  // in [2^62, 2^64)
    if ((product >> 63) != 0) {
      ++exponent;
    } else {
      product <<= 1;
    }
    return SoftExtended::make(Kind::finite, negative, exponent, product);
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  multiply_64(a.significand, b.significand, high, low);
  if ((high >> 63) != 0) {
    ++exponent;
  } else {
    high = (high << 1) | (low >> 63);
    low <<= 1;
  }
  return SoftExtended::round(negative, exponent, high, low);
}

inline SoftExtended operator/(const SoftExtended& a, const SoftExtended& b) {
  using Kind = SoftExtended::Kind;
  const bool negative = a.negative != b.negative;
  if (a.kind == Kind::nan || b.kind == Kind::nan) return SoftExtended::nan();
  if (a.kind == Kind::infinity) {
    if (b.kind == Kind::infinity) return SoftExtended::nan();
    return SoftExtended::make(Kind::infinity, negative);
  }
  if (b.kind == Kind::infinity) return SoftExtended::make(Kind::zero, negative);
  if (b.kind == Kind::zero) {
    if (a.kind == Kind::zero) return SoftExtended::nan();
    return SoftExtended::make(Kind::infinity, negative);
  }
  if (a.kind == Kind::zero) return SoftExtended::make(Kind::zero, negative);
  // A quotient in [2^63, 2^64) from a dividend shifted by 63 or 64 bits; the
  // remainder decides the rounding exactly (twice it against the divisor).
  std::int32_t exponent = a.exponent - b.exponent;
  std::uint64_t high = a.significand >> 1;
  std::uint64_t low = a.significand << 63;
  if (a.significand < b.significand) {
    high = a.significand;
    low = 0;
    --exponent;
  }
  std::uint64_t remainder = 0;
  std::uint64_t quotient = divide_128(high, low, b.significand, remainder);
  const std::uint64_t other = b.significand - remainder;  // 2 r > divisor when r > divisor - r
  if (remainder > other || (remainder == other && (quotient & 1) != 0)) {
    ++quotient;
    if (quotient == 0) {
      quotient = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return SoftExtended::make(Kind::finite, negative, exponent, quotient);
}

inline SoftExtended sqrt(const SoftExtended& x) {
  using Kind = SoftExtended::Kind;
  if (x.kind == Kind::nan) return x;
  if (x.kind == Kind::zero) return x;  // the root of -0 is -0
  if (x.negative) return SoftExtended::nan();
  if (x.kind == Kind::infinity) return x;
  // x = significand * 2^(exponent - 63) = n * 2^(exponent - 63 - s) with
  // n = significand << s in [2^126, 2^128) and an even power of two; then
  // the root is sqrt(n) * 2^((exponent - 63 - s) / 2), sqrt(n) in [2^63, 2^64).
  const std::int64_t scaled = static_cast<std::int64_t>(x.exponent) - 63;
  const int s = (scaled - 63) % 2 == 0 ? 63 : 64;
  using U128 = SoftExtended::U128;
  const std::uint64_t n_high = s == 64 ? x.significand : x.significand >> 1;
  const std::uint64_t n_low = s == 64 ? 0 : x.significand << 63;
  const U128 n = (static_cast<U128>(n_high) << 64) | n_low;
  // n - r^2, which stays far inside a signed 128-bit number for an r near
  // sqrt(n), in two's complement (only additions, subtractions and
  // comparisons of 128 bits: WebAssembly multiplies them in a library call).
  const auto difference = [&](std::uint64_t r) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    multiply_64(r, r, high, low);
    return n - ((static_cast<U128>(high) << 64) | low);
  };
  const auto below = [](U128 d) { return (d >> 127) == 0; };  // d >= 0
  // The double root is within a few thousand units of sqrt(n); one Newton
  // step, (n - r^2) / 2r from the exact difference, brings it within one.
  auto root = static_cast<std::uint64_t>(
      std::min(std::sqrt(static_cast<double>(x.significand) * (s == 64 ? 0x1p64 : 0x1p63)),
               0x1.fffffffffffffp+63));
  const U128 first = difference(root);
  const U128 size = below(first) ? first : 0 - first;
  const double magnitude = static_cast<double>(static_cast<std::uint64_t>(size >> 64)) * 0x1p64 +
                           static_cast<double>(static_cast<std::uint64_t>(size));
  const double step = (below(first) ? magnitude : -magnitude) / (2.0 * static_cast<double>(root));
  root += static_cast<std::uint64_t>(static_cast<std::int64_t>(step < 0 ? step - 0.5 : step + 0.5));
  // The last units from the difference itself: (r - 1)^2 = r^2 - (2 (r - 1) + 1)
  // and (r + 1)^2 = r^2 + (2 r + 1).
  U128 rest = difference(root);
  while (!below(rest)) {
    --root;
    rest += 2 * static_cast<U128>(root) + 1;
  }
  while (root != ~std::uint64_t{0} && rest >= 2 * static_cast<U128>(root) + 1) {
    rest -= 2 * static_cast<U128>(root) + 1;
    ++root;
  }
  // root = floor(sqrt(n)) and rest = n - root^2. An exact half is
  // impossible for a whole radicand: round up when the rest exceeds root.
  const auto exponent = static_cast<std::int32_t>((scaled - s) / 2 + 63);
  if (rest > root) {
    ++root;
    if (root == 0) {
      return SoftExtended::make(Kind::finite, false, exponent + 1, std::uint64_t{1} << 63);
    }
  }
  return SoftExtended::make(Kind::finite, false, exponent, root);
}

// The root rounded to single as sqrt(x) then rounded to single gives it
// (twice rounded: to 64 bits, then to 24), mostly from the double root: x's
// top 53 bits (truncated) make a double within 2^-52 of it, whose root is
// within two of its last units of the exact root, and the root rounded to
// 64 bits is nearer still. Unless both lie near a single's halfway point
// they round to the same single, which the double's conversion gives; near
// one (about one root in four million), or outside the single's normal
// range, the exact root decides.
inline float sqrt_to_float(const SoftExtended& x) {
  if (x.kind == SoftExtended::Kind::finite && !x.negative && x.exponent >= -250 &&
      x.exponent <= 250) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(x.exponent + 1023) << 52) |
                               ((x.significand >> 11) & ((std::uint64_t{1} << 52) - 1));
    const double root = std::sqrt(std::bit_cast<double>(bits));
    // The 29 bits below a single's last: 2^28 is the halfway point.
    const std::uint64_t below = std::bit_cast<std::uint64_t>(root) & ((std::uint64_t{1} << 29) - 1);
    const std::uint64_t half = std::uint64_t{1} << 28;
    if ((below > half ? below - half : half - below) > 64) return static_cast<float>(root);
  }
  return static_cast<float>(sqrt(x));
}

inline int SoftExtended::compare(const SoftExtended& a, const SoftExtended& b) {
  if (a.kind == Kind::nan || b.kind == Kind::nan) return 2;
  if (a.kind == Kind::zero && b.kind == Kind::zero) return 0;  // +0 == -0
  const bool a_below = a.negative && a.kind != Kind::zero;
  const bool b_below = b.negative && b.kind != Kind::zero;
  if (a_below != b_below) return a_below ? -1 : 1;
  // The same sign: order the magnitudes (zero, then finite by exponent and
  // significand, then infinity), reversed for negative values.
  const auto magnitude = [](const SoftExtended& x) {
    return static_cast<int>(x.kind == Kind::infinity ? 2 : x.kind == Kind::finite ? 1 : 0);
  };
  int order = 0;
  if (magnitude(a) != magnitude(b)) {
    order = magnitude(a) < magnitude(b) ? -1 : 1;
  } else if (a.kind == Kind::finite && a.exponent != b.exponent) {
    order = a.exponent < b.exponent ? -1 : 1;
  } else if (a.kind == Kind::finite && a.significand != b.significand) {
    order = a.significand < b.significand ? -1 : 1;
  }
  return a_below ? -order : order;
}

}  // namespace talvore

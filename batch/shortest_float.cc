// The shortest decimal of a single in the manner of Schubfach: one decimal
// exponent k is chosen for which the rounding interval of the value is
// between 1 and 10 units of 10^k wide; then the answer is either the one
// multiple of 10 * 10^k inside the interval (one digit shorter), or the
// nearer of the two multiples of 10^k around the value. Deciding that needs
// only the interval's ends and the value in units of 10^k, to a quarter unit
// and with a flag for "not exactly", which is what `Scale` computes.
#include "batch/shortest_float.h"

#include <array>
#include <bit>
#include <cstdint>

namespace talvore::batch {
namespace {

__extension__ typedef unsigned __int128 uint128;

// Decimal exponents of the choice below: k = -45 for the smallest
// subnormals up to k = 31 for the largest finite values.
constexpr int min_k = -45;
constexpr int max_k = 31;

// floor(log10(2^q)) and floor(log10(3/4 * 2^q)) for q in -149..104: q times
// log10(2) and log10(3/4) in 20-bit fixed point. Over that range no exact
// value lies closer to a whole number than the error of the fixed point
// (below 0.0002), which the unit tests confirm against every float.
int floor_log10_pow2(int q) { return (q * 315653) >> 20; }
int floor_log10_three_quarters_pow2(int q) { return (q * 315653 - 131008) >> 20; }

constexpr int bit_length(uint128 x) {
  int n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

// 5^t << 8 for t = 0..-min_k: exact (5^45 < 2^105, so the shifted value
// fits in 113 bits). The shift leaves room for the exponents q of 1 to 3
// with k = 0, whose value x * 2^q then still has a right shift (see Scale).
constexpr std::array<uint128, -min_k + 1> shifted_powers_of_five = [] {
  std::array<uint128, -min_k + 1> table{};
  uint128 power = 1;
  for (auto& entry : table) {
    entry = power << 8;
    power *= 5;
  }
  return table;
}();

// For k = 1..max_k: ceil(2^shift / 5^k) with the shift that puts it in
// (2^127, 2^128). 5^k is not a power of two, so the quotient is never
// exactly 2^128 or 2^127.
struct Reciprocal {
  uint128 value = 0;
  int shift = 0;
};

constexpr std::array<Reciprocal, max_k + 1> reciprocals_of_five = [] {
  std::array<Reciprocal, max_k + 1> table{};
  uint128 divisor = 1;
  for (int k = 1; k <= max_k; ++k) {
    divisor *= 5;
    const int shift = 127 + bit_length(divisor);
    // Long division of 2^shift, one bit at a time; the remainder stays below
    // the divisor (< 2^72), so doubling it cannot overflow.
    uint128 quotient = 0;
    uint128 remainder = 0;
    for (int bit = shift; bit >= 0; --bit) {
      remainder = remainder * 2 + (bit == shift ? 1 : 0);
      if (remainder >= divisor) {
        remainder -= divisor;
        quotient |= uint128{1} << bit;
      }
    }
    table[static_cast<std::size_t>(k)] = {quotient + (remainder != 0 ? 1 : 0), shift};
  }
  return table;
}();

// x * 2^q / 10^k for the q and k of one value and x below 2^27 (four times a
// significand, plus two), as a whole number rounded to odd: its floor, with
// the lowest bit set when it is not whole. Rounding to odd keeps every
// comparison with an even number exact (W < 2n, W = 2n and W > 2n give the
// same answers for the rounded W), and the algorithm compares only with
// multiples of 2.
//
// The product is x * factor / 2^shift:
// - k <= 0: factor = 5^-k * 2^8 exactly and shift = 8 - q + k (5..112), so
//   the quotient and its remainder are exact.
// - k > 0: factor = ceil(2^s / 5^k) and shift = s + k - q (124..127). The
//   computed value exceeds the true one by less than x / 2^shift < 2^-97,
//   while a true value that is not whole lies at least 5^-k > 2^-72 from
//   every whole number (its denominator divides 5^k, k <= 31). So the floor
//   is the true floor, and the value is not whole exactly when the computed
//   fraction reaches 2^-80; smaller ones are the error of the factor alone.
class Scale {
 public:
  Scale(int q, int k) {
    if (k <= 0) {
      factor_ = shifted_powers_of_five[static_cast<std::size_t>(-k)];
      shift_ = 8 - q + k;
      ignored_ = 0;
    } else {
      const Reciprocal& r = reciprocals_of_five[static_cast<std::size_t>(k)];
      factor_ = r.value;
      shift_ = r.shift + k - q;
      ignored_ = shift_ - 80;
    }
  }

  std::uint64_t operator()(std::uint64_t x) const {
    // x * factor < 2^27 * 2^128: 128 low bits and the rest.
    const uint128 low_part = uint128{x} * static_cast<std::uint64_t>(factor_);
    const uint128 high_part = uint128{x} * static_cast<std::uint64_t>(factor_ >> 64) + (low_part >> 64);
    const uint128 low = (high_part << 64) | static_cast<std::uint64_t>(low_part);
    const auto high = static_cast<std::uint64_t>(high_part >> 64);

    const auto whole = static_cast<std::uint64_t>(bits_from(low, high, shift_));
    const uint128 fraction_mask = (uint128{1} << (shift_ - ignored_)) - 1;
    const bool inexact = (bits_from(low, high, ignored_) & fraction_mask) != 0;
    return whole | (inexact ? 1 : 0);
  }

 private:
  // The number high * 2^128 + low shifted right by n (0 <= n < 128),
  // truncated to 128 bits.
  static uint128 bits_from(uint128 low, std::uint64_t high, int n) {
    if (n == 0) return low;
    return (low >> n) | (uint128{high} << (128 - n));
  }

  uint128 factor_ = 0;
  int shift_ = 0;
  int ignored_ = 0;  // low bits of the fraction that count as zero
};

// digits * 10^exponent, the digits without trailing zeros.
struct ShortestDecimal {
  std::uint32_t digits = 0;
  int exponent = 0;
};

// The value c * 2^q (c > 0) and its rounding interval: half the gap to each
// neighbour, except at a power of two above the smallest normal, whose lower
// neighbour is only half as far. The interval's ends round to the value when
// c is even (ties go to the even significand).
ShortestDecimal shortest_decimal(std::uint32_t c, int q, bool lower_gap_halved) {
  const int k = lower_gap_halved ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  const Scale scale(q, k);
  // Four times the value and its interval's ends, in units of 10^k. The
  // interval is 4 * 2^q / 10^k or 3 * 2^q / 10^k of those quarter units
  // wide, so by the choice of k between 4 and 40 of them.
  const std::uint64_t cb = std::uint64_t{c} << 2;
  const std::uint64_t vb = scale(cb);
  const std::uint64_t vb_lower = scale(lower_gap_halved ? cb - 1 : cb - 2);
  const std::uint64_t vb_upper = scale(cb + 2);
  // For an odd c the ends are excluded: a strict comparison, done as a
  // comparison with one more.
  const std::uint64_t open = c & 1;

  const auto inside = [&](std::uint64_t candidate) {
    return vb_lower + open <= 4 * candidate && 4 * candidate + open <= vb_upper;
  };

  ShortestDecimal result;
  const std::uint64_t s = vb >> 2;  // floor of the value in units of 10^k
  // At most one multiple of 10 fits in an interval narrower than 10 units;
  // with s below 10 it could only be 10, which has no fewer digits than s.
  const std::uint64_t s10 = s / 10 * 10;
  if (s >= 10 && (inside(s10) || inside(s10 + 10))) {
    result = {static_cast<std::uint32_t>(inside(s10) ? s10 : s10 + 10), k};
  } else {
    // One of s and s + 1 lies inside (the interval is at least one unit
    // wide); of both, the nearer, and at an exact tie the even one.
    const bool low_in = inside(s);
    const bool high_in = inside(s + 1);
    std::uint64_t pick = low_in ? s : s + 1;
    if (low_in && high_in) {
      const std::uint64_t midpoint = 4 * s + 2;
      pick = vb < midpoint || (vb == midpoint && s % 2 == 0) ? s : s + 1;
    }
    result = {static_cast<std::uint32_t>(pick), k};
  }
  while (result.digits % 10 == 0) {
    result.digits /= 10;
    ++result.exponent;
  }
  return result;
}

constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> table{};
  for (std::size_t i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}();

int digit_count(std::uint64_t value) {
  int count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// Writes the `count` lowest decimal digits of `value`, leading zeros
// included, at out[0..count), two at a time from the right.
void write_digits(char* out, std::uint64_t value, int count) {
  char* at = out + count;
  for (; count >= 2; count -= 2) {
    const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
    value /= 100;
    at -= 2;
    at[0] = digit_pairs[pair];
    at[1] = digit_pairs[pair + 1];
  }
  if (count == 1) at[-1] = static_cast<char>('0' + value % 10);
}

char* write_text(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

constexpr std::array<std::uint32_t, 10> powers_of_ten{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace

char* write_shortest_float(char* out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;

  if (biased_exponent == 0xFF) {
    if (fraction != 0) return write_text(out, negative ? "-nan" : "nan");
    return write_text(out, negative ? "-inf" : "inf");
  }
  if (negative) *out++ = '-';
  if (biased_exponent == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }

  // value = c * 2^q; subnormals share the exponent of the smallest normals.
  const std::uint32_t c = biased_exponent == 0 ? fraction : fraction | (1u << 23);
  const int q = static_cast<int>(biased_exponent == 0 ? 1 : biased_exponent) - 150;
  const ShortestDecimal decimal = shortest_decimal(c, q, fraction == 0 && biased_exponent > 1);

  const int n = digit_count(decimal.digits);
  const int k = decimal.exponent;
  const int scientific_exponent = k + n - 1;  // float: within -45..38
  // d.ddde+XX; two exponent digits are always enough for a single.
  const int scientific_length = n + (n > 1 ? 1 : 0) + 4;
  int fixed_length = 0;
  if (scientific_exponent < 0) {
    fixed_length = 1 - scientific_exponent + n;  // "0.", zeros, the digits
  } else if (k >= 0) {
    fixed_length = n + k;  // a whole number
  } else {
    fixed_length = n + 1;  // the point among the digits
  }

  if (fixed_length <= scientific_length) {
    if (scientific_exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > scientific_exponent; --i) *out++ = '0';
      write_digits(out, decimal.digits, n);
      return out + n;
    }
    if (k >= 0) {
      // A whole number is written exactly, not as its shortest digits padded
      // with zeros (123456792, not 123456790). It is one: with k >= 1 the
      // interval holds a multiple of ten, which for a gap below one is the
      // value itself. Fixed notation is chosen only below 10^14, so the
      // value fits in 64 bits.
      const std::uint64_t whole =
          q >= 0 ? std::uint64_t{c} << q : std::uint64_t{c} >> -q;
      const int count = digit_count(whole);
      write_digits(out, whole, count);
      return out + count;
    }
    const std::uint32_t scale = powers_of_ten[static_cast<std::size_t>(-k)];
    const int whole_digits = scientific_exponent + 1;
    write_digits(out, decimal.digits / scale, whole_digits);
    out += whole_digits;
    *out++ = '.';
    write_digits(out, decimal.digits % scale, -k);
    return out - k;
  }

  // The digits one place to the right, then the first moved before the point.
  write_digits(out + 1, decimal.digits, n);
  out[0] = out[1];
  if (n > 1) {
    out[1] = '.';
    out += n + 1;
  } else {
    out += 1;
  }
  *out++ = 'e';
  *out++ = scientific_exponent < 0 ? '-' : '+';
  const int magnitude = scientific_exponent < 0 ? -scientific_exponent : scientific_exponent;
  write_digits(out, static_cast<std::uint64_t>(magnitude), 2);
  return out + 2;
}

}  // namespace talvore::batch

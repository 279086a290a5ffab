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
#include <cstring>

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

// 10^-k for k = min_k..max_k as significand * 2^(binary_exponent - 63), the
// significand floor(10^-k * 2^(63 - binary_exponent)) + 1, in (2^63, 2^64):
// just above the exact value, by at most one unit of its last place.
struct PowerOfTen {
  std::uint64_t significand = 0;
  int binary_exponent = 0;  // floor(log2(10^-k))
};

constexpr std::array<PowerOfTen, max_k - min_k + 1> powers_of_ten_table = [] {
  std::array<PowerOfTen, max_k - min_k + 1> table{};
  for (int k = min_k; k <= max_k; ++k) {
    uint128 five = 1;  // 5^|k| < 2^105: exact
    for (int i = 0; i < (k < 0 ? -k : k); ++i) five *= 5;
    const int length = bit_length(five);
    uint128 scaled = 0;
    int binary_exponent = 0;
    if (k <= 0) {
      // 10^-k = 5^-k * 2^-k: the significand is 5^-k with 64 bits.
      binary_exponent = -k + length - 1;
      scaled = length <= 64 ? five << (64 - length) : five >> (length - 64);
    } else {
      // 10^-k = 2^-k / 5^k, and 5^k lies strictly between 2^(length - 1)
      // and 2^length: floor(2^(63 + length) / 5^k) by long division, one bit
      // at a time (the remainder stays below 5^k < 2^73).
      binary_exponent = -k - length;
      uint128 remainder = 0;
      for (int bit = 63 + length; bit >= 0; --bit) {
        remainder = remainder * 2 + uint128{bit == 63 + length};
        scaled *= 2;
        if (remainder >= five) {
          remainder -= five;
          scaled += 1;
        }
      }
    }
    if (scaled + 1 <= uint128{1} << 63 || scaled + 1 >= uint128{1} << 64) throw "out of range";
    table[static_cast<std::size_t>(k - min_k)] = {static_cast<std::uint64_t>(scaled + 1),
                                                   binary_exponent};
  }
  return table;
}();

// x * 2^q / 10^k for the q and k of one value and x below 2^26 + 3 (four
// times a significand, plus at most two), as a whole number rounded to odd:
// its floor, with the lowest bit set when it is not whole. Rounding to odd
// keeps every comparison with an even number exact (W < 2n, W = 2n and
// W > 2n have the same answers for the rounded W), and the algorithm
// compares only with multiples of 2.
//
// With 10^-k = g * 2^(e - 63) (g from the table) the product is
// x * g / 2^shift, shift = 63 - e - q; the choice of k puts e + q in 0..3,
// so the shift in 60..63 and W below 2^30. As g exceeds the exact
// significand by at most one, the product exceeds the true W by less than
// x / 2^60 < 2^-33. Its top bits from 2^-32 up decide: a whole W leaves them
// zero below the point, and a W that is not whole lies at least 2^-32 from
// every whole number for every x and q of a single (the property that lets
// Schubfach use a 64-bit table for binary32; the comparison of every float
// with std::to_chars in the unit tests confirms the results).
//
// W * 2^32 is then x * g / 2^(shift - 32). Rather than shift the 128-bit
// product right by that varying amount, x is shifted left by
// 64 - (shift - 32) = e + q + 33 (33..36; x * 2^36 < 2^63 still fits) and
// the product's upper 64 bits are taken: the same bits, from one
// multiplication whose upper half lands in a register of its own.
class Scale {
 public:
  Scale(int q, int k) {
    const PowerOfTen& power = powers_of_ten_table[static_cast<std::size_t>(k - min_k)];
    factor_ = power.significand;
    shift_ = power.binary_exponent + q + 33;
  }

  std::uint64_t operator()(std::uint64_t x) const {
    // W * 2^32, truncated: below 2^62.
    const auto scaled = static_cast<std::uint64_t>((uint128{x << shift_} * factor_) >> 64);
    const std::uint64_t inexact = (scaled & 0xFFFFFFFF) != 0 ? 1 : 0;
    return (scaled >> 32) | inexact;
  }

 private:
  std::uint64_t factor_ = 0;
  int shift_ = 0;
};

// digits * 10^exponent, with 1 to 9 digits (maybe ending in zeros).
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

  // Which candidates lie inside. A candidate at or below the value is never
  // above the upper end, one above the value never below the lower end, so
  // each needs one comparison. The choice is made with arithmetic rather
  // than branches: for measured data it is a coin toss each time, and a
  // mispredicted branch costs more than the whole computation. So every
  // condition below is a number, 0 or 1, combined with & and | (which
  // evaluate both sides, where && and || invite the compiler to branch), and
  // the last choice is made with a mask.
  const auto flag = [](bool b) { return static_cast<std::uint64_t>(b); };
  const std::uint64_t s = vb >> 2;  // floor of the value in units of 10^k
  const std::uint64_t s10 = s / 10 * 10;
  const std::uint64_t s10_in = flag(vb_lower + open <= 4 * s10);
  const std::uint64_t s10_next_in = flag(4 * (s10 + 10) + open <= vb_upper);
  const std::uint64_t s_in = flag(vb_lower + open <= 4 * s);
  const std::uint64_t s_next_in = flag(4 * (s + 1) + open <= vb_upper);

  // Of s and s + 1 at least one lies inside (the interval is at least one
  // unit wide); of both, the nearer, and at an exact tie the even one.
  const std::uint64_t midpoint = 4 * s + 2;
  const std::uint64_t upper_nearer = flag(vb > midpoint) | (flag(vb == midpoint) & s & 1);
  const std::uint64_t nearest = s + ((s_in ^ 1) | (s_next_in & upper_nearer));
  // At most one multiple of 10 fits in an interval narrower than 10 units;
  // it is one digit shorter and so the answer. With s below 10 it could only
  // be 10, which has no fewer digits than s and s + 1.
  const std::uint64_t ten = s10 + 10 * (s10_in ^ 1);  // s10 if inside, else s10 + 10
  const std::uint64_t take_ten = 0 - (flag(s >= 10) & (s10_in | s10_next_in));  // all ones or 0
  const std::uint64_t pick = (ten & take_ten) | (nearest & ~take_ten);

  // pick < 2^28: at most nine digits.
  return {static_cast<std::uint32_t>(pick), k};
}

constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> table{};
  for (std::size_t i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}();

constexpr std::array<std::uint64_t, 16> powers_of_ten = [] {
  std::array<std::uint64_t, 16> table{};
  std::uint64_t power = 1;
  for (auto& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

// The number of decimal digits of 0 < value < 10^15: t = floor(bits *
// log10(2)) is the digit count or one less, and one comparison decides
// (a loop of divisions by ten would be a chain of multiplications).
int digit_count(std::uint64_t value) {
  const int t = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return t + (value >= powers_of_ten[static_cast<std::size_t>(t)] ? 1 : 0);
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

// The eight decimal digits of value < 10^8, leading zeros included, one per
// byte in text order (the first digit in the lowest byte), as numbers 0..9.
// Both halves of four digits, then the four pairs, then the eight digits are
// split in parallel lanes of one 64-bit number: x / 100 is
// (x * 10486) >> 20 for x < 10^4, and x / 10 is (x * 103) >> 10 for x < 100,
// and no lane's product reaches into the bits kept of its neighbour.
std::uint64_t eight_digits(std::uint32_t value) {
  std::uint64_t x = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = (x * 10486 >> 20) & 0x0000007F0000007F;
  x = (x - hundreds * 100) << 16 | hundreds;
  const std::uint64_t tens = (x * 103 >> 10) & 0x000F000F000F000F;
  return (x - tens * 10) << 8 | tens;
}

char* write_text(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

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
  // The sign without a branch: the signs of computed results can be as
  // unpredictable as the data (a byte past the end is scratch anyway).
  *out = '-';
  out += negative ? 1 : 0;
  if (biased_exponent == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }

  // value = c * 2^q; subnormals share the exponent of the smallest normals.
  const std::uint32_t c = biased_exponent == 0 ? fraction : fraction | (1u << 23);
  const int q = static_cast<int>(biased_exponent == 0 ? 1 : biased_exponent) - 150;
  const ShortestDecimal decimal = shortest_decimal(c, q, fraction == 0 && biased_exponent > 1);

  const int length = digit_count(decimal.digits);
  const int scientific_exponent = decimal.exponent + length - 1;  // within -45..38
  // The digits left-aligned to nine: the first, and eight more whose zero
  // bytes at the top are the trailing zeros, which leaves n significant ones.
  const auto nine = static_cast<std::uint32_t>(
      decimal.digits * powers_of_ten[static_cast<std::size_t>(9 - length)]);
  const char first = static_cast<char>('0' + nine / 100000000);
  const std::uint64_t rest = eight_digits(nine % 100000000);
  // (Unsigned, so that the division is a shift.)
  const int n = 9 - static_cast<int>(static_cast<unsigned>(std::countl_zero(rest)) / 8);
  const int k = scientific_exponent - n + 1;  // value = the n digits * 10^k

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

  // The forms below store the digits in fixed-size pieces and then move the
  // end to where the text ends (bytes after it are scratch): lengths that
  // change from one value to the next would be branches that mispredict. The
  // byte order of a stored 64-bit number is the text order.
  static_assert(std::endian::native == std::endian::little);
  const std::uint64_t rest_text = rest | 0x3030303030303030;  // ASCII digits
  if (fixed_length <= scientific_length) {
    if (scientific_exponent < 0) {
      // "0.", then up to three zeros (fixed notation is no longer than
      // scientific only down to 10^-4), then the digits.
      std::memcpy(out, "0.000", 5);
      char* digits = out + 1 - scientific_exponent;
      digits[0] = first;
      std::memcpy(digits + 1, &rest_text, 8);
      return digits + n;
    }
    if (k < 0) {
      // All nine digits, then the point over the digit after the first
      // scientific_exponent + 1 (at most 8) and that digit and the rest
      // again after it.
      const auto point = static_cast<std::size_t>(scientific_exponent + 1);
      out[0] = first;
      std::memcpy(out + 1, &rest_text, 8);
      out[point] = '.';
      const std::uint64_t after_point = rest_text >> (8 * (point - 1));
      std::memcpy(out + point + 1, &after_point, 8);
      return out + n + 1;
    }
    // A whole number is written exactly, not as its shortest digits padded
    // with zeros (123456792, not 123456790). It is one: with k >= 1 the
    // interval holds a multiple of ten, which for a gap below one is the
    // value itself. Fixed notation is chosen only below 10^14, so the value
    // fits in 64 bits.
    const std::uint64_t whole = q >= 0 ? std::uint64_t{c} << q : std::uint64_t{c} >> -q;
    const int count = digit_count(whole);
    write_digits(out, whole, count);
    return out + count;
  }

  // One digit, the point and the rest (no point after a single digit), then
  // the exponent with its sign and two digits.
  out[0] = first;
  out[1] = '.';
  std::memcpy(out + 2, &rest_text, 8);
  out += n + (n > 1 ? 1 : 0);
  const int magnitude = scientific_exponent < 0 ? -scientific_exponent : scientific_exponent;
  out[0] = 'e';
  out[1] = scientific_exponent < 0 ? '-' : '+';
  std::memcpy(out + 2, &digit_pairs[2 * static_cast<std::size_t>(magnitude)], 2);
  return out + 4;
}

}  // namespace talvore::batch

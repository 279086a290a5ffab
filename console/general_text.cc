#include "console/general_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace talvore {
namespace {

// base^0 .. base^(N - 1).
template <typename Integer, std::size_t N>
constexpr std::array<Integer, N> powers_of(Integer base) {
  std::array<Integer, N> table{};
  Integer power = 1;
  for (auto& entry : table) {
    entry = power;
    power *= base;
  }
  return table;
}

constexpr auto powers_of_five = powers_of<std::uint64_t, 28>(5);
constexpr auto powers_of_ten = powers_of<std::uint32_t, 10>(10);

// m * 2^e * 10^scale, split into its whole part and whether rounding to the
// nearest (ties to even) goes up. False when the numerator or denominator of
// the exact quotient would not fit 64 bits.
bool scale_exactly(std::uint64_t m, int e, int scale, std::uint64_t& whole, bool& round_up) {
  const int twos = e + scale;  // 10^scale = 5^scale * 2^scale
  if (scale > 27 || scale < -27 || twos > 63 || twos < -63) return false;
  std::uint64_t numerator = m;
  std::uint64_t denominator = 1;
  if (scale >= 0) {
    const std::uint64_t five = powers_of_five[static_cast<std::size_t>(scale)];
    if (numerator > std::numeric_limits<std::uint64_t>::max() / five) return false;
    numerator *= five;
  } else {
    denominator = powers_of_five[static_cast<std::size_t>(-scale)];
  }
  if (twos >= 0) {
    if (numerator > std::numeric_limits<std::uint64_t>::max() >> twos) return false;
    numerator <<= twos;
  } else if (denominator == 1) {
    // A power of two below: shifts, not a division.
    const auto bits = static_cast<unsigned>(-twos);
    whole = numerator >> bits;
    const std::uint64_t rest = numerator & ((std::uint64_t{1} << bits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    round_up = rest > half || (rest == half && (whole & 1) != 0);
    return true;
  } else {
    if (denominator > std::numeric_limits<std::uint64_t>::max() >> -twos) return false;
    denominator <<= -twos;
  }
  whole = numerator / denominator;
  const std::uint64_t rest = numerator % denominator;
  const std::uint64_t to_next = denominator - rest;
  round_up = rest > to_next || (rest == to_next && (whole & 1) != 0);
  return true;
}

// The `precision` significant digits of a normal |value| = m * 2^e, rounded,
// and the decimal exponent of the first; false when they do not fit.
bool round_digits(std::uint32_t m, int e, int precision, std::uint32_t& digits, int& exponent) {
  const std::uint32_t low = powers_of_ten[static_cast<std::size_t>(precision - 1)];
  const std::uint32_t high = powers_of_ten[static_cast<std::size_t>(precision)];
  // floor(log10(2^(e + 23))): the exponent, or one less.
  exponent = ((e + 23) * 1233) >> 12;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint64_t whole = 0;
    bool round_up = false;
    if (!scale_exactly(m, e, precision - 1 - exponent, whole, round_up)) return false;
    if (whole < low) {
      --exponent;
      continue;
    }
    if (whole >= high) {
      ++exponent;
      continue;
    }
    digits = static_cast<std::uint32_t>(whole) + (round_up ? 1 : 0);
    if (digits == high) {  // rounded up to the next power of ten
      digits = low;
      ++exponent;
    }
    return true;
  }
  return false;
}

// Writes a nonzero value whose `precision` (1 to 9) significant digits are
// `digits` and whose first digit has the decimal exponent `exponent`, in
// the layout of write_general. Returns the end of what was written.
char* write_general_digits(char* out, bool negative, std::uint32_t digits, int precision,
                           int exponent) {
  char text[9];
  for (int i = precision - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int used = precision;
  while (used > 1 && text[used - 1] == '0') --used;  // no trailing zeros

  if (negative) *out++ = '-';
  if (exponent >= -4 && exponent < precision) {
    if (exponent >= 0) {
      for (int i = 0; i <= exponent; ++i) *out++ = i < used ? text[i] : '0';
      if (used > exponent + 1) {
        *out++ = '.';
        for (int i = exponent + 1; i < used; ++i) *out++ = text[i];
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < used; ++i) *out++ = text[i];
    }
    return out;
  }
  *out++ = text[0];
  if (used > 1) {
    *out++ = '.';
    for (int i = 1; i < used; ++i) *out++ = text[i];
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace

bool general_digits(float value, int precision, GeneralDigits& digits) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFF;
  digits.negative = (bits >> 31) != 0;
  return precision >= 1 && precision <= 9 && biased_exponent != 0 && biased_exponent != 0xFF &&
         round_digits((bits & 0x7FFFFF) | 0x800000, static_cast<int>(biased_exponent) - 150,
                      precision, digits.digits, digits.exponent);
}

char* write_general(char* out, const GeneralDigits& digits, int precision) {
  return write_general_digits(out, digits.negative, digits.digits, precision, digits.exponent);
}

char* write_general(char* out, float value, int precision) {
  // Zeros, subnormals, infinities and NaNs go to the library, as do the
  // values too large or small for 64-bit arithmetic.
  if (GeneralDigits digits; general_digits(value, precision, digits)) {
    return write_general(out, digits, precision);
  }
  return std::to_chars(out, out + 32, value, std::chars_format::general, precision).ptr;
}

}  // namespace talvore

// The shortest decimal of a single from Dragonbox (its digits and their
// exponent), written as std::to_chars writes it. A build without Dragonbox
// takes the same digits from std::to_chars's scientific form.
#include "batch/shortest_float.h"

#if TALVORE_HAVE_DRAGONBOX && defined(__wasm__)
// WebAssembly multiplies 64-bit numbers natively but 128-bit ones in a
// library call, which Dragonbox's 128-bit product for a single's 96 bits
// would be: without the 128-bit type it takes the 96 bits from two 64-bit
// products of 32-bit halves, the same bits.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#pragma push_macro("__SIZEOF_INT128__")
#undef __SIZEOF_INT128__
#include <dragonbox/dragonbox.h>
#pragma pop_macro("__SIZEOF_INT128__")
#elif TALVORE_HAVE_DRAGONBOX
#include <dragonbox/dragonbox.h>
#else
#include <charconv>
#endif

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace talvore::batch {
namespace {

// digits * 10^exponent, with 1 to 9 digits (maybe ending in zeros).
struct ShortestDecimal {
  std::uint32_t digits = 0;
  int exponent = 0;
};

// The fewest digits that read back as the value, and of several such the
// nearest (ties to the even one). Trailing zeros may stay: the formatting
// below finds them in its digit lanes for free.
#if TALVORE_HAVE_DRAGONBOX
ShortestDecimal shortest_decimal(float magnitude) {
  const auto decimal = jkj::dragonbox::to_decimal(magnitude, jkj::dragonbox::policy::sign::ignore,
                                                  jkj::dragonbox::policy::trailing_zero::ignore);
  return {decimal.significand, decimal.exponent};
}
#else
// The scientific form "d[.ddd]e[+-]XX" holds the same shortest digits.
ShortestDecimal shortest_decimal(float magnitude) {
  std::array<char, 32> text{};
  const char* const end = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                        std::chars_format::scientific)
                              .ptr;
  ShortestDecimal decimal;
  const char* p = text.data();
  if (*p == '-') ++p;
  int fraction_digits = 0;
  bool after_point = false;
  for (; *p != 'e'; ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    decimal.digits = decimal.digits * 10 + static_cast<std::uint32_t>(*p - '0');
    fraction_digits += after_point ? 1 : 0;
  }
  const bool negative = *++p == '-';
  int exponent = 0;
  for (++p; p != end; ++p) exponent = exponent * 10 + (*p - '0');
  decimal.exponent = (negative ? -exponent : exponent) - fraction_digits;
  return decimal;
}
#endif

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
  const ShortestDecimal decimal = shortest_decimal(value);

  const int length = digit_count(decimal.digits);
  const int scientific_exponent = decimal.exponent + length - 1;  // within -45..38
  // The digits left-aligned to nine: the first, and eight more whose zero
  // bytes at the top are the trailing zeros, which leaves n significant ones.
  const auto nine = static_cast<std::uint32_t>(decimal.digits *
                                               powers_of_ten[static_cast<std::size_t>(9 - length)]);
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

char* write_number(char* out, float value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);  // whatever its sign
    return out + 3;
  }
  return write_shortest_float(out, value);
}

void append_number(std::string& out, float value) {
  std::array<char, shortest_float_buffer_size> text;
  const char* end = write_number(text.data(), value);
  out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

}  // namespace talvore::batch

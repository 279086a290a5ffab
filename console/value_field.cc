// The five-character value field of a value line.
//
// Reference conventions: the exact binary value is rounded to hundredths,
// ties to even. A single is m * 2^e with m < 2^24; for |x| < 1000 (anything
// larger cannot fit) 100 * m < 2^31, so 100 * |x| = (100 * m) / 2^k with
// k = -e is a 31-bit integer over a power of two, and its quotient and
// remainder decide the rounding exactly. When k >= 32 the quotient is 0 and
// the remainder below one half, so such values round to zero.
//
// DOS conventions: the value is first expanded to 16 significant decimal
// digits, and that expansion is rounded to hundredths half up; no leading
// zero below 1, negative zero unsigned, their own not-a-number and infinity.
#include "console/console.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace talvore {
namespace {

constexpr ValueField asterisks{'*', '*', '*', '*', '*'};

ValueField field_of(std::string_view text) {
  ValueField field{' ', ' ', ' ', ' ', ' '};
  std::memcpy(field.data() + (field_width - text.size()), text.data(), text.size());
  return field;
}

// The text of a rounded value, right-aligned: sign, integer part, point, two
// decimals; or asterisks when it is wider than the field. The digits are
// written from the right, so the text needs no second copy.
ValueField fit(bool negative, std::uint64_t hundredths, bool leading_zero) {
  ValueField field{' ', ' ', ' ', ' ', ' '};
  std::size_t at = field_width;
  const auto cents = static_cast<unsigned>(hundredths % 100);
  field[--at] = static_cast<char>('0' + cents % 10);
  field[--at] = static_cast<char>('0' + cents / 10);
  field[--at] = '.';
  std::uint64_t whole = hundredths / 100;
  if (whole != 0 || leading_zero) {
    do {
      if (at == 0) return asterisks;
      field[--at] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
  }
  if (negative) {
    if (at == 0) return asterisks;
    field[--at] = '-';
  }
  return field;
}

// |value| rounded to hundredths, ties to even, for 0 <= magnitude < 1000.
// The significand and exponent come straight from the bits: a normal single
// with biased exponent b is m * 2^(b - 150) with the implicit bit in m, a
// subnormal is m * 2^-149.
std::uint64_t hundredths_to_even(float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>(bits >> 23);
  std::uint64_t m = bits & 0x7fffffu;
  int shift = 149;  // magnitude = m / 2^shift
  if (biased != 0) {
    m |= 0x800000u;
    shift = 150 - biased;
  }
  const std::uint64_t scaled = m * 100;
  if (shift <= 0) return scaled << -shift;
  if (shift >= 32) return 0;
  const std::uint64_t quotient = scaled >> shift;
  const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

ValueField reference_field(float value) {
  if (std::isnan(value)) return field_of("NaN");
  if (std::isinf(value)) return field_of(value > 0 ? "+Inf" : "-Inf");
  const float magnitude = std::fabs(value);
  if (magnitude >= 1000.0f) return asterisks;
  return fit(std::signbit(value), hundredths_to_even(magnitude), true);
}

// The significant digits of the DOS field's decimal expansion.
constexpr int dos_digits = 16;

// |value| expanded to `dos_digits` significant digits (correctly rounded),
// then rounded to hundredths half up on those digits.
std::uint64_t hundredths_half_up(float magnitude) {
  if (magnitude == 0.0f) return 0;
  char digits[64];
  // d.ddddddddddddddde±XX: 16 significant digits, exactly as the value's
  // decimal expansion rounds to them.
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(magnitude),
                                    std::chars_format::scientific, dos_digits - 1);
  const std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  const std::size_t e = text.find('e');
  int decimal_exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  decimal_exponent);
  // Significant digits s0 s1 ... s15 with value 0.s0s1... * 10^(decimal_exponent + 1).
  char significant[dos_digits];
  significant[0] = text[0];
  std::memcpy(significant + 1, text.data() + 2, dos_digits - 1);
  // Hundredths are digit positions 0 .. decimal_exponent + 2 of that string;
  // the next digit decides the rounding.
  const int kept = decimal_exponent + 3;
  if (kept < 0) return 0;
  std::uint64_t hundredths = 0;
  for (int i = 0; i < kept && i < dos_digits; ++i) {
    hundredths = hundredths * 10 + static_cast<std::uint64_t>(significant[i] - '0');
  }
  for (int i = dos_digits; i < kept; ++i) hundredths *= 10;
  if (kept < dos_digits && significant[kept] >= '5') ++hundredths;
  return hundredths;
}

ValueField dos_field(float value) {
  if (std::isnan(value)) return field_of("1#NAN");
  if (std::isinf(value)) return field_of("1#INF");
  const float magnitude = std::fabs(value);
  if (magnitude >= 1000.0f) return asterisks;
  // Negative zero is shown unsigned; other negative values keep their sign
  // even when they round to zero.
  return fit(value < 0.0f, hundredths_half_up(magnitude), false);
}

}  // namespace

ValueField format_value_field(float value, ConsoleFlavour flavour) {
  return flavour == ConsoleFlavour::dos ? dos_field(value) : reference_field(value);
}

}  // namespace talvore

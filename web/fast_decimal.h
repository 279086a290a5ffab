// Exact decimal conversions in integer arithmetic, for the WebAssembly
// build's from_chars and to_chars (web/libcxx_compat.h): the C library's
// strtof, strtod and printf there work in the 128-bit long double, in
// software, and took a third of a table's run.
//
// Each function handles the values whose exact arithmetic fits 128 bits
// (short decimals of moderate exponent: what tables and the assessment's
// texts hold) and says so; for any other the caller falls back on the C
// library. Within that, the results are correctly rounded, ties to even,
// as from_chars and printf give them.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "talvore/model/general_text.h"

namespace talvore::fast_decimal {

__extension__ typedef unsigned __int128 Wide;

inline int bit_length(Wide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// 10^n for n <= 38.
inline Wide power_of_ten(int n) {
  Wide p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// A decimal as text: an optional '-', digits with at most one '.', and an
// optional exponent 'e' or 'E' with an optional sign. At most 19
// significant digits.
struct Decimal {
  bool negative = false;
  std::uint64_t digits = 0;  // the significant digits as one number
  int exponent = 0;          // value = digits * 10^exponent
  std::size_t length = 0;    // of the text read
};

inline std::optional<Decimal> parse(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  int count = 0;
  bool point = false;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    if (d.digits == 0 && c == '0') {
      if (point) --d.exponent;
      continue;
    }
    if (++count > 19) return std::nullopt;
    d.digits = d.digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) --d.exponent;
  }
  if (!any) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative_exponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative_exponent = text[j++] == '-';
    int exponent = 0;
    const std::size_t first = j;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      if (exponent > 10000) return std::nullopt;
      exponent = exponent * 10 + (text[j] - '0');
    }
    if (j > first) {
      d.exponent += negative_exponent ? -exponent : exponent;
      i = j;
    }
  }
  d.length = i;
  return d;
}

// digits * 10^exponent rounded to a binary significand of `precision` bits:
// the significand and its power of two, or nothing when the exact
// arithmetic does not fit.
struct Binary {
  std::uint64_t significand;
  int exponent;  // value = significand * 2^exponent
};

// Rounds `value` (with `sticky` for nonzero bits below it) to `precision`
// bits, ties to even; `scale` is its power of two.
inline Binary round_to(Wide value, bool sticky, int scale, int precision) {
  const int length = bit_length(value);
  if (length <= precision) return {static_cast<std::uint64_t>(value), scale};
  const int shift = length - precision;
  auto head = static_cast<std::uint64_t>(value >> shift);
  const Wide rest = value & ((static_cast<Wide>(1) << shift) - 1);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (rest > half || (rest == half && (sticky || (head & 1) != 0))) ++head;
  int exponent = scale + shift;
  if (head >> precision != 0) {
    head >>= 1;
    ++exponent;
  }
  return {head, exponent};
}

inline std::optional<Binary> to_binary(std::uint64_t digits, int exponent, int precision) {
  if (digits == 0) return Binary{0, 0};
  if (exponent >= 0) {
    if (exponent > 38) return std::nullopt;
    const Wide p = power_of_ten(exponent);
    if (bit_length(p) + 64 - std::countl_zero(digits) > 128) return std::nullopt;
    return round_to(p * digits, false, 0, precision);
  }
  if (-exponent > 38) return std::nullopt;
  const Wide divisor = power_of_ten(-exponent);
  // A quotient of at least precision + 2 bits, so that the rounding bit and
  // the sticky remainder below it are known.
  const int digits_length = 64 - std::countl_zero(digits);
  const int shift = std::max(0, precision + 2 + bit_length(divisor) - digits_length);
  if (digits_length + shift > 128) return std::nullopt;
  const Wide dividend = static_cast<Wide>(digits) << shift;
  const Wide quotient = dividend / divisor;
  const Wide remainder = dividend % divisor;
  return round_to(quotient, remainder != 0, -shift, precision);
}

// The value of a parsed decimal as a float or double (Real), or nothing
// when it is not handled here, or when it rounds to zero or beyond the
// range (which the caller reports as from_chars does).
template <class Real>
std::optional<Real> to_real(const Decimal& d) {
  constexpr int precision = std::numeric_limits<Real>::digits;
  const auto binary = to_binary(d.digits, d.exponent, precision);
  if (!binary) return std::nullopt;
  if (binary->significand == 0) return d.negative ? -Real(0) : Real(0);
  // Keep away from the subnormal and infinite ends, which the C library
  // handles.
  const int top = binary->exponent + precision - 1;
  if (top < std::numeric_limits<Real>::min_exponent ||
      top >= std::numeric_limits<Real>::max_exponent - 1) {
    return std::nullopt;
  }
  const Real magnitude = std::ldexp(static_cast<Real>(binary->significand), binary->exponent);
  return d.negative ? -magnitude : magnitude;
}

// printf's "%.*g" of a finite nonzero double: `precision` significant
// digits (1 to 17), correctly rounded, trailing zeros removed, fixed when
// the decimal exponent lies in [-4, precision), else scientific with a
// signed exponent of at least two digits. Nothing when the exact arithmetic
// does not fit. `out` needs 32 bytes.
inline std::optional<std::size_t> format_general(double value, int precision, char* out) {
  if (!std::isfinite(value) || value == 0 || precision < 1 || precision > 17) return std::nullopt;
  int binary_exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &binary_exponent);
  auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int power = binary_exponent - 53;  // |value| = significand * 2^power
  const int zeros = std::countr_zero(significand);
  significand >>= zeros;
  power += zeros;

  int decimal = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  std::uint64_t digits = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // round(|value| * 10^(precision - 1 - decimal)) as numerator / denominator.
    const int scale = precision - 1 - decimal;
    if (scale > 38 || scale < -38 || power > 100 || power < -126) return std::nullopt;
    Wide numerator = significand;
    Wide denominator = 1;
    const auto multiply = [](Wide& x, Wide by) {
      if (bit_length(x) + bit_length(by) > 126) return false;
      x *= by;
      return true;
    };
    if (!multiply(scale >= 0 ? numerator : denominator,
                  power_of_ten(scale >= 0 ? scale : -scale))) {
      return std::nullopt;
    }
    if (power >= 0) {
      if (!multiply(numerator, static_cast<Wide>(1) << power)) return std::nullopt;
    } else {
      if (!multiply(denominator, static_cast<Wide>(1) << -power)) return std::nullopt;
    }
    // The estimate of the decimal exponent may be one off either way.
    Wide quotient = numerator / denominator;
    const Wide low = power_of_ten(precision - 1);
    const Wide high = power_of_ten(precision);
    if (quotient < low) {
      --decimal;
      continue;
    }
    if (quotient >= high) {
      ++decimal;
      continue;
    }
    const Wide twice = (numerator % denominator) * 2;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) ++quotient;
    if (quotient == high) {  // rounded up to the next power of ten
      quotient = low;
      ++decimal;
    }
    digits = static_cast<std::uint64_t>(quotient);
    break;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::size_t>(write_general_digits(out, value < 0, digits, precision, decimal) -
                                  out);
}

}  // namespace talvore::fast_decimal

#include "console/decimal.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>

namespace talvore {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

// Beyond this an exponent only says "very large": 10^17 leaves room for one
// more digit without overflow, and any sum with it stays saturated or far
// outside the range of a single.
constexpr std::int64_t exponent_bound = 100'000'000'000'000'000;

// A value below 10^-47 lies below half the smallest subnormal (2^-150, about
// 7.0e-46) and is zero; one of 10^40 or more lies above the largest finite
// single (about 3.4e38) by far more than half a unit and is infinite. Between
// the two the exponent of the text handed to from_chars has at most four
// characters.
constexpr std::int64_t lowest_finite_order = -46;
constexpr std::int64_t highest_finite_order = 40;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > Limits::max() - b) return Limits::max();
  if (b < 0 && a < Limits::min() - b) return Limits::min();
  return a + b;
}

// The decimal exponent of the value's leading digit plus one: the value lies
// in [10^(order - 1), 10^order).
std::int64_t order_of(const Decimal& decimal) {
  return saturating_add(decimal.exponent, decimal.count);
}

enum class Order { zero, in_range, infinite };

Order classify(const Decimal& decimal) {
  if (decimal.count == 0) return Order::zero;
  const std::int64_t order = order_of(decimal);
  if (order < lowest_finite_order) return Order::zero;
  if (order > highest_finite_order) return Order::infinite;
  return Order::in_range;
}

// The kept digits and, when nonzero digits were dropped, zeros up to
// `max_digits` digits and a sticky '1'; then the exponent: a short text that
// rounds exactly as the whole number does. Only called for
// `Order::in_range`, so the exponent is small.
struct DecimalText {
  std::array<char, Decimal::max_digits + 1 + 1 + 24> bytes{};
  std::size_t length = 0;
};

DecimalText format_for_conversion(const Decimal& decimal) {
  DecimalText text;
  const auto count = static_cast<std::size_t>(decimal.count);
  for (std::size_t i = 0; i < count; ++i) text.bytes[i] = decimal.digits[i];
  text.length = count;
  std::int64_t exponent = decimal.exponent;
  if (decimal.dropped_nonzero) {
    constexpr auto max_digits = static_cast<std::size_t>(Decimal::max_digits);
    exponent -= static_cast<std::int64_t>(max_digits - count) + 1;
    while (text.length < max_digits) text.bytes[text.length++] = '0';
    text.bytes[text.length++] = '1';
  }
  text.bytes[text.length++] = 'e';
  char* const end = text.bytes.data() + text.bytes.size();
  const auto written = std::to_chars(text.bytes.data() + text.length, end, exponent);
  text.length = static_cast<std::size_t>(written.ptr - text.bytes.data());
  return text;
}

// The significant digits of the largest finite single, (2^24 - 1) * 2^104 =
// 340282346638528859811704183484516925440, without its trailing zero. Its
// leading digit has order 39: the value lies in [10^38, 10^39).
constexpr std::string_view largest_single_digits = "34028234663852885981170418348451692544";
constexpr std::int64_t largest_single_order = 39;

// Whether the exact value of the decimal lies above the largest finite
// single. Decided on the digits themselves, not on a rounded conversion: a
// value above it by less than half a unit of a double rounds down onto it.
// The kept digits count as padded with zeros; the largest single has fewer
// significant digits than are kept, so a dropped nonzero digit beyond equal
// kept digits puts the value above it.
bool exceeds_largest_single(const Decimal& decimal) {
  if (decimal.count == 0) return false;
  const std::int64_t order = order_of(decimal);
  if (order != largest_single_order) return order > largest_single_order;
  const auto count = static_cast<std::size_t>(decimal.count);
  for (std::size_t i = 0; i < std::max(count, largest_single_digits.size()); ++i) {
    const char digit = i < count ? decimal.digits[i] : '0';
    const char bound = i < largest_single_digits.size() ? largest_single_digits[i] : '0';
    if (digit != bound) return digit > bound;
  }
  return decimal.dropped_nonzero;
}

// Short decimals, as measured values are mostly written ("0.1234", "-5.12",
// "12"), without the general conversion: when the digits, as one whole
// number, are at most 2^24 and there are at most eight of them, that number
// and 10^(digits after the point) are both exact singles, and one division,
// correctly rounded as every IEEE division is, gives the correctly rounded
// value of the text. No result for any other text, which then takes the
// general way.
std::optional<float> parse_short_decimal(std::string_view text, char point) {
  static_assert(FLT_EVAL_METHOD == 0, "the division must round to single");
  static constexpr std::array<float, 9> powers_of_ten{1e0f, 1e1f, 1e2f, 1e3f, 1e4f,
                                                      1e5f, 1e6f, 1e7f, 1e8f};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  std::uint32_t digits = 0;
  int count = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; p != end; ++p) {
    if (*p == point && !in_fraction && count > 0) {
      in_fraction = true;
      continue;
    }
    if (!is_digit(*p) || ++count > 8) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
    fraction_digits += in_fraction ? 1 : 0;
  }
  if (count == 0 || digits > (1u << 24)) return std::nullopt;
  const float value =
      static_cast<float>(digits) / powers_of_ten[static_cast<std::size_t>(fraction_digits)];
  return negative ? -value : value;
}

template <typename Real>
Real signed_value(bool negative, Real magnitude) {
  return negative ? -magnitude : magnitude;
}

}  // namespace

const char* add_integer_digits(Decimal& decimal, const char* begin, const char* end) {
  const char* p = begin;
  if (decimal.count == 0) {
    while (p != end && *p == '0') ++p;  // leading zeros carry no weight
  }
  while (p != end && decimal.count < Decimal::max_digits && is_digit(*p)) {
    decimal.digits[static_cast<std::size_t>(decimal.count++)] = *p++;
  }
  // Digits beyond the kept ones each raise the weight of the kept ones.
  const char* const dropped = p;
  bool nonzero = false;
  while (p != end && is_digit(*p)) nonzero |= *p++ != '0';
  decimal.dropped_nonzero = decimal.dropped_nonzero || nonzero;
  decimal.exponent = saturating_add(decimal.exponent, p - dropped);
  return p;
}

const char* add_fraction_digits(Decimal& decimal, const char* begin, const char* end) {
  const char* p = begin;
  // Leading zeros and kept digits after the point each lower the weight of
  // the kept digits by one place; dropped ones change nothing.
  if (decimal.count == 0) {
    while (p != end && *p == '0') ++p;
  }
  while (p != end && decimal.count < Decimal::max_digits && is_digit(*p)) {
    decimal.digits[static_cast<std::size_t>(decimal.count++)] = *p++;
  }
  decimal.exponent = saturating_add(decimal.exponent, -(p - begin));
  bool nonzero = false;
  while (p != end && is_digit(*p)) nonzero |= *p++ != '0';
  decimal.dropped_nonzero = decimal.dropped_nonzero || nonzero;
  return p;
}

const char* add_exponent_digits(std::int64_t& magnitude, const char* begin, const char* end) {
  const char* p = begin;
  while (p != end && is_digit(*p)) {
    if (magnitude < exponent_bound) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  return p;
}

void apply_exponent(Decimal& decimal, bool negative, std::int64_t magnitude) {
  decimal.exponent = saturating_add(decimal.exponent, negative ? -magnitude : magnitude);
}

float decimal_to_float(const Decimal& decimal) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  switch (classify(decimal)) {
    case Order::zero: return signed_value(decimal.negative, 0.0f);
    case Order::infinite: return signed_value(decimal.negative, infinity);
    case Order::in_range: break;
  }
  const DecimalText text = format_for_conversion(decimal);
  float magnitude = 0.0f;
  const auto result =
      std::from_chars(text.bytes.data(), text.bytes.data() + text.length, magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it rounds to infinity or to
    // zero; which of the two the order tells.
    magnitude = order_of(decimal) > 0 ? infinity : 0.0f;
  }
  return signed_value(decimal.negative, magnitude);
}

std::optional<float> decimal_to_float_via_double(const Decimal& decimal) {
  if (decimal.count == 0) return 0.0f;
  if (exceeds_largest_single(decimal)) return std::nullopt;
  if (classify(decimal) == Order::zero) return signed_value(decimal.negative, 0.0f);
  // Within these orders a double neither overflows nor becomes subnormal. A
  // value not above the largest single has a double not above it either
  // (rounding is monotonic and the largest single is a double), so the
  // narrowing below stays finite.
  const DecimalText text = format_for_conversion(decimal);
  double magnitude = 0.0;
  std::from_chars(text.bytes.data(), text.bytes.data() + text.length, magnitude);
  return signed_value(decimal.negative, static_cast<float>(magnitude));
}

std::optional<PlainDecimal> scan_plain_decimal(std::string_view text, char point) {
  PlainDecimal parts;
  std::size_t at = 0;
  const auto digits_from = [&text, &at] {
    const std::size_t first = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return text.substr(first, at - first);
  };
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) parts.negative = text[at++] == '-';
  parts.magnitude = text.substr(at);
  parts.integer = digits_from();
  if (at < text.size() && text[at] == point) {
    ++at;
    parts.fraction = digits_from();
  }
  if (parts.integer.empty() && parts.fraction.empty()) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      parts.exponent_negative = text[at++] == '-';
    }
    parts.exponent = digits_from();
    if (parts.exponent.empty()) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

std::optional<float> parse_plain_decimal(std::string_view text, char point) {
  if (const auto value = parse_short_decimal(text, point)) return value;
  const auto parts = scan_plain_decimal(text, point);
  if (!parts) return std::nullopt;
  const auto end_of = [](std::string_view digits) { return digits.data() + digits.size(); };
  Decimal decimal;
  decimal.negative = parts->negative;
  add_integer_digits(decimal, parts->integer.data(), end_of(parts->integer));
  add_fraction_digits(decimal, parts->fraction.data(), end_of(parts->fraction));
  if (!parts->exponent.empty()) {
    std::int64_t magnitude = 0;
    add_exponent_digits(magnitude, parts->exponent.data(), end_of(parts->exponent));
    apply_exponent(decimal, parts->exponent_negative, magnitude);
  }
  return decimal_to_float(decimal);
}

}  // namespace talvore

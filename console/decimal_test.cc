#include "console/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace talvore {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = 0x1.fffffep+127f;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

std::string_view kept(const Decimal& decimal) {
  return {decimal.digits.data(), static_cast<std::size_t>(decimal.count)};
}

// Feeds `integer` and `fraction` to a decimal in pieces of `piece` bytes.
Decimal scan(std::string_view integer, std::string_view fraction, std::size_t piece) {
  Decimal decimal;
  for (std::size_t at = 0; at < integer.size(); at += piece) {
    const std::string_view part = integer.substr(at, piece);
    EXPECT_EQ(add_integer_digits(decimal, part.data(), part.data() + part.size()),
              part.data() + part.size());
  }
  for (std::size_t at = 0; at < fraction.size(); at += piece) {
    const std::string_view part = fraction.substr(at, piece);
    EXPECT_EQ(add_fraction_digits(decimal, part.data(), part.data() + part.size()),
              part.data() + part.size());
  }
  return decimal;
}

Decimal decimal_of(std::string_view digits, std::int64_t exponent, bool negative = false,
                   bool dropped_nonzero = false) {
  Decimal decimal;
  decimal.negative = negative;
  for (const char digit : digits) decimal.digits[static_cast<std::size_t>(decimal.count++)] = digit;
  decimal.exponent = exponent;
  decimal.dropped_nonzero = dropped_nonzero;
  return decimal;
}

TEST(DecimalScan, KeepsSignificantDigitsAndTracksTheExponent) {
  const std::string many_nines(130, '9');
  struct Case {
    std::string integer;
    std::string fraction;
    std::string digits;
    std::int64_t exponent;
    bool dropped_nonzero;
  };
  const Case cases[] = {
      {"000123", "", "123", 0, false},
      {"", "00123", "123", -5, false},
      {"0", "000", "", -3, false},  // zero: no digit kept
      {"120", "50", "12050", -2, false},
      {many_nines, "", many_nines.substr(0, 120), 10, true},
      {many_nines, "123", many_nines.substr(0, 120), 10, true},
      {"1" + std::string(129, '0'), "", "1" + std::string(119, '0'), 10, false},
      {"", "0" + many_nines, many_nines.substr(0, 120), -121, true},
      {"", "1" + std::string(200, '0'), "1" + std::string(119, '0'), -120, false},
      {"", "1" + std::string(200, '0') + "2", "1" + std::string(119, '0'), -120, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      const Decimal decimal = scan(c.integer, c.fraction, piece);
      EXPECT_EQ(kept(decimal), c.digits) << c.integer << "." << c.fraction;
      EXPECT_EQ(decimal.exponent, c.exponent) << c.integer << "." << c.fraction;
      EXPECT_EQ(decimal.dropped_nonzero, c.dropped_nonzero) << c.integer << "." << c.fraction;
    }
  }
}

TEST(DecimalScan, StopsAtTheFirstNonDigit) {
  const std::string_view text = "12.5";
  Decimal decimal;
  EXPECT_EQ(add_integer_digits(decimal, text.data(), text.data() + text.size()), text.data() + 2);
  EXPECT_EQ(add_fraction_digits(decimal, text.data() + 3, text.data() + 4), text.data() + 4);
  EXPECT_EQ(kept(decimal), "125");
  EXPECT_EQ(decimal.exponent, -1);
}

TEST(DecimalScan, ExponentsSaturate) {
  const std::string_view huge = "99999999999999999999999999999999";
  std::int64_t magnitude = 0;
  EXPECT_EQ(add_exponent_digits(magnitude, huge.data(), huge.data() + huge.size()),
            huge.data() + huge.size());
  EXPECT_GT(magnitude, std::int64_t{1'000'000'000'000'000});

  Decimal up = decimal_of("1", int64_max - 5);
  apply_exponent(up, false, magnitude);
  EXPECT_EQ(up.exponent, int64_max);
  Decimal down = decimal_of("1", int64_min + 5);
  apply_exponent(down, true, magnitude);
  EXPECT_EQ(down.exponent, int64_min);

  std::int64_t small = 0;
  const std::string_view leading = "000042";
  add_exponent_digits(small, leading.data(), leading.data() + leading.size());
  EXPECT_EQ(small, 42);
}

TEST(DecimalToFloat, RoundsToNearestEven) {
  struct Case {
    Decimal decimal;
    float expected;
  };
  // clang-format off
  const Case cases[] = {
      {decimal_of("", 0), 0.0f},
      {decimal_of("", 0, true), -0.0f},
      {decimal_of("15", -1), 0x1.8p+0f},
      {decimal_of("15", -1, true), -0x1.8p+0f},
      {decimal_of("1", -1), 0x1.99999ap-4f},
      {decimal_of("16777217", 0), 0x1p+24f},                    // tie, down to even
      {decimal_of("16777217", 0, false, true), 0x1.000002p+24f},  // a dropped digit breaks it
      {decimal_of("16777219", 0), 0x1.000004p+24f},             // tie, up to even
      {decimal_of("16777216", 0, false, true), 0x1p+24f},
      {decimal_of("340282356779733661637539395458142568447", 0), largest},
      {decimal_of("340282356779733661637539395458142568448", 0), infinity},
      // Dropped digits below 448 in the last three places stay below the tie.
      {decimal_of("34028235677973366163753939545814256844", 1, false, true), largest},
      {decimal_of("1", 39), infinity},
      {decimal_of("1", 39, true), -infinity},
      {decimal_of("1", int64_max), infinity},
      {decimal_of("1", -45), 0x1p-149f},
      {decimal_of("7", -46), 0.0f},                   // below 2^-150
      {decimal_of("7", -46, false, true), 0.0f},
      {decimal_of("71", -47), 0x1p-149f},
      {decimal_of("1", -50, true), -0.0f},
      {decimal_of("1", int64_min), 0.0f},
      {decimal_of("99999999", -53), 0x1p-149f},       // order -45: still converted
      {decimal_of("9", -47), 0.0f},                   // order -46
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(bits(decimal_to_float(c.decimal)), bits(c.expected))
        << kept(c.decimal) << "e" << c.decimal.exponent << " expected " << std::hexfloat
        << c.expected << " got " << decimal_to_float(c.decimal);
  }
}

// The tie with the longest expansion of all: (2^25 - 1) * 2^-150, half-way
// between 0x1.fffffep-126 (odd) and 0x1p-125 (even), has 113 significant
// digits, every one of which decides the rounding.
TEST(DecimalToFloat, LongestTieIsDecidedByItsLastDigit) {
  const std::string tie =
      "23509886315796517996966195282580121911415245495310779491917148247034203244199002114"
      "100949256680905818939208984375";
  ASSERT_EQ(tie.size(), 113u);
  std::string below = tie;
  below.back() = '4';
  const std::string padded = tie + std::string(Decimal::max_digits - tie.size(), '0');
  struct Case {
    Decimal decimal;
    float expected;
  };
  const Case cases[] = {
      {decimal_of(tie, -150), 0x1p-125f},
      {decimal_of(tie, -150, false, true), 0x1p-125f},
      {decimal_of(below, -150), 0x1.fffffep-126f},
      {decimal_of(below, -150, false, true), 0x1.fffffep-126f},
      {decimal_of(padded, -157, true), -0x1p-125f},
      {decimal_of(padded, -157, false, true), 0x1p-125f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(decimal_to_float(c.decimal)), bits(c.expected)) << kept(c.decimal);
  }
}

TEST(DecimalToFloatViaDouble, RoundsTwiceAndReportsOverflow) {
  struct Case {
    Decimal decimal;
    std::optional<float> expected;
  };
  // clang-format off
  const Case cases[] = {
      {decimal_of("", 5, true), 0.0f},                       // no nonzero digit: plus zero
      {decimal_of("15", -1, true), -0x1.8p+0f},
      {decimal_of("16777217000000001", -9), 0x1p+24f},      // the double lands on the tie
      {decimal_of("16777217", 0, false, true), 0x1p+24f},
      {decimal_of("1", -50, true), -0.0f},                  // too small, keeps its sign
      {decimal_of("71", -47), 0x1p-149f},
      {decimal_of("340282346", 30), largest},
      {decimal_of("340282347", 30), std::nullopt},          // above the largest single
      {decimal_of("34028235", 31), std::nullopt},
      {decimal_of("1", 39), std::nullopt},
      {decimal_of("1", 400, true), std::nullopt},
      {decimal_of("1", int64_max), std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<float> got = decimal_to_float_via_double(c.decimal);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << kept(c.decimal);
    if (got) {
      EXPECT_EQ(bits(*got), bits(*c.expected)) << kept(c.decimal) << std::hexfloat << *got;
    }
  }
}

TEST(ParsePlainDecimal, AcceptsPlainNumbersOnly) {
  struct Case {
    std::string_view text;
    std::optional<float> expected;
  };
  const Case cases[] = {
      {"1.5", 0x1.8p+0f},      {"-1.5", -0x1.8p+0f},    {"+.5", 0x1p-1f},
      {"5.", 0x1.4p+2f},       {"1e2", 0x1.9p+6f},      {"1E-1", 0x1.99999ap-4f},
      {"-0", -0.0f},           {"16777217", 0x1p+24f},  {"1e39", infinity},
      {"-1e-50", -0.0f},       {"0.0000", 0.0f},        {"", std::nullopt},
      {"-", std::nullopt},     {".", std::nullopt},     {"e5", std::nullopt},
      {"1e", std::nullopt},    {"1e+", std::nullopt},   {"1d2", std::nullopt},
      {"1.5-1", std::nullopt}, {"1..5", std::nullopt},  {" 1.5", std::nullopt},
      {"1.5 ", std::nullopt},  {"Inf", std::nullopt},   {"NaN", std::nullopt},
      {"--1", std::nullopt},   {"0x1p3", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<float> got = parse_plain_decimal(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(bits(*got), bits(*c.expected)) << c.text << " " << std::hexfloat << *got;
    }
  }
}

// Texts at the limits of the exact way for short decimals (at most eight
// digits whose whole number is at most 2^24) and just beyond them, where the
// general conversion takes over; both sides must round correctly.
TEST(ParsePlainDecimal, ShortDecimalsAtTheLimitsOfTheExactWay) {
  struct Case {
    std::string_view text;
    float expected;
  };
  const Case cases[] = {
      {"16777216", 0x1p+24f},           // the digits' number is 2^24: exact way
      {"16777217", 0x1p+24f},           // 2^24 + 1, a tie, to the even single
      {"16777218", 0x1.000002p+24f},    // eight digits above 2^24
      {"1677721.6", 0x1.99999ap+20f},   // 2^24 as digits, one after the point
      {"1677721.7", 0x1.99999cp+20f},   // one above
      {"0.16777216", 0x1.5798eep-3f},   // 10^8 as the divisor
      {"0.16777217", 0x1.5798f0p-3f},   // and one above 2^24
      {"0.00000001", 0x1.5798eep-27f},  // one digit, eight after the point
      {"12345678.", 0x1.78c29cp+23f},   // a final point
      {"99999999", 0x1.7d784p+26f},     // the largest eight digits
      {"123456789", 0x1.d6f346p+26f},   // nine digits
      {"000000001", 0x1p+0f},           // nine digits of which eight are zeros
      {"00000000", 0.0f},
      {"+0.00", 0.0f},
      {"-0.0", -0.0f},
      {"-5.12", -0x1.47ae14p+2f},
      {"0.1234", 0x1.f97248p-4f},
      {"+7", 0x1.cp+2f},
  };
  for (const Case& c : cases) {
    const std::optional<float> got = parse_plain_decimal(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(bits(*got), bits(c.expected)) << c.text << " " << std::hexfloat << *got;
  }
  for (const std::string_view text : {"1.2.3", "-.", "+", "1-", "12345678.9.", "1e5."}) {
    EXPECT_FALSE(parse_plain_decimal(text).has_value()) << text;
  }
}

// The value of a text of the form [+-] digits [. digits] by the general way:
// scanned into a Decimal and rounded by decimal_to_float.
float general_conversion(std::string_view text) {
  Decimal decimal;
  if (text.front() == '+' || text.front() == '-') {
    decimal.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const char* end = text.data() + text.size();
  const char* p = add_integer_digits(decimal, text.data(), end);
  if (p != end && *p == '.') p = add_fraction_digits(decimal, p + 1, end);
  EXPECT_EQ(p, end) << text;
  return decimal_to_float(decimal);
}

// Random short decimals, on either side of the exact way's limits: up to
// nine digits with leading zeros, a point anywhere or none, a sign or none.
TEST(ParsePlainDecimal, ShortDecimalsAgreeWithStrtofAndTheGeneralWay) {
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    std::string text = std::to_string(random() % 1000000000);
    text.insert(0, random() % 4, '0');
    const std::size_t point = random() % (text.size() + 2);
    if (point <= text.size()) text.insert(point, ".");
    if (text == ".") continue;
    if (i % 3 == 0) text.insert(0, i % 2 == 0 ? "-" : "+");
    const std::optional<float> got = parse_plain_decimal(text);
    ASSERT_TRUE(got.has_value()) << text;
    const float by_strtof = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(bits(*got), bits(by_strtof)) << text << " " << std::hexfloat << *got;
    ASSERT_EQ(bits(*got), bits(general_conversion(text))) << text;
  }
}

}  // namespace
}  // namespace talvore

// The five-character value field, under the reference and the DOS
// conventions. Values typed as decimals are converted with std::from_chars,
// as a user's input would be; values whose bits matter are hex literals.
#include "console/console.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace talvore {
namespace {

std::string field_text(float value, ConsoleFlavour flavour) {
  const ValueField field = format_value_field(value, flavour);
  return std::string(field.data(), field.size());
}

float typed(std::string_view text) {
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(error, std::errc()) << text;
  EXPECT_EQ(end, text.data() + text.size()) << text;
  return value;
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct TypedCase {
  std::string_view typed;
  std::string_view field;
};

void check_typed(std::span<const TypedCase> cases, ConsoleFlavour flavour) {
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(field_text(typed(c.typed), flavour), c.field);
  }
}

struct ValueCase {
  const char* name;
  float value;
  std::string_view field;
};

void check_values(std::span<const ValueCase> cases, ConsoleFlavour flavour) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_text(c.value, flavour), c.field);
  }
}

// The worked examples: each typed decimal, stored as the nearest single.
TEST(ReferenceValueField, TypedDecimals) {
  // clang-format off
  const TypedCase cases[] = {
      {"0.005", " 0.00"},    // stored 0.00499999988...
      {"0.015", " 0.01"},    // stored 0.01499999966...
      {"0.045", " 0.05"},    // stored 0.04500000178...
      {"0.125", " 0.12"},    // exact tie, to even
      {"0.375", " 0.38"},    // exact tie, to even
      {"0.5", " 0.50"},
      {"-0.5", "-0.50"},
      {"0.995", " 1.00"},    // stored 0.99500000476..., carries into the units
      {"2.675", " 2.67"},    // stored 2.67499995...
      {"3.14159", " 3.14"},
      {"0", " 0.00"},
      {"-0", "-0.00"},
      {"-0.004", "-0.00"},
      {"-0.005", "-0.00"},   // stored -0.00499999988...
      {"9.995", " 9.99"},    // stored 9.99499988...
      {"9.996", "10.00"},    // carries into a new integer digit
      {"10", "10.00"},
      {"99.99", "99.99"},
      {"99.994", "99.99"},
      {"99.995", "*****"},   // stored 99.99500274..., rounds to 100.00
      {"100", "*****"},
      {"-9.99", "-9.99"},
      {"-9.995", "-9.99"},   // stored -9.99499988...
      {"-9.996", "*****"},   // rounds to -10.00
      {"-10", "*****"},
      {"1e10", "*****"},
      {"1e-10", " 0.00"},
      {"1", " 1.00"},
      {"0.01", " 0.01"},
      {"-1.5", "-1.50"},
      {"12.345", "12.35"},   // stored 12.34500026...
      {"999.9", "*****"},
  };
  // clang-format on
  check_typed(cases, ConsoleFlavour::reference);
}

// Exact ties between two hundredths are the odd multiples of 0.125; they go
// to the even last decimal.
TEST(ReferenceValueField, OddEighthsRoundToEven) {
  // clang-format off
  const ValueCase cases[] = {
      {"0.125", 0x1p-3f, " 0.12"},        {"0.375", 0x1.8p-2f, " 0.38"},
      {"0.625", 0x1.4p-1f, " 0.62"},      {"0.875", 0x1.cp-1f, " 0.88"},
      {"1.125", 0x1.2p+0f, " 1.12"},      {"1.375", 0x1.6p+0f, " 1.38"},
      {"2.625", 0x1.5p+1f, " 2.62"},      {"99.125", 0x1.8c8p+6f, "99.12"},
      {"99.875", 0x1.8f8p+6f, "99.88"},   {"-0.125", -0x1p-3f, "-0.12"},
      {"-0.375", -0x1.8p-2f, "-0.38"},    {"-0.625", -0x1.4p-1f, "-0.62"},
      {"-0.875", -0x1.cp-1f, "-0.88"},    {"-1.125", -0x1.2p+0f, "-1.12"},
      {"-9.125", -0x1.24p+3f, "-9.12"},   {"-9.875", -0x1.3cp+3f, "-9.88"},
  };
  // clang-format on
  check_values(cases, ConsoleFlavour::reference);
}

// The neighbours of the decisive values, one unit in the last place away.
TEST(ReferenceValueField, NeighboursOfTheLimits) {
  const ValueCase cases[] = {
      {"float above 0.005", 0x1.47ae16p-8f, " 0.01"},
      {"float below 0.995", 0x1.fd70a2p-1f, " 0.99"},
      {"float above 9.995", 0x1.3fd70cp+3f, "10.00"},
      {"largest that fits, 99.99499511", 0x1.8ffae0p+6f, "99.99"},
      {"next above it, 99.99500274", 0x1.8ffae2p+6f, "*****"},
      {"most negative that fits, -9.99499988", -0x1.3fd70ap+3f, "-9.99"},
      {"next below it, -9.99500083", -0x1.3fd70cp+3f, "*****"},
      {"largest below 1000", 0x1.f3fffep+9f, "*****"},
      {"1000", 0x1.f4p+9f, "*****"},
      {"-1000", -0x1.f4p+9f, "*****"},
      {"largest finite", 0x1.fffffep+127f, "*****"},
      {"most negative finite", -0x1.fffffep+127f, "*****"},
  };
  check_values(cases, ConsoleFlavour::reference);
}

TEST(ReferenceValueField, TinyValuesKeepTheirSign) {
  const ValueCase cases[] = {
      {"smallest subnormal", 0x1p-149f, " 0.00"},
      {"negative smallest subnormal", -0x1p-149f, "-0.00"},
      {"largest subnormal", 0x1.fffffcp-127f, " 0.00"},
      {"negative largest subnormal", -0x1.fffffcp-127f, "-0.00"},
      {"smallest normal", 0x1p-126f, " 0.00"},
      {"2^-32", 0x1p-32f, " 0.00"},
      {"-2^-32", -0x1p-32f, "-0.00"},
      {"zero", 0.0f, " 0.00"},
      {"negative zero", -0.0f, "-0.00"},
  };
  check_values(cases, ConsoleFlavour::reference);
}

// Not-a-number in every sign and payload, quiet or signalling, and both
// infinities; the bits are written out so that no arithmetic can change them.
struct SpecialCase {
  const char* name;
  std::uint32_t bits;
  std::string_view reference;
  std::string_view dos;
};

constexpr SpecialCase special_cases[] = {
    {"quiet NaN", 0x7fc00000u, "  NaN", "1#NAN"},
    {"negative quiet NaN", 0xffc00000u, "  NaN", "1#NAN"},
    {"quiet NaN with payload", 0x7fc12345u, "  NaN", "1#NAN"},
    {"signalling NaN, payload 1", 0x7f800001u, "  NaN", "1#NAN"},
    {"negative signalling NaN", 0xff800001u, "  NaN", "1#NAN"},
    {"largest positive payload", 0x7fffffffu, "  NaN", "1#NAN"},
    {"all bits set", 0xffffffffu, "  NaN", "1#NAN"},
    {"plus infinity", 0x7f800000u, " +Inf", "1#INF"},
    {"minus infinity", 0xff800000u, " -Inf", "1#INF"},
};

TEST(ReferenceValueField, NotANumberAndInfinities) {
  for (const SpecialCase& c : special_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_text(from_bits(c.bits), ConsoleFlavour::reference), c.reference);
  }
}

TEST(DosValueField, NotANumberAndInfinities) {
  for (const SpecialCase& c : special_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_text(from_bits(c.bits), ConsoleFlavour::dos), c.dos);
  }
}

// DOS: no leading zero below 1, half up on the decimal expansion, negative
// zero unsigned, and the same asterisk limits.
TEST(DosValueField, TypedDecimals) {
  // clang-format off
  const TypedCase cases[] = {
      {"0.5", "  .50"},     {"-0.5", " -.50"},    {"0.125", "  .13"},
      {"0.375", "  .38"},   {"0.625", "  .63"},   {"0.875", "  .88"},
      {"1.125", " 1.13"},   {"-0.125", " -.13"},  {"-0.625", " -.63"},
      {"-1.125", "-1.13"},  {"99.125", "99.13"},  {"-9.125", "-9.13"},
      {"0", "  .00"},       {"-0", "  .00"},      {"-0.004", " -.00"},
      {"-0.005", " -.00"},  {"0.005", "  .00"},   {"0.015", "  .01"},
      {"0.045", "  .05"},   {"0.99", "  .99"},    {"0.995", " 1.00"},
      {"1", " 1.00"},       {"2.675", " 2.67"},   {"3.14159", " 3.14"},
      {"9.995", " 9.99"},   {"9.996", "10.00"},   {"10", "10.00"},
      {"99.99", "99.99"},   {"99.994", "99.99"},  {"99.995", "*****"},
      {"100", "*****"},     {"-9.99", "-9.99"},   {"-9.995", "-9.99"},
      {"-9.996", "*****"},  {"-10", "*****"},     {"1e10", "*****"},
      {"1e-10", "  .00"},   {"-1e-10", " -.00"},
  };
  // clang-format on
  check_typed(cases, ConsoleFlavour::dos);
}

TEST(DosValueField, NeighboursOfTheLimitsAndTinyValues) {
  const ValueCase cases[] = {
      {"largest that fits, 99.99499511", 0x1.8ffae0p+6f, "99.99"},
      {"next above it", 0x1.8ffae2p+6f, "*****"},
      {"most negative that fits, -9.99499988", -0x1.3fd70ap+3f, "-9.99"},
      {"next below it", -0x1.3fd70cp+3f, "*****"},
      {"largest below 1000", 0x1.f3fffep+9f, "*****"},
      {"largest finite", 0x1.fffffep+127f, "*****"},
      {"most negative finite", -0x1.fffffep+127f, "*****"},
      {"smallest subnormal", 0x1p-149f, "  .00"},
      {"negative smallest subnormal", -0x1p-149f, " -.00"},
      {"float above 0.005", 0x1.47ae16p-8f, "  .01"},
  };
  check_values(cases, ConsoleFlavour::dos);
}

// The slow reference: a finite single times 100 has at most 24 + 7 = 31
// significant bits and an exponent well inside the range of a double, so
// `100.0 * value` in double precision is exact, and so are its floor and the
// remainder. The reference conventions send ties to the even hundredth.
//
// The DOS conventions round a 16-digit decimal expansion half up. That
// expansion never moves a single across a half-hundredth unless it lies on
// one: 100 * |x| = N / 2^s with N an integer, so it is either a half-integer
// or at least 2^-(s+1) away from one. For |x| >= 0.005 (below, everything
// rounds to zero either way) s <= 32, a relative distance above 1e-10, far
// more than the 1e-15 that 16 significant digits can shift. Half up on the
// exact value is therefore the same rounding.
std::string slow_reference_field(float value, ConsoleFlavour flavour) {
  static_assert(std::numeric_limits<double>::digits >= 31 + 1);
  const bool dos = flavour == ConsoleFlavour::dos;
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude >= 1000.0) return "*****";  // "1000.00" and wider
  const double scaled = magnitude * 100.0;
  double hundredths = std::floor(scaled);
  const double remainder = scaled - hundredths;
  const bool odd = std::fmod(hundredths, 2.0) == 1.0;
  if (remainder > 0.5 || (remainder == 0.5 && (dos || odd))) hundredths += 1.0;
  const auto n = static_cast<unsigned long>(hundredths);
  const bool minus = dos ? value < 0.0f : std::signbit(value);
  char text[32];
  int length = 0;
  if (dos && n < 100) {
    length = std::snprintf(text, sizeof text, "%s.%02lu", minus ? "-" : "", n);
  } else {
    length = std::snprintf(text, sizeof text, "%s%lu.%02lu", minus ? "-" : "", n / 100, n % 100);
  }
  if (length > 5) return "*****";
  return std::string(static_cast<std::size_t>(5 - length), ' ') + text;
}

// Every finite single (about 4.3e9 values) against the slow reference.
void sweep(ConsoleFlavour flavour) {
  std::uint64_t mismatches = 0;
  for (std::uint64_t bits = 0; bits <= 0xffffffffu; ++bits) {
    const float value = from_bits(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(value)) continue;
    const ValueField field = format_value_field(value, flavour);
    const std::string_view got(field.data(), field.size());
    if (got.back() == '*' && std::fabs(value) >= 1000.0f) continue;  // the fast exit
    const std::string expected = slow_reference_field(value, flavour);
    if (got != expected && ++mismatches <= 20) {
      ADD_FAILURE() << "bits 0x" << std::hex << bits << ": got \"" << got << "\", expected \""
                    << expected << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Opt in, 7 to 10 minutes each on one core: --gtest_also_run_disabled_tests
// --gtest_filter='*ExhaustiveSweep*'.
TEST(ReferenceValueField, DISABLED_ExhaustiveSweep) { sweep(ConsoleFlavour::reference); }
TEST(DosValueField, DISABLED_ExhaustiveSweep) { sweep(ConsoleFlavour::dos); }

}  // namespace
}  // namespace talvore

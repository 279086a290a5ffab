// The WebAssembly build's exact decimal conversions against the native
// library's from_chars and to_chars, which are exact: wherever the fast
// conversion answers, it must answer the same, bit for bit or byte for
// byte; and it must answer for the decimals that tables hold.
#include "talvore/web/fast_decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace talvore::fast_decimal {
namespace {

template <class Real>
std::optional<Real> fast(const std::string& text) {
  const auto d = parse(text);
  if (!d || d->length != text.size()) return std::nullopt;
  return to_real<Real>(*d);
}

template <class Real>
Real reference(const std::string& text) {
  Real value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

template <class Real>
void expect_same(const std::string& text, bool must_answer) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  const auto got = fast<Real>(text);
  if (must_answer) {
    ASSERT_TRUE(got.has_value()) << text;
  }
  if (!got) return;
  ASSERT_EQ(std::bit_cast<Bits>(*got), std::bit_cast<Bits>(reference<Real>(text))) << text;
}

TEST(FastDecimal, ReadsAsFromCharsDoes) {
  // Halfway cases between singles, either way of even; and ordinary ones.
  const std::vector<std::string> cases{"16777217",
                                       "16777219",
                                       "0.1",
                                       "-0.25",
                                       "5.",
                                       "1e-5",
                                       "3E+2",
                                       "0.000001",
                                       "123456789012345678",
                                       "0.30000001192092895",
                                       "-7.038531e-26",
                                       "4.2e30"};
  for (const std::string& text : cases) {
    expect_same<float>(text, false);
    expect_same<double>(text, false);
  }
  std::mt19937_64 random(11);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 30);
  char text[64];
  for (int i = 0; i < 300000; ++i) {
    const float value = std::ldexp(uniform(random), exponent(random));
    // As tables write them: nine digits, or fewer, or in the exponent form.
    const int digits = 1 + i % 9;
    std::snprintf(text, sizeof text, i % 2 ? "%.*g" : "%.*e", digits, static_cast<double>(value));
    expect_same<float>(text, std::fabs(value) > 1e-20f && std::fabs(value) < 1e20f);
    expect_same<double>(text, false);
  }
}

TEST(FastDecimal, FormatsAsToCharsDoes) {
  std::mt19937_64 random(12);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> exponent(-20, 20);
  for (int i = 0; i < 300000; ++i) {
    // Singles near the assessment's ranges, and some further out.
    float value = std::bit_cast<float>((bits(random) & 0x807fffffu) | 0x3f000000u);
    value = std::ldexp(value, exponent(random));
    const int precision = 1 + i % 9;
    char expected[64];
    const auto end = std::to_chars(expected, expected + sizeof expected, static_cast<double>(value),
                                   std::chars_format::general, precision)
                         .ptr;
    char got[32];
    const auto length = format_general(value, precision, got);
    ASSERT_TRUE(length.has_value()) << value;
    ASSERT_EQ(std::string(got, *length), std::string(expected, end)) << value << " " << precision;
  }
}

}  // namespace
}  // namespace talvore::fast_decimal

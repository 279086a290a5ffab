// The WebAssembly build's from_chars against the native library's, which is
// exact and reports a value out of range: the same value bit for bit, the
// same end, the same error, and the variable left alone on an error.
#include "web/float_from_chars.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>

namespace talvore::web {
namespace {

template <class Real>
void expect_same(const std::string& text) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  const char* const first = text.data();
  const char* const last = first + text.size();
  Real expected = 7;  // a value neither conversion gives for these texts
  const std::from_chars_result reference = std::from_chars(first, last, expected);
  Real got = 7;
  const std::from_chars_result result = float_from_chars(first, last, got);
  ASSERT_EQ(result.ptr - first, reference.ptr - first) << text;
  ASSERT_EQ(result.ec, reference.ec) << text;
  ASSERT_EQ(std::bit_cast<Bits>(got), std::bit_cast<Bits>(expected)) << text;
}

TEST(FloatFromChars, ReadsAsFromCharsDoes) {
  const char* const cases[] = {
      // halfway between singles, to the even one either way; ordinary texts
      "16777217", "16777219", "0.1", "-0.25", "5.", ".5", "1e-5", "3E+2", "0.000001",
      "123456789012345678", "0.30000001192092895", "-7.038531e-26", "4.2e30",
      // the kept digits of a long number, as the console hands them on
      "0.1000000000000000000000000000000000000000000000000000000000000001",
      // subnormal results, and values that round to zero or to an infinity
      "1e-40", "1.4e-45", "7e-46", "1e-50", "-1e-50", "0e-999", "-0.000", "3.5e38", "1e39",
      "-1e400", "1e-400",
      // what is read of a text that goes on, and texts that are no number
      "1.5x", "2e", "2e+", "-", ".", "", "e5", "+1", " 1",
      // infinities and NaNs as the library spells them
      "inf", "-Infinity", "nan"};
  for (const char* text : cases) {
    expect_same<float>(text);
    expect_same<double>(text);
  }
  std::mt19937_64 random(11);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-130, 130);
  char text[64];
  for (int i = 0; i < 300000; ++i) {
    const float value = std::ldexp(uniform(random), exponent(random));
    // As tables write them: nine digits, or fewer, or in the exponent form.
    const int digits = 1 + i % 9;
    std::snprintf(text, sizeof text, i % 2 ? "%.*g" : "%.*e", digits, static_cast<double>(value));
    expect_same<float>(text);
    expect_same<double>(text);
  }
}

}  // namespace
}  // namespace talvore::web

// The general format against hand-checked texts and against the library.
#include "console/general_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ios>
#include <random>
#include <string>

namespace talvore {
namespace {

std::string general(float value, int precision) {
  char text[32];
  return std::string(text, write_general(text, value, precision));
}

// The texts of the general format, where rounding, the choice of notation
// and the removal of trailing zeros can each go wrong.
TEST(GeneralText, WritesTheGeneralFormat) {
  struct Case {
    float value;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {0x1p-3f /* 0.125 */, 2, "0.12"},  // a tie, to the even digit
      {0x1.8p-2f /* 0.375 */, 2, "0.38"},
      {0x1.f3cp+9f /* 999.5 */, 3, "1e+03"},  // a tie rounding up to the next power
      {0x1.f38p+9f /* 999 */, 3, "999"},
      {0x1.f38p+9f, 2, "1e+03"},
      {0x1.4p+3f /* 10 */, 3, "10"},
      {0x1.e24p+16f /* 123456 */, 3, "1.23e+05"},
      {0x1.02de00d1b71759p-13f /* 0.00012345 */, 3, "0.000123"},
      {0x1.9e0652p-17f /* 0.00001234 */, 3, "1.23e-05"},
      {-0x1.99999ap-4f /* -0.1 */, 3, "-0.1"},
      {-0x1.99999ap-4f, 9, "-0.100000001"},
      {0x1.fffffep+127f, 3, "3.4e+38"},
      {0x1p-126f, 3, "1.18e-38"},  // the smallest normal single
      {0x1p-149f, 3, "1.4e-45"},   // a subnormal, by the library
      {0.0f, 3, "0"},
      {-0.0f, 3, "-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(general(c.value, c.precision), c.text);
  }
}

// Against the library over singles of every magnitude and each precision.
TEST(GeneralText, WritesTheGeneralFormatAsToCharsDoes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 400000; ++i) {
    // Half of them near the model's ranges (2^-8 to 2^8), half anywhere.
    std::uint32_t b = bits(random);
    if (i % 2 == 0) b = (b & 0x807fffffu) | ((120u + b % 16u) << 23);
    const float value = std::bit_cast<float>(b);
    if (!std::isfinite(value)) continue;
    const int precision = 1 + i % 9;
    char expected[64];
    char* end = std::to_chars(expected, expected + sizeof expected, value,
                              std::chars_format::general, precision)
                    .ptr;
    ASSERT_EQ(general(value, precision),
              std::string(expected, static_cast<std::size_t>(end - expected)))
        << std::hexfloat << value << " precision " << precision;
  }
}

}  // namespace
}  // namespace talvore

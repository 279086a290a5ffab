#include "batch/cells.h"

#include "console/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace talvore::batch {
namespace {

TEST(Numbers, PlainDecimalsCorrectlyRoundedWithBlanksAroundIgnored) {
  // clang-format off
  const std::vector<std::pair<std::string, float>> accepted = {
      {"0.1", 0x1.99999ap-4f},  {" 0.1\t", 0x1.99999ap-4f}, {".5", 0.5f},
      {"5.", 5.0f},             {"-0.4", -0x1.99999ap-2f},  {"+6", 6.0f},
      {"1e-3", 0x1.0624dep-10f}, {"3E-1", 0x1.333334p-2f},  {"0.30000001", 0x1.333334p-2f},
  };
  // clang-format on
  for (const auto& [text, value] : accepted) {
    const auto parsed = parse_number(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, value) << text;
  }
  EXPECT_TRUE(std::signbit(*parse_number("-0")));
  EXPECT_EQ(*parse_number("1e39"), INFINITY);  // beyond the single range: the model sees infinity

  // The free forms of the dialogues (1d2, 1.5-1) and anything else are not
  // plain decimals.
  for (const char* text :
       {"", " ", "1d2", "1.5-1", "0,1", "0.3o", "nan", "inf", "1e", "--1", "."}) {
    EXPECT_FALSE(parse_number(text).has_value()) << text;
  }
}

// A table's number reads as parse_plain_decimal reads it, at the edges of
// its exact way for short decimals too (eight digits, 2^24 as the digits'
// number, signs, zeros, a final point).
TEST(Numbers, ShortDecimalsAsTheGeneralConversionGivesThem) {
  std::vector<std::string> texts = {
      "16777216",   "16777217",  "1677721.6", "1677721.7", "0.16777217", "99999999", "9999999.9",
      "0.00000001", "12345678.", "123456789", "-0.0",      "+0.00",      "00000000"};
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    std::string text = std::to_string(random() % 100000000);
    const std::size_t zeros = random() % 4;
    text.insert(0, zeros, '0');
    const std::size_t point = random() % (text.size() + 2);
    if (point <= text.size()) text.insert(point, ".");
    if (i % 3 == 0) text.insert(0, i % 2 == 0 ? "-" : "+");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const auto quick = parse_number(text);
    const auto general = parse_plain_decimal(text);
    ASSERT_EQ(quick.has_value(), general.has_value()) << text;
    if (!general) continue;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*quick), std::bit_cast<std::uint32_t>(*general)) << text;
  }
}

TEST(Numbers, ADecimalCommaOnlyWhereItIsAllowed) {
  struct Case {
    const char* text;
    bool decimal_comma;
    std::optional<float> value;
  };
  // clang-format off
  const Case cases[] = {
      {"0,1", true, 0x1.99999ap-4f},   {" -0,25 ", true, -0x1p-2f}, {"5", true, 0x1.4p+2f},
      {"1,5e-1", true, 0x1.333334p-3f}, {"0.1", true, 0x1.99999ap-4f},
      {"0,1", false, std::nullopt},    {"1,000.5", true, std::nullopt},
      {"1,2,3", true, std::nullopt},   {",", true, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number(c.text, c.decimal_comma), c.value) << c.text << " " << c.decimal_comma;
  }
  // Of any length, exactly as the same number with a point: the half-way
  // point between 1 and the next single, with a last digit that decides
  // the rounding far beyond the kept digits of a short copy.
  const std::string half_way = "1,000000059604644775390625";
  for (const std::size_t length : {std::size_t{64}, std::size_t{65}, std::size_t{101}}) {
    const std::string zeros(length - half_way.size(), '0');
    for (const auto& [tail, value] : {std::pair{"", 1.0f}, std::pair{"1", 0x1.000002p+0f}}) {
      const std::string text = half_way + zeros + tail;
      std::string with_point = text;
      with_point[1] = '.';
      SCOPED_TRACE(text);
      EXPECT_EQ(parse_number(text, true), value);
      EXPECT_EQ(parse_number(text, true), parse_number(with_point, true));
      EXPECT_EQ(parse_number(text, true), parse_plain_decimal(with_point));
    }
  }
}

TEST(ParseDouble, TakesWhatParseNumberTakesAsTheNearestDouble) {
  struct Case {
    std::string_view text;
    bool decimal_comma;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"0.1", false, 0x1.999999999999ap-4},
      {" -0.1 ", false, -0x1.999999999999ap-4},
      {"+3", false, 3.0},
      {"1.", false, 1.0},
      {".5", false, 0.5},
      {"2.5e-3", false, 0x1.47ae147ae147bp-9},
      {"1E2", false, 100.0},
      {"0,1", true, 0x1.999999999999ap-4},
      {"1e400", false, inf},
      {"-1e400", false, -inf},
      {"1e-400", false, 0.0},
      {"0.30000000000000004", false, 0x1.3333333333334p-2},
      {"0,1", false, std::nullopt},
      {"0,1.2", true, std::nullopt},
      {"", false, std::nullopt},
      {" ", false, std::nullopt},
      {".", false, std::nullopt},
      {"-", false, std::nullopt},
      {"1e", false, std::nullopt},
      {"1e+", false, std::nullopt},
      {"inf", false, std::nullopt},
      {"nan", false, std::nullopt},
      {"--1", false, std::nullopt},
      {"0x10", false, std::nullopt},
      {"1.2.3", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_double(c.text, c.decimal_comma);
    EXPECT_EQ(got, c.value) << '"' << c.text << '"';
    EXPECT_EQ(got.has_value(), parse_number(c.text, c.decimal_comma).has_value())
        << '"' << c.text << '"';
  }
}

// Of any length, as parse_number reads it: 0.041 and 67 zeros (72 bytes),
// and the half-way point between 1 and the next double, whose last digit,
// far beyond any short copy, decides the rounding.
TEST(ParseDouble, TextsOfAnyLength) {
  const std::string long_zeros = "0.041" + std::string(67, '0');
  ASSERT_EQ(long_zeros.size(), 72u);
  EXPECT_EQ(parse_double(long_zeros), 0x1.4fdf3b645a1cbp-5);
  EXPECT_EQ(parse_double(" -" + long_zeros + "e+0 "), -0x1.4fdf3b645a1cbp-5);
  EXPECT_TRUE(parse_number(long_zeros).has_value());
  const std::string half_way = "1.00000000000000011102230246251565404236316680908203125";
  for (const std::size_t zeros : {std::size_t{0}, std::size_t{20}, std::size_t{1000}}) {
    const std::string text = half_way + std::string(zeros, '0');
    SCOPED_TRACE(zeros);
    EXPECT_EQ(parse_double(text), 1.0);  // a tie, to the even 1
    EXPECT_EQ(parse_double(text + "1"), 0x1.0000000000001p+0);
    std::string with_comma = text + "1";
    with_comma[1] = ',';
    EXPECT_EQ(parse_double(with_comma, true), 0x1.0000000000001p+0);
  }
  EXPECT_EQ(parse_double("0." + std::string(400, '0') + "1e400"), 0.1);
  EXPECT_EQ(parse_double("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_double(std::string(100, '1') + "x"), std::nullopt);
}

TEST(ParseDouble, ShortDecimalsAgreeWithFromChars) {
  // Short decimals as tables hold them against the library's conversion,
  // on decimals of 1 to 16 significant digits and 0 to 22 after the point.
  std::mt19937_64 random(4);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 16);
    std::string text = std::to_string(random() % 10);
    for (int d = 1; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    const auto point = static_cast<std::size_t>(random() % (text.size() + 8));
    if (point >= text.size()) {
      text = "0." + std::string(point - text.size(), '0') + text;
    } else if (point > 0) {
      text.insert(point, ".");
    }
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(parse_double(text), expected) << text;
    ASSERT_EQ(parse_double("-" + text), -expected) << text;
  }
}

// A message shows a cell on one line, and nothing in it reaches a terminal
// as a control: line ends, tabs, ESC, DEL, C1 and invalid UTF-8 are escapes.
TEST(Messages, CellTextShownOnOneLineAndCutWhenLong) {
  const std::string forty(40, 'a');
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"x\nfake.csv:9:9: c40 is", R"("x\nfake.csv:9:9: c40 is")"},
      {"\x1b[2J\x1b]0;title\x07", R"("\x1b[2J\x1b]0;title\x07")"},
      {"a\tb\r\nc\\n", R"("a\tb\r\nc\\n")"},
      {"\x7f\x01", R"("\x7f\x01")"},
      {"\xC2\x9B"
       "2J",
       R"("\xc2\x9b2J")"},  // CSI as a C1 character in UTF-8
      {"Zo\xC3\xAB\xC2\xA0\xE2\x82\xAC", "\"Zo\xC3\xAB\xC2\xA0\xE2\x82\xAC\""},  // printable
      {"M\xFCller\x9B", R"("M\xfcller\x9b")"},  // cp1252, and a lone C1 byte
      {forty, "\"" + forty + "\""},
      {forty + "b", "\"" + forty + "\xE2\x80\xA6\" (41 bytes)"},
      {std::string(39, 'a') + "\xC3\xA9",
       "\"" + std::string(39, 'a') + "\xE2\x80\xA6\" (41 bytes)"},
      {std::string(1000, '\n'), "\"" +
                                    [] {
                                      std::string escapes;
                                      for (int i = 0; i < 40; ++i) escapes += "\\n";
                                      return escapes;
                                    }() +
                                    "\xE2\x80\xA6\" (1000 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text, true), c.quoted) << c.quoted;
  EXPECT_EQ(shown("a\nb"), "a\\nb");
}

}  // namespace
}  // namespace talvore::batch

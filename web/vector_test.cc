/*
 * Feeds pasted texts to parse_vector and checks which side of its variant comes back. One table
 * pairs accepted texts with the flag for decimal commas, and all of them must give the same 15
 * values. The other pairs refused texts with the full message, so a change of wording in the
 * parser must be made here too. Counts at and just past the edges of whole orders are built by a
 * helper instead of being written out.
 */
#include "web/vector.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace talvore::page {
namespace {

std::string zeros(std::size_t count, const std::string& separator = " ") {
  std::string text;
  // The separator goes before each zero but the first, so none trails: zeros(3, ";") gives
  // "0;0;0".
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : separator) + std::string("0");
  return text;
}

TEST(PastedVector, ReadsEachWayOfSeparatingTheValues) {
  // The 4th-order vector z9 = 0.05, z10 = 0.02, z11 = 0.01, z12 = 0.15,
  // z13 = 0.03, z14 = 0.01, written as exports and spreadsheets write it.
  const std::vector<double> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0.05, 0.02, 0.01, 0.15, 0.03, 0.01};
  struct Case {
    std::string text;
    bool decimal_comma;
  };
  // Separators at the ends are trimmed before the parser looks for line separators, so a final
  // line break leaves commas as separators. A single semicolon inside makes every comma a decimal
  // mark. A run of separators is one gap: ".05,,0.02" holds two values, not an empty third.
  const Case cases[] = {
      // A row copied from a semicolon spreadsheet: its commas are decimal marks.
      {"0;0;0;0;0;0;0;0;0;0,05;0,02;0,01;0,15;0,03;0,01", true},
      {"0\t0\t0\t0\t0\t0\t0\t0\t0\t0,05\t0,02\t0,01\t0,15\t0,03\t0,01\r\n", true},
      {"0\n0\n0\n0\n0\n0\n0\n0\n0\n0,05\n0,02\n0,01\n0,15\n0,03\n0,01\n", true},
      {"0 0 0 0 0 0 0 0 0; 0,05 0,02 0,01\n0,15 0,03 0,01", true},
      // Commas between all values, with or without blanks, and a row copied
      // with its line break: the commas separate.
      {"0,0,0,0,0,0,0,0,0,0.05,0.02,0.01,0.15,0.03,0.01", false},
      {"0, 0, 0, 0, 0, 0, 0, 0, 0, 0.05, 0.02, 0.01, 0.15, 0.03, 0.01\n", false},
      {" 0 , 0 , 0 ,0,0,0,0,0,0, .05,,0.02,0.01,0.15,0.03,0.01,", false},
      // Decimal points, with any separators.
      {"0 0 0 0 0 0 0 0 0 0.05 0.02 0.01 0.15 0.03 0.01", false},
      {"0;0;0;0;0;0;0;0;0;0.05;0.02;0.01;0.15;0.03;0.01", false},
      {"0 0 0 0 0 0 0 0 0 5e-2 2E-2 +0.01 0.15 0.03 0.01", false},
  };
  for (const Case& c : cases) {
    const auto got = parse_vector(c.text);
    // The refusal is fetched only when the assertion fails; std::get would throw on an accepted
    // paste.
    ASSERT_TRUE(std::holds_alternative<PastedVector>(got))
        << c.text << ": " << std::get<std::string>(got);
    // Compares without tolerance: 0,05 and 5e-2 must both parse to the very double that the
    // literal 0.05 gives.
    EXPECT_EQ(std::get<PastedVector>(got).values, expected) << c.text;
    EXPECT_EQ(std::get<PastedVector>(got).decimal_comma, c.decimal_comma) << c.text;
  }
  // The texts are views into the string parsed, so it must outlive them; the table's entry does,
  // where a temporary string would not.
  const auto texts = std::get<PastedVector>(parse_vector(cases[0].text)).texts;
  ASSERT_EQ(texts.size(), 15u);
  EXPECT_EQ(texts[9], "0,05");
  EXPECT_EQ(texts[14], "0,01");
}

TEST(PastedVector, Refusals) {
  const std::string orders =
      "; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, to the 7th "
      "36, to the 8th 45";
  const std::string lines_rule =
      ", is not a number with a decimal comma, as a comma is where semicolons, tabs or line "
      "breaks separate the values";
  struct Case {
    std::string text;
    std::string message;
  };
  // The first problem met wins. Counting comes after the loop, so "0,05 0,02" is refused for its
  // mixed gaps, not for its three values. Twelve zeros end at z11, thirteen reach z12 but stop
  // inside the 4th order, and the 232nd value is refused before any counting.
  const Case cases[] = {
      {"", "no coefficients"},
      {" ,;\n", "no coefficients"},
      {"0 0 x", "value 3, \"x\", is not a number"},
      {"0,1,5e,0", "value 3, \"5e\", is not a number"},
      // Decimal commas between blanks: 0, 05, 0, 02 or 0.05, 0.02?
      {"0 0 0 0 0 0 0 0 0 0,05 0,02 0,01 0,15 0,03 0,01",
       "commas between some values (values 10 and 11) and blanks alone between others (values 1 "
       "and 2): a comma could be a decimal comma; separate the values alike, or by semicolons, "
       "tabs or line breaks"},
      {"0,05 0,02",
       "commas between some values (values 1 and 2) and blanks alone between others (values 2 "
       "and 3): a comma could be a decimal comma; separate the values alike, or by semicolons, "
       "tabs or line breaks"},
      // Beside semicolons, tabs or line breaks, a comma that is no decimal one.
      {"0.1,0.2;0.3", "value 1, \"0.1,0.2\"" + lines_rule},
      {"0, 0.1\n0.2", "value 1, \"0,\"" + lines_rule},
      {"1;2,5,3", "value 2, \"2,5,3\"" + lines_rule},
      {"1;,5", "value 2, \",5\"" + lines_rule},
      // Both decimal marks: is 1,250 a thousand and a quarter?
      {"0.1;1,250",
       "decimal commas (value 2, \"1,250\") and decimal points (value 1, \"0.1\") in one paste: "
       "what a comma means cannot be told"},
      {"0,1\n0\n0.5",
       "decimal commas (value 1, \"0,1\") and decimal points (value 3, \"0.5\") in one paste: "
       "what a comma means cannot be told"},
      {zeros(12), "the vector holds 12 values, ending before c(4,0) (z12)" + orders},
      {zeros(13, ";"), "the vector holds 13 values, not whole orders" + orders},
      {zeros(27, ", "), "the vector holds 27 values, not whole orders" + orders},
      {zeros(232), "more than the 231 values of the orders 0 to 20"},
  };
  for (const Case& c : cases) {
    const auto got = parse_vector(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
    EXPECT_EQ(std::get<std::string>(got), c.message) << c.text;
  }
  // Orders 0 to n hold (n + 1)(n + 2) / 2 values: 15 for n = 4, and 231 for n = 20, the largest
  // count accepted.
  for (const std::size_t whole : {15u, 21u, 28u, 231u}) {
    EXPECT_TRUE(std::holds_alternative<PastedVector>(parse_vector(zeros(whole)))) << whole;
  }
}

}  // namespace
}  // namespace talvore::page

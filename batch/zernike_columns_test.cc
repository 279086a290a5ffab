#include "talvore/batch/zernike_columns.h"

#include "talvore/batch/row.h"
#include "talvore/model/zernike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

using Kind = CoefficientName::Kind;

TEST(CoefficientName, HeaderNamesAndTheTermsTheyName) {
  struct Case {
    std::string_view name;
    Kind kind;
    std::size_t j;
  };
  const Case cases[] = {
      {"z12", Kind::term, 12},     {"Z12", Kind::term, 12},        {" z 1 2 ", Kind::term, 12},
      {"c(4,0)", Kind::term, 12},  {"C( 4 , 0 )", Kind::term, 12}, {"z(4,0)", Kind::term, 12},
      {"z(4,+0)", Kind::term, 12}, {"c(3,-1)", Kind::term, 7},     {"c(3,+1)", Kind::term, 8},
      {"c(3,1)", Kind::term, 8},   {"z0", Kind::term, 0},          {"z230", Kind::term, 230},
      {"z007", Kind::term, 7},     {"c(20,-20)", Kind::term, 210}, {"c40", Kind::other, 0},
      {"hoa", Kind::other, 0},     {"zone", Kind::other, 0},       {"z12b", Kind::other, 0},
      {"z", Kind::other, 0},       {"c", Kind::other, 0},          {"", Kind::other, 0},
      {"sd_c40", Kind::other, 0},  {"comment", Kind::other, 0},
  };
  for (const Case& c : cases) {
    const CoefficientName got = coefficient_name(c.name);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.name << '"';
    if (c.kind == Kind::term) {
      EXPECT_EQ(got.j, c.j) << c.name;
    }
  }
}

TEST(CoefficientName, NamesOfTheFormOfATermThatNameNone) {
  struct Case {
    std::string_view name;
    std::string_view why;
  };
  const Case cases[] = {
      {"c(2,1)", "n - |m| is odd"},
      {"z(3,-2)", "n - |m| is odd"},
      {"c(2,4)", "|m| is larger than n"},
      {"c(2,-4)", "|m| is larger than n"},
      {"c(22,0)", "beyond the 20th order"},
      {"z231", "beyond the 20th order (z0 to z230)"},
      {"z99999", "beyond the 20th order (z0 to z230)"},
      {"c(4,0", "not of the form c(n,m), z(n,m) or z<j>"},
      {"c(4)", "not of the form c(n,m), z(n,m) or z<j>"},
      {"c()", "not of the form c(n,m), z(n,m) or z<j>"},
      {"z(4,0)x", "not of the form c(n,m), z(n,m) or z<j>"},
      {"c(-4,0)", "not of the form c(n,m), z(n,m) or z<j>"},
      {"c(4;0)", "not of the form c(n,m), z(n,m) or z<j>"},
  };
  for (const Case& c : cases) {
    const CoefficientName got = coefficient_name(c.name);
    EXPECT_EQ(got.kind, Kind::impossible) << c.name;
    EXPECT_EQ(got.why, c.why) << c.name;
  }
}

TEST(CoefficientName, TermNames) {
  EXPECT_EQ(term_name(0), "c(0,0)");
  EXPECT_EQ(term_name(7), "c(3,-1)");
  EXPECT_EQ(term_name(12), "c(4,0)");
  EXPECT_EQ(term_name(230), "c(20,20)");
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

TEST(ParsePupilList, ListsAndRanges) {
  struct Case {
    std::string_view text;
    std::vector<std::string> pupils;
  };
  const Case cases[] = {
      {"5", {"5"}},
      {"4,5,6", {"4", "5", "6"}},
      {"6,4.5", {"6", "4.5"}},
      {"4:6:0.5", {"4", "4.5", "5", "5.5", "6"}},
      {"4:5:0.3", {"4", "4.3", "4.6", "4.9"}},
      {"4.1:4.3:0.1", {"4.1", "4.2", "4.3"}},
      {"5:5:1", {"5"}},
      {"4.00:4.02:0.01", {"4", "4.01", "4.02"}},
  };
  for (const Case& c : cases) {
    const auto got = parse_pupil_list(c.text);
    ASSERT_TRUE(std::holds_alternative<std::vector<AnalysisPupil>>(got))
        << c.text << ": " << std::get<std::string>(got);
    const auto& pupils = std::get<std::vector<AnalysisPupil>>(got);
    ASSERT_EQ(pupils.size(), c.pupils.size()) << c.text;
    for (std::size_t i = 0; i < pupils.size(); ++i) {
      EXPECT_EQ(pupils[i].text, c.pupils[i]) << c.text;
      // Each is the value of its decimal as typed (4.2, not 4.1 + 0.1).
      EXPECT_EQ(pupils[i].diameter, *parse_double(c.pupils[i])) << c.text;
      EXPECT_EQ(pupils[i].single, *parse_number(c.pupils[i])) << c.text;
    }
  }
}

TEST(ParsePupilList, Refusals) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  const auto not_a_list = [](std::string_view text) {
    return "--pupil is a list (4,5,6) or a range (4:6:0.5) of pupils in mm, not '" +
           std::string(text) + "'";
  };
  const Case cases[] = {
      {"", not_a_list("")},
      {"4,,5", not_a_list("4,,5")},
      {"4,5,", not_a_list("4,5,")},
      {"-4", not_a_list("-4")},
      {"4e0", not_a_list("4e0")},
      {"four", not_a_list("four")},
      {"4:6", not_a_list("4:6")},
      {"4:6:0", not_a_list("4:6:0")},
      {"6:4:0.5", not_a_list("6:4:0.5")},
      {"4:6:0.5:1", not_a_list("4:6:0.5:1")},
      {"4.0000001", not_a_list("4.0000001")},
      {"3.5,4", "--pupil: 3.5 mm is outside 4 to 6 mm"},
      {"5:7:1", "--pupil: 7 mm is outside 4 to 6 mm"},
      {"4:6:0.001", "--pupil lists at most 1001 pupils, not 2001"},
  };
  for (const Case& c : cases) {
    const auto got = parse_pupil_list(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
    EXPECT_EQ(std::get<std::string>(got), c.message);
  }
  EXPECT_TRUE(std::holds_alternative<std::vector<AnalysisPupil>>(parse_pupil_list("4:6:0.002")));
}

TEST(ParseVector, ValuesBetweenAnySeparators) {
  std::string text = "0 0.1,-0.2;0.3\n0.4\r\n0.5\t 1e-3 ,, ;\n";
  for (int i = 7; i < 15; ++i) text += " " + std::to_string(i);
  const auto got = parse_vector(text);
  ASSERT_TRUE(std::holds_alternative<std::vector<double>>(got)) << std::get<std::string>(got);
  const auto& values = std::get<std::vector<double>>(got);
  ASSERT_EQ(values.size(), 15u);
  EXPECT_EQ(values[1], 0.1);
  EXPECT_EQ(values[2], -0.2);
  EXPECT_EQ(values[6], 1e-3);
  EXPECT_EQ(values[14], 14.0);
}

TEST(ParseVector, Refusals) {
  const auto zeros = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "0 ";
    return text;
  };
  const std::string orders =
      "; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, to the 7th "
      "36, to the 8th 45";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "no coefficients"},
      {" ,;\n", "no coefficients"},
      {"0 0 x", "value 3, \"x\", is not a number"},
      {"0 1,5e 0", "value 3, \"5e\", is not a number"},
      {zeros(12), "the vector holds 12 values, ending before c(4,0) (z12)" + orders},
      {zeros(13), "the vector holds 13 values, not whole orders" + orders},
      {zeros(27), "the vector holds 27 values, not whole orders" + orders},
      {zeros(10), "the vector holds 10 values, ending before c(4,0) (z12)" + orders},
      {zeros(232), "more than the 231 values of the orders 0 to 20"},
  };
  for (const Case& c : cases) {
    const auto got = parse_vector(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.text;
    EXPECT_EQ(std::get<std::string>(got), c.message);
  }
  for (const std::size_t whole : {15u, 21u, 28u, 231u}) {
    EXPECT_TRUE(std::holds_alternative<std::vector<double>>(parse_vector(zeros(whole)))) << whole;
  }
}

TEST(DeriveInputs, RescaledSummaryRoundedOnceToSingle) {
  // c(4,0) 0.2 and c(6,0) 0.1 over 6 mm, at 3 mm: c(4,0) = 0.2/16 +
  // sqrt(35) (1/64 - 1/16) 0.1 and c(6,0) = 0.1/64.
  std::vector<double> c(28, 0.0);
  c[12] = 0.2;
  c[24] = 0.1;
  std::vector<double> work(28);
  const DerivedInputs at_3 = derive_inputs(c, 6.0, 3.0, work);
  EXPECT_EQ(at_3.error, "");
  const double c40 = 0.2 / 16 + std::sqrt(35.0) * (1.0 / 64 - 1.0 / 16) * 0.1;
  EXPECT_EQ(at_3.c40, static_cast<float>(c40));
  EXPECT_EQ(at_3.hoa, static_cast<float>(std::sqrt(c40 * c40 + (0.1 / 64) * (0.1 / 64))));
  const DerivedInputs at_6 = derive_inputs(c, 6.0, 6.0, work);
  EXPECT_EQ(at_6.c40, 0.2f);
  EXPECT_EQ(at_6.hoa, static_cast<float>(std::sqrt(0.2 * 0.2 + 0.1 * 0.1)));
  EXPECT_EQ(derive_inputs(c, 6.0, 6.5, work).error, zernike::pupil_larger_than_measured);
}

}  // namespace
}  // namespace talvore::batch

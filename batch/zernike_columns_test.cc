/*
 * Checks how a header and its rows become Zernike coefficients, in the order a table is read. The
 * first tests give single names to coefficient_name; the next ones pass whole headers to
 * map_coefficients, whose result, a field number per single index, is then what read_coefficients
 * uses to pick cells out of a row. The pupil tests cover the measured pupil of a row and the
 * choice map_zernike makes between columns and options, and the last test repeats several messages
 * in the words of each front end. Expected messages are compared as whole strings, so a change of
 * wording in the code under test has to be made here too.
 */
#include "batch/zernike_columns.h"

#include "batch/row.h"
#include "model/zernike.h"

#include "batch/test_batch.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

using Kind = CoefficientName::Kind;

// Single indices are taken as written and double ones turned into j = (n(n+2) + m) / 2: c(3,-1)
// gives (15 - 1) / 2 = 7 and c(20,-20) gives (440 - 20) / 2 = 210. The names expected as `other`
// are ordinary columns that merely start with c or z, and they must pass without complaint.
TEST(CoefficientName, HeaderNamesAndTheTermsTheyName) {
  struct Case {
    std::string_view name;
    Kind kind;
    std::size_t j;
  };
  const Case cases[] = {
      {"z12", Kind::term, 12},     {"Z12", Kind::term, 12},        {" z 12 ", Kind::term, 12},
      {"c(4,0)", Kind::term, 12},  {"C( 4 , 0 )", Kind::term, 12}, {"z(4,0)", Kind::term, 12},
      {"z(4,+0)", Kind::term, 12}, {"c(3,-1)", Kind::term, 7},     {"c(3,+1)", Kind::term, 8},
      {"c(3,1)", Kind::term, 8},   {"z0", Kind::term, 0},          {"z230", Kind::term, 230},
      {"z007", Kind::term, 7},     {"c(20,-20)", Kind::term, 210}, {"c40", Kind::other, 0},
      {"hoa", Kind::other, 0},     {"zone", Kind::other, 0},       {"z12b", Kind::other, 0},
      {"z", Kind::other, 0},       {"c", Kind::other, 0},          {"", Kind::other, 0},
      {"sd_c40", Kind::other, 0},  {"comment", Kind::other, 0},
  };
  // The quotes in the first message make an empty name or one with blanks visible in a failure; j
  // is compared for terms alone, so the 0 in the other rows is a filler.
  for (const Case& c : cases) {
    const CoefficientName got = coefficient_name(c.name);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.name << '"';
    if (c.kind == Kind::term) {
      EXPECT_EQ(got.j, c.j) << c.name;
    }
  }
  // A name of any length is read: leading zeros name the same term, and
  // blanks around the name count for nothing.
  const std::string zeros(300, '0');
  // With 300 leading zeros the number has 302 digits, yet its value is still 12, so a limit on the
  // count of digits would wrongly refuse it. Both the single index and the n of a double index are
  // tried.
  for (const std::string& name : {std::string("z0000000000000012"), "z" + zeros + "12",
                                  "c(" + zeros + "4,0)", " z12" + std::string(20, ' ')}) {
    const CoefficientName got = coefficient_name(name);
    EXPECT_EQ(got.kind, Kind::term) << name;
    EXPECT_EQ(got.j, 12u) << name;
  }
  // The long run of digits must not change how a trailing letter is treated: like the short z12b,
  // this is another column and not a mistaken term.
  EXPECT_EQ(coefficient_name("z" + zeros + "12b").kind, Kind::other);
}

// The styles that exports write, each read as the term it names or refused
// with what was recognised; blanks never join two numbers into one.
TEST(CoefficientName, ExportStyles) {
  struct Case {
    std::string_view name;
    Kind kind;
    std::size_t j;          // for a term
    std::string_view text;  // why or reason otherwise
  };
  // The expected texts shared by several rows. They view string literals, which live as long as
  // the program, so the cases can hold them as string_view.
  const std::string_view odd = "n - |m| is odd";
  const std::string_view larger = "|m| is larger than n";
  const std::string_view form = "not of the form c(n,m), z(n,m) or z<j>";
  const std::string_view ambiguous =
      "is ambiguous: a c with a number could be c(n,m) or z<j>; name the term c(n,m), z(n,m) or "
      "z<j>";
  // The two byte pairs are the UTF-8 forms of the micro sign (U+00B5) and the Greek letter mu
  // (U+03BC), which look alike but differ as bytes; the m after them is no hex digit, so it ends
  // the escape. A blank matters for c: "C 40" is ambiguous while "C40" is the summary's column,
  // and "c 4 0" is a term because two numbers leave no doubt. The unit is quoted back in its own
  // case, as in "Waves".
  const Case cases[] = {
      {"Z12 (um)", Kind::term, 12, ""},
      {"z12(UM)", Kind::term, 12, ""},
      {"Z(4,0) [\xC2\xB5m]", Kind::term, 12, ""},
      {"Z(4,0) [\xCE\xBCm]", Kind::term, 12, ""},
      {"Z4_0 (microns)", Kind::term, 12, ""},
      {"Z4_0", Kind::term, 12, ""},
      {"Z4_-2", Kind::term, 11, ""},
      {"z3_+1", Kind::term, 8, ""},
      {"Z_4^0", Kind::term, 12, ""},
      {"Z_4^-2", Kind::term, 11, ""},
      {"Z_4^{-2}", Kind::term, 11, ""},
      {"Z4^2", Kind::term, 13, ""},
      {"Z[4,0]", Kind::term, 12, ""},
      {"c[ 3 , -3 ]", Kind::term, 6, ""},
      {"Z_12", Kind::term, 12, ""},
      {"Z 12", Kind::term, 12, ""},
      {"Z 4 0", Kind::term, 12, ""},
      {"Z 4 -2", Kind::term, 11, ""},
      {"c 4 0", Kind::term, 12, ""},
      {"Z 1 2", Kind::impossible, 0, larger},  // never z12
      {"Z4 1", Kind::impossible, 0, odd},      // never z41
      {"z(4 0)", Kind::impossible, 0, form},
      {"Z[4,0)", Kind::impossible, 0, form},
      {"Z4_", Kind::impossible, 0, form},
      {"Z_4^{0", Kind::impossible, 0, form},
      {"Z4_0x", Kind::impossible, 0, form},
      {"Z12 (nm)", Kind::refused, 0,
       "is c(4,0) in \"nm\": the coefficients are read in micrometres (um)"},
      {"Z(4,0) [Waves]", Kind::refused, 0,
       "is c(4,0) in \"Waves\": the coefficients are read in micrometres (um)"},
      {"C12", Kind::ambiguous, 0, ambiguous},
      {"c_12", Kind::ambiguous, 0, ambiguous},
      {"C 40", Kind::ambiguous, 0, ambiguous},
      {"C40", Kind::other, 0, ""},
      {"Z12 notes", Kind::other, 0, ""},
      {"comment (um)", Kind::other, 0, ""},
      {"zone [mm]", Kind::other, 0, ""},
  };
  for (const Case& c : cases) {
    const CoefficientName got = coefficient_name(c.name);
    EXPECT_EQ(got.kind, c.kind) << '"' << c.name << '"';
    // Each kind fills a different member: j for a term, `why` for an impossible name, `reason` for
    // a refused or ambiguous one. The column `text` of the table therefore stands for `why` or
    // `reason` according to the kind.
    if (c.kind == Kind::term) {
      EXPECT_EQ(got.j, c.j) << c.name;
    }
    if (c.kind == Kind::impossible) {
      EXPECT_EQ(got.why, c.text) << c.name;
    }
    if (c.kind == Kind::refused || c.kind == Kind::ambiguous) {
      EXPECT_EQ(got.reason, c.text) << c.name;
    }
  }
}

// The single index in Noll's order; double indices name the same term in
// either order.
TEST(CoefficientName, SingleIndicesInNollsOrder) {
  using zernike::Order;
  struct Case {
    std::string_view name;
    Kind kind;
    std::size_t j;
  };
  // Some indices agree in both orders (z4 and z7), so z5, z6 and z11 are the rows that tell the
  // orders apart: they give 3, 5 and 12. Noll's last index, 231, is c(20,-20), single index 210,
  // not the last term of the OSA/ANSI order. z0 and z232 lie just outside the range at either end.
  const Case cases[] = {
      {"z1", Kind::term, 0},       {"Z11", Kind::term, 12},       {"z_4", Kind::term, 4},
      {"Z5", Kind::term, 3},       {"z6", Kind::term, 5},         {"z7", Kind::term, 7},
      {"Z231", Kind::term, 210},   {"c(4,0)", Kind::term, 12},    {"Z4_0 (um)", Kind::term, 12},
      {"z0", Kind::impossible, 0}, {"z232", Kind::impossible, 0},
  };
  for (const Case& c : cases) {
    const CoefficientName got = coefficient_name(c.name, Order::noll);
    EXPECT_EQ(got.kind, c.kind) << c.name;
    if (c.kind == Kind::term) {
      EXPECT_EQ(got.j, c.j) << c.name;
    }
  }
  // An index below the range gets its own message, since z0 suggests a table in the other order
  // rather than a term of too high an order.
  EXPECT_EQ(coefficient_name("z0", Order::noll).why,
            "Noll's order numbers the terms from z1 (piston), not z0");
  EXPECT_EQ(coefficient_name("z232", Order::noll).why, "beyond the 20th order (z1 to z231)");
}

TEST(CoefficientName, NamesOfTheFormOfATermThatNameNone) {
  struct Case {
    std::string_view name;
    std::string_view why;
  };
  // Each bad double index breaks one rule first: c(2,1) has 2 - 1 = 1, odd; c(2,4) has an even
  // difference but 4 > 2; c(22,0) meets both of these and fails on the order alone. Orders 0 to 20
  // hold 21 * 22 / 2 = 231 terms, so z230 is the last and z231 the first refused. The long runs of
  // nines must be refused as too large and not wrap round to a small index, and leading zeros must
  // not hide that 231 is out of range.
  const Case cases[] = {
      {"c(2,1)", "n - |m| is odd"},
      {"z(3,-2)", "n - |m| is odd"},
      {"c(2,4)", "|m| is larger than n"},
      {"c(2,-4)", "|m| is larger than n"},
      {"c(22,0)", "beyond the 20th order"},
      {"z231", "beyond the 20th order (z0 to z230)"},
      {"z99999", "beyond the 20th order (z0 to z230)"},
      {"z999999999999999", "beyond the 20th order (z0 to z230)"},
      {"z9999999999999999", "beyond the 20th order (z0 to z230)"},
      {"z0000000000000231", "beyond the 20th order (z0 to z230)"},
      {"c(4,0) in micrometres", "not of the form c(n,m), z(n,m) or z<j>"},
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

// The way back from the single index to n and m, at both ends of the range and on a negative m.
// For example, 230 = (20 * 22 + 20) / 2 is c(20,20), written without a plus sign.
TEST(CoefficientName, TermNames) {
  EXPECT_EQ(term_name(0), "c(0,0)");
  EXPECT_EQ(term_name(7), "c(3,-1)");
  EXPECT_EQ(term_name(12), "c(4,0)");
  EXPECT_EQ(term_name(230), "c(20,20)");
}

// The header or row of a test table, on line 1.
CsvRecord record_of(const std::vector<std::string>& fields) {
  return testing::record_of(fields, 1);
}

// The names z6 to z<last>, after `before`.
std::vector<std::string> through(std::size_t last, std::vector<std::string> before = {}) {
  // Six is the first index of the third order, c(3,-3), the lowest order that must be complete.
  // The fourth, fifth and sixth orders end at 14, 20 and 27, so a `last` of 14 or 27 makes a
  // complete header and one such as 11 or 15 leaves a gap.
  for (std::size_t j = 6; j <= last; ++j) before.push_back("z" + std::to_string(j));
  return before;
}

TEST(MapCoefficients, TheFieldOfEveryTerm) {
  // The fields are id 0, z4 1, the pupil 2, then z6 at 3 up to z14 at 11. Index 5 is therefore z8,
  // which the next line renames without moving it.
  std::vector<std::string> names = through(14, {"id", "z4", "measured_pupil_diameter"});
  names[5] = "c(3, 1)";  // z8, by its double index
  const auto mapped = map_coefficients(record_of(names));
  // An ASSERT and not an EXPECT, because the std::get below would throw on the other alternative.
  // The streamed reason is evaluated only when the assertion fails, when the variant does hold a
  // problem.
  ASSERT_TRUE(std::holds_alternative<CoefficientColumns>(mapped))
      << std::get<CoefficientProblem>(mapped).reason;
  const auto& columns = std::get<CoefficientColumns>(mapped);
  EXPECT_EQ(columns.order, 4);
  // Fifteen entries are the terms of the orders 0 to 4, counted from j = 0, whether or not the
  // header has a column for them.
  ASSERT_EQ(columns.field_of_term.size(), 15u);
  constexpr std::size_t none = CoefficientColumns::no_field;
  // Terms 0 to 3 and 5 are below the third order and may be absent; z4 is read from field 1, and
  // from z6 on the field is j - 3.
  const std::vector<std::size_t> expected = {none, none, none, none, 1, none, 3, 4,
                                             5,    6,    7,    8,    9, 10,   11};
  EXPECT_EQ(columns.field_of_term, expected);
  // A header without terms is no problem here but an empty mapping, which is how a table of
  // summaries is told from a table of vectors.
  EXPECT_TRUE(std::get<CoefficientColumns>(map_coefficients(record_of({"c40", "hoa"}))).empty());
}

TEST(MapCoefficients, Problems) {
  struct Case {
    std::vector<std::string> names;
    std::string reason;
    // Where the problem is reported, counted in characters from 1 along the header line and not in
    // fields: after "id" and a comma the next name starts at 4.
    std::int64_t column;
  };
  std::vector<std::string> missing = through(27);
  // The list starts at z6, so offset 5 is z11. The header still reaches z27, which keeps the
  // highest order at 6 with a hole in the fourth.
  missing.erase(missing.begin() + 5);  // z11
  // A pair of columns for one term is reported at the second of them: "c(4,0)" and its comma take
  // 7 characters, z6 to z9 take 12 and z10 and z11 take 8, so z12 starts at 28. A missing term has
  // no column of its own and is reported at column 1. One term is enough to demand the rest: z12
  // alone asks for z6 first, and z15, being c(5,-5), raises the highest order to 5 so that z16 is
  // missed.
  const Case cases[] = {
      {through(14, {"id", "z(2,1)"}), "column \"z(2,1)\" names no Zernike term: n - |m| is odd", 4},
      {through(14, {"z231"}),
       "column \"z231\" names no Zernike term: beyond the 20th order (z0 to "
       "z230)",
       1},
      {through(14, {"c(4,0)"}), "columns \"c(4,0)\" and \"z12\" both hold c(4,0)", 28},
      {through(14, {"z0012"}), "columns \"z0012\" and \"z12\" both hold c(4,0)", 27},
      {through(14, {"z0000000000000012"}),
       "columns \"z0000000000000012\" and \"z12\" both hold c(4,0)", 39},
      {through(11),
       "no column for c(4,0) (z12): the Zernike columns hold every term of the orders "
       "3 to 4",
       1},
      {{"z12"},
       "no column for c(3,-3) (z6): the Zernike columns hold every term of the orders 3 "
       "to 4",
       1},
      {missing,
       "no column for c(4,-2) (z11): the Zernike columns hold every term of the orders 3 "
       "to 6",
       1},
      {through(15),
       "no column for c(5,-3) (z16): the Zernike columns hold every term of the orders "
       "3 to 5",
       1},
      // An ambiguous name is refused only beside the terms; the unit of one
      // term is refused even so.
      {through(14, {"C12"}),
       "column \"C12\" is ambiguous: a c with a number could be c(n,m) or z<j>; name the term "
       "c(n,m), z(n,m) or z<j>",
       1},
      {through(14, {"Z15 (nm)"}),
       "column \"Z15 (nm)\" is c(5,-5) in \"nm\": the coefficients are read in micrometres (um)",
       1},
  };
  for (const Case& c : cases) {
    const auto mapped = map_coefficients(record_of(c.names));
    ASSERT_TRUE(std::holds_alternative<CoefficientProblem>(mapped)) << c.reason;
    EXPECT_EQ(std::get<CoefficientProblem>(mapped).reason, c.reason);
    EXPECT_EQ(std::get<CoefficientProblem>(mapped).at.column, c.column) << c.reason;
  }
}

// An export numbered from 1 is named for what it looks like, whichever
// problem the OSA/ANSI reading would meet first; in Noll's order it reads.
TEST(MapCoefficients, SingleIndicesNumberedFromOne) {
  // With id in field 0, Z<j> stands in field j, so the field numbers expected below equal the
  // indices of the header.
  const auto from_one = [](std::size_t last) {
    std::vector<std::string> names{"id"};
    for (std::size_t j = 1; j <= last; ++j) names.push_back("Z" + std::to_string(j));
    return names;
  };
  // Counted from 1, these are the ends of the orders 4, 6 and 20 (15, 28 and 231 terms). Counted
  // from 0, z15 and z28 would each open an order left incomplete, and z231 would be out of range,
  // so the three sizes would otherwise meet different problems.
  for (const std::size_t last : {std::size_t{15}, std::size_t{28}, std::size_t{231}}) {
    const auto mapped = map_coefficients(record_of(from_one(last)));
    ASSERT_TRUE(std::holds_alternative<CoefficientProblem>(mapped)) << last;
    EXPECT_EQ(std::get<CoefficientProblem>(mapped).reason,
              "the columns z1 to z" + std::to_string(last) +
                  " look numbered from 1, with no z0: z<j> counts from z0 (piston) in the "
                  "OSA/ANSI order; --zernike-order=noll reads Noll's numbering from z1");
    // The position is that of Z1, right after "id,", and not of the column where the plain reading
    // would have stopped.
    EXPECT_EQ(std::get<CoefficientProblem>(mapped).at.column, 4) << last;
    const auto noll = map_coefficients(record_of(from_one(last)), zernike::Order::noll);
    ASSERT_TRUE(std::holds_alternative<CoefficientColumns>(noll)) << last;
    const auto& columns = std::get<CoefficientColumns>(noll);
    // Noll's z11 is c(4,0), the twelfth field; z5 is c(2,-2), single index 3.
    EXPECT_EQ(columns.field_of_term[12], 11u) << last;
    // This field tells the orders apart below the third order, where a misread column would not
    // show as a missing term.
    EXPECT_EQ(columns.field_of_term[3], 5u) << last;
  }
  // Not numbered from 1: to the end of an order in the OSA/ANSI order (z1
  // to z27, without the piston, which may be absent), and a table from z6.
  EXPECT_TRUE(
      std::holds_alternative<CoefficientColumns>(map_coefficients(record_of(from_one(27)))));
  // Starting at z6 without z0 is not enough to look numbered from 1; z27 is c(6,6), the last term
  // of the sixth order.
  EXPECT_TRUE(std::holds_alternative<CoefficientColumns>(map_coefficients(record_of(through(27)))));
  // In Noll's order a missing term is named by Noll's index.
  std::vector<std::string> noll = from_one(28);
  // Offset 11 is Z11 because id takes offset 0. The same term is z12 in the OSA/ANSI order, so the
  // message shows which numbering it was written in.
  noll.erase(noll.begin() + 11);  // z11
  const auto missing = map_coefficients(record_of(noll), zernike::Order::noll);
  ASSERT_TRUE(std::holds_alternative<CoefficientProblem>(missing));
  EXPECT_EQ(std::get<CoefficientProblem>(missing).reason,
            "no column for c(4,0) (z11): the Zernike columns hold every term of the orders 3 to 6");
}

TEST(ReadCoefficients, CellsAsDoublesOrTheCellAtFault) {
  // The blanks and the capital in " Z4 " serve two checks: the name must still map to a term, and
  // the messages must quote it trimmed but in its own case.
  const CsvRecord header = record_of(through(14, {"id", " Z4 "}));
  const auto columns = std::get<CoefficientColumns>(map_coefficients(header));
  std::vector<std::string> cells = {"A", "0.25"};
  // z4 has a decimal point and z12 a comma, and both are read below with decimal_comma set: the
  // flag admits the comma without giving up the point.
  for (int j = 6; j <= 14; ++j) cells.push_back(j == 12 ? "0,125" : "0");
  // Filled with -1 so that the zeros found later at 0 and 5, terms without a column, show that
  // they were written and not left over. The size must be that of field_of_term, 15 here.
  std::vector<double> c(15, -1.0);
  EXPECT_EQ(read_coefficients(columns, header, record_of(cells), true, c), std::nullopt);
  EXPECT_EQ(c[4], 0.25);
  EXPECT_EQ(c[12], 0.125);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[5], 0.0);
  // A blank cell counts as empty and is an error, not a 0: the 0 is kept for terms that have no
  // column at all. Its position is 3, after "A" and a comma.
  cells[1] = " ";
  const auto empty = read_coefficients(columns, header, record_of(cells), true, c);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->reason, "Z4 is empty");
  EXPECT_EQ(empty->at.column, 3);
  cells[1] = "0.1";
  // The cell of z12: id and z4 take 0 and 1, so z6 is at 2 and z12 at 8. A number followed by
  // anything else is refused as a whole, not read as 0.1.
  cells[8] = "0.1x";
  const auto bad = read_coefficients(columns, header, record_of(cells), false, c);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->reason, "z12 is not a number: \"0.1x\"");
}

TEST(MeasuredPupil, FromTheCellOrTheOption) {
  // The fallback differs from every cell below, so a result of 7 can come from nowhere else. The
  // text is kept beside the number for use in messages.
  const std::optional<MeasuredPupil> option = MeasuredPupil{7.0, "7"};
  struct Case {
    std::string cell;
    bool with_option;
    bool decimal_comma;
    std::string text;  // the pupil read, or the problem
    // A diameter of 0 marks a row that expects a problem, which works because no accepted pupil
    // can be 0.
    double diameter;
  };
  // The option replaces an empty cell but never a faulty one: "six" and "0" are refused even
  // though the option is there to fall back on. 1e400 is beyond the range of a double (about
  // 1.8e308) and is reported as no positive diameter instead of being taken as infinite.
  const Case cases[] = {
      {"6", false, false, "6", 6.0},
      {" 6.5 ", true, false, "6.5", 6.5},
      {"5,5", false, true, "5,5", 5.5},
      {"", true, false, "7", 7.0},
      {" ", false, false, "measured_pupil_diameter is empty (and no --measured-pupil)", 0},
      {"six", true, false, "measured_pupil_diameter is not a number: \"six\"", 0},
      {"0", true, false, "measured_pupil_diameter is not a positive diameter: \"0\"", 0},
      {"-6", true, false, "measured_pupil_diameter is not a positive diameter: \"-6\"", 0},
      {"1e400", true, false, "measured_pupil_diameter is not a positive diameter: \"1e400\"", 0},
  };
  for (const Case& c : cases) {
    const auto got = read_measured_pupil(record_of({"A", c.cell}), 1, c.decimal_comma,
                                         c.with_option ? option : std::nullopt);
    if (c.diameter > 0) {
      ASSERT_TRUE(std::holds_alternative<MeasuredPupil>(got)) << c.cell;
      EXPECT_EQ(std::get<MeasuredPupil>(got).text, c.text);
      EXPECT_EQ(std::get<MeasuredPupil>(got).diameter, c.diameter);
    } else {
      ASSERT_TRUE(std::holds_alternative<CoefficientProblem>(got)) << c.cell;
      EXPECT_EQ(std::get<CoefficientProblem>(got).reason, c.text);
      EXPECT_EQ(std::get<CoefficientProblem>(got).at.column, 3);
    }
  }
  // A table without the column takes the option's.
  const auto from_option = read_measured_pupil(record_of({"A"}), 5, false, option);
  // Field 5 lies past the end of a record of one field, which is how an absent column looks here,
  // so the option applies.
  EXPECT_EQ(std::get<MeasuredPupil>(from_option).diameter, 7.0);
  // Equal pupils are allowed; the comparison is strict. In the next check the text is trimmed, so
  // " 5.5 " appears as 5.5.
  EXPECT_EQ(larger_than_measured({5.0, "5"}, 5.0, "5"), std::nullopt);
  EXPECT_EQ(larger_than_measured({5.0, "5"}, 5.5, " 5.5 "),
            "the analysis pupil, 5.5 mm, is larger than the measured pupil, 5 mm");
}

TEST(MapZernike, WhereTheMeasurementAndThePupilsComeFrom) {
  const auto no_field = CoefficientColumns::no_field;
  const ZernikeOptions none;
  ZernikeOptions measured;
  measured.measured_pupil = MeasuredPupil{6.0, "6"};
  ZernikeOptions pupils;
  // std::get throws if the list is refused, so a mistake in this setup fails the test at once.
  pupils.pupils = std::get<std::vector<AnalysisPupil>>(parse_pupil_list("4,5"));
  struct Case {
    std::vector<std::string> names;
    SummaryFields summary;
    // A reference and not a copy: the check at the end compares addresses to learn whether a row
    // used `pupils`. The three option objects must therefore outlive the cases.
    const ZernikeOptions& options;
    std::size_t measured_field;
    std::string problem;
  };
  // The first name differs in case and has a trailing blank, and must still be found as the
  // measured pupil's column, field 0.
  const std::vector<std::string> table = through(14, {"Measured_Pupil_Diameter ", "pupil"});
  // The summary positions are c40, hoa and pupil_diameter, given by hand, and map_zernike goes by
  // them: `table` has a column "pupil" throughout, but it counts as the pupil's column only in the
  // rows that pass 1. For rows that expect a problem, measured_field is not looked at.
  const Case cases[] = {
      {table, {no_field, no_field, 1}, none, 0, ""},
      {through(14, {"id"}), {no_field, no_field, 0}, measured, no_field, ""},
      {table, {no_field, no_field, no_field}, pupils, 0, ""},
      {{"c40", "hoa"}, {0, 1, no_field}, none, no_field, ""},
      {{"c40", "hoa"},
       {0, 1, no_field},
       pupils,
       no_field,
       "--pupil is for a table of Zernike coefficients (columns c(n,m), z(n,m) or z<j>); c40 and "
       "hoa hold their values at the table's own pupil_diameter"},
      {{"c40", "hoa"},
       {0, 1, no_field},
       measured,
       no_field,
       "--measured-pupil is for a table of Zernike coefficients (columns c(n,m), z(n,m) or z<j>); "
       "c40 and hoa hold their values at the table's own pupil_diameter"},
      {through(14, {"x", "hoa"}),
       {no_field, 1, no_field},
       measured,
       no_field,
       "column \"hoa\" beside Zernike coefficient columns: c40 and hoa are derived from the "
       "coefficients"},
      {through(14, {"measured_pupil_diameter", "MEASURED_PUPIL_DIAMETER"}),
       {},
       pupils,
       no_field,
       "column measured_pupil_diameter appears twice"},
      {through(14, {"pupil"}),
       {no_field, no_field, 0},
       none,
       no_field,
       "no column measured_pupil_diameter (and no --measured-pupil): the coefficients' pupil is "
       "needed"},
      {table,
       {no_field, no_field, 1},
       pupils,
       no_field,
       "column pupil_diameter and --pupil: the analysis pupil comes from one of them"},
      {table,
       {no_field, no_field, no_field},
       none,
       no_field,
       "no column pupil_diameter (and no --pupil): the analysis pupil is needed"},
  };
  for (const Case& c : cases) {
    const auto got = map_zernike(record_of(c.names), c.summary, c.options);
    if (c.problem.empty()) {
      ASSERT_TRUE(std::holds_alternative<ZernikeLayout>(got))
          << std::get<CoefficientProblem>(got).reason;
      EXPECT_EQ(std::get<ZernikeLayout>(got).measured_field, c.measured_field) << c.names[0];
      // The analysis pupils count as coming from the list exactly in the rows given the `pupils`
      // options; in the others they come from a column, or the table is one of summaries.
      EXPECT_EQ(std::get<ZernikeLayout>(got).pupil_from_list, &c.options == &pupils) << c.names[0];
    } else {
      ASSERT_TRUE(std::holds_alternative<CoefficientProblem>(got)) << c.problem;
      EXPECT_EQ(std::get<CoefficientProblem>(got).reason, c.problem);
    }
  }
}

TEST(Wording, EachFrontEndsMessagesNameItsOwnSettings) {
  // Complete coefficients but no pupil of either kind, so the messages about missing pupils can be
  // reached one after the other.
  const CsvRecord vectors = record_of(through(14, {"id"}));
  const auto problem_of = [](const auto& got) { return std::get<CoefficientProblem>(got).reason; };
  struct Case {
    Wording wording;
    std::string no_measured;
    std::string no_pupil;
    std::string pupil_outside;
    std::string measured_empty;
    std::string no_light;
    std::string one_column;
    std::string numbered_from_one;  // what reads Noll's numbering, in its words
  };
  // The rows differ in how a setting is named: a flag, a keyword argument, or a label in curly
  // quotes. The hint about choosing a delimiter appears for the command line alone.
  const Case cases[] = {
      {Wording::command_line,
       "no column measured_pupil_diameter (and no --measured-pupil): the coefficients' pupil is "
       "needed",
       "no column pupil_diameter (and no --pupil): the analysis pupil is needed",
       "--pupil: 7 mm is outside 4 to 6 mm", "Pupil_mm is empty (and no --measured-pupil)",
       "no column light (and no --light); the columns found: c40, hoa, pupil_diameter",
       "no column c40; the header holds one column, \"c40;hoa\", with the delimiter , "
       "(--delimiter=,|;|tab names another)",
       "--zernike-order=noll"},
      {Wording::python,
       "no column measured_pupil_diameter (and no measured_pupil=): the coefficients' pupil is "
       "needed",
       "no column pupil_diameter (and no pupil=): the analysis pupil is needed",
       "pupil=: 7 mm is outside 4 to 6 mm", "Pupil_mm is empty (and no measured_pupil=)",
       "no column light (and no light=); the columns found: c40, hoa, pupil_diameter",
       // A data frame has no delimiter to choose.
       "no column c40; the header holds one column, \"c40;hoa\", with the delimiter ,",
       "order=\"noll\""},
      {Wording::page,
       "no column measured_pupil_diameter (and no \u201cmeasured pupil\u201d): the coefficients' "
       "pupil is needed",
       "no column pupil_diameter (and no \u201canalysis pupil\u201d): the analysis pupil is "
       "needed",
       "\u201canalysis pupil\u201d: 7 mm is outside 4 to 6 mm",
       "Pupil_mm is empty (and no \u201cmeasured pupil\u201d)",
       "no column light (and no \u201clight of rows that give none\u201d); the columns found: "
       "c40, hoa, pupil_diameter",
       // The page has no choice of delimiter to name.
       "no column c40; the header holds one column, \"c40;hoa\", with the delimiter ,",
       "Noll as the \u201corder of the columns\u201d"},
  };
  ZernikeOptions measured;
  measured.measured_pupil = std::get<MeasuredPupil>(parse_measured_pupil("6"));
  for (const Case& c : cases) {
    // Adds the number of the wording to each failure inside the loop, since the expectations
    // themselves do not say which row they belong to.
    SCOPED_TRACE(static_cast<int>(c.wording));
    // With both pupils missing, the measured one is reported first; the next call supplies it, and
    // only then does the missing analysis pupil come to light.
    EXPECT_EQ(problem_of(map_zernike(vectors, {}, {}, "measured_pupil_diameter", c.wording)),
              c.no_measured);
    EXPECT_EQ(problem_of(map_zernike(vectors, {}, measured, "measured_pupil_diameter", c.wording)),
              c.no_pupil);
    EXPECT_EQ(std::get<std::string>(parse_pupil_list("7", c.wording)), c.pupil_outside);
    // The blank cell has no fallback, and the message must use the column name passed in,
    // Pupil_mm, instead of the default.
    EXPECT_EQ(problem_of(read_measured_pupil(record_of({"A", " "}), 1, false, std::nullopt,
                                             c.wording, "Pupil_mm")),
              c.measured_empty);
    ColumnNames names;
    names.words = c.wording;
    // Runs a header through map_header and returns its problem. `names` is captured by reference
    // and carries the wording; std::get throws if the header is accepted.
    const auto reason = [&](const std::vector<std::string>& fields) {
      const auto mapped = map_header(record_of(fields), false, Layout::wide, ',', {}, names);
      return std::get<HeaderProblem>(mapped).reason;
    };
    EXPECT_EQ(reason({"c40", "hoa", "pupil_diameter"}), c.no_light);
    // One field that still holds a semicolon, as when a table is split at the wrong delimiter; the
    // message then shows the whole field and the delimiter used.
    EXPECT_EQ(reason({"c40;hoa"}), c.one_column);
    std::vector<std::string> from_one{"id"};
    for (int j = 1; j <= 15; ++j) from_one.push_back("Z" + std::to_string(j));
    // The text map_coefficients gives for such a header, here reached through map_header, so the
    // wording must be passed on all the way down.
    EXPECT_EQ(reason(from_one),
              "the columns z1 to z15 look numbered from 1, with no z0: z<j> "
              "counts from z0 (piston) in the OSA/ANSI order; " +
                  c.numbered_from_one + " reads Noll's numbering from z1");
  }
}

}  // namespace
}  // namespace talvore::batch

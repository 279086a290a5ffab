/*
 * Checks the way from a table's header and cells to an eye and its warnings, mostly with tables of
 * cases in which an empty expected text means that the input is accepted. Headers are mapped
 * first, the resulting columns then read the rows, and the eyes go on to the evaluation. Messages
 * and flags are compared as whole texts, so a change of wording, order or punctuation in them
 * shows up here. Records are built in memory, without input files.
 */
#include "batch/row.h"
#include "console/decimal.h"
#include "model/zernike.h"

#include "batch/test_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

// The answers 1 and 2 are matched as texts, not as numbers: 01 and 1.0 are refused although both
// equal 1. A word must match as a whole, so neither the abbreviation w nor the longer whitelight
// passes, while blanks around it are ignored.
TEST(Light, WordsInAnyCaseOrTheDialogueAnswers) {
  EXPECT_EQ(parse_light("white"), LightCondition::white);
  EXPECT_EQ(parse_light(" White "), LightCondition::white);
  EXPECT_EQ(parse_light("1"), LightCondition::white);
  EXPECT_EQ(parse_light("MONOCHROMATIC"), LightCondition::monochromatic);
  EXPECT_EQ(parse_light("2"), LightCondition::monochromatic);
  for (const char* text : {"", "w", "3", "01", "1.0", "whitelight"}) {
    EXPECT_FALSE(parse_light(text).has_value()) << text;
  }
}

// A row of a test table, on line 2 (the header's is 1).
CsvRecord record_of(const std::vector<std::string>& fields) {
  return testing::record_of(fields, 2);
}

// Maps a header that the test expects to be good. A helper that returns a value cannot use
// ASSERT_TRUE, so on a bad header the failure is recorded first and std::get then throws, which
// ends the test.
Columns columns_of(const std::vector<std::string>& names, bool default_light = false) {
  const auto mapped = map_header(record_of(names), default_light);
  EXPECT_TRUE(std::holds_alternative<Columns>(mapped));
  return std::get<Columns>(mapped);
}

// The values just outside the bounds are the neighbouring singles, so a comparison that is off by
// one step fails. Singles lie twice as far apart above 4 as below it, hence 3.9999998 under the
// lower bound but 6.0000005 over the upper one.
TEST(Checks, TheDialogueBoundsPassAndWhatLiesBeyondThemIsRejected) {
  const Columns columns = columns_of({"c40", "hoa", "pupil_diameter", "light"});
  struct Case {
    std::vector<std::string> row;
    std::string problem;  // empty: accepted
    // Where the fault lies in the row's text, counted from 1. In 0.1,0.3,5,1 the fields start at
    // 1, 5, 9 and 11; a wrong number of fields is placed at the row's start, 1. Accepted rows
    // leave it unused.
    std::int64_t column = 0;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{"0.3", "0.3", "5", "1"}, ""},             // c40 equal to hoa passes
      {{"-0.4", "0.3", "5", "1"}, ""},            // a negative c40 beyond hoa passes
      {{"0.1", "0.3", "4", "1"}, ""},             // both pupil bounds pass
      {{"0.1", "0.3", "6", "1"}, ""},
      {{"0.30000004", "0.3", "5", "1"}, "c40 is greater than hoa", 1},  // the next single
      {{"0.1", "0.3", "3.9999998", "1"}, "pupil_diameter is not between 4 and 6 mm", 9},
      {{"0.1", "0.3", "6.0000005", "1"}, "pupil_diameter is not between 4 and 6 mm", 9},
      {{"", "0.3", "5", "1"}, "c40 is empty", 1},
      {{"0.1", "x", "5", "1"}, "hoa is not a number: \"x\"", 5},
      {{"0.1", "0.3", "5", ""}, "light is empty", 11},
      {{"0.1", "0.3", "5"}, "the row has 3 fields, the header 4", 1},
      {{"0.1", "0.3", "5", "1", "extra"}, "the row has 5 fields, the header 4", 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    // No default light is given, so that an empty light cell is a fault here; the same kind of
    // cell is read with a default after the loop.
    const auto eye = read_eye(columns, record_of(c.row), std::nullopt);
    if (c.problem.empty()) {
      EXPECT_TRUE(std::holds_alternative<EyeInput>(eye)) << c.row[0] << " " << c.row[2];
    } else {
      // Stops the test when the row was accepted, since std::get below would throw on the wrong
      // alternative.
      ASSERT_TRUE(std::holds_alternative<RowProblem>(eye)) << c.problem;
      EXPECT_EQ(std::get<RowProblem>(eye).reason, c.problem);
      EXPECT_EQ(std::get<RowProblem>(eye).at.column, c.column) << c.problem;
    }
  }
  // An empty light cell takes the default when there is one.
  const auto eye =
      read_eye(columns, record_of({"0.1", "0.3", "5", " "}), LightCondition::monochromatic);
  ASSERT_TRUE(std::holds_alternative<EyeInput>(eye));
  EXPECT_EQ(std::get<EyeInput>(eye).light, LightCondition::monochromatic);
}

// The cells come straight from a front end's own table, without a CSV record, so a problem names
// its cell instead of a position in a text. Numbers and texts are mixed within a row, because each
// cell carries its own kind. A faulty text is quoted as it was held, with the leading blank of "
// 0.3o".
TEST(Checks, CellsHeldAsNumbersPassTheSameChecksAsTheirTexts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    // Listed in the order of EyeCells' members: c40, hoa, pupil_diameter, light, sd_c40, sd_hoa.
    // Those left out at the end stay without a value, which means that the table has no such
    // columns.
    EyeCells cells;
    std::string problem;  // empty: accepted
    CellName cell = CellName::c40;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {{0.1f, 0.3f, 5.0f, "white"}, ""},
      {{0.3f, 0.3f, 4.0f, "2"}, ""},                                     // the bounds pass
      {{nan, 0.3f, 5.0f, "1"}, "c40 is empty", CellName::c40},          // NaN is an empty cell
      {{0.1f, std::string_view(" 0.3o"), 5.0f, "1"}, "hoa is not a number: \" 0.3o\"", CellName::hoa},
      {{0.1f, 0.3f, std::string_view(""), "1"}, "pupil_diameter is empty", CellName::pupil_diameter},
      {{0.30000004f, 0.3f, 5.0f, "1"}, "c40 is greater than hoa", CellName::c40},
      {{0.1f, 0.3f, 6.0000005f, "1"}, "pupil_diameter is not between 4 and 6 mm",
       CellName::pupil_diameter},
      {{0.1f, 0.3f, 5.0f, "3"}, "light is not white, monochromatic, 1 or 2: \"3\"", CellName::light},
      {{0.1f, 0.3f, 5.0f, "1", 0.05f, std::string_view("x")}, "sd_hoa is not a number: \"x\"",
       CellName::sd_hoa},

      // A Zernike table's row: no c40 and hoa cells (they are derived), and
      // with --pupil no pupil cell; what cells there are pass the checks.
      {{std::nullopt, std::nullopt, 5.0f, "1"}, ""},
      {{std::nullopt, std::nullopt, std::nullopt, "1"}, ""},
      {{std::nullopt, std::nullopt, 3.5f, "1"}, "pupil_diameter is not between 4 and 6 mm",
       CellName::pupil_diameter},
      {{std::nullopt, std::nullopt, std::nullopt, "x"},
       "light is not white, monochromatic, 1 or 2: \"x\"", CellName::light},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto eye = read_eye_cells(c.cells, false, std::nullopt);
    if (c.problem.empty()) {
      // The streamed text is evaluated only when the expectation fails, and then the variant does
      // hold a CellProblem, so this std::get does not throw for an accepted row.
      EXPECT_TRUE(std::holds_alternative<EyeInput>(eye)) << std::get<CellProblem>(eye).reason;
    } else {
      ASSERT_TRUE(std::holds_alternative<CellProblem>(eye)) << c.problem;
      EXPECT_EQ(std::get<CellProblem>(eye).reason, c.problem);
      EXPECT_EQ(std::get<CellProblem>(eye).cell, c.cell) << c.problem;
    }
  }
  // An sd cell held as NaN is an empty one: the eye goes without standard
  // deviations.
  const auto eye = read_eye_cells({0.1f, 0.3f, 5.0f, std::nullopt, nan, 0.1f}, false,
                                  LightCondition::monochromatic);
  ASSERT_TRUE(std::holds_alternative<EyeInput>(eye));
  const EyeInput& input = std::get<EyeInput>(eye);
  // One empty deviation is enough to set sd_missing for the eye, while the two flags for the cells
  // keep apart which one it was, as the warning names it.
  EXPECT_TRUE(input.sd_missing && input.sd_c40_empty && !input.sd_hoa_empty);
  // The deviation that was given is still read and kept beside the empty one.
  EXPECT_EQ(input.uncertainty.sd_hoa, 0.1f);
  // This row has no light cell at all, which takes the default just as an empty cell does.
  EXPECT_EQ(input.light, LightCondition::monochromatic);
}

// A role mapped to another name is found by that name alone, and a mapped
// name that the header lacks stops the run naming the mapping.
TEST(Header, ColumnsMappedToRoles) {
  ColumnNames names;
  ASSERT_EQ(add_column_mapping(names, "pupil_diameter=D"), std::nullopt);
  // Accepted although hoa is also a role's own name: only names already mapped to another role are
  // refused. Until the next mapping moves the role hoa to RMS, both roles would look for the
  // column hoa.
  ASSERT_EQ(add_column_mapping(names, "c40=hoa"), std::nullopt);
  ASSERT_EQ(add_column_mapping(names, "hoa=RMS"), std::nullopt);
  ASSERT_EQ(add_column_mapping(names, "id=Patient"), std::nullopt);
  {
    // pupil_diameter is then carried through; the column hoa is c40's.
    const auto mapped =
        map_header(record_of({"Patient", "pupil_diameter", " d ", "hoa", "rms", "light"}), false,
                   Layout::wide, ',', {}, names);
    ASSERT_TRUE(std::holds_alternative<Columns>(mapped)) << std::get<HeaderProblem>(mapped).reason;
    const Columns& columns = std::get<Columns>(mapped);
    // Indexes count the header's fields from 0. The column " d " is found for D and rms for RMS,
    // as case and outer blanks are ignored for mapped names too; index 1, the column
    // pupil_diameter, belongs to no role.
    EXPECT_EQ(columns.id, 0u);
    EXPECT_EQ(columns.pupil_diameter, 2u);
    EXPECT_EQ(columns.c40, 3u);
    EXPECT_EQ(columns.hoa, 4u);
  }
  // A missing column is reported with its mapping when its role has one, and by the role's name
  // otherwise, as with light in the second case. That header's c40 column plays no part, since c40
  // is looked for under hoa. In the third case D and d count as the same name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"Patient", "pupil_diameter", "hoa", "rms", "light"},
       "--column pupil_diameter=D: no column D; the columns found: Patient, pupil_diameter, hoa, "
       "rms, light"},
      {{"patient", "D", "hoa", "RMS", "c40"},
       "no column light (and no --light); the columns "
       "found: patient, D, hoa, RMS, c40"},
      {{"Patient", "D", "hoa", "RMS", "light", "d"}, "the column D is named twice"},
  };
  for (const auto& [header, message] : cases) {
    const auto mapped = map_header(record_of(header), false, Layout::wide, ',', {}, names);
    ASSERT_TRUE(std::holds_alternative<HeaderProblem>(mapped)) << message;
    EXPECT_EQ(std::get<HeaderProblem>(mapped).reason, message);
  }
  // The Python package's words for its mappings.
  ColumnNames python;
  // Set before the first mapping is added, because add_column_mapping words its own refusals by it
  // as well as map_header.
  python.words = Wording::python;
  ASSERT_EQ(add_column_mapping(python, "measured_pupil_diameter", "Pupil_mm"), std::nullopt);
  // A role that is not known is refused with the list of those that are. The mapping added before
  // it stays in force, as the header's problem below shows.
  EXPECT_EQ(add_column_mapping(python, "pupil", "x"),
            "columns maps one of id, c40, hoa, pupil_diameter, measured_pupil_diameter, light, "
            "sd_c40, sd_hoa to a column, not \"pupil\" (columns={\"pupil\": \"x\"})");
  const auto mapped = map_header(record_of({"c40", "hoa", "pupil_diameter", "light"}), false,
                                 Layout::wide, ',', {}, python);
  // A table of c40 and hoa has no need of a measured pupil, yet the mapping is a problem: a name
  // that was asked for must be in the header.
  ASSERT_TRUE(std::holds_alternative<HeaderProblem>(mapped));
  EXPECT_EQ(std::get<HeaderProblem>(mapped).reason,
            "columns={'measured_pupil_diameter': \"Pupil_mm\"}: no column Pupil_mm; the columns "
            "found: c40, hoa, pupil_diameter, light");
}

TEST(Header, ProblemsThatStopTheRun) {
  // The header in one piece comes from reading a table with the wrong delimiter, so its message
  // names the delimiter in use. Both "c40 " and " C40" count as c40, and the message gives the
  // plain name. The last case has both sd columns, which is what makes sd_max_mt_8 an output
  // column.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"c40", "pupil_diameter", "light"},
       "no column hoa; the columns found: c40, pupil_diameter, light"},
      {{"c40", "hoa", "pupil_diameter"},
       "no column light (and no --light); the columns found: c40, hoa, pupil_diameter"},
      {{"id|c40|hoa|pupil_diameter"},
       "no column c40; the header holds one column, \"id|c40|hoa|pupil_diameter\", with the "
       "delimiter , (--delimiter=,|;|tab names another)"},
      {{"c40 ", " C40", "hoa", "pupil_diameter", "light"}, "the column c40 is named twice"},
      {{"c40", "hoa", "pupil_diameter", "light", "c40"}, "the column c40 is named twice"},
      {{"c40", "hoa", "pupil_diameter", "light", "sd_c40"}, "a column sd_c40 but no column sd_hoa"},
      {{"c40", "hoa", "pupil_diameter", "light", "error"},
       "the input column error has the name of an output column"},
      {{"flags", "c40", "hoa", "pupil_diameter", "light"},
       "the input column flags has the name of an output column"},
      {{"c40", "hoa", "pupil_diameter", "light", "sd_c40", "sd_hoa", "sd_max_mt_8"},
       "the input column sd_max_mt_8 has the name of an output column"},
  };
  for (const auto& [names, problem] : cases) {
    // With no default light, the wide layout and the comma, as map_header takes them when they are
    // left out.
    const auto mapped = map_header(record_of(names), false);
    ASSERT_TRUE(std::holds_alternative<HeaderProblem>(mapped)) << problem;
    EXPECT_EQ(std::get<HeaderProblem>(mapped).reason, problem);
  }
  // Names match ignoring case and the blanks around them.
  const Columns forgiving =
      columns_of({"C40", " Hoa ", "Pupil_Diameter", "LIGHT\t", "Sd_C40", "sd_hoa "});
  // The indexes follow the header's order, from 0. A column that was not found would hold
  // no_column, the largest std::size_t, and so match none of them.
  EXPECT_EQ(forgiving.c40, 0u);
  EXPECT_EQ(forgiving.hoa, 1u);
  EXPECT_EQ(forgiving.pupil_diameter, 2u);
  EXPECT_EQ(forgiving.light, 3u);
  EXPECT_EQ(forgiving.sd_c40, 4u);
  EXPECT_EQ(forgiving.sd_hoa, 5u);
  // Without standard deviations an sd_ name is an ordinary input column.
  const Columns columns = columns_of({"sd_max_mt_8", "light", "pupil_diameter", "hoa", "c40"});
  EXPECT_EQ(columns.c40, 4u);
  EXPECT_EQ(columns.light, 1u);
  // with_uncertainty looks at sd_c40 alone, which is enough because map_header refuses one sd
  // column without the other.
  EXPECT_FALSE(columns.with_uncertainty());
}

// Each layout refuses input columns named like its own output columns, and
// names them all at once; the other layout's names are ordinary columns.
TEST(Header, InputColumnsNamedLikeTheLayoutsOutputColumns) {
  const std::vector<std::string> eye = {"c40", "hoa", "pupil_diameter", "light"};
  const std::vector<std::string> sd = {"sd_c40", "sd_hoa"};
  // Takes the first list by value and returns the longer copy, so that eye and sd stay as they are
  // for the next case and calls can be nested.
  const auto with = [](std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };
  struct Case {
    std::vector<std::string> names;
    Layout layout;
    std::string problem;  // empty: accepted
  };
  // The refused names are listed in the header's order and spelled as there, blanks included,
  // which leaves two spaces on each side of SD_Max_MT_8. One name takes the singular wording,
  // several the plural. Names are compared whole, so errors and max_mt_8_ pass, and id passes
  // because it is no output column. flags, error and warning are refused whether or not there are
  // deviations.
  const std::vector<Case> cases = {
      {with(eye, {"name", "id", "value"}), Layout::long_rows,
       "the input columns name, value have the names of output columns"},
      {with(eye, {"metric", "unit", "frequency_cpd"}), Layout::long_rows,
       "the input columns metric, unit, frequency_cpd have the names of output columns"},
      {with(eye, {"warning"}), Layout::long_rows,
       "the input column warning has the name of an output column"},
      {with(with(eye, sd), {"sd"}), Layout::long_rows,
       "the input column sd has the name of an output column"},
      {with(eye, {"sd"}), Layout::long_rows, ""},  // no sd column without standard deviations
      {with(eye, {"alpha", "max_mt_8"}), Layout::long_rows, ""},
      {with(eye, {"alpha", "max_mt_8"}), Layout::wide,
       "the input columns alpha, max_mt_8 have the names of output columns"},
      {with(eye, {"name", "value", "sd"}), Layout::wide, ""},
      // Found as the input columns are: in any case, blanks around ignored.
      {with(eye, {"Name", "VALUE"}), Layout::long_rows,
       "the input columns Name, VALUE have the names of output columns"},
      {with(eye, {"ERROR", "Max_MT_8"}), Layout::wide,
       "the input columns ERROR, Max_MT_8 have the names of output columns"},
      {with(with(eye, sd), {" SD_Max_MT_8 "}), Layout::wide,
       "the input column  SD_Max_MT_8  has the name of an output column"},
      {with(eye, {"Flags"}), Layout::long_rows,
       "the input column Flags has the name of an output column"},
      {with(eye, {"errors", "max_mt_8_"}), Layout::wide, ""},
  };
  for (const Case& c : cases) {
    // The layout decides which output names are reserved: alpha and max_mt_8 are refused for the
    // wide one alone, name and value for the long one alone.
    const auto mapped = map_header(record_of(c.names), false, c.layout);
    if (c.problem.empty()) {
      EXPECT_TRUE(std::holds_alternative<Columns>(mapped)) << c.names.back();
    } else {
      ASSERT_TRUE(std::holds_alternative<HeaderProblem>(mapped)) << c.problem;
      EXPECT_EQ(std::get<HeaderProblem>(mapped).reason, c.problem);
    }
  }
}

// A Zernike row is read once and gives its eye at each pupil of --pupil:
// the model's inputs of its vector there, its own light, and each pupil's
// refusal on its own, at the row's start.
TEST(Rows, AVectorRowAtEachAnalysisPupil) {
  std::vector<std::string> names = {"id", "measured_pupil_diameter", "light"};
  // Adds z6 to z14 after three other columns, so the coefficient j stands in field j - 3: z6 in
  // field 3 and z14 in field 11.
  for (int j = 6; j <= 14; ++j) names.push_back("z" + std::to_string(j));
  ZernikeOptions options;
  options.pupils = std::get<std::vector<AnalysisPupil>>(parse_pupil_list("4,5"));
  const CsvRecord header = testing::record_of(names, 1);
  // The options go into the mapping as well as the reader: with a list of pupils the header needs
  // no pupil_diameter column.
  const auto mapped = map_header(header, false, Layout::wide, ',', options);
  ASSERT_TRUE(std::holds_alternative<Columns>(mapped)) << std::get<HeaderProblem>(mapped).reason;
  const Columns& columns = std::get<Columns>(mapped);
  // The reader keeps references to columns, header and options, so all three are named objects
  // that live until the end of the test.
  VectorRowReader reader(columns, header, options, std::nullopt);
  ASSERT_EQ(reader.pupils(), 2u);

  const std::vector<std::string> cells = {"A",      "4.5",   "2",      "0.041", "-0.096", "0.052",
                                          "-0.038", "0.017", "-0.024", "0.136", "0.029",  "-0.012"};
  const CsvRecord row = testing::record_of(cells, 2);
  // Must come before at(), which works on the coefficients and the measured pupil that the last
  // read left in the reader.
  ASSERT_EQ(reader.read(row), std::nullopt);
  // Indexed by the coefficient's number. z0 to z5 are not in the header and count as zero.
  std::vector<double> vector(15, 0.0);
  for (std::size_t j = 6; j < 15; ++j) vector[j] = std::stod(cells[j - 3]);
  std::vector<double> work(15);
  // The expectation comes from the model's own function, from the measured 4.5 mm to the analysis
  // pupil of 4 mm. The test therefore checks that the reader hands over the right numbers, not the
  // rescaling itself, and the results can be compared exactly.
  const zernike::ModelInputs expected = zernike::model_inputs(vector, 4.5, 4.0, work);
  const auto at_4 = reader.at(0);
  ASSERT_TRUE(std::holds_alternative<EyeInput>(at_4));
  const EyeInput& eye = std::get<EyeInput>(at_4);
  EXPECT_EQ(eye.summary.c40, expected.c40);
  EXPECT_EQ(eye.summary.hoa, expected.hoa);
  EXPECT_EQ(eye.summary.pupil_diameter, 4.0f);
  EXPECT_EQ(eye.light, LightCondition::monochromatic);
  // The measured pupil of 4.5 mm covers the first analysis pupil, 4, but not the second, 5. The
  // refusal depends on the index alone and leaves the eye at 4 mm valid.
  const auto at_5 = reader.at(1);
  ASSERT_TRUE(std::holds_alternative<RowProblem>(at_5));
  EXPECT_EQ(std::get<RowProblem>(at_5).reason,
            "the analysis pupil, 5 mm, is larger than the measured pupil, 4.5 mm");
  // The pupil comes from the list and no cell of the row holds it, so the row's start is the only
  // place to point at.
  EXPECT_EQ(std::get<RowProblem>(at_5).at.column, row.start().column);

  // A row at fault as a whole: its cells first, then its coefficients.
  std::vector<std::string> bad_light = cells;
  // The same reader takes further rows after a refusal. Field 2 is the light.
  bad_light[2] = "blue";
  EXPECT_EQ(reader.read(testing::record_of(bad_light, 3))->reason,
            "light is not white, monochromatic, 1 or 2: \"blue\"");
  std::vector<std::string> bad_term = cells;
  // Field 5 is z8, by the offset of 3, and the message gives that name from the header.
  bad_term[5] = "x";
  EXPECT_EQ(reader.read(testing::record_of(bad_term, 4))->reason, "z8 is not a number: \"x\"");
}

// An empty deviation costs the eye its deviations, not its metrics. The cases cover either cell
// empty, one that holds just a blank, and both empty, which share one sentence in the warning but
// keep a flag each. The last case shows the order: the model's doubts about the eye come first,
// the empty cells after them.
TEST(Rows, EmptySdCellsGiveTheMetricsWithoutStandardDeviations) {
  const Columns columns = columns_of({"c40", "hoa", "pupil_diameter", "light", "sd_c40", "sd_hoa"});
  struct Case {
    std::vector<std::string> row;
    std::string warning;
    std::string flags;
  };
  const std::vector<Case> cases = {
      {{"0.1", "0.3", "5", "1", "", "0.1"},
       "sd_c40 is empty: no standard deviations",
       "sd_c40:empty"},
      {{"0.1", "0.3", "5", "1", "0.05", " "},
       "sd_hoa is empty: no standard deviations",
       "sd_hoa:empty"},
      {{"0.1", "0.3", "5", "1", "", ""},
       "sd_c40 and sd_hoa are empty: no standard deviations",
       "sd_c40:empty;sd_hoa:empty"},
      {{"-0.4", "0.3", "5", "1", "", "0.1"},
       "c(4,0) is larger in magnitude than HOA: not to be reported; alpha -0.55 is outside 0.0 < "
       "alpha < 0.3, where the model performs best: the results are less certain; HOA_beta, beta "
       "and all metrics cannot be computed: not to be reported; sd_c40 is empty: no standard "
       "deviations",
       "c40_beyond_hoa;alpha_range;hoa_beta:not_finite;beta:not_finite;all:not_finite;"
       "sd_c40:empty"},
  };
  for (const Case& c : cases) {
    const auto eye = read_eye(columns, record_of(c.row), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EyeInput>(eye)) << c.warning;
    // The second argument says that the table has sd columns. The result reports false all the
    // same, because this eye's own cells leave it without deviations.
    const EyeResult result = evaluate_eye(std::get<EyeInput>(eye), true);
    EXPECT_FALSE(result.with_uncertainty);
    EXPECT_EQ(result.warning, c.warning);
    EXPECT_EQ(result.flags, c.flags);
    // Alpha is compared because it stays finite in all four cases, -0.55 in the last, where beta
    // and the metrics do not; a NaN would not equal even itself. All rows have light 1, hence
    // white here.
    EXPECT_EQ(
        result.metrics.terms.alpha,
        evaluate_metrics({std::stof(c.row[0]), 0.3f, 5.0f}, LightCondition::white).terms.alpha);
  }
  // A given sd that is not a number still rejects the row.
  const auto bad = read_eye(columns, record_of({"0.1", "0.3", "5", "1", "x", ""}), std::nullopt);
  // The empty sd_hoa beside it does not excuse the x in sd_c40.
  ASSERT_TRUE(std::holds_alternative<RowProblem>(bad));
  EXPECT_EQ(std::get<RowProblem>(bad).reason, "sd_c40 is not a number: \"x\"");
}

// The model's assessment, then standard deviations that are not finite
// where the results are; a row with nothing to doubt has no warning.
TEST(Warnings, NameWhyResultsCannotBeTrusted) {
  // Each case gives the eye directly, together with the decimal mark, and expects the sentence for
  // the reader and the keys for programs. The two run in the same order, but the sentence may
  // gather several results into one clause where the flags have a key for each: nine results below
  // 0 make nine keys.
  struct Case {
    const char* what;
    WavefrontSummary summary;
    LightCondition light;
    WavefrontUncertainty uncertainty;
    bool with_uncertainty;
    DecimalMark mark;
    std::string warning;
    std::string flags;
  };
  // The bounds are strict, so an alpha of exactly 0 is already outside them, and the same holds
  // for a beta of 0. The case with the decimal comma spells its text out, since the comma also
  // applies to the bounds: 0,0 < alpha < 0,3.
  const std::string alpha_best =
      " is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain";
  const std::string beta_best =
      " is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain";
  // The comma case also has deviations but no sd key, as its results are not finite to begin with.
  // The two eyes with c40 equal to hoa differ only in having deviations, and only the one that has
  // them gets c40_equals_hoa. The values of 3e38 are close to the largest single, about 3.4e38, so
  // that scaling them overflows.
  constexpr DecimalMark point = DecimalMark::point;
  // clang-format off
  const Case cases[] = {
      {"worked example", {0.1f, 0.3f, 5.0f}, LightCondition::white, {0.05f, 0.1f}, true, point,
       "", ""},
      {"large rms", {0.0f, 1.5f, 4.0f}, LightCondition::white, {}, false, point,
       "alpha 0" + alpha_best + "; beta 3.26" + beta_best +
       "; maximum modulation transfer at 4, 8, 16 and 32 cpd, modulation transfer with optimal "
       "focus for small optotypes at 8, 16 and 32 cpd, 1D SRMTF and 2D VSMTF are below 0: not to be "
       "reported",
       "alpha_range;beta_range;max_mt_4:below_0;max_mt_8:below_0;max_mt_16:below_0;"
       "max_mt_32:below_0;mt_opt_focus_8:below_0;mt_opt_focus_16:below_0;mt_opt_focus_32:below_0;"
       "srmtf_1d:below_0;vsmtf_2d:below_0"},
      {"|c40| beyond |hoa|", {-0.4f, 0.3f, 5.0f}, LightCondition::white, {0.05f, 0.1f}, true,
       DecimalMark::comma,
       "c(4,0) is larger in magnitude than HOA: not to be reported; alpha -0,55 is outside 0,0 < "
       "alpha < 0,3, where the model performs best: the results are less certain; HOA_beta, beta "
       "and all metrics cannot be computed: not to be reported",
       "c40_beyond_hoa;alpha_range;hoa_beta:not_finite;beta:not_finite;all:not_finite"},
      {"|c40| equal to |hoa|, without deviations", {0.2f, 0.2f, 4.0f}, LightCondition::white,
       {0.05f, 0.05f}, false, point,
       "alpha 0.671" + alpha_best + "; beta 0" + beta_best,
       "alpha_range;beta_range"},
      {"|c40| equal to |hoa|, with deviations", {0.2f, 0.2f, 4.0f}, LightCondition::white,
       {0.05f, 0.05f}, true, point,
       "alpha 0.671" + alpha_best + "; beta 0" + beta_best +
       "; c(4,0) equals HOA in magnitude: the standard deviations that go through HOA_beta "
       "cannot be computed",
       "alpha_range;beta_range;c40_equals_hoa"},
      {"deviations beyond the single range", {0.1f, 0.3f, 5.0f}, LightCondition::monochromatic,
       {3e38f, 3e38f}, true, point, "some standard deviations cannot be computed",
       "sd:not_finite"},
      {"rms beyond the single range once scaled", {0.0f, 3e38f, 4.0f}, LightCondition::white, {},
       false, point,
       "alpha 0" + alpha_best + "; beta and all metrics cannot be computed: not to be reported",
       "alpha_range;beta:not_finite;all:not_finite"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EyeInput eye;
    eye.summary = c.summary;
    eye.light = c.light;
    eye.uncertainty = c.uncertainty;
    const EyeResult result = evaluate_eye(eye, c.with_uncertainty, c.mark);
    EXPECT_EQ(result.warning, c.warning);
    EXPECT_EQ(result.flags, c.flags);
    // Each key has its advice.
    for (std::size_t begin = 0; begin < result.flags.size();) {
      // For the last key find returns npos, which the minimum turns into the text's length. In
      // alpha_range;beta_range the first key ends at 11, the second starts at 12 and ends at 22,
      // and begin becomes 23, which ends the loop. Empty flags never enter it.
      const std::size_t end = std::min(result.flags.find(';', begin), result.flags.size());
      const std::string key = result.flags.substr(begin, end - begin);
      EXPECT_FALSE(warning_advice(key).empty()) << key;
      begin = end + 1;
    }
    // A warning leaves every value as the model gives it.
    const MetricsResult model = evaluate_metrics(c.summary, c.light);
    for (std::size_t k = 0; k < metric_count; ++k) {
      const auto key = static_cast<MetricKey>(k);
      // Compares bits, not values: a NaN then matches the same NaN, which == would deny, and 0 is
      // told apart from -0.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(result.metrics.values[key]),
                std::bit_cast<std::uint32_t>(model.values[key]));
    }
  }
}

// The advice of a key is that of its kind, whichever result it names; a
// text that is no key has none.
TEST(Warnings, EveryKeyHasItsAdvice) {
  // The expected advice is looked up by position for the keys that are no plausibility flags:
  // c40_equals_hoa comes directly after those flags in warning_keys, and the key for empty
  // deviations is the last. Whoever adds or moves a key there must keep these two places or change
  // the cases. The texts without advice show that a kind must be used in its own form, with a
  // result or without one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"max_mt_8:below_0", flag_advice(PlausibilityFlag::below_0)},
      {"all:not_finite", flag_advice(PlausibilityFlag::not_finite)},
      {"hoa_beta:not_finite", flag_advice(PlausibilityFlag::not_finite)},
      {"alpha_range", flag_advice(PlausibilityFlag::alpha_range)},
      {"c40_beyond_hoa", flag_advice(PlausibilityFlag::c40_beyond_hoa)},
      {"c40_equals_hoa", warning_keys[plausibility_flag_count].advice},
      {"sd_hoa:empty", warning_keys[warning_key_count - 1].advice},
      {"below_0", ""},               // a per-result kind without its result
      {"max_mt_8:alpha_range", ""},  // an eye's flag with a result
      {"alpha_outside_best", ""},
      {"", ""},
  };
  for (const auto& [key, advice] : cases) {
    EXPECT_EQ(warning_advice(key), advice) << key;
  }
  std::set<std::string_view> keys;
  for (const WarningKey& key : warning_keys) {
    EXPECT_FALSE(key.advice.empty()) << key.key;
    keys.insert(key.key);
  }
  // The set drops duplicates, so its size equals the count only when no key occurs twice.
  EXPECT_EQ(keys.size(), warning_key_count);
}

}  // namespace
}  // namespace talvore::batch

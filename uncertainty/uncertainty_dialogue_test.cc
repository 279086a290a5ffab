/*
 * Cuts the typed input short at different reads of the uncertainty dialogue and checks how the
 * program ends. Each case supplies the text typed before the end, the line number the error report
 * must give and the prompt that must be the last output. One parameterized test runs them all, so
 * a new read or path needs only a new table row.
 */
#include "uncertainty/uncertainty_dialogue.h"

#include "console/test_console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace talvore {
namespace {

struct EndCase {
  const char* name;
  std::string input;  // everything typed before the input ends
  int statement_line;
  const char* last_prompt;  // the last line written before the read
};

// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

// The measurements and coefficients of the worked pass, one per line.
const std::string measured = "0.1\n0.05\n0.3\n0.1\n4\n";
const std::string pass = measured + "-1\n-1\n";

// The path decides the expected line: after pupil 3.99 only the pupil is asked again (38), while
// c(4,0) 0.21 above HOA 0.2 goes back to c(4,0) (21).
const EndCase end_cases[] = {
    {"at_c40", "", 21, "       c(4,0) (um)\n"},
    {"at_sd_c40", "0.1\n", 24, "       corresponding standard deviation (um)\n"},
    {"at_hoa", "0.1\n0.05\n", 27, "       HOA (um)\n"},
    {"at_sd_hoa", "0.1\n0.05\n0.3\n", 35, "       corresponding standard deviation (um)\n"},
    {"at_pupil", "0.1\n0.05\n0.3\n0.1\n", 38, "       pupil diameter (mm)\n"},
    {"at_pupil_after_range_message", "0.1\n0.05\n0.3\n0.1\n3.99\n", 38,
     "       pupil diameter (mm)\n"},
    {"at_c40_after_hoa_message", "0.21\n0.05\n0.2\n", 21, "       c(4,0) (um)\n"},
    {"at_a1", measured, 46, "       a1 of the METRIC of interest (see Tables 2,3)\n"},
    {"at_a2", measured + "-1\n", 49, "       a2 of the METRIC of interest\n"},
    {"at_menu", pass, 89, "       again (1), new a1 and a2 (2), or exit (3)\n"},
    {"at_menu_after_wrong_answer", pass + "x\n", 89,
     "       again (1), new a1 and a2 (2), or exit (3)\n"},
    {"at_a1_after_menu_2", pass + "2\n", 46,
     "       a1 of the METRIC of interest (see Tables 2,3)\n"},
    {"at_c40_after_menu_1", pass + "1\n", 21, "       c(4,0) (um)\n"},
    // Blank lines before a number are skipped, and the read waits on.
    {"at_c40_after_blank_lines", "\n  \n\t\n", 21, "       c(4,0) (um)\n"},
};

class EndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfInput, ReportsTheReadAndEndsWithStatus2) {
  const EndCase& c = GetParam();
  const testing::RunResult run =
      testing::run_dialogue(run_uncertainty_dialogue, c.input, testing::reference_lf, "TALVORES");
  EXPECT_EQ(run.status, 2);
  const std::string first_line =
      "At line " + std::to_string(c.statement_line) + " of file TALVORES (Unit 5)\n";
  EXPECT_EQ(run.errors.substr(0, first_line.size()), first_line);
  const std::string_view message = ": End of file\n";
  // Sizes are unsigned, so a shorter text would wrap the subtraction below and make substr throw;
  // the assertion stops the test first.
  ASSERT_GE(run.errors.size(), message.size());
  EXPECT_EQ(run.errors.substr(run.errors.size() - message.size()), message);
  ASSERT_GE(run.output.size(), std::string_view(c.last_prompt).size());
  EXPECT_EQ(run.output.substr(run.output.size() - std::string_view(c.last_prompt).size()),
            c.last_prompt);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reads, EndOfInput, ::testing::ValuesIn(end_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace talvore

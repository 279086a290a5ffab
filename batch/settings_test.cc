/*
 * Checks the pupil parsers through their public functions: accepted text by the numbers and
 * spelling it yields, refused text by the exact message. The calls leave the wording at its
 * default, so changing the command line's option names or messages means changing the expectations
 * here too.
 */
#include "batch/settings.h"

#include "batch/cells.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvore::batch {
namespace {

// Order is kept (6 before 4.5), a range may stop short of its end (4.9, as 5.2 would pass 5), and
// 4.00 loses its zeros.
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
    // The streamed std::get runs only when the assertion fails, so it doesn't throw on accepted
    // text.
    ASSERT_TRUE(std::holds_alternative<std::vector<AnalysisPupil>>(got))
        << c.text << ": " << std::get<std::string>(got);
    const auto& pupils = std::get<std::vector<AnalysisPupil>>(got);
    // Must stop the test on a mismatch, since the loop indexes both vectors by the same i.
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
  // The last row counts 2000 steps plus the start, 2001 pupils.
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
  // Exactly at the limit: 2 / 0.002 + 1 = 1001 pupils.
  EXPECT_TRUE(std::holds_alternative<std::vector<AnalysisPupil>>(parse_pupil_list("4:6:0.002")));
}

TEST(ParseMeasuredPupil, APositiveDiameter) {
  EXPECT_EQ(std::get<std::string>(parse_measured_pupil("0")),
            "--measured-pupil is a diameter in mm, not '0'");
  // The spaces around the number are accepted, but the kept text is trimmed.
  const auto measured = std::get<MeasuredPupil>(parse_measured_pupil(" 6.5 "));
  EXPECT_EQ(measured.diameter, 6.5);
  EXPECT_EQ(measured.text, "6.5");
}

}  // namespace
}  // namespace talvore::batch

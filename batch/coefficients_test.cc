/*
 * Checks the coefficient text in two ways. The first test parses the CSV with CsvReader and
 * compares each field with the model's own tables, so it catches a wrong value, order or row
 * count. The second compares literal lines, which pins the spelling of numbers and names that a
 * parse would let vary.
 */
#include "batch/coefficients.h"

#include "batch/csv.h"
#include "console/test_console.h"
#include "model/model.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

namespace talvore::batch {
namespace {

// Requires the number to fill the whole text: from_chars would read "1.06x" as 1.06 and succeed,
// but leave end before the x.
float read_back(std::string_view text) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

// Compares bit patterns, because == would take 0.0 and -0.0 for the same value.
void expect_same(float read, float stored, std::string_view what) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(stored)) << what;
}

// The CSV form read back with the batch tool's own reader: the header, then
// for each light condition (white first) each metric in report order, with
// every coefficient reading back as the very single the model computes with.
TEST(Coefficients, CsvReadsBackAsTheModelsTables) {
  const std::string text = coefficients_text(OutputFormat::csv);
  MemorySource source(text, 97);
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_EQ(reader.read(record), ReadStatus::record);
  // Stops the test on a mismatch, since the loop below indexes coefficient_columns by the record's
  // field count.
  ASSERT_EQ(record.field_count(), std::size(coefficient_columns));
  for (std::size_t i = 0; i < record.field_count(); ++i) {
    EXPECT_EQ(record.field(i), coefficient_columns[i]);
  }

  const std::pair<LightCondition, std::string_view> lights[] = {
      {LightCondition::white, "white"}, {LightCondition::monochromatic, "monochromatic"}};
  for (const auto& [light, word] : lights) {
    const auto table = coefficient_table(light);
    for (std::size_t i = 0; i < metric_count; ++i) {
      // One index serves as key and table position and, plus one, as the number column: i = 25
      // must read back as "26".
      const auto key = static_cast<MetricKey>(i);
      SCOPED_TRACE(std::string(word) + " " + std::string(metric_name(key)));
      ASSERT_EQ(reader.read(record), ReadStatus::record);
      // A record that breaks the quoting rules can still come back as ReadStatus::record, with the
      // fault told only in problem.
      ASSERT_TRUE(record.problem.empty()) << record.problem;
      ASSERT_EQ(record.field_count(), 9u);
      EXPECT_EQ(record.field(0), word);
      EXPECT_EQ(record.field(1), std::to_string(i + 1));
      EXPECT_EQ(record.field(2), metric_name(key));
      EXPECT_EQ(record.field(3), metric_info(key).report_name);
      EXPECT_EQ(record.field(4), metric_info(key).unit);
      expect_same(read_back(record.field(5)), table[i].a0, "a0");
      expect_same(read_back(record.field(6)), table[i].a1, "a1");
      expect_same(read_back(record.field(7)), table[i].a2, "a2");
      expect_same(read_back(record.field(8)), table[i].a3, "a3");
    }
  }
  // A surplus row would show up here; a missing one already fails the read inside the loop.
  EXPECT_EQ(reader.read(record), ReadStatus::end);
}

// The exact bytes of a few lines, the names with blanks and parentheses and
// the coefficients in their shortest forms.
TEST(Coefficients, LinesAsWritten) {
  const std::string csv = coefficients_text(OutputFormat::csv);
  // The first entry spans the header and the first row, so nothing may stand between them; the
  // leading newline of the others ties them to the start of a line.
  for (const char* line : {
           "light,number,key,name,unit,a0,a1,a2,a3\n"
           "white,1,max_mt_1,maximum modulation transfer at 1 "
           "cpd,none,1.06,-0.0683,-0.0433,-0.0119\n",
           "\nwhite,20,lsf_hwhh,HWHH of the LSF,min of arc,0.502,-0.0133,0.267,0.0238\n",
           "\nmonochromatic,26,vsmtf_2d_dof,2D VSMTF depth of focus "
           "(FWHH),D,-0.175,1.6,2.13,0.0687\n",
       }) {
    EXPECT_NE(csv.find(line), std::string::npos) << line;
  }
  // The search above would accept text after the last row, so the end is checked separately.
  EXPECT_TRUE(csv.ends_with("0.0687\n"));

  const std::string jsonl = coefficients_text(OutputFormat::jsonl);
  EXPECT_TRUE(
      jsonl.starts_with("{\"light\":\"white\",\"number\":1,\"key\":\"max_mt_1\","
                        "\"name\":\"maximum modulation transfer at 1 cpd\",\"unit\":\"none\","
                        "\"a0\":1.06,\"a1\":-0.0683,\"a2\":-0.0433,\"a3\":-0.0119}\n"))
      << jsonl.substr(0, 200);
  EXPECT_TRUE(
      jsonl.ends_with("{\"light\":\"monochromatic\",\"number\":26,\"key\":\"vsmtf_2d_dof\","
                      "\"name\":\"2D VSMTF depth of focus (FWHH)\",\"unit\":\"D\","
                      "\"a0\":-0.175,\"a1\":1.6,\"a2\":2.13,\"a3\":0.0687}\n"));
}

}  // namespace
}  // namespace talvore::batch

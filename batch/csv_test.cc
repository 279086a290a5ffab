#include "batch/csv.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvore::batch {
namespace {

struct Parsed {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> problems;  // "line:column: problem" of each faulty record
  std::vector<Position> starts;
  ReadStatus last = ReadStatus::end;
};

// Reads all of `input`, handed out `block` bytes at a time so that fields,
// quotes and CR LF pairs fall across block boundaries.
Parsed parse(std::string_view input, std::size_t block) {
  MemorySource source(input, block);
  CsvReader reader(source);
  Parsed parsed;
  CsvRecord record;
  while ((parsed.last = reader.read(record)) == ReadStatus::record) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < record.field_count(); ++i) fields.emplace_back(record.field(i));
    parsed.records.push_back(fields);
    parsed.starts.push_back(record.start());
    if (!record.problem.empty()) {
      parsed.problems.push_back(std::to_string(record.problem_at.line) + ":" +
                                std::to_string(record.problem_at.column) + ": " +
                                std::string(record.problem));
    }
  }
  return parsed;
}

using Records = std::vector<std::vector<std::string>>;

struct Case {
  const char* name;
  std::string input;
  Records records;
  std::vector<std::string> problems;
};

TEST(CsvReader, ReadsRecordsAsRfc4180DescribesThem) {
  const std::vector<Case> cases = {
      {"lf_lines", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {}},
      {"crlf_lines", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {}},
      {"lone_cr_ends_a_line", "a\r1\r", {{"a"}, {"1"}}, {}},
      {"no_line_end_at_the_end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {}},
      {"empty_fields", ",a,,\n", {{"", "a", "", ""}}, {}},
      {"empty_lines_hold_no_record", "\n\r\na\n\n\r\nb\n", {{"a"}, {"b"}}, {}},
      {"quoted_comma_and_line_ends", "\"x,y\",\"1\r\n2\"\n", {{"x,y", "1\r\n2"}}, {}},
      {"doubled_quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}, {}},
      {"quoted_empty_field_is_a_record", "\"\"\n", {{""}}, {}},
      {"blanks_are_kept", " a , b \n", {{" a ", " b "}}, {}},
      {"byte_order_mark_dropped", "\xEF\xBB\xBF" "a\n", {{"a"}}, {}},
      {"byte_order_mark_only_at_start", "a\n\xEF\xBB\xBF" "b\n", {{"a"}, {"\xEF\xBB\xBF" "b"}}, {}},
      {"quote_inside_unquoted_field",
       "ab\"c,d\nnext\n",
       {{"ab"}, {"next"}},
       {"1:3: a quote inside a field that does not begin with one"}},
      {"text_after_closing_quote",
       "\"ab\"c,d\r\nnext\n",
       {{"ab"}, {"next"}},
       {"1:5: a character follows the closing quote of a field"}},
      {"unclosed_quote_runs_to_the_end",
       "a,\"b\nc\n",
       {{"a", "b\nc\n"}},
       {"1:3: a quoted field is not closed at the end of the input"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      const Parsed parsed = parse(c.input, block);
      EXPECT_EQ(parsed.records, c.records);
      EXPECT_EQ(parsed.problems, c.problems);
      EXPECT_EQ(parsed.last, ReadStatus::end);
    }
  }
}

TEST(CsvReader, PositionsCountPhysicalLinesAndByteColumns) {
  MemorySource source("a,\"b\r\nc\",d\n\nxy,\"z\"\n");
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_EQ(reader.read(record), ReadStatus::record);
  ASSERT_EQ(record.field_count(), 3u);
  EXPECT_EQ(record.positions[0].line, 1);
  EXPECT_EQ(record.positions[0].column, 1);
  EXPECT_EQ(record.positions[1].column, 3);  // the opening quote
  EXPECT_EQ(record.positions[2].line, 2);    // after the line end inside the quotes
  EXPECT_EQ(record.positions[2].column, 4);
  ASSERT_EQ(reader.read(record), ReadStatus::record);
  EXPECT_EQ(record.positions[0].line, 4);  // past the empty line
  EXPECT_EQ(record.positions[1].column, 4);
  EXPECT_EQ(reader.read(record), ReadStatus::end);
}

// The writer copies the fields of a record without quotes as they are, so
// the mark must be set by any quoted field, even one that needs no quotes,
// and cleared again for the next record read into the same CsvRecord.
TEST(CsvReader, MarksRecordsWithAQuotedField) {
  MemorySource source("a,b\na,\"b\"\n\"\"\nab\"c\nx,y\n");
  CsvReader reader(source);
  CsvRecord record;
  std::vector<bool> quoted;
  while (reader.read(record) == ReadStatus::record) quoted.push_back(record.quoted);
  EXPECT_EQ(quoted, (std::vector<bool>{false, true, true, false, false}));
}

TEST(CsvReader, RecordBeyondTheLimitStopsTheReader) {
  std::string input = "a\n\"";
  input.append(CsvReader::max_record_bytes + 1, 'x');
  MemorySource source(input);
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_EQ(reader.read(record), ReadStatus::record);
  EXPECT_EQ(reader.read(record), ReadStatus::too_long);

  std::string just_fits(CsvReader::max_record_bytes, 'y');
  MemorySource fitting(just_fits);
  CsvReader fitting_reader(fitting);
  ASSERT_EQ(fitting_reader.read(record), ReadStatus::record);
  EXPECT_EQ(record.field(0).size(), CsvReader::max_record_bytes);
}

class FailingSource final : public ByteSource {
 public:
  ReadResult read(std::span<char> buffer) override {
    if (calls_++ == 0) {
      buffer[0] = 'a';
      buffer[1] = '\n';
      buffer[2] = 'b';
      return {3, 0};
    }
    return {0, 5};  // EIO
  }

 private:
  int calls_ = 0;
};

TEST(CsvReader, RefusedReadIsAFailure) {
  FailingSource source;
  CsvReader reader(source);
  CsvRecord record;
  ASSERT_EQ(reader.read(record), ReadStatus::record);
  EXPECT_EQ(reader.read(record), ReadStatus::failed);
  EXPECT_EQ(reader.system_error(), 5);
}

TEST(CsvWriting, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},          {"", ""},
      {" blanks ", " blanks "},    {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const auto& [field, written] : cases) {
    std::string out;
    append_csv_field(out, field);
    EXPECT_EQ(out, written) << field;
  }
}

TEST(JsonWriting, EscapesQuotesBackslashesAndControlCharacters) {
  std::string out;
  append_json_string(out, std::string_view("a\"b\\c\n\r\t\x01\x1f\x7f\xC3\xA9", 13));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\"");
}

}  // namespace
}  // namespace talvore::batch

#include "batch/csv.h"
#include "console/test_console.h"

#include "batch/test_batch.h"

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
  // clang-format off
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
  // clang-format on
  for (const Case& c : cases) {
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 16}) {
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

// A record beyond the bounds costs only itself: the reader keeps its whole
// fields, skips to its true end (quotes honoured) and reads on.
TEST(CsvReader, RecordBeyondTheBoundsIsCutAndSkipped) {
  const std::string huge(2 * CsvReader::max_record_bytes, 'x');
  const std::string huge_quoted =
      "\"" + std::string(CsvReader::max_record_bytes, 'q') + "\"\"\n,\r\n" + huge + "\"";
  struct OverlongCase {
    const char* name;
    std::string record;  // between "a,b\n" and "\nz,y\n"
    std::vector<std::string> kept;
    std::string problem;  // "line:column: problem"
    std::int64_t next_line;
  };
  // clang-format off
  const std::vector<OverlongCase> cases = {
      {"quoted_cell", "1," + huge_quoted, {"1"}, "2:1: the record is longer than 1048576 bytes", 5},
      {"unquoted_cell", "1," + huge + ",3", {"1"}, "2:1: the record is longer than 1048576 bytes", 3},
      {"first_cell", huge, {}, "2:1: the record is longer than 1048576 bytes", 3},
      {"quotes_after_the_cut", "1," + huge + ",\"a\nb,\",c", {"1"},
       "2:1: the record is longer than 1048576 bytes", 4},
      {"too_many_fields", std::string(CsvReader::max_record_fields + 5, ','),
       std::vector<std::string>(CsvReader::max_record_fields), "2:1: the record has more than 16384 fields", 3},
  };
  // clang-format on
  for (const OverlongCase& c : cases) {
    for (const std::size_t block : {std::size_t{4093}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      const Parsed parsed = parse("a,b\n" + c.record + "\nz,y\n", block);
      ASSERT_EQ(parsed.records.size(), 3u);
      EXPECT_EQ(parsed.records[1], c.kept);
      EXPECT_EQ(parsed.problems, std::vector<std::string>{c.problem});
      EXPECT_EQ(parsed.records[2], (std::vector<std::string>{"z", "y"}));
      EXPECT_EQ(parsed.starts[2].line, c.next_line);
      EXPECT_EQ(parsed.last, ReadStatus::end);
    }
  }

  // A quote that never closes is still named once, at the quote.
  const Parsed unclosed = parse("a,b\n1,\"" + huge + "\nz,y\n", 1 << 16);
  ASSERT_EQ(unclosed.records.size(), 2u);
  EXPECT_EQ(unclosed.records[1], (std::vector<std::string>{"1"}));
  EXPECT_EQ(unclosed.problems,
            std::vector<std::string>{"2:3: a quoted field is not closed at the end of the input"});

  // Past the cut the rest is read by the rules of every record: it ends
  // where the same record within the bounds ends, also when it breaks them.
  struct TailCase {
    const char* name;
    std::string cut_field;  // the field the cut falls in, begun
    std::string tail;       // the rest of the record and what follows
  };
  const std::string long_quoted = "\"" + huge;
  // clang-format off
  const std::vector<TailCase> tails = {
      {"quote_inside_a_field", huge, "\"y,\"p\nq\",3\nz,y\n"},
      {"quoted_line_ends", huge, ",\"p\nq\r\nr\",3\nz,y\n"},
      {"character_after_a_closing_quote", long_quoted, "\"x,\"p\nq\",3\nz,y\n"},
      {"doubled_quotes_and_line_ends", long_quoted, "\"\"\n\",\"p\"\"\rq\"\nz,y\n"},
  };
  // clang-format on
  for (const TailCase& c : tails) {
    for (const std::size_t block : {std::size_t{4093}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      const bool quoted = c.cut_field.front() == '"';
      const Parsed cut = parse("a,b\n1," + c.cut_field + c.tail, block);
      const Parsed within = parse(std::string("a,b\n1,") + (quoted ? "\"x" : "x") + c.tail, block);
      ASSERT_EQ(cut.records.size(), within.records.size());
      ASSERT_GE(cut.records.size(), 3u);
      EXPECT_EQ(cut.records[1], std::vector<std::string>{"1"});
      for (std::size_t i = 2; i < cut.records.size(); ++i) {
        EXPECT_EQ(cut.records[i], within.records[i]);
        EXPECT_EQ(cut.starts[i].line, within.starts[i].line);
      }
      // The problems of the records after it (the cut one's is on line 2).
      const auto later = [](const Parsed& parsed) {
        std::vector<std::string> out;
        for (const std::string& problem : parsed.problems) {
          if (problem.rfind("2:", 0) != 0) out.push_back(problem);
        }
        return out;
      };
      EXPECT_EQ(cut.problems.front(), "2:1: the record is longer than 1048576 bytes");
      EXPECT_EQ(later(cut), later(within));
    }
  }

  const Parsed fitting = parse(std::string(CsvReader::max_record_bytes, 'y'), 1 << 16);
  ASSERT_EQ(fitting.records.size(), 1u);
  EXPECT_EQ(fitting.records[0][0].size(), CsvReader::max_record_bytes);
  EXPECT_TRUE(fitting.problems.empty());
}

// UTF-16 bytes of `text` (UTF-16 code units given as char16_t), with a mark.
std::string utf16(std::u16string_view text, bool little_endian) {
  return (little_endian ? "\xFF\xFE" : "\xFE\xFF") + testing::utf16_units(text, little_endian);
}

TEST(CsvReader, ReadsUtf16WithAByteOrderMarkAsUtf8) {
  // An accented letter (two UTF-8 bytes), a euro sign (three) and a
  // character beyond the basic plane (a surrogate pair, four).
  const std::u16string text = u"id\tname\r\n1\t\u00e9\u20ac\U0001F600\r\n";
  const Records expected = {{"id", "name"}, {"1", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}};
  for (const bool little : {true, false}) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(little ? "LE" : "BE") + " in blocks of " + std::to_string(block));
      const std::string input = utf16(text, little);
      MemorySource source(input, block);
      CsvReader reader(source);
      CsvRecord record;
      Records records;
      while (reader.read(record) == ReadStatus::record) {
        records.emplace_back();
        for (std::size_t i = 0; i < record.field_count(); ++i)
          records.back().emplace_back(record.field(i));
      }
      EXPECT_EQ(records, expected);
      EXPECT_EQ(reader.delimiter(), '\t');
      EXPECT_EQ(reader.encoding(), little ? Encoding::utf16le : Encoding::utf16be);
    }
  }
}

TEST(CsvReader, NamesEncodingFaultsWithTheirByteOffset) {
  struct EncodingCase {
    const char* name;
    std::string input;
    std::size_t records;  // read before the fault
    std::string problem;  // "offset: problem"
  };
  const std::vector<EncodingCase> cases = {
      {"utf16le_without_mark", std::string("a\0,\0b\0\n\0", 8), 0,
       "0: the input looks like UTF-16 without a byte-order mark (save it as UTF-8, or as UTF-16 "
       "with one)"},
      {"utf16be_without_mark", std::string("\0a\0,\0b\0\n", 8), 0,
       "0: the input looks like UTF-16 without a byte-order mark (save it as UTF-8, or as UTF-16 "
       "with one)"},
      {"odd_byte_count", utf16(u"a,b\n1,2\n", true) + "3", 2,
       "18: the input ends in the middle of a UTF-16 code unit (an odd number of bytes)"},
      {"lone_low_surrogate", utf16(u"a\nb\xDC00\n", true), 1,
       "8: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"high_surrogate_then_letter", utf16(u"a\n\xD800x\n", false), 1,
       "6: invalid UTF-16: a high surrogate without a low surrogate after it"},
      {"high_surrogate_at_the_end", utf16(u"a\n\xD83D", true), 1,
       "6: invalid UTF-16: the input ends after a high surrogate"},
      // Faults after the first line, with text before them in the same
      // raw block: that text is read, at every block size, before the fault.
      {"lone_low_surrogate_inside_a_later_record", utf16(u"a,b\n1,2\n34,5\xDC00\n", true), 2,
       "26: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"lone_low_surrogate_after_a_later_line_end", utf16(u"a,b\n1,2\n\xDC00", true), 2,
       "18: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"lone_low_surrogate_after_a_long_line", utf16(u"a,b\n12345,67890\n\xDC00", true), 2,
       "34: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"lone_low_surrogate_after_cr_lf", utf16(u"a\tb\r\n1\t2\r\n\xDC0A", true), 2,
       "22: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"lone_low_surrogate_after_cr", utf16(u"a\tb\r\n1\t2\r\xDC0A", true), 2,
       "20: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"high_surrogate_then_letter_on_a_later_line", utf16(u"a,b\n1,2\nxyz\xD800w", false), 2,
       "24: invalid UTF-16: a high surrogate without a low surrogate after it"},
  };
  for (const EncodingCase& c : cases) {
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      MemorySource source(c.input, block);
      CsvReader reader(source);
      CsvRecord record;
      std::size_t records = 0;
      ReadStatus status;
      while ((status = reader.read(record)) == ReadStatus::record) ++records;
      EXPECT_EQ(status, ReadStatus::bad_encoding);
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(std::to_string(reader.encoding_problem_offset()) + ": " +
                    std::string(reader.encoding_problem()),
                c.problem);
    }
  }
}

TEST(CsvReader, TakesTheDelimiterFromTheFirstLineOrAsGiven) {
  struct DelimiterCase {
    const char* name;
    std::string input;
    Delimiter given;
    char delimiter;
    Records records;
  };
  // clang-format off
  const std::vector<DelimiterCase> cases = {
      {"semicolons", "a;b;c\n0,1;\"x;y\";3\n", Delimiter::automatic, ';',
       {{"a", "b", "c"}, {"0,1", "x;y", "3"}}},
      {"tabs", "a\tb\r\n0,1\t2\r\n", Delimiter::automatic, '\t', {{"a", "b"}, {"0,1", "2"}}},
      {"commas", "a,b\n1;2,3\n", Delimiter::automatic, ',', {{"a", "b"}, {"1;2", "3"}}},
      {"none_is_a_comma", "a\n1;2\n", Delimiter::automatic, ',', {{"a"}, {"1;2"}}},
      {"a_tie_is_a_comma", "a,b;c\n", Delimiter::automatic, ',', {{"a", "b;c"}}},
      // On a tie the first of comma, semicolon and tab wins.
      {"a_tie_with_a_tab_is_a_comma", "a,b\tc\n", Delimiter::automatic, ',', {{"a", "b\tc"}}},
      {"a_three_way_tie_is_a_comma", "a\tb;c,d\n", Delimiter::automatic, ',', {{"a\tb;c", "d"}}},
      {"a_semicolon_and_tab_tie_is_a_semicolon", "a\tb;c\n", Delimiter::automatic, ';',
       {{"a\tb", "c"}}},
      {"more_tabs_than_semicolons", "a;b\tc\td\n", Delimiter::automatic, '\t',
       {{"a;b", "c", "d"}}},
      {"more_semicolons_than_commas_and_tabs", "a,b;c;d\te\n", Delimiter::automatic, ';',
       {{"a,b", "c", "d\te"}}},
      {"quoted_ones_do_not_count", "\"a;b;c\",d\n", Delimiter::automatic, ',', {{"a;b;c", "d"}}},
      {"only_the_first_line_counts", "a,b\n;;;;\n", Delimiter::automatic, ',', {{"a", "b"}, {";;;;"}}},
      {"given", "a;b,c\n", Delimiter::comma, ',', {{"a;b", "c"}}},
      {"given_tab", "a,b\tc\n", Delimiter::tab, '\t', {{"a,b", "c"}}},
  };
  // clang-format on
  for (const DelimiterCase& c : cases) {
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      MemorySource source(c.input, block);
      CsvReader reader(source, c.given);
      CsvRecord record;
      Records records;
      while (reader.read(record) == ReadStatus::record) {
        records.emplace_back();
        for (std::size_t i = 0; i < record.field_count(); ++i)
          records.back().emplace_back(record.field(i));
      }
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(reader.delimiter(), c.delimiter);
    }
  }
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
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},          {"", ""},
      {" blanks ", " blanks "},    {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  // clang-format on
  for (const auto& [field, written] : cases) {
    std::string out;
    append_csv_field(out, field);
    EXPECT_EQ(out, written) << field;
  }
  // With another delimiter, that one needs quotes and the comma does not.
  for (const auto& [field, written] : std::vector<std::pair<std::string, std::string>>{
           {"0,5", "0,5"}, {"a;b", "\"a;b\""}, {"a\tb", "a\tb"}}) {
    std::string out;
    append_csv_field(out, field, ';');
    EXPECT_EQ(out, written) << field;
  }
}

TEST(CsvWriting, FindsWhatNeedsQuotesAnywhereInALongField) {
  // Long fields are looked at eight bytes at a time: each byte that needs
  // quotes, at each place of such a word and in the bytes after the last
  // whole word, and bytes one away from them (which do not).
  for (const char delimiter : {',', ';', '\t'}) {
    for (const char special : {delimiter, '"', '\r', '\n'}) {
      for (std::size_t length : {7u, 8u, 9u, 16u, 23u, 40u}) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string field(length, 'a');
          field[at] = special;
          std::string out;
          append_csv_field(out, field, delimiter);
          ASSERT_EQ(out.front(), '"') << int(special) << " at " << at << " of " << length;
        }
      }
    }
    for (const char neighbour :
         {'+', '-', '!', '#', ':', '<', '\b', '\v', '\x0c', '\x0e', '\x80', '\xff'}) {
      if (neighbour == delimiter) continue;
      std::string field(21, 'a');
      field[3] = neighbour;
      field[12] = neighbour;
      field[20] = neighbour;
      std::string out;
      append_csv_field(out, field, delimiter);
      EXPECT_EQ(out, field) << int(neighbour);
    }
  }
}

}  // namespace
}  // namespace talvore::batch

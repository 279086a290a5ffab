#include "batch/csv_grammar.h"

#include "batch/csv.h"
#include "batch/record_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

// Text handed out as its first `split` bytes, then the rest in one piece.
class SplitSource final : public ByteSource {
 public:
  SplitSource(std::string_view text, std::size_t split) : text_(text), split_(split) {}
  ReadResult read(std::span<char> buffer) override {
    const std::size_t limit = used_ < split_ ? split_ - used_ : text_.size() - used_;
    const std::size_t count = std::min(buffer.size(), limit);
    std::copy_n(text_.data() + used_, count, buffer.data());
    used_ += count;
    return {count, 0};
  }

 private:
  std::string_view text_;
  std::size_t split_;
  std::size_t used_ = 0;
};

// Where the reader ends each record (the offset just after it), reading the
// text in two pieces.
std::vector<std::size_t> reader_ends(std::string_view text, char delimiter, std::size_t split) {
  SplitSource source(text, split);
  CsvReader reader(source, delimiter, Position{1, 1});
  std::vector<std::size_t> ends;
  CsvRecord record;
  while (reader.read(record) == ReadStatus::record) {
    ends.push_back(static_cast<std::size_t>(reader.consumed() - reader.unread().size()));
  }
  return ends;
}

// Where RecordEnds ends each record, given the text up to `split` and then
// the whole, one record a scan, each cut off once found.
std::vector<std::size_t> splitter_ends(std::string_view text, char delimiter, std::size_t split) {
  RecordEnds ends(delimiter);
  std::vector<std::size_t> found;
  std::size_t cut = 0;  // the bytes dropped so far
  const auto scan = [&](std::size_t size, bool at_end) {
    for (;;) {
      ends.scan(text.substr(cut, size - cut), at_end, 1);
      if (ends.records() == 0) return;
      found.push_back(cut + ends.last_end());
      cut += ends.last_end();
      ends.drop(ends.last_end());
    }
  };
  scan(split, false);
  scan(text.size(), true);
  return found;
}

// The reader and the record splitter drive one grammar; here each is held,
// at every place a block may end, to the ends that the rules give.
TEST(CsvGrammar, ReaderAndSplitterEndRecordsWhereTheRulesDo) {
  struct EndsCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> ends;  // just after each record
    char delimiter = ',';
  };
  // clang-format off
  const std::vector<EndsCase> cases = {
      {"quoted_delimiter_and_lf", "\"a,b\",c\n\"x\ny\"\n", {8, 14}},
      {"doubled_quotes", "\"a\"\"b\",\"\"\"\"\nc\n", {12, 14}},
      {"quote_inside_a_field_runs_to_the_line_end", "ab\"c,\"d\ne\"\nf\n", {8, 11, 13}},
      {"character_after_closing_quote", "\"a\"b,\"c\nd\"\ne\n", {8, 11, 13}},
      {"doubled_quote_then_character", "\"a\"\"b\"c\nd\n", {8, 10}},
      {"crlf", "a,b\r\nc\r\n", {5, 8}},
      {"lone_cr", "a\rb\r\rc", {2, 4, 6}},
      {"cr_at_the_very_end", "a\r", {2}},
      {"cr_and_crlf_inside_quotes", "\"a\rb\r\nc\"\nd\n", {9, 11}},
      {"lone_cr_after_closing_quote", "\"a\"\rb\n", {4, 6}},
      {"no_line_end_at_the_end", "a\nb,c", {2, 5}},
      {"empty_lines_hold_no_record", "\n\r\n\ra\n\n\r\nb\n\n", {6, 11}},
      {"empty_fields", ",\n\"\"\n", {2, 5}},
      {"unclosed_quote_runs_to_the_end", "a,\"b\nc\r\n", {8}},
      {"cr_in_an_unclosed_quote_at_the_end", "\"a\r", {3}},
      {"other_delimiter", "a;\"b;c\"\n\"d,e\"\n", {8, 14}, ';'},
  };
  // clang-format on
  for (const EndsCase& c : cases) {
    for (std::size_t split = 1; split <= c.text.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", a block ending after byte " + std::to_string(split));
      EXPECT_EQ(reader_ends(c.text, c.delimiter, split), c.ends);
      EXPECT_EQ(splitter_ends(c.text, c.delimiter, split), c.ends);
    }
  }
}

}  // namespace
}  // namespace talvore::batch

#include "batch/record_ends.h"

#include "batch/csv.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvore::batch {
namespace {

// A record as a reader gives it, for comparing two readings.
std::string describe(const CsvRecord& record) {
  std::string out;
  for (std::size_t i = 0; i < record.field_count(); ++i) {
    out += "[" + std::string(record.field(i)) + "@" + std::to_string(record.positions[i].line) +
           ":" + std::to_string(record.positions[i].column) + "]";
  }
  if (!record.problem.empty()) {
    out += " " + std::string(record.problem) + "@" + std::to_string(record.problem_at.line) + ":" +
           std::to_string(record.problem_at.column);
  }
  return out;
}

std::vector<std::string> read_all(CsvReader& reader) {
  std::vector<std::string> records;
  CsvRecord record;
  while (reader.read(record) == ReadStatus::record) records.push_back(describe(record));
  return records;
}

// The text cut where RecordEnds says records end, fed `piece` bytes at a
// time, and each part read by a reader that goes on where the last one
// stopped: the records, their fields, positions and faults, must be those
// of one reader over the whole text. With limits, a part ends at the
// `most_records`-th record or at the record that reaches `most_bytes`, and
// the rest of what was fed is cut the same way before more comes.
std::vector<std::string> read_in_parts(const std::string& text, char delimiter, std::size_t piece,
                                       std::size_t most_records = static_cast<std::size_t>(-1),
                                       std::size_t most_bytes = static_cast<std::size_t>(-1)) {
  RecordEnds ends(delimiter);
  std::vector<std::string> records;
  std::string part;
  Position start{1, 1};
  const auto read_part = [&](std::size_t cut) {
    MemorySource source(std::string_view(part).substr(0, cut));
    CsvReader reader(source, delimiter, start);
    const std::vector<std::string> read = read_all(reader);
    EXPECT_LE(read.size(), most_records);
    records.insert(records.end(), read.begin(), read.end());
    start.line += static_cast<std::int64_t>(ends.lines());
    part.erase(0, cut);
    ends.drop(cut);
  };
  const auto cut_all = [&](bool at_end) {
    for (;;) {
      ends.scan(part, at_end, most_records, most_bytes);
      const bool full = ends.records() >= most_records || ends.last_end() >= most_bytes;
      if (ends.last_end() > 0) read_part(ends.last_end());
      if (!full) return;
    }
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    part += text.substr(at, piece);
    cut_all(false);
  }
  cut_all(true);
  EXPECT_TRUE(part.empty());
  return records;
}

TEST(RecordEnds, CutsWhereTheReaderEndsRecords) {
  const std::vector<std::string> tables = {
      "a,b\n1,2\n3,4\n",
      "a,b\r\n1,2\r\n\r\n\n3,4",         // CR LF, empty lines, no final line end
      "a,b\r1,2\r3,4\r",                 // CR alone, and at the very end
      "\"x\ny\",2\n\"a\"\"b\",\"\"\n",   // quoted line ends and quotes
      "\"x\r\ny\",2\r\n3,\"4\r\"\r\n",   // quoted CR LF and CR
      "ab\"c,1\nd,2\n",                  // a quote inside a plain field
      "ab\"c,\"x\ny\"\nd,2\n",           // ... ends its line, whatever quotes follow
      "\"ab\"c,\"x\ny\"\nd,2\n",         // and so does a character after a closing quote
      "\"ab\"c,1\n\"d\"\"\",2\n",        // a character after the closing quote
      "1,\"never closed\n2,3\n",         // a quote that the end closes
      ",,\n,\n\"\",\n",                  // empty fields
      "a;\"b;c\"\nd;e\n",                // another delimiter, quoted
      "x\n\n\n",                         // trailing empty lines
      "\"a\"\"\"\"\nb\",c\n\"\"\"\"\n",  // runs of doubled quotes
  };
  for (const std::string& table : tables) {
    const char delimiter = table.find(';') != std::string::npos ? ';' : ',';
    MemorySource whole(table);
    CsvReader reader(whole, delimiter, Position{1, 1});
    const std::vector<std::string> expected = read_all(reader);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, table.size()}) {
      EXPECT_EQ(read_in_parts(table, delimiter, piece), expected)
          << "table " << ::testing::PrintToString(table) << " in pieces of " << piece;
      for (const std::size_t most_records : {std::size_t{1}, std::size_t{2}}) {
        EXPECT_EQ(read_in_parts(table, delimiter, piece, most_records), expected)
            << "table " << ::testing::PrintToString(table) << " in pieces of " << piece
            << ", at most " << most_records << " records a part";
      }
      EXPECT_EQ(read_in_parts(table, delimiter, piece, static_cast<std::size_t>(-1), 1), expected)
          << "table " << ::testing::PrintToString(table) << " in pieces of " << piece
          << ", a part ending at the record that reaches a byte";
    }
  }
}

// The length of the record being read, so that one beyond the reader's
// bound is never held.
TEST(RecordEnds, TellsTheLengthOfTheOpenRecord) {
  RecordEnds ends(',');
  std::string text = "a,b\n\"open";
  ends.scan(text, false);
  EXPECT_EQ(ends.last_end(), 4u);
  EXPECT_EQ(ends.records(), 1u);
  EXPECT_EQ(ends.open_length(text.size()), 5u);
  text += std::string(100, 'x');
  ends.scan(text, false);
  EXPECT_EQ(ends.open_length(text.size()), 105u);
}

}  // namespace
}  // namespace talvore::batch

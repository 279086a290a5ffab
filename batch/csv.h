// Comma-separated values as RFC 4180 describes them, read one record at a
// time from a byte source, and the escaping of fields for the two output
// formats.
//
// The reader keeps one fixed input block and one record: the memory it uses
// depends on the longest record, never on how many records there are.
#pragma once

#include "console/io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvore::batch {

// Where a field begins in the input: its physical line (LF, CR LF or a lone
// CR ends a line) and the byte column on that line, both counted from 1. A
// quoted field begins at its opening quote.
struct Position {
  std::int64_t line = 0;
  std::int64_t column = 0;
};

// One record: its fields with their quotes removed and doubled quotes made
// single, and where each begins. When the record breaks the CSV rules,
// `problem` says how and `problem_at` where; the fields read up to there are
// kept, and the reader has skipped to the end of that physical line (or of
// the input, for a quoted field that never closes).
struct CsvRecord {
  std::string text;                 // the fields, one after the other
  std::vector<std::size_t> ends;    // end of field i in `text`; begins at ends[i-1] (or 0)
  std::vector<Position> positions;  // where field i begins
  std::string_view problem;         // empty for a well-formed record
  // Some field was quoted. Without quotes no field can hold a comma, quote,
  // CR or LF, so each can be written back as it is, without a look.
  bool quoted = false;
  Position problem_at;

  std::size_t field_count() const { return ends.size(); }
  std::string_view field(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  Position start() const { return positions.empty() ? Position{} : positions.front(); }
};

enum class ReadStatus {
  record,     // a record was read into the caller's `CsvRecord`
  end,        // no more records
  failed,     // the source refused a read; `system_error()` has the errno
  too_long,   // a record exceeds `max_record_bytes`: most likely an unbalanced quote
};

class CsvReader {
 public:
  // No record may hold more bytes than this. A quote that is never closed
  // would otherwise pull the whole rest of the input into one record.
  static constexpr std::size_t max_record_bytes = std::size_t{1} << 20;

  explicit CsvReader(ByteSource& source);

  // Reads the next record into `record`, reusing its storage. Lines that are
  // entirely empty hold no record and are skipped. A UTF-8 byte-order mark
  // at the very beginning of the input is dropped.
  ReadStatus read(CsvRecord& record);

  int system_error() const { return system_error_; }
  // How many bytes of the input have been consumed so far.
  std::uint64_t consumed() const { return consumed_; }

 private:
  bool fill();
  int peek();  // the next byte, or -1 at the end (or failure) of the input
  void advance();
  void end_line();
  void skip_rest_of_line();

  ByteSource& source_;
  std::vector<char> block_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool at_end_ = false;
  bool started_ = false;
  int system_error_ = 0;
  std::uint64_t consumed_ = 0;
  Position here_{1, 1};
};

// Appends `field` as one CSV field: as it is when it holds no comma, quote,
// CR or LF, else quoted with every quote doubled.
void append_csv_field(std::string& out, std::string_view field);

// Appends `text` as a JSON string, quotes included. Bytes from 0x80 up are
// copied as they are; control characters become escapes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace talvore::batch

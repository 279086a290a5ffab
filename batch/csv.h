// Comma-separated values as RFC 4180 describes them (with a comma, a
// semicolon or a tab between fields), read one record at a time from a byte
// source in UTF-8 or UTF-16, and the quoting of fields for the CSV output.
//
// The reader keeps fixed input blocks and one record of bounded size: the
// memory it uses depends neither on how many records there are nor on how
// long they are.
#pragma once

#include "batch/csv_grammar.h"
#include "batch/encoding.h"
#include "console/io.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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
// the input, for a quoted field that never closes). A record beyond the
// reader's bounds keeps only the fields that fit whole, with `overlong` set;
// the reader has skipped the rest of it, to its true end.
struct CsvRecord {
  std::string text;                 // the fields, one after the other
  std::vector<std::size_t> ends;    // end of field i in `text`; begins at ends[i-1] (or 0)
  std::vector<Position> positions;  // where field i begins
  std::string_view problem;         // empty for a well-formed record
  // Some field was quoted. Without quotes no field can hold a comma, quote,
  // CR or LF, so each can be written back as it is, without a look.
  bool quoted = false;
  bool overlong = false;
  Position problem_at;

  std::size_t field_count() const { return ends.size(); }
  std::string_view field(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  Position start() const { return positions.empty() ? Position{} : positions.front(); }
};

enum class ReadStatus {
  record,        // a record was read into the caller's `CsvRecord`
  end,           // no more records
  failed,        // the source refused a read; `system_error()` has the errno
  bad_encoding,  // the input is not UTF-8 nor UTF-16 with a byte-order mark; see
                 // `encoding_problem()` and `encoding_problem_offset()`
};

// The delimiters a table may use; `automatic` takes the one that the first
// line (up to 4096 bytes of it, outside quotes) holds most of, on a tie the
// first of comma, semicolon and tab, and a comma when it holds none.
enum class Delimiter : char { automatic = 0, comma = ',', semicolon = ';', tab = '\t' };

class CsvReader {
 public:
  // No record may span more bytes of text than this (its delimiters and
  // quotes included), nor hold more fields than `max_record_fields`. A
  // record beyond either costs only its own row: the reader keeps the
  // fields that fit and skips the rest without storing it.
  static constexpr std::size_t max_record_bytes = std::size_t{1} << 20;
  static constexpr std::size_t max_record_fields = std::size_t{1} << 14;

  explicit CsvReader(ByteSource& source, Delimiter delimiter = Delimiter::automatic);
  // Reads on in a UTF-8 table whose start another reader has read: `source`
  // holds what follows a record's end, the delimiter is known, no mark is
  // looked for, and positions count on from `start`. A source that holds
  // at most `most` bytes (a text in memory) is read through a block no
  // larger: a chunk of a few records takes a block of its own size, not one
  // of 192 KiB cleared for it alone.
  CsvReader(ByteSource& source, char delimiter, Position start, std::size_t most = SIZE_MAX);

  // Reads the next record into `record`, reusing its storage. Lines that are
  // entirely empty hold no record and are skipped. A byte-order mark at the
  // very beginning of the input is dropped; after a UTF-16 one the reader
  // reads the text through a Utf16Source, as UTF-8 (positions count UTF-8
  // bytes, the messages of encoding faults raw ones).
  ReadStatus read(CsvRecord& record);

  // Known once the first record has been read.
  char delimiter() const { return delimiter_; }
  Encoding encoding() const { return mark_.encoding; }
  // The input began with a byte-order mark (UTF-8's, or UTF-16's).
  bool byte_order_mark() const { return mark_.length != 0; }

  int system_error() const { return system_error_; }
  std::string_view encoding_problem() const { return utf16_ ? utf16_->problem() : mark_.problem; }
  std::uint64_t encoding_problem_offset() const { return utf16_ ? utf16_->problem_offset() : 0; }
  // The text read from the source and not yet consumed, the position where
  // it begins, and whether the source has ended (or failed): what another
  // reader of the same UTF-8 table needs to read on from here.
  std::string_view unread() const { return {block_.data() + position_, filled_ - position_}; }
  Position position() const { return here(); }
  bool source_ended() const { return at_end_; }
  // How many bytes have been read from the source so far.
  std::uint64_t consumed() const { return utf16_ ? utf16_->consumed() : raw_consumed_; }

 private:
  void start();
  ByteSource& text() { return utf16_ ? *utf16_ : source_; }
  bool read_text(std::size_t limit);
  bool fill();
  Position here() const { return {line_, static_cast<std::int64_t>(consumed_) - line_begin_ + 1}; }
  // Moves past the next `count` bytes of the block; end_line() counts a line end.
  void advance(std::size_t count = 1);
  void end_line();
  void detect_delimiter();
  // Reads from `state` to the end of a record, putting what it reads into
  // `Fields`: the record, or nothing for the part of a record beyond the
  // bounds.
  template <class Fields>
  ReadStatus read_fields(Fields& fields, CsvState state);
  template <class Fields>
  ReadStatus read_end(Fields& fields, CsvState state, bool in_record);
  template <class Fields>
  void name_fault(Fields& fields, CsvFault fault);
  template <class Fields>
  void before_byte(Fields& fields, const CsvStep& step);
  template <class Fields>
  void after_byte(Fields& fields, const CsvStep& step, bool& in_record);
  bool record_too_long() const;
  ReadStatus status_at_end() const;
  ReadStatus record_at_end() const;

  ByteSource& source_;
  std::optional<Utf16Source> utf16_;  // in front of `source_` after a UTF-16 mark
  char delimiter_ = ',';
  bool detect_ = false;
  CsvGrammar grammar_{','};
  EncodingMark mark_;
  std::vector<char> block_;  // text in UTF-8
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool at_end_ = false;
  bool started_ = false;
  int system_error_ = 0;
  std::uint64_t consumed_ = 0;      // bytes of text consumed
  std::uint64_t record_begin_ = 0;  // consumed_ where the current record began
  std::uint64_t raw_consumed_ = 0;  // bytes read from `source_` by the reader itself
  // The line being read, and where in consumed_ its column 1 is.
  std::int64_t line_ = 1;
  std::int64_t line_begin_ = 0;
};

// Appends `field` as one CSV field: as it is when it holds no delimiter,
// quote, CR or LF, else quoted with every quote doubled.
void append_csv_field(std::string& out, std::string_view field, char delimiter = ',');

}  // namespace talvore::batch

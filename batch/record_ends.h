// Where the records of CSV text end, by the reader's rules, without splitting
// them into fields: the cheap part of reading that one thread does, so that
// others can split and compute whole records in parallel.
#pragma once

#include "batch/csv_grammar.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talvore::batch {

// Scans text that grows at its end (the caller appends a block, then calls
// `scan` with the whole text so far) and keeps where the last whole record
// ended. It steps through the CSV grammar that CsvReader splits fields by,
// and reads from it only where lines end and records begin and end.
class RecordEnds {
 public:
  explicit RecordEnds(char delimiter) : grammar_(delimiter) {}

  // Scans the bytes of `text` from where the last call stopped. At
  // `at_end` the text is complete: a CR at its end ends its record. The
  // scan stops early at the end of a record once `most_records` records
  // end before it, or `most_bytes` bytes: a call after drop() goes on from
  // there.
  void scan(std::string_view text, bool at_end,
            std::size_t most_records = static_cast<std::size_t>(-1),
            std::size_t most_bytes = static_cast<std::size_t>(-1));

  // The end of the last whole record in the text, the records that end
  // before it, and the lines that end before it.
  std::size_t last_end() const { return last_end_; }
  std::size_t records() const { return records_; }
  std::uint64_t lines() const { return lines_at_last_end_; }
  // The length of the record being scanned so far (0 between records).
  std::size_t open_length(std::size_t text_size) const {
    return in_record_ ? text_size - record_begin_ : 0;
  }

  // The caller drops the first `cut` (= last_end()) bytes of its text: the
  // offsets move with them, and the counts start again.
  void drop(std::size_t cut);

 private:
  void end_record(std::size_t after);

  CsvGrammar grammar_;
  CsvState state_ = CsvState::between_records;
  std::size_t position_ = 0;  // the next byte to scan
  bool in_record_ = false;    // a byte of a record has been seen since the last end
  std::size_t record_begin_ = 0;
  std::size_t last_end_ = 0;
  std::size_t records_ = 0;
  std::uint64_t lines_ = 0;  // line ends before position_
  std::uint64_t lines_at_last_end_ = 0;
};

}  // namespace talvore::batch

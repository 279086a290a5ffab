#include "batch/record_ends.h"

#include <cstring>

namespace talvore::batch {

void RecordEnds::end_record(std::size_t after) {
  if (in_record_) ++records_;
  in_record_ = false;
  state_ = State::field_start;
  last_end_ = after;
  lines_at_last_end_ = lines_;
}

void RecordEnds::scan(std::string_view text, bool at_end, std::size_t most_records,
                      std::size_t most_bytes) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  // Whether to stop, just after a record's end (where position_ is
  // last_end_, between records).
  const auto full = [&] { return records_ >= most_records || last_end_ >= most_bytes; };
  if (pending_cr_) {
    if (position_ == size && !at_end) return;
    pending_cr_ = false;
    // CR LF is one line end; a CR alone is one too.
    if (position_ < size && bytes[position_] == '\n') ++position_;
    ++lines_;
    if (state_ != State::quoted) {
      end_record(position_);
      if (full()) return;
    }
  }
  while (position_ < size) {
    if (state_ == State::field_start && !in_record_) {
      // The common case: a whole line without quotes or CRs is a record
      // (or, empty, none), whatever its fields.
      const void* line_end = std::memchr(bytes + position_, '\n', size - position_);
      if (line_end != nullptr) {
        const auto length =
            static_cast<std::size_t>(static_cast<const char*>(line_end) - (bytes + position_));
        if (std::memchr(bytes + position_, '"', length) == nullptr &&
            std::memchr(bytes + position_, '\r', length) == nullptr) {
          in_record_ = length > 0;
          position_ += length + 1;
          ++lines_;
          end_record(position_);
          if (full()) return;
          continue;
        }
      }
    }
    if (state_ == State::field_start && !in_record_) {
      const char c = bytes[position_];
      if (c != '\r' && c != '\n') {
        in_record_ = true;
        record_begin_ = position_;
      }
    }
    if (state_ == State::plain || state_ == State::rest_of_line || state_ == State::quoted) {
      // The common case: a run of bytes that changes nothing, up to the
      // next byte that may (a quote, a delimiter, a line end).
      const char* from = bytes + position_;
      const char* end = bytes + size;
      const char* stop = from;
      if (state_ == State::quoted) {
        while (stop < end && *stop != '"' && *stop != '\n' && *stop != '\r') ++stop;
      } else if (state_ == State::rest_of_line) {
        while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
      } else {
        while (stop < end && *stop != delimiter_ && *stop != '"' && *stop != '\n' &&
               *stop != '\r') {
          ++stop;
        }
      }
      position_ += static_cast<std::size_t>(stop - from);
      if (position_ == size) break;
    }
    const char c = bytes[position_++];
    if (c == '\r') {
      if (position_ == size && !at_end) {
        pending_cr_ = true;
        return;
      }
      if (position_ < size && bytes[position_] == '\n') ++position_;
      ++lines_;
      if (state_ != State::quoted) {
        end_record(position_);
        if (full()) return;
      }
      continue;
    }
    if (c == '\n') {
      ++lines_;
      if (state_ != State::quoted) {
        end_record(position_);
        if (full()) return;
      }
      continue;
    }
    switch (state_) {
      case State::field_start:
        state_ = c == '"' ? State::quoted : c == delimiter_ ? State::field_start : State::plain;
        break;
      case State::plain:
        if (c == delimiter_) state_ = State::field_start;
        if (c == '"') state_ = State::rest_of_line;
        break;
      case State::quoted:
        if (c == '"') state_ = State::after_quote;
        break;
      case State::after_quote:
        state_ = c == '"'          ? State::quoted
                 : c == delimiter_ ? State::field_start
                                   : State::rest_of_line;
        break;
      case State::rest_of_line: break;
    }
  }
  if (at_end && in_record_) end_record(size);
}

void RecordEnds::drop(std::size_t cut) {
  position_ -= cut;
  record_begin_ = in_record_ ? record_begin_ - cut : 0;
  last_end_ -= cut;
  records_ = 0;
  lines_ -= lines_at_last_end_;
  lines_at_last_end_ = 0;
}

}  // namespace talvore::batch

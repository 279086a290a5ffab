#include "batch/record_ends.h"

#include <cstring>

namespace talvore::batch {

void RecordEnds::end_record(std::size_t after) {
  if (in_record_) ++records_;
  in_record_ = false;
  last_end_ = after;
  lines_at_last_end_ = lines_;
}

void RecordEnds::scan(std::string_view text, bool at_end, std::size_t most_records,
                      std::size_t most_bytes) {
  using namespace csv_does;
  const char* bytes = text.data();
  const std::size_t size = text.size();
  // (In locals, which the text's bytes cannot alias.)
  std::size_t at = position_;
  CsvState state = state_;
  bool full = false;
  while (at < size && !full) {
    if (state == CsvState::between_records) {
      // The common case: a whole line that the run of unquoted text goes
      // over to its LF is one record, or, empty, none.
      const auto* lf = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
      if (lf != nullptr && grammar_.record_run_end(CsvState::field_start, bytes + at, lf) == lf) {
        in_record_ = lf != bytes + at;
        at = static_cast<std::size_t>(lf - bytes) + 1;
        ++lines_;
        end_record(at);
        full = records_ >= most_records || last_end_ >= most_bytes;
        continue;
      }
    }
    const char* stop = grammar_.record_run_end(state, bytes + at, bytes + size);
    if (stop != bytes + at) {
      at = static_cast<std::size_t>(stop - bytes);
      state = grammar_.step(state, stop[-1]).next;
      if (at == size) break;
    }
    const CsvStep& step = grammar_.step(state, bytes[at]);
    if ((step.does & begin_record) != 0) {
      in_record_ = true;
      record_begin_ = at;
    }
    if ((step.does & again) == 0) ++at;
    if ((step.does & line_end) != 0) ++lines_;
    state = step.next;
    // Every line end outside quotes is a place to cut, after an empty line
    // too; the scan stops at one once the text before it holds enough.
    if (state == CsvState::between_records) {
      end_record(at);
      full = records_ >= most_records || last_end_ >= most_bytes;
    }
  }
  position_ = at;
  state_ = state;
  if (full || !at_end) return;
  // The end of the input ends the line and the record being read.
  bool line_ended = false;
  for (bool again_at_end = true; again_at_end;) {
    const CsvStep step = CsvGrammar::step_at_end(state_);
    if ((step.does & line_end) != 0) ++lines_;
    state_ = step.next;
    line_ended = line_ended || ((step.does & line_end) != 0 && state_ == CsvState::between_records);
    again_at_end = (step.does & again) != 0;
  }
  if (line_ended || in_record_) end_record(size);
}

void RecordEnds::drop(std::size_t cut) {
  position_ -= cut;
  // An open record began at or after the cut; without one the old offset may lie before it, and
  // the unsigned subtraction would wrap.
  record_begin_ = in_record_ ? record_begin_ - cut : 0;
  last_end_ -= cut;
  records_ = 0;
  lines_ -= lines_at_last_end_;
  lines_at_last_end_ = 0;
}

}  // namespace talvore::batch

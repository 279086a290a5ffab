// The grammar of a CSV table as one machine over its bytes: a state, and for
// each state and kind of byte the next state and what the byte does (it is
// field text, it ends a field, it ends a line, ...). CsvReader drives it to
// split records into fields; RecordEnds drives the same machine to find
// only where records end. Each reads from the steps what it needs and
// ignores the rest, so the two cannot disagree on where a record ends.
//
// The rules, as the steps below have them: a field is either unquoted, or
// quoted from its first byte, with a quote inside it doubled; a quote inside
// an unquoted field, or a character after the closing quote other than the
// delimiter or a line end, breaks the rules, and the record then runs to the
// end of its line. A line ends at LF, at CR LF and at a CR alone, inside
// quotes too (where the line end is text of the field); outside quotes it
// ends the record. Lines with nothing on them hold no record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvore::batch {

enum class CsvState : std::uint8_t {
  between_records,  // before a record, and on lines with nothing on them
  field_start,      // at the first byte of a field
  unquoted,         // in a field that began without a quote
  quoted,           // in a quoted field
  quoted_cr,        // after a CR in a quoted field
  after_quote,      // after a quote in a quoted field: a second one is text, else it closed
  rest_of_line,     // the record broke the rules: it runs to the end of the line
  after_cr,         // after a CR outside quotes: an LF next belongs to the same line end
};
inline constexpr std::size_t csv_state_count = 8;

// The kinds of byte the grammar tells apart; `end` is the end of the input.
enum class CsvByte : std::uint8_t { other, delimiter, quote, cr, lf, end };
inline constexpr std::size_t csv_byte_count = 6;

enum class CsvFault : std::uint8_t {
  none,
  quote_in_unquoted,    // at the quote
  after_closing_quote,  // at the character after it
  unclosed_quote,       // at the field's opening quote
};

// What a step does, in this order: ends the field being read (before the
// byte); names a fault at the byte; consumes the byte, as text of the field
// with `take` (without `again`, which leaves it to be read again in the next
// state); ends a line after it; marks the field quoted; begins a record or
// a field after it. Entering `between_records` from a record ends the
// record; so does the end of the input.
namespace csv_does {
inline constexpr std::uint8_t take = 1;
inline constexpr std::uint8_t again = 2;
inline constexpr std::uint8_t end_field = 4;
inline constexpr std::uint8_t line_end = 8;
inline constexpr std::uint8_t open_quote = 16;
inline constexpr std::uint8_t begin_field = 32;
inline constexpr std::uint8_t begin_record = 64;
}  // namespace csv_does

struct CsvStep {
  CsvState next;
  std::uint8_t does = 0;
  CsvFault fault = CsvFault::none;
};

// The step from `state` on a byte of kind `byte`.
constexpr CsvStep csv_step(CsvState state, CsvByte byte) {
  using enum CsvState;
  using namespace csv_does;
  // What ends a field (or, in the quoted states, what ends it once closed).
  const auto field_ends = [](CsvByte on) -> CsvStep {
    switch (on) {
      case CsvByte::delimiter: return {field_start, end_field | begin_field};
      case CsvByte::lf: return {between_records, end_field | line_end};
      case CsvByte::cr: return {after_cr, end_field};
      default: return {between_records, end_field};  // the end
    }
  };
  switch (state) {
    case between_records:
      if (byte == CsvByte::lf) return {between_records, line_end};
      if (byte == CsvByte::cr) return {after_cr};
      if (byte == CsvByte::end) return {between_records};
      return {field_start, again | begin_record | begin_field};
    case field_start:
      if (byte == CsvByte::quote) return {quoted, open_quote};
      if (byte == CsvByte::other) return {unquoted, take};
      return field_ends(byte);
    case unquoted:
      if (byte == CsvByte::other) return {unquoted, take};
      if (byte == CsvByte::quote) return {rest_of_line, end_field, CsvFault::quote_in_unquoted};
      return field_ends(byte);
    case quoted:
      if (byte == CsvByte::quote) return {after_quote};
      if (byte == CsvByte::cr) return {quoted_cr, take};
      if (byte == CsvByte::lf) return {quoted, take | line_end};
      if (byte == CsvByte::end) return {between_records, end_field, CsvFault::unclosed_quote};
      return {quoted, take};
    case quoted_cr:
      // CR LF is one line end, a CR before anything else (or the end) one.
      if (byte == CsvByte::lf) return {quoted, take | line_end};
      return {quoted, again | line_end};
    case after_quote:
      if (byte == CsvByte::quote) return {quoted, take};
      if (byte == CsvByte::other) return {rest_of_line, end_field, CsvFault::after_closing_quote};
      return field_ends(byte);
    case rest_of_line:
      if (byte == CsvByte::lf) return {between_records, line_end};
      if (byte == CsvByte::cr) return {after_cr};
      if (byte == CsvByte::end) return {between_records};
      return {rest_of_line};
    case after_cr:
      // As in quotes: CR LF is one line end, a CR alone one.
      if (byte == CsvByte::lf) return {between_records, line_end};
      return {between_records, again | line_end};
  }
  return {between_records};
}

// The machine for one delimiter, with its steps looked up by byte.
class CsvGrammar {
 public:
  explicit CsvGrammar(char delimiter);

  char delimiter() const { return delimiter_; }
  const CsvStep& step(CsvState state, char byte) const {
    return steps_[index(state)][static_cast<unsigned char>(byte)];
  }
  static CsvStep step_at_end(CsvState state) { return csv_step(state, CsvByte::end); }

  // Where a run of `state` in [from, end) ends: at the first byte whose
  // step does more than leave the state as it is (and, in a field, be text
  // of it), or at `end`; from the start of a field the run goes on into the
  // unquoted field it begins. The reader takes such a run in one piece, and
  // the state after it is the one that the step on its last byte leads to.
  [[gnu::always_inline]] const char* run_end(CsvState state, const char* from,
                                             const char* end) const {
    return field_runs_[index(state)].end_of(from, end);
  }
  // The state after a run of `state` that is not empty.
  CsvState after_run(CsvState state) const { return run_targets_[index(state)]; }
  // The bytes of a run of `state` are field text (else they do nothing).
  static constexpr bool run_takes(CsvState state) {
    return (csv_step(state, CsvByte::other).does & csv_does::take) != 0;
  }
  // Where a run ends for RecordEnds, which needs to know less: in unquoted
  // text (an unquoted field, or the start of one) it runs over every byte
  // that keeps the text unquoted and ends no line, the delimiter too. The
  // state after a run is the one that the step on its last byte leads to.
  [[gnu::always_inline]] const char* record_run_end(CsvState state, const char* from,
                                                    const char* end) const {
    return record_runs_[index(state)].end_of(from, end);
  }

 private:
  static std::size_t index(CsvState state) { return static_cast<std::size_t>(state); }

  // The bytes a run stops at: none but these few (the delimiter, a quote,
  // CR, LF), or every byte.
  class Run {
   public:
    Run() = default;
    Run(CsvState state, char delimiter, bool (*continues)(CsvState, CsvByte));
    [[gnu::always_inline]] const char* end_of(const char* from, const char* end) const;

   private:
    using Bytes = unsigned char __attribute__((vector_size(16)));
    bool every_byte_ = true;
    std::array<char, 4> stops_{};  // repeated to fill
    std::array<Bytes, 4> vectors_{};
  };

  char delimiter_;
  std::array<std::array<CsvStep, 256>, csv_state_count> steps_;
  std::array<Run, csv_state_count> field_runs_;
  std::array<CsvState, csv_state_count> run_targets_;
  std::array<Run, csv_state_count> record_runs_;
};

// Sixteen bytes at a time, as one vector of the compiler's (SSE2 on
// x86-64); the last few in the sixteen that end at `end`, whose bytes
// before `from` hold no stop (or byte by byte, when there are fewer).
inline const char* CsvGrammar::Run::end_of(const char* from, const char* end) const {
  if (every_byte_) return from;
  if constexpr (std::endian::native == std::endian::little) {
    // The offset of the first stop among the sixteen bytes at `at`, or 16.
    const auto first_stop = [this](const char* at) {
      Bytes bytes;
      std::memcpy(&bytes, at, sizeof bytes);
      const auto found = (bytes == vectors_[0]) | (bytes == vectors_[1]) | (bytes == vectors_[2]) |
                         (bytes == vectors_[3]);
#if defined(__SSE2__)
      // One bit a byte, in order.
      __m128i mask;
      std::memcpy(&mask, &found, sizeof mask);
      const auto bits = static_cast<unsigned>(_mm_movemask_epi8(mask));
      return bits != 0 ? std::countr_zero(bits) : 16;
#else
      std::array<std::uint64_t, 2> halves;
      std::memcpy(halves.data(), &found, sizeof halves);
      if (halves[0] != 0) return std::countr_zero(halves[0]) / 8;
      return halves[1] != 0 ? 8 + std::countr_zero(halves[1]) / 8 : 16;
#endif
    };
    if (end - from >= 16) {
      for (; end - from >= 16; from += 16) {
        if (const int stop = first_stop(from); stop < 16) return from + stop;
      }
      return from == end ? end : end - 16 + first_stop(end - 16);
    }
  }
  while (from != end && *from != stops_[0] && *from != stops_[1] && *from != stops_[2] &&
         *from != stops_[3]) {
    ++from;
  }
  return from;
}

}  // namespace talvore::batch

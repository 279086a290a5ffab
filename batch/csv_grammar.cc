#include "batch/csv_grammar.h"

namespace talvore::batch {
namespace {

// A byte that leaves `state` as it is and does nothing but, in a field, be
// text of it.
constexpr bool stays(CsvState state, CsvByte byte) {
  const CsvStep step = csv_step(state, byte);
  return step.next == state && (step.does & ~csv_does::take) == 0;
}

// A byte of a run of the reader: it does nothing but what the bytes of the
// run do (be text, or nothing), and leads to a state that it stays in: the
// state itself, or, from the start of a field, the unquoted field that the
// byte begins.
constexpr bool continues_run(CsvState state, CsvByte byte) {
  const CsvStep step = csv_step(state, byte);
  const bool takes = (step.does & csv_does::take) != 0;
  return (step.does & ~csv_does::take) == 0 && takes == CsvGrammar::run_takes(state) &&
         stays(step.next, byte);
}

// The bytes of a run all lead to one state, which the same bytes continue,
// so that one set of bytes ends the run and the state after it is the one
// its last byte leads to.
constexpr bool runs_lead_to_one_state() {
  for (std::size_t s = 0; s < csv_state_count; ++s) {
    const auto state = static_cast<CsvState>(s);
    if (!continues_run(state, CsvByte::other)) continue;
    const CsvState after = csv_step(state, CsvByte::other).next;
    for (std::size_t b = 0; b + 1 < csv_byte_count; ++b) {
      const auto byte = static_cast<CsvByte>(b);
      if (continues_run(state, byte) != continues_run(after, byte)) return false;
      if (continues_run(state, byte) && csv_step(state, byte).next != after) return false;
    }
  }
  return true;
}
static_assert(runs_lead_to_one_state());

CsvByte kind_of(char c, char delimiter) {
  if (c == delimiter) return CsvByte::delimiter;
  if (c == '"') return CsvByte::quote;
  if (c == '\r') return CsvByte::cr;
  if (c == '\n') return CsvByte::lf;
  return CsvByte::other;
}

bool is_unquoted_text(CsvState state) {
  return state == CsvState::field_start || state == CsvState::unquoted;
}

// A byte of a run for RecordEnds. In unquoted text: a byte whose step, from
// the start of a field and from inside one alike, leads to the same state
// of unquoted text and ends no line (the delimiter, any other byte but a
// quote and CR). Elsewhere: a byte of the reader's run.
bool continues_record_run(CsvState state, CsvByte byte) {
  if (!is_unquoted_text(state)) return stays(state, byte);
  const CsvStep start = csv_step(CsvState::field_start, byte);
  const CsvStep inside = csv_step(CsvState::unquoted, byte);
  constexpr std::uint8_t seen = csv_does::line_end | csv_does::begin_record | csv_does::again;
  return start.next == inside.next && is_unquoted_text(start.next) && (start.does & seen) == 0 &&
         (inside.does & seen) == 0;
}

}  // namespace

// The run of `state` whose bytes `continues` tells: its stops are among the
// delimiter, a quote, CR and LF when any other byte continues it.
CsvGrammar::Run::Run(CsvState state, char delimiter, bool (*continues)(CsvState, CsvByte))
    : every_byte_(!continues(state, CsvByte::other)) {
  std::size_t count = 0;
  for (const char c : {delimiter, '"', '\r', '\n'}) {
    if (!continues(state, kind_of(c, delimiter))) stops_[count++] = c;
  }
  // (A run that no byte ends is none: the bytes are then stepped one by one.)
  if (count == 0) every_byte_ = true;
  for (std::size_t i = 0; i < stops_.size(); ++i) {
    stops_[i] = stops_[i < count ? i : 0];
    for (int b = 0; b < 16; ++b) vectors_[i][b] = static_cast<unsigned char>(stops_[i]);
  }
}

CsvGrammar::CsvGrammar(char delimiter) : delimiter_(delimiter) {
  // (Made for every chunk that a worker reads: the steps of each kind once.)
  std::array<CsvByte, 256> kinds;
  for (std::size_t c = 0; c < 256; ++c) kinds[c] = kind_of(static_cast<char>(c), delimiter);
  for (std::size_t s = 0; s < csv_state_count; ++s) {
    const auto state = static_cast<CsvState>(s);
    std::array<CsvStep, csv_byte_count> by_kind;
    for (std::size_t k = 0; k < csv_byte_count; ++k) {
      by_kind[k] = csv_step(state, static_cast<CsvByte>(k));
    }
    for (std::size_t c = 0; c < 256; ++c)
      steps_[s][c] = by_kind[static_cast<std::size_t>(kinds[c])];
    field_runs_[s] = Run(state, delimiter, continues_run);
    run_targets_[s] = csv_step(state, CsvByte::other).next;
    record_runs_[s] = Run(state, delimiter, continues_record_run);
  }
}

}  // namespace talvore::batch

#include "batch/csv.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace talvore::batch {
namespace {

// Text (UTF-8, or UTF-16 made UTF-8, up to one and a half times as long) is
// read in blocks of this size.
constexpr std::size_t text_block_size = 3 * Utf16Source::block_size;
// The delimiter is told from the first line, or from this much of it.
constexpr std::size_t detection_length = 4096;

static_assert(CsvReader::max_record_bytes == 1048576 && CsvReader::max_record_fields == 16384,
              "the texts below name the bounds");
constexpr std::string_view record_too_long_text = "the record is longer than 1048576 bytes";
constexpr std::string_view too_many_fields_text = "the record has more than 16384 fields";
constexpr std::string_view unclosed_quote_text =
    "a quoted field is not closed at the end of the input";

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The fields of a record within the bounds: kept in it, with their
// positions and any fault of the CSV rules.
struct KeepFields {
  static constexpr bool keeps = true;
  CsvRecord& record;

  void begin(Position at) { record.positions.push_back(at); }
  void mark_quoted() { record.quoted = true; }
  void append(const char* bytes, std::size_t count) { record.text.append(bytes, count); }
  void append(char c) { record.text.push_back(c); }
  void end() { record.ends.push_back(record.text.size()); }
  void fault(std::string_view problem, Position at) {
    record.problem = problem;
    record.problem_at = at;
  }
  void unclosed_quote() { fault(unclosed_quote_text, record.positions.back()); }
};

// The rest of a record beyond the bounds: read, so that it ends where it
// would end within them, and not stored. The record keeps the bound as its
// problem, but for a quote that never closes, which is named at that quote.
struct DiscardFields {
  static constexpr bool keeps = false;
  CsvRecord& record;
  Position field_at;  // where the field being read began

  void begin(Position at) { field_at = at; }
  void mark_quoted() {}
  void append(const char*, std::size_t) {}
  void append(char) {}
  void end() {}
  void fault(std::string_view, Position) {}
  void unclosed_quote() {
    record.problem = unclosed_quote_text;
    record.problem_at = field_at;
  }
};

// Keeps the fields of `record` that are whole, with `problem` (the first
// begins at `here` when none is whole), and returns where the rest of it
// goes: nowhere, read to its end all the same.
DiscardFields cut_record(CsvRecord& record, std::string_view problem, Position here) {
  DiscardFields rest{record, record.positions.empty() ? Position{} : record.positions.back()};
  record.problem = problem;
  record.problem_at = record.positions.empty() ? here : record.positions.front();
  record.overlong = true;
  record.positions.resize(record.ends.size());
  record.text.resize(record.ends.empty() ? 0 : record.ends.back());
  if (record.positions.empty()) record.positions.push_back(record.problem_at);
  return rest;
}

// Whether a record is measured against the bound after a run that ends in
// `state` at `stop`, before the step on that byte: in a field's text, and
// at the byte that ends an empty unquoted field, but not at a quote that
// opens a field. (A cut keeps the fields before the one being read, so
// measuring more often within a field changes nothing.)
bool measured_before(const CsvGrammar& grammar, CsvState state, const char* stop, const char* end) {
  if (state == CsvState::unquoted || state == CsvState::quoted) return true;
  return state == CsvState::field_start && stop != end &&
         (grammar.step(state, *stop).does & csv_does::open_quote) == 0;
}

}  // namespace

CsvReader::CsvReader(ByteSource& source, Delimiter delimiter)
    : source_(source),
      delimiter_(delimiter == Delimiter::automatic ? ',' : static_cast<char>(delimiter)),
      detect_(delimiter == Delimiter::automatic),
      block_(text_block_size) {}

CsvReader::CsvReader(ByteSource& source, char delimiter, Position start, std::size_t most)
    : source_(source),
      delimiter_(delimiter),
      grammar_(delimiter),
      block_(std::clamp<std::size_t>(most, 1, text_block_size)),
      started_(true),
      line_(start.line),
      line_begin_(1 - start.column) {}

ReadStatus CsvReader::status_at_end() const {
  if (!encoding_problem().empty()) return ReadStatus::bad_encoding;
  return system_error_ != 0 ? ReadStatus::failed : ReadStatus::end;
}

// Appends the next bytes of text to those the block holds, up to `limit`
// bytes in all. False at the end of the input and on a refused read.
bool CsvReader::read_text(std::size_t limit) {
  const ReadResult got = text().read(std::span<char>(block_).subspan(filled_, limit - filled_));
  if (got.error != 0) system_error_ = got.error;
  filled_ += got.count;
  raw_consumed_ += got.count;
  if (got.error != 0 || got.count == 0) at_end_ = true;
  return !at_end_;
}

// Reads until the first line end (or the detection length, or the end), so
// that the byte-order mark and the delimiter are told from the same bytes
// however the source hands them out.
void CsvReader::start() {
  started_ = true;
  const auto has_line_end = [this] {
    return std::any_of(block_.begin() + static_cast<std::ptrdiff_t>(position_),
                       block_.begin() + static_cast<std::ptrdiff_t>(filled_), is_line_end);
  };
  while (filled_ < detection_length + 3 && (filled_ < 4 || !has_line_end()) &&
         read_text(Utf16Source::block_size)) {
  }
  mark_ = read_encoding_mark(std::string_view(block_.data(), filled_));
  if (!mark_.problem.empty()) {
    filled_ = 0;
    at_end_ = true;
    return;
  }
  if (mark_.encoding == Encoding::utf8) {
    position_ = mark_.length;
    consumed_ = mark_.length;
    line_begin_ = static_cast<std::int64_t>(mark_.length);  // the mark takes no column
  } else {
    // The bytes after the mark are the decoder's to read; the text it makes
    // of them is read until the first line end here too.
    const std::string_view read_ahead(block_.data() + mark_.length, filled_ - mark_.length);
    utf16_.emplace(source_, mark_.encoding, read_ahead,
                   at_end_ ? std::optional<int>(system_error_) : std::nullopt);
    at_end_ = false;
    filled_ = 0;
    while (filled_ < detection_length && !has_line_end() && read_text(block_.size())) {
    }
  }
  if (detect_) detect_delimiter();
  grammar_ = CsvGrammar(delimiter_);
}

// The delimiter that the first line (up to its first line end, or its
// first `detection_length` bytes) holds most of outside quotes; on a tie the
// first of comma, semicolon and tab, and a comma when there is none.
void CsvReader::detect_delimiter() {
  std::array<std::size_t, 3> counts{};  // comma, semicolon, tab
  bool in_quotes = false;
  const std::size_t end = std::min(filled_, position_ + detection_length);
  for (std::size_t i = position_; i < end; ++i) {
    const char c = block_[i];
    if (is_line_end(c)) break;
    if (c == '"') in_quotes = !in_quotes;
    if (in_quotes) continue;
    counts[0] += c == ',' ? 1 : 0;
    counts[1] += c == ';' ? 1 : 0;
    counts[2] += c == '\t' ? 1 : 0;
  }
  delimiter_ = ',';
  if (counts[1] > counts[0] && counts[1] >= counts[2]) delimiter_ = ';';
  if (counts[2] > counts[0] && counts[2] > counts[1]) delimiter_ = '\t';
}

bool CsvReader::fill() {
  if (at_end_) return false;
  position_ = 0;
  filled_ = 0;
  return read_text(block_.size());
}

void CsvReader::advance(std::size_t count) {
  position_ += count;
  consumed_ += count;
}

void CsvReader::end_line() {
  ++line_;
  line_begin_ = static_cast<std::int64_t>(consumed_);
}

bool CsvReader::record_too_long() const { return consumed_ - record_begin_ > max_record_bytes; }

// A record that the input's end (or a failure) ends.
ReadStatus CsvReader::record_at_end() const {
  const ReadStatus ended = status_at_end();
  return ended == ReadStatus::end ? ReadStatus::record : ended;
}

// Names the fault at the byte about to be read.
template <class Fields>
void CsvReader::name_fault(Fields& fields, CsvFault fault) {
  switch (fault) {
    case CsvFault::none: break;
    case CsvFault::quote_in_unquoted:
      fields.fault("a quote inside a field that does not begin with one", here());
      break;
    case CsvFault::after_closing_quote:
      fields.fault("a character follows the closing quote of a field", here());
      break;
    case CsvFault::unclosed_quote: fields.unclosed_quote(); break;
  }
}

// What `step` does before its byte is consumed: it ends the field, or
// names a fault at the byte.
template <class Fields>
inline void CsvReader::before_byte(Fields& fields, const CsvStep& step) {
  if ((step.does & csv_does::end_field) != 0) fields.end();
  if (step.fault != CsvFault::none) name_fault(fields, step.fault);
}

// What `step` does after its byte: it ends a line, marks the field quoted,
// begins a record.
template <class Fields>
inline void CsvReader::after_byte(Fields& fields, const CsvStep& step, bool& in_record) {
  if ((step.does & csv_does::line_end) != 0) end_line();
  if ((step.does & csv_does::open_quote) != 0) fields.mark_quoted();
  if ((step.does & csv_does::begin_record) != 0) {
    in_record = true;
    record_begin_ = consumed_;
  }
}

// Drives the grammar from `state` to the end of the record (or, from
// between records, to the end of the next one), putting what it reads into
// `fields`: a run of bytes in one piece, every other byte as one step.
template <class Fields>
ReadStatus CsvReader::read_fields(Fields& fields, CsvState state) {
  bool in_record = state != CsvState::between_records;
  for (;;) {
    if (position_ == filled_ && !fill()) return read_end(fields, state, in_record);
    const char* from = block_.data() + position_;
    const char* end = block_.data() + filled_;
    const char* stop = grammar_.run_end(state, from, end);
    if (stop != from) {
      const auto length = static_cast<std::size_t>(stop - from);
      if (CsvGrammar::run_takes(state)) fields.append(from, length);
      advance(length);
      state = grammar_.after_run(state);
    }
    if constexpr (Fields::keeps) {
      if (measured_before(grammar_, state, stop, end) && record_too_long()) {
        DiscardFields rest = cut_record(fields.record, record_too_long_text, here());
        return read_fields(rest, state);
      }
    }
    if (stop == end) continue;
    const CsvStep& step = grammar_.step(state, *stop);
    before_byte(fields, step);
    if ((step.does & csv_does::again) == 0) {
      if ((step.does & csv_does::take) != 0) fields.append(*stop);
      advance();
    }
    after_byte(fields, step, in_record);
    state = step.next;
    if ((step.does & csv_does::begin_field) != 0) {
      if constexpr (Fields::keeps) {
        if (fields.record.ends.size() == max_record_fields) {
          DiscardFields rest = cut_record(fields.record, too_many_fields_text, here());
          rest.begin(here());
          return read_fields(rest, state);
        }
      }
      fields.begin(here());
    }
    if (state == CsvState::between_records && in_record) return ReadStatus::record;
    if constexpr (Fields::keeps) {
      if ((step.does & csv_does::take) != 0 && record_too_long()) {
        DiscardFields rest = cut_record(fields.record, record_too_long_text, here());
        return read_fields(rest, state);
      }
    }
  }
}

// The steps at the end of the input (or at a failure), from `state`.
template <class Fields>
ReadStatus CsvReader::read_end(Fields& fields, CsvState state, bool in_record) {
  for (;;) {
    const CsvStep step = CsvGrammar::step_at_end(state);
    before_byte(fields, step);
    after_byte(fields, step, in_record);
    // A record that a CR ended, or that broke the rules and so runs to its
    // line's end, is whole whatever the input does after it: the next read
    // tells a failure.
    if (in_record && (state == CsvState::after_cr || state == CsvState::rest_of_line)) {
      return ReadStatus::record;
    }
    state = step.next;
    if ((step.does & csv_does::again) == 0) return in_record ? record_at_end() : status_at_end();
  }
}

ReadStatus CsvReader::read(CsvRecord& record) {
  record.text.clear();
  record.ends.clear();
  record.positions.clear();
  record.problem = {};
  record.quoted = false;
  record.overlong = false;
  if (!started_) start();
  KeepFields fields{record};
  return read_fields(fields, CsvState::between_records);
}

namespace {

// Whether `field` holds a byte that a CSV field must be quoted for: the
// delimiter, a quote, CR or LF. The fields it is asked about are mostly the
// warnings, of a hundred bytes and more.
#if defined(__wasm__) && !defined(__wasm_simd128__)
// WebAssembly without its vectors, where a vector of the compiler's becomes
// a byte at a time: eight bytes at a time in one 64-bit number instead. For
// each byte sought, x = word ^ its pattern has a zero byte exactly where the
// word holds it, and (x - 0x01..01) & ~x & 0x80..80 is not zero exactly when
// x has a zero byte (a borrow reaches only the bytes above the first zero).
bool needs_quotes(std::string_view field, char delimiter) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t tops = 0x8080808080808080;
  const auto pattern = [](char byte) { return ones * static_cast<unsigned char>(byte); };
  const std::uint64_t delimiters = pattern(delimiter);
  const auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & tops) != 0; };
  std::size_t at = 0;
  for (; at + 8 <= field.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, sizeof word);
    if (has_zero(word ^ delimiters) || has_zero(word ^ pattern('"')) ||
        has_zero(word ^ pattern('\r')) || has_zero(word ^ pattern('\n'))) {
      return true;
    }
  }
  return std::any_of(field.begin() + static_cast<std::ptrdiff_t>(at), field.end(),
                     [&](char c) { return c == delimiter || c == '"' || c == '\r' || c == '\n'; });
}
#else
// Sixteen bytes at a time, as one vector of the compiler's (SSE2 on x86-64).
bool needs_quotes(std::string_view field, char delimiter) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const auto all = [](char byte) {
    Bytes bytes;
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(byte);
    return bytes;
  };
  const Bytes delimiters = all(delimiter);
  const Bytes quotes = all('"');
  const Bytes returns = all('\r');
  const Bytes feeds = all('\n');
  std::size_t at = 0;
  for (; at + sizeof(Bytes) <= field.size(); at += sizeof(Bytes)) {
    Bytes bytes;
    std::memcpy(&bytes, field.data() + at, sizeof bytes);
    const auto found =
        (bytes == delimiters) | (bytes == quotes) | (bytes == returns) | (bytes == feeds);
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), &found, sizeof halves);
    if ((halves[0] | halves[1]) != 0) return true;
  }
  return std::any_of(field.begin() + static_cast<std::ptrdiff_t>(at), field.end(),
                     [&](char c) { return c == delimiter || c == '"' || c == '\r' || c == '\n'; });
}
#endif

}  // namespace

void append_csv_field(std::string& out, std::string_view field, char delimiter) {
  if (!needs_quotes(field, delimiter)) {
    out.append(field);
    return;
  }
  // The runs between quotes in one piece each, every quote doubled.
  out.push_back('"');
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find('"', at);
    if (quote == std::string_view::npos) {
      out.append(field.substr(at));
      break;
    }
    out.append(field.substr(at, quote + 1 - at));
    out.push_back('"');
    at = quote + 1;
  }
  out.push_back('"');
}

}  // namespace talvore::batch

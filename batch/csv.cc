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

}  // namespace

CsvReader::CsvReader(ByteSource& source, Delimiter delimiter)
    : source_(source),
      delimiter_(delimiter == Delimiter::automatic ? ',' : static_cast<char>(delimiter)),
      detect_(delimiter == Delimiter::automatic),
      block_(text_block_size) {}

CsvReader::CsvReader(ByteSource& source, char delimiter, Position start)
    : source_(source),
      delimiter_(delimiter),
      block_(text_block_size),
      started_(true),
      here_(start) {}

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

int CsvReader::peek() {
  if (position_ == filled_ && !fill()) return -1;
  return static_cast<unsigned char>(block_[position_]);
}

void CsvReader::advance(std::size_t count) {
  position_ += count;
  here_.column += static_cast<std::int64_t>(count);
  consumed_ += count;
}

void CsvReader::end_line() {
  ++here_.line;
  here_.column = 1;
}

// Consumes everything up to and including the next line end.
void CsvReader::skip_rest_of_line() {
  for (int c = peek(); c >= 0; c = peek()) {
    advance();
    if (c == '\n') break;
    if (c == '\r') {
      if (peek() == '\n') advance();
      break;
    }
  }
  end_line();
}

bool CsvReader::record_too_long() const { return consumed_ - record_begin_ > max_record_bytes; }

// Keeps the fields of `record` that are whole and reads the rest of it
// without storing it, from `state`: at the start of a field, inside an
// unquoted one or inside a quoted one.
ReadStatus CsvReader::cut_record(CsvRecord& record, Skip state) {
  DiscardFields rest{record, state == Skip::quoted ? record.positions.back() : Position{}};
  record.problem = state == Skip::field_start ? too_many_fields_text : record_too_long_text;
  record.problem_at = record.positions.empty() ? here_ : record.positions.front();
  record.overlong = true;
  record.positions.resize(record.ends.size());
  record.text.resize(record.ends.empty() ? 0 : record.ends.back());
  if (record.positions.empty()) record.positions.push_back(record.problem_at);
  if (state != Skip::field_start) {
    const auto early = state == Skip::quoted ? read_quoted_field(rest) : read_plain_field(rest);
    if (early) return *early;
    if (const auto ended = end_field()) return *ended;
  }
  return read_fields(rest);
}

// Skips lines with nothing on them, which hold no record. False at the end
// of the input.
bool CsvReader::skip_empty_lines() {
  for (;;) {
    const int c = peek();
    if (c < 0) return false;
    if (c != '\r' && c != '\n') return true;
    advance();
    if (c == '\r' && peek() == '\n') advance();
    end_line();
  }
}

// A record that the input's end (or a failure) ends.
ReadStatus CsvReader::record_at_end() const {
  const ReadStatus ended = status_at_end();
  return ended == ReadStatus::end ? ReadStatus::record : ended;
}

// Appends the field's bytes in the block up to the first one that
// `ends_run` holds for, and moves past them. Returns that byte, not moved
// past, or -1 when the run reached the end of the block.
template <class Fields, class EndsRun>
int CsvReader::take_run(Fields& fields, EndsRun ends_run) {
  const char* begin = block_.data() + position_;
  const char* end = block_.data() + filled_;
  const char* stop = std::find_if(begin, end, ends_run);
  const auto length = static_cast<std::size_t>(stop - begin);
  fields.append(begin, length);
  advance(length);
  return stop == end ? -1 : static_cast<unsigned char>(*stop);
}

// Reads a quoted field, from after its opening quote, a block piece at a
// time, up to the byte after its closing quote. Returns the status to
// return for the record when the field ends it early (an unclosed quote, a
// cut, a character after the quote).
template <class Fields>
std::optional<ReadStatus> CsvReader::read_quoted_field(Fields& fields) {
  // The bytes that end a run of the field's text.
  const auto ends_run = [](char c) { return c == '"' || is_line_end(c); };
  for (;;) {
    if (position_ == filled_ && !fill()) {
      fields.end();
      fields.unclosed_quote();
      return record_at_end();
    }
    const int stop = take_run(fields, ends_run);
    if constexpr (Fields::keeps) {
      if (record_too_long()) return cut_record(fields.record, Skip::quoted);
    }
    if (stop < 0) continue;
    const char c = static_cast<char>(stop);
    advance();
    if (c == '"') {
      if (peek() != '"') break;
      advance();
    } else if (c == '\n' || peek() != '\n') {
      end_line();
    }
    fields.append(c);
    if constexpr (Fields::keeps) {
      if (record_too_long()) return cut_record(fields.record, Skip::quoted);
    }
  }
  fields.end();
  const int c = peek();
  if (c >= 0 && c != delimiter_ && c != '\r' && c != '\n') {
    fields.fault("a character follows the closing quote of a field", here_);
    skip_rest_of_line();
    return ReadStatus::record;
  }
  return std::nullopt;
}

// Reads a field without quotes, a block piece at a time, up to the byte
// after it; the same returns as read_quoted_field.
template <class Fields>
std::optional<ReadStatus> CsvReader::read_plain_field(Fields& fields) {
  const char delimiter = delimiter_;
  // The bytes that end a run of the field's text.
  const auto ends_run = [delimiter](char c) {
    return c == delimiter || c == '"' || c == '\r' || c == '\n';
  };
  for (;;) {
    if (position_ == filled_ && !fill()) break;
    const int stop = take_run(fields, ends_run);
    if constexpr (Fields::keeps) {
      if (record_too_long()) return cut_record(fields.record, Skip::unquoted);
    }
    if (stop >= 0) break;
  }
  fields.end();
  if (peek() == '"') {
    fields.fault("a quote inside a field that does not begin with one", here_);
    skip_rest_of_line();
    return ReadStatus::record;
  }
  return std::nullopt;
}

// Moves past the byte after a field: a delimiter, after which another field
// follows (no result), or a line end or the end, which end the record.
std::optional<ReadStatus> CsvReader::end_field() {
  const int c = peek();
  if (c == delimiter_) {
    advance();
    return std::nullopt;
  }
  if (c == '\r' || c == '\n') {
    advance();
    if (c == '\r' && peek() == '\n') advance();
    end_line();
    return ReadStatus::record;
  }
  return record_at_end();
}

// Reads fields, from the start of one, up to the end of the record.
template <class Fields>
ReadStatus CsvReader::read_fields(Fields& fields) {
  for (;;) {
    if constexpr (Fields::keeps) {
      if (fields.record.ends.size() == max_record_fields) {
        return cut_record(fields.record, Skip::field_start);
      }
    }
    fields.begin(here_);
    std::optional<ReadStatus> early;
    if (peek() == '"') {
      fields.mark_quoted();
      advance();
      early = read_quoted_field(fields);
    } else {
      early = read_plain_field(fields);
    }
    if (early) return *early;
    if (const auto ended = end_field()) return *ended;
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
  if (!skip_empty_lines()) return status_at_end();
  record_begin_ = consumed_;
  KeepFields fields{record};
  return read_fields(fields);
}

namespace {

// Whether `field` holds a byte that a CSV field must be quoted for: the
// delimiter, a quote, CR or LF. Sixteen bytes at a time, as one vector of
// the compiler's (SSE2 on x86-64): the fields it is asked about are mostly
// the warnings, of a hundred bytes and more.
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

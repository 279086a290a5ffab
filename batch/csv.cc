#include "talvore/batch/csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace talvore::batch {
namespace {

// UTF-16 is read in raw blocks of this size; text (UTF-8, or UTF-16 made
// UTF-8, up to one and a half times as long) in blocks of three times it.
constexpr std::size_t raw_block_size = 1 << 16;
constexpr std::size_t text_block_size = 3 * raw_block_size;
// The delimiter is told from the first line, or from this much of it.
constexpr std::size_t detection_length = 4096;

static_assert(CsvReader::max_record_bytes == 1048576 && CsvReader::max_record_fields == 16384,
              "the texts below name the bounds");
constexpr std::string_view record_too_long_text = "the record is longer than 1048576 bytes";
constexpr std::string_view too_many_fields_text = "the record has more than 16384 fields";
constexpr std::string_view unclosed_quote_text =
    "a quoted field is not closed at the end of the input";

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

char* append_utf8(char* out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | code_point >> 6);
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code_point >> 12);
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code_point >> 18);
    *out++ = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace

CsvReader::CsvReader(ByteSource& source, Delimiter delimiter)
    : source_(source),
      delimiter_(delimiter == Delimiter::automatic ? ',' : static_cast<char>(delimiter)),
      detect_(delimiter == Delimiter::automatic),
      block_(text_block_size) {}

void CsvReader::fail_encoding(std::string_view problem, std::uint64_t offset) {
  encoding_problem_ = problem;
  encoding_problem_offset_ = offset;
  at_end_ = true;
}

ReadStatus CsvReader::status_at_end() const {
  if (!encoding_problem_.empty()) return ReadStatus::bad_encoding;
  return system_error_ != 0 ? ReadStatus::failed : ReadStatus::end;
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
  while (!at_end_ && filled_ < detection_length + 3 && (filled_ < 4 || !has_line_end())) {
    const ReadResult got =
        source_.read(std::span<char>(block_).subspan(filled_, raw_block_size - filled_));
    if (got.error != 0) system_error_ = got.error;
    if (got.error != 0 || got.count == 0) at_end_ = true;
    filled_ += got.count;
    raw_consumed_ += got.count;
  }
  const auto byte = [this](std::size_t i) {
    return i < filled_ ? static_cast<unsigned char>(block_[i]) : 0x100u;
  };
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    position_ = 3;
    consumed_ = 3;
    byte_order_mark_ = true;
  } else if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) {
    encoding_ = byte(0) == 0xFF ? Encoding::utf16le : Encoding::utf16be;
    raw_.resize(raw_block_size);
    raw_count_ = filled_ - 2;
    std::memcpy(raw_.data(), block_.data() + 2, raw_count_);
    raw_offset_ = 2;
    byte_order_mark_ = true;
    raw_at_end_ = at_end_;
    at_end_ = false;
    position_ = 0;
    filled_ = 0;
    // Decode until the first line end here too.
    while (filled_ < detection_length && !has_line_end() && fill_utf16()) {
    }
  } else if (looks_like_utf16(std::string_view(block_.data(), filled_))) {
    filled_ = position_;
    fail_encoding(
        "the input looks like UTF-16 without a byte-order mark (save it as UTF-8, or as UTF-16 "
        "with one)",
        0);
    return;
  }
  if (detect_) detect_delimiter();
}

// The delimiter that the first line (up to its first line end, or its
// first `detection_length` bytes) holds most of outside quotes; a comma on a
// tie or when there is none.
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

// Appends the next block of text after what the block holds (UTF-16 input
// is decoded as it comes). False at the end of the input, on a refused read
// and on an encoding fault.
bool CsvReader::fill_utf16() {
  const std::size_t before = filled_;
  for (;;) {
    if (!decode_utf16()) return false;
    if (filled_ > before) return true;
    if (raw_at_end_) {
      if (system_error_ == 0 && raw_count_ == 1) {
        fail_encoding("the input ends in the middle of a UTF-16 code unit (an odd number of bytes)",
                      raw_offset_);
      } else if (system_error_ == 0 && high_surrogate_ != 0) {
        fail_encoding("invalid UTF-16: the input ends after a high surrogate", raw_offset_ - 2);
      }
      at_end_ = true;
      return false;
    }
    const ReadResult got = source_.read(std::span<char>(raw_).subspan(raw_count_));
    if (got.error != 0) system_error_ = got.error;
    if (got.error != 0 || got.count == 0) raw_at_end_ = true;
    raw_count_ += got.count;
    raw_consumed_ += got.count;
  }
}

// Decodes the whole code units of the raw bytes into the text block; keeps
// an odd byte for the next read. False on an unpaired surrogate.
bool CsvReader::decode_utf16() {
  if (!pending_problem_.empty()) {
    fail_encoding(pending_problem_, pending_problem_offset_);
    return false;
  }
  const bool little = encoding_ == Encoding::utf16le;
  char* const start = block_.data() + filled_;
  char* out = start;
  // A fault ends the text at the unit before it. Text decoded before it in
  // this call is handed out first and the fault reported on the next call,
  // so what reaches the reader before the fault does not depend on how the
  // raw bytes arrived.
  const auto fault = [&](std::string_view problem, std::uint64_t offset) {
    filled_ = static_cast<std::size_t>(out - block_.data());
    if (out == start) {
      fail_encoding(problem, offset);
      return false;
    }
    pending_problem_ = problem;
    pending_problem_offset_ = offset;
    return true;
  };
  std::size_t i = 0;
  for (; i + 1 < raw_count_; i += 2) {
    const auto first = static_cast<unsigned char>(raw_[i]);
    const auto second = static_cast<unsigned char>(raw_[i + 1]);
    const std::uint32_t unit =
        little ? (std::uint32_t{second} << 8 | first) : (std::uint32_t{first} << 8 | second);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high_surrogate_ != 0) {
      if (!low) {
        return fault("invalid UTF-16: a high surrogate without a low surrogate after it",
                     raw_offset_ + i - 2);
      }
      out = append_utf8(out, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      high_surrogate_ = 0;
    } else if (high) {
      high_surrogate_ = unit;
    } else if (low) {
      return fault("invalid UTF-16: a low surrogate without a high surrogate before it",
                   raw_offset_ + i);
    } else {
      out = append_utf8(out, unit);
    }
  }
  filled_ = static_cast<std::size_t>(out - block_.data());
  if (i < raw_count_) raw_[0] = raw_[i];
  raw_count_ -= i;
  raw_offset_ += i;
  return true;
}

bool looks_like_utf16(std::string_view first_bytes) {
  if (first_bytes.size() < 4) return false;
  const auto ascii = [&](std::size_t i) {
    const auto b = static_cast<unsigned char>(first_bytes[i]);
    return b != 0 && b < 0x80;
  };
  const auto zero = [&](std::size_t i) { return first_bytes[i] == '\0'; };
  return (ascii(0) && zero(1) && ascii(2) && zero(3)) ||
         (zero(0) && ascii(1) && zero(2) && ascii(3));
}

bool CsvReader::fill() {
  if (at_end_) return false;
  position_ = 0;
  filled_ = 0;
  if (encoding_ != Encoding::utf8) return fill_utf16();
  const ReadResult got = source_.read(std::span<char>(block_));
  if (got.error != 0) system_error_ = got.error;
  if (got.error != 0 || got.count == 0) {
    at_end_ = true;
    return false;
  }
  filled_ = got.count;
  raw_consumed_ += got.count;
  return true;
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

// Keeps the fields of `record` that are whole and skips the rest of it
// without storing it, honouring quotes, from `state`: at the start of a
// field, inside an unquoted one or inside a quoted one.
ReadStatus CsvReader::cut_record(CsvRecord& record, Skip state) {
  Position quote_at = state == Skip::quoted ? record.positions.back() : Position{};
  record.problem = state == Skip::field_start ? too_many_fields_text : record_too_long_text;
  record.problem_at = record.positions.empty() ? here_ : record.positions.front();
  record.overlong = true;
  record.positions.resize(record.ends.size());
  record.text.resize(record.ends.empty() ? 0 : record.ends.back());
  if (record.positions.empty()) record.positions.push_back(record.problem_at);
  bool in_quotes = state == Skip::quoted;
  bool at_field_start = state == Skip::field_start;
  for (int c = peek(); c >= 0; c = peek()) {
    if (in_quotes) {
      // The run up to the next quote or line end, a block piece at a time.
      const char* begin = block_.data() + position_;
      const char* end = block_.data() + filled_;
      const char* stop =
          std::find_if(begin, end, [](char b) { return b == '"' || is_line_end(b); });
      const auto length = static_cast<std::size_t>(stop - begin);
      advance(length);
      if (stop == end) continue;
      c = peek();
      advance();
      if (c == '"') {
        if (peek() == '"') {
          advance();
        } else {
          in_quotes = false;
        }
      } else if (c == '\n' || peek() != '\n') {
        end_line();
      }
      continue;
    }
    if (at_field_start && c == '"') {
      quote_at = here_;
      in_quotes = true;
      at_field_start = false;
      advance();
      continue;
    }
    advance();
    at_field_start = c == delimiter_;
    if (is_line_end(static_cast<char>(c))) {
      if (c == '\r' && peek() == '\n') advance();
      end_line();
      return ReadStatus::record;
    }
  }
  if (in_quotes && encoding_problem_.empty() && system_error_ == 0) {
    // Still reported once, at the quote that opened it.
    record.problem = unclosed_quote_text;
    record.problem_at = quote_at;
  }
  return record_at_end();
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

// Reads a quoted field from its opening quote up to the byte after its
// closing one. Returns the status to return for the record when the field
// ends it early (an unclosed quote, a cut, a character after the quote).
std::optional<ReadStatus> CsvReader::read_quoted_field(CsvRecord& record) {
  record.quoted = true;
  advance();
  for (;;) {
    const int c = peek();
    if (c < 0) {
      record.ends.push_back(record.text.size());
      record.problem = unclosed_quote_text;
      record.problem_at = record.positions.back();
      return record_at_end();
    }
    advance();
    if (c == '"') {
      if (peek() != '"') break;
      advance();
    } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
      end_line();
    }
    record.text.push_back(static_cast<char>(c));
    if (record_too_long()) return cut_record(record, Skip::quoted);
  }
  record.ends.push_back(record.text.size());
  const int c = peek();
  if (c >= 0 && c != delimiter_ && c != '\r' && c != '\n') {
    record.problem = "a character follows the closing quote of a field";
    record.problem_at = here_;
    skip_rest_of_line();
    return ReadStatus::record;
  }
  return std::nullopt;
}

// Reads a field without quotes, a block piece at a time, up to the byte
// after it; the same returns as read_quoted_field.
std::optional<ReadStatus> CsvReader::read_plain_field(CsvRecord& record) {
  const char delimiter = delimiter_;
  // The bytes that end a run of the field's text.
  const auto ends_run = [delimiter](char c) {
    return c == delimiter || c == '"' || c == '\r' || c == '\n';
  };
  for (;;) {
    if (position_ == filled_ && !fill()) break;
    const char* begin = block_.data() + position_;
    const char* end = block_.data() + filled_;
    const char* stop = std::find_if(begin, end, ends_run);
    const auto length = static_cast<std::size_t>(stop - begin);
    record.text.append(begin, length);
    advance(length);
    if (record_too_long()) return cut_record(record, Skip::unquoted);
    if (stop != end) break;
  }
  record.ends.push_back(record.text.size());
  if (peek() == '"') {
    record.problem = "a quote inside a field that does not begin with one";
    record.problem_at = here_;
    skip_rest_of_line();
    return ReadStatus::record;
  }
  return std::nullopt;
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

  for (;;) {
    if (record.ends.size() == max_record_fields) return cut_record(record, Skip::field_start);
    record.positions.push_back(here_);
    const auto early = peek() == '"' ? read_quoted_field(record) : read_plain_field(record);
    if (early) return *early;
    // The byte after the field: a delimiter, a line end or the end.
    const int c = peek();
    if (c == delimiter_) {
      advance();
      continue;
    }
    if (c == '\r' || c == '\n') {
      advance();
      if (c == '\r' && peek() == '\n') advance();
      end_line();
      return ReadStatus::record;
    }
    return record_at_end();
  }
}

void append_csv_field(std::string& out, std::string_view field, char delimiter) {
  if (std::none_of(field.begin(), field.end(), [delimiter](char c) {
        return c == delimiter || c == '"' || c == '\r' || c == '\n';
      })) {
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

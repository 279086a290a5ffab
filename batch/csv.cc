#include "batch/csv.h"

#include <algorithm>
#include <span>

namespace talvore::batch {
namespace {

constexpr std::size_t block_size = 1 << 16;

// A lambda rather than a function, so that the searches below inline it
// instead of calling through a pointer for every byte.
constexpr auto ends_unquoted_run = [](char c) {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
};

}  // namespace

CsvReader::CsvReader(ByteSource& source) : source_(source), block_(block_size) {}

bool CsvReader::fill() {
  if (at_end_) return false;
  position_ = 0;
  filled_ = 0;
  const ReadResult got = source_.read(std::span<char>(block_));
  if (got.error != 0) system_error_ = got.error;
  if (got.error != 0 || got.count == 0) {
    at_end_ = true;
    return false;
  }
  filled_ = got.count;
  return true;
}

int CsvReader::peek() {
  if (position_ == filled_ && !fill()) return -1;
  return static_cast<unsigned char>(block_[position_]);
}

void CsvReader::advance() {
  ++position_;
  ++here_.column;
  ++consumed_;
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

ReadStatus CsvReader::read(CsvRecord& record) {
  record.text.clear();
  record.ends.clear();
  record.positions.clear();
  record.problem = {};
  record.quoted = false;

  if (!started_) {
    started_ = true;
    // Gather the first three bytes (a pipe may deliver fewer) to look for a
    // byte-order mark.
    while (filled_ < 3 && !at_end_) {
      const ReadResult got =
          source_.read(std::span<char>(block_).subspan(filled_, block_.size() - filled_));
      if (got.error != 0) system_error_ = got.error;
      if (got.error != 0 || got.count == 0) at_end_ = true;
      filled_ += got.count;
    }
    if (filled_ >= 3 && block_[0] == '\xEF' && block_[1] == '\xBB' && block_[2] == '\xBF') {
      position_ = 3;
      consumed_ = 3;
    }
  }

  // Lines with nothing on them hold no record.
  for (;;) {
    const int c = peek();
    if (c < 0) return system_error_ != 0 ? ReadStatus::failed : ReadStatus::end;
    if (c != '\r' && c != '\n') break;
    advance();
    if (c == '\r' && peek() == '\n') advance();
    end_line();
  }

  for (;;) {
    record.positions.push_back(here_);
    int c = peek();
    if (c == '"') {
      record.quoted = true;
      advance();
      for (;;) {
        c = peek();
        if (c < 0) {
          record.ends.push_back(record.text.size());
          record.problem = "a quoted field is not closed at the end of the input";
          record.problem_at = record.positions.back();
          return system_error_ != 0 ? ReadStatus::failed : ReadStatus::record;
        }
        advance();
        if (c == '"') {
          if (peek() != '"') break;
          advance();
        } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
          end_line();
        }
        record.text.push_back(static_cast<char>(c));
        if (record.text.size() > max_record_bytes) return ReadStatus::too_long;
      }
      record.ends.push_back(record.text.size());
      c = peek();
      if (c >= 0 && c != ',' && c != '\r' && c != '\n') {
        record.problem = "a character follows the closing quote of a field";
        record.problem_at = here_;
        skip_rest_of_line();
        return ReadStatus::record;
      }
    } else {
      // The run of ordinary bytes, taken a block piece at a time.
      for (;;) {
        if (position_ == filled_ && !fill()) break;
        const char* begin = block_.data() + position_;
        const char* end = block_.data() + filled_;
        const char* stop = std::find_if(begin, end, ends_unquoted_run);
        const auto length = static_cast<std::size_t>(stop - begin);
        record.text.append(begin, length);
        position_ += length;
        consumed_ += length;
        here_.column += static_cast<std::int64_t>(length);
        if (record.text.size() > max_record_bytes) return ReadStatus::too_long;
        if (stop != end) break;
      }
      record.ends.push_back(record.text.size());
      c = peek();
      if (c == '"') {
        record.problem = "a quote inside a field that does not begin with one";
        record.problem_at = here_;
        skip_rest_of_line();
        return ReadStatus::record;
      }
    }

    // c is now the byte after the field: a comma, a line end or the end.
    if (c == ',') {
      advance();
      continue;
    }
    if (c == '\r' || c == '\n') {
      advance();
      if (c == '\r' && peek() == '\n') advance();
      end_line();
    }
    return system_error_ != 0 ? ReadStatus::failed : ReadStatus::record;
  }
}

void append_csv_field(std::string& out, std::string_view field) {
  if (std::none_of(field.begin(), field.end(), ends_unquoted_run)) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (byte < 0x20) {
      out.append("\\u00");
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace talvore::batch

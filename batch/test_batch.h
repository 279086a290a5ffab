// Test support of the batch tool: a sink that keeps the output in memory.
#pragma once

#include "batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talvore::batch::testing {

class StringSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  int error() const override { return 0; }
  std::string text;
};

// What a MemoryFile refuses: bytes at or past `limit` (EFBIG, a file size
// limit) and, once it holds `room` bytes, any more (ENOSPC, a full disk; a
// truncation gives room back). A write that meets a refusal takes the
// bytes before it, or with `whole` none of them.
struct FileLimits {
  std::uint64_t limit = UINT64_MAX;
  std::uint64_t room = UINT64_MAX;
  bool whole = false;
};

// A file in memory written at offsets, from several threads, that refuses
// bytes as its limits say. Bytes never written read as zeros.
class MemoryFile final : public OffsetFile {
 public:
  explicit MemoryFile(FileLimits limits) : limits_(limits) {}

  std::uint64_t start() const override { return 0; }
  WriteAtResult write_at(std::uint64_t offset, std::string_view bytes) override {
    const std::lock_guard lock(mutex_);
    // The bytes that fit, and why the next one does not.
    std::size_t fit = 0;
    std::uint64_t room = limits_.room - held_bytes_;
    int error = 0;
    for (; fit < bytes.size(); ++fit) {
      const std::uint64_t at = offset + fit;
      if (at >= limits_.limit) {
        error = EFBIG;
        break;
      }
      if (at >= held_.size() || !held_[at]) {
        if (room == 0) {
          error = ENOSPC;
          break;
        }
        --room;
      }
    }
    if (error != 0 && limits_.whole) fit = 0;
    const std::uint64_t end = offset + fit;
    if (fit > 0 && end > text_.size()) {
      text_.resize(end, '\0');
      held_.resize(end, false);
    }
    std::copy_n(bytes.data(), fit, text_.begin() + static_cast<std::ptrdiff_t>(offset));
    for (std::size_t i = 0; i < fit; ++i) {
      if (!held_[offset + i]) ++held_bytes_;
      held_[offset + i] = true;
    }
    return {fit, error};
  }
  int truncate(std::uint64_t length) override {
    const std::lock_guard lock(mutex_);
    ++truncations;
    for (std::size_t i = length; i < held_.size(); ++i) held_bytes_ -= held_[i] ? 1u : 0u;
    text_.resize(length, '\0');
    held_.resize(length, false);
    return 0;
  }
  void end_at(std::uint64_t length) override { ended_at = length; }
  void keep_on_signal(std::optional<std::uint64_t>) override {}

  const std::string& text() const { return text_; }
  // Where the run said its output ends, and how often it cut the file.
  std::uint64_t ended_at = UINT64_MAX;
  int truncations = 0;

 private:
  FileLimits limits_;
  std::mutex mutex_;
  std::string text_;
  std::vector<bool> held_;
  std::uint64_t held_bytes_ = 0;
};

// A record of `fields` as the reader gives it on line `line`, its fields
// one after the other with a delimiter between.
inline CsvRecord record_of(const std::vector<std::string>& fields, std::int64_t line) {
  CsvRecord record;
  std::int64_t column = 1;
  for (const std::string& field : fields) {
    record.text += field;
    record.ends.push_back(record.text.size());
    record.positions.push_back({line, column});
    column += static_cast<std::int64_t>(field.size()) + 1;
  }
  return record;
}

// The bytes of UTF-16 code units, without a mark.
inline std::string utf16_units(std::u16string_view text, bool little_endian) {
  std::string out;
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    out.push_back(little_endian ? low : high);
    out.push_back(little_endian ? high : low);
  }
  return out;
}

}  // namespace talvore::batch::testing

// Test support of the batch tool: a sink that keeps the output in memory.
#pragma once

#include "batch/batch.h"

#include <cstdint>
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

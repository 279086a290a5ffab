/*
 * Writes JSON by appending to a string the caller owns. The object and array writers hold a
 * reference to that string and a flag that says whether the next member needs a comma, so the
 * string must outlive them and a nested value must be finished before its parent goes on. Names
 * and text values pass through append_json_string, which copies runs of plain bytes and asks
 * utf8_sequence about bytes from 0x80 up. No destructor writes a closing bracket, so close() has
 * to be called, once, on each writer.
 */
#include "batch/json.h"

#include "batch/shortest_float.h"

#include <array>
#include <cmath>

namespace talvore::batch {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// A quote, a backslash, a control character or a byte of a multi-byte
// sequence: every byte that is not copied as it is without a look.
bool needs_a_look(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '"' || c == '\\' || byte < 0x20 || byte >= 0x80;
}

}  // namespace

Utf8Sequence utf8_sequence(std::string_view text) {
  const auto byte = [text](std::size_t k) -> unsigned {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;  // 0 continues nothing
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return {1, true};
  // The range of the byte after the lead, which rules out overlong forms,
  // the surrogates and code points beyond U+10FFFF; later bytes are any of
  // 0x80 to 0xBF.
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};  // a continuation byte, or a lead of no valid sequence
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = byte(k);
    // The failing byte is not counted, so the caller looks at it again as a possible lead. E2 82
    // at the end of the text gives {2, false}, since byte(2) is 0; E0 80 80 gives {1, false},
    // since 0x80 is below the 0xA0 that E0 asks for.
    if (next < low || next > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

bool append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  bool replaced = false;
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Each pass copies one plain run and then handles one special byte or sequence. A sequence's
    // length is at least 1, so i moves on even over invalid bytes.
    std::size_t plain = i;
    while (plain < text.size() && !needs_a_look(text[plain])) ++plain;
    out.append(text.substr(i, plain - i));
    if (plain == text.size()) break;
    i = plain;
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence(text.substr(i));
      if (sequence.valid) {
        out.append(text.substr(i, sequence.length));
      } else {
        out.append(replacement_character);
        replaced = true;
      }
      i += sequence.length;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\t') {
      out.append("\\t");
    } else {
      out.append("\\u00");
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
    ++i;
  }
  out.push_back('"');
  return replaced;
}

JsonObject::JsonObject(std::string& out) : out_(out) { out_.push_back('{'); }

// Writes no brace. With empty false, the next key() starts with a comma.
JsonObject JsonObject::resumed(std::string& out, bool empty) { return JsonObject(out, empty); }

std::string& JsonObject::key(std::string_view name) {
  if (!empty_) out_.push_back(',');
  empty_ = false;
  append_json_string(out_, name);
  out_.push_back(':');
  return out_;
}

void JsonObject::number(std::string_view name, float value) {
  key(name);
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  std::array<char, shortest_float_buffer_size> text;
  // The length comes from the returned end, not from a terminator.
  const char* end = write_shortest_float(text.data(), value);
  out_.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void JsonObject::integer(std::string_view name, std::int64_t value) {
  key(name).append(std::to_string(value));
}

bool JsonObject::text(std::string_view name, std::string_view value) {
  return append_json_string(key(name), value);
}

void JsonObject::null(std::string_view name) { key(name).append("null"); }

void JsonObject::close() { out_.push_back('}'); }

JsonArray::JsonArray(std::string& out) : out_(out) { out_.push_back('['); }

JsonObject JsonArray::object() {
  if (!empty_) out_.push_back(',');
  empty_ = false;
  return JsonObject(out_);
}

void JsonArray::close() { out_.push_back(']'); }

}  // namespace talvore::batch

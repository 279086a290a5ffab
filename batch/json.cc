#include "talvore/batch/json.h"

#include "talvore/batch/shortest_float.h"

#include <array>
#include <cmath>

namespace talvore::batch {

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

JsonObject::JsonObject(std::string& out) : out_(out) { out_.push_back('{'); }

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
  const char* end = write_shortest_float(text.data(), value);
  out_.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void JsonObject::integer(std::string_view name, std::int64_t value) {
  key(name).append(std::to_string(value));
}

void JsonObject::text(std::string_view name, std::string_view value) {
  append_json_string(key(name), value);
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

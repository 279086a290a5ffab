#include "batch/cells.h"

#include "batch/json.h"
#include "console/decimal.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <system_error>

namespace talvore::batch {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void append_escaped_bytes(std::string& out, std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0xF]);
  }
}

void append_visible(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8_sequence(text.substr(i));
    const std::string_view bytes = text.substr(i, sequence.length);
    const auto lead = static_cast<unsigned char>(bytes[0]);
    i += sequence.length;
    if (bytes == "\n") {
      out += "\\n";
    } else if (bytes == "\r") {
      out += "\\r";
    } else if (bytes == "\t") {
      out += "\\t";
    } else if (bytes == "\\") {
      out += "\\\\";
    } else if (!sequence.valid || lead < 0x20 || lead == 0x7F ||
               (lead == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0)) {
      append_escaped_bytes(out, bytes);  // C1 is U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F
    } else {
      out.append(bytes);
    }
  }
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string shown(std::string_view text, bool quote) {
  std::size_t kept = text.size();
  if (kept > shown_length) {
    // Cut before the character that the cut would split (a valid sequence
    // is at most four bytes long).
    kept = shown_length;
    for (int back = 0; back < 3 && kept > 0 && is_continuation(text[kept]); ++back) --kept;
  }
  std::string out;
  if (quote) out.push_back('"');
  append_visible(out, text.substr(0, kept));
  if (kept < text.size()) out += "\xE2\x80\xA6";  // …
  if (quote) out.push_back('"');
  if (kept < text.size()) out += " (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string quoted(std::string_view text) { return shown(text, true); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

namespace {

// The decimal point of a cell: a comma where the table's decimal mark may be
// one and the cell holds one (but then no point as well), else a point; or
// nothing for a cell that holds both.
std::optional<char> point_of(std::string_view text, bool decimal_comma) {
  if (!decimal_comma || text.find(',') == std::string_view::npos) return '.';
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  return ',';
}

}  // namespace

std::optional<float> parse_number(std::string_view text, bool decimal_comma) {
  text = trim(text);
  const auto point = point_of(text, decimal_comma);
  if (!point) return std::nullopt;
  return parse_plain_decimal(text, *point);
}

std::optional<double> parse_double(std::string_view text, bool decimal_comma) {
  text = trim(text);
  const auto point = point_of(text, decimal_comma);
  if (!point) return std::nullopt;
  // fast_float takes a wider form (inf, nan) and no plus sign: the form is
  // the scanner's, and fast_float converts the magnitude it found, with the
  // decimal point of the cell. It reads any number of digits exactly and
  // gives the infinity or the zero of a value out of range.
  const auto parts = scan_plain_decimal(text, *point);
  if (!parts) return std::nullopt;
  const char* const end = parts->magnitude.data() + parts->magnitude.size();
  double value = 0;
  const auto result = fast_float::from_chars_advanced(
      parts->magnitude.data(), end, value,
      fast_float::parse_options{fast_float::chars_format::general, *point});
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return parts->negative ? -value : value;
}

}  // namespace talvore::batch

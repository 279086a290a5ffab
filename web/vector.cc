#include "web/vector.h"

#include "batch/cells.h"
#include "model/zernike.h"

#include <optional>

namespace talvore::page {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// What separates values in any paste, and what, besides, makes its commas
// decimal marks.
bool is_line_separator(char c) { return c == ';' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return c == ' ' || c == ',' || is_line_separator(c); }

std::string value_text(std::size_t number, std::string_view item) {
  return "value " + std::to_string(number) + ", " + batch::shown(item, true);
}

// A number whose one comma, between two digits, is its decimal mark.
std::optional<double> decimal_comma_number(std::string_view item) {
  const std::size_t comma = item.find(',');
  if (comma == 0 || comma + 1 == item.size() || !is_digit(item[comma - 1]) ||
      !is_digit(item[comma + 1]) || item.find_first_of(",.", comma + 1) != item.npos ||
      item.find('.') != item.npos) {
    return std::nullopt;
  }
  return batch::parse_double(item, true);
}

// The order that the first `count` terms complete, or nothing when they
// stop inside one.
std::optional<int> whole_orders(std::size_t count) {
  for (int order = 0; order <= zernike::max_order; ++order) {
    if (zernike::terms_through(order) == count) return order;
  }
  return std::nullopt;
}

std::optional<std::string> count_problem(std::size_t count) {
  if (count == 0) return "no coefficients";
  if (count >= zernike::terms_through(4) && whole_orders(count)) return std::nullopt;
  std::string text =
      "the vector holds " + std::to_string(count) + (count == 1 ? " value" : " values") +
      (count <= zernike::c40_index ? ", ending before c(4,0) (z12)" : ", not whole orders");
  return text +
         "; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, "
         "to the 7th 36, to the 8th 45";
}

}  // namespace

std::variant<PastedVector, std::string> parse_vector(std::string_view text) {
  const std::size_t first = [&] {
    std::size_t at = 0;
    while (at < text.size() && is_separator(text[at])) ++at;
    return at;
  }();
  std::size_t last = text.size();
  while (last > first && is_separator(text[last - 1])) --last;
  const std::string_view inner = text.substr(first, last - first);
  PastedVector vector;
  // Only what stands between values decides: a row copied with its line
  // break is still a row of comma-separated values.
  bool lines = false;
  for (const char c : inner) lines = lines || is_line_separator(c);

  // Without line separators: the gaps between values, with a comma or with
  // blanks alone, and the first of each kind.
  std::size_t comma_gap = 0;
  std::size_t blank_gap = 0;
  // With them: the first value with a decimal point and with a decimal
  // comma.
  std::optional<std::string> point_value;
  std::optional<std::string> comma_value;

  std::size_t at = 0;
  while (at < inner.size()) {
    std::size_t end = at;
    while (end < inner.size() && !(is_separator(inner[end]) && (!lines || inner[end] != ','))) {
      ++end;
    }
    const std::string_view item = inner.substr(at, end - at);
    const std::size_t number = vector.values.size() + 1;
    std::optional<double> value;
    if (lines && item.find(',') != item.npos) {
      value = decimal_comma_number(item);
      if (!value) {
        return value_text(number, item) +
               ", is not a number with a decimal comma, as a comma is where semicolons, tabs "
               "or line breaks separate the values";
      }
      if (!comma_value) comma_value = value_text(number, item);
    } else {
      value = batch::parse_double(item);
      if (!value) return value_text(number, item) + ", is not a number";
      if (lines && item.find('.') != item.npos && !point_value) {
        point_value = value_text(number, item);
      }
    }
    if (comma_value && point_value) {
      return "decimal commas (" + *comma_value + ") and decimal points (" + *point_value +
             ") in one paste: what a comma means cannot be told";
    }
    if (vector.values.size() == zernike::max_terms) {
      return "more than the " + std::to_string(zernike::max_terms) +
             " values of the orders 0 to 20";
    }
    vector.values.push_back(*value);
    vector.texts.push_back(item);
    if (end == inner.size()) break;
    at = end;
    bool comma = false;
    while (at < inner.size() && is_separator(inner[at]) && (!lines || inner[at] != ',')) {
      comma = comma || inner[at] == ',';
      ++at;
    }
    std::size_t& gap_of_kind = comma ? comma_gap : blank_gap;
    if (gap_of_kind == 0) gap_of_kind = number;
    if (!lines && comma_gap != 0 && blank_gap != 0) {
      const auto gap = [](std::size_t after) {
        return "values " + std::to_string(after) + " and " + std::to_string(after + 1);
      };
      return "commas between some values (" + gap(comma_gap) +
             ") and blanks alone between "
             "others (" +
             gap(blank_gap) +
             "): a comma could be a decimal comma; separate "
             "the values alike, or by semicolons, tabs or line breaks";
    }
  }
  if (auto problem = count_problem(vector.values.size())) return *std::move(problem);
  vector.decimal_comma = comma_value.has_value();
  return vector;
}

}  // namespace talvore::page

// The Zernike vector pasted into the calculator page: numbers in the
// single-index order from z0, as an aberrometer's export or a spreadsheet's
// row holds them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvore::page {

// The values read, each one's text (in the text read), and how: with
// decimal commas or decimal points.
struct PastedVector {
  std::vector<double> values;
  std::vector<std::string_view> texts;
  bool decimal_comma = false;
};

// Reads `text`: values between blanks, commas, semicolons, tabs or line
// breaks, whole orders from 0 to 4 or more (15, 21, 28, ... values). Where
// semicolons, tabs or line breaks stand between values, a comma is a decimal
// mark (a row copied from a spreadsheet that writes 0,05); elsewhere commas
// separate values. A paste whose commas could be read either way (commas
// between some values and blanks alone between others, a comma beside a
// decimal point, decimal commas beside decimal points) is refused, with why.
std::variant<PastedVector, std::string> parse_vector(std::string_view text);

}  // namespace talvore::page

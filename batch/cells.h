// The cells of a table as its readers see them, whichever columns they are
// in: blanks around a value, a cell's text as a message shows it, and the
// number in a cell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvore::batch {

// The blanks that may stand around a cell's value: spaces and tabs.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text without the blanks at either end.
std::string_view trim(std::string_view text);

// Text from the input as a message shows it, on one line and harmless to a
// terminal: a line feed, carriage return, tab and backslash as \n, \r, \t
// and \\, and each byte of another control character (C0, DEL or C1) or of
// invalid UTF-8 as \xHH (\x1b). Text longer than `shown_length` bytes is
// cut at a character with "…", and its length follows: "abc…" (1234 bytes).
// With `quote`, in double quotes.
inline constexpr std::size_t shown_length = 40;
std::string shown(std::string_view text, bool quote = false);

// A name or a cell as a message quotes it: shown(text, true).
std::string quoted(std::string_view text);

// Whether two texts are the same, ASCII letters compared in either case.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A number as the dialogue programs convert it, in the plain decimal form
// (an optional sign, digits with an optional point, an optional exponent),
// blanks around it ignored. With `decimal_comma` one comma may stand for the
// point (but not beside one).
std::optional<float> parse_number(std::string_view text, bool decimal_comma = false);

// The same text as `parse_number` takes, converted to the nearest double, of
// any length (a Zernike coefficient, a pupil diameter that is rescaled to).
// Beyond the doubles it is an infinity, below the smallest subnormal a zero,
// each of its sign.
std::optional<double> parse_double(std::string_view text, bool decimal_comma = false);

}  // namespace talvore::batch

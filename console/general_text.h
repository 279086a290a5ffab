// printf's "%.*g" of a float, exactly: the texts that quote a value with a
// few significant digits (the assessment's ranges) write it with this.
#pragma once

namespace talvore {

// Writes at `out` (room for 32 bytes) what `std::to_chars(first, last,
// value, std::chars_format::general, precision)` writes for a precision of 1
// to 9, and returns the end: correctly rounded (ties to even), trailing zeros
// removed, fixed when the decimal exponent lies in [-4, precision), else
// scientific with a signed exponent of at least two digits. Normal values of
// moderate size (those whose scaled digits fit 64-bit integers: every value a
// range text quotes) are converted in integer arithmetic, which costs a
// fraction of the library's general conversion; the others by std::to_chars.
char* write_general(char* out, float value, int precision);

}  // namespace talvore

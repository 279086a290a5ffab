// printf's "%.*g" of a float, exactly: the texts that quote a value with a
// few significant digits (the assessment's ranges) write it with this.
#pragma once

#include <cstdint>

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

// A nonzero value rounded to `precision` significant digits (ties to even):
// the digits as a number of that many (the first nonzero), and the decimal
// exponent of the first.
struct GeneralDigits {
  std::uint32_t digits = 0;
  int exponent = 0;
  bool negative = false;
};
// The digits of `value` into `digits` where write_general converts them in
// integer arithmetic; false for the values it leaves to the library (and
// `digits` then of no use). What write_general writes for the value is what
// the second form writes for them, so that equal digits at one precision
// are equal texts. (Fields written one by one, and read so: a result
// returned whole from fields written in memory waits for each write.)
bool general_digits(float value, int precision, GeneralDigits& digits);
char* write_general(char* out, const GeneralDigits& digits, int precision);

}  // namespace talvore

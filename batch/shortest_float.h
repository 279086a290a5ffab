// The shortest text that reads back as the same single-precision value,
// written exactly as `std::to_chars(first, last, value)` writes it (no format
// and no precision given).
//
// The digits are the fewest significant decimal digits that round to the
// value, and of several such the one nearest to it (ties to the even one).
// They are written in fixed notation ("0.001", "123456792") when that is no
// longer than the scientific one ("1e-04", "1.5e+10"), else in the scientific
// one, whose exponent has a sign and at least two digits. A whole number in
// fixed notation is written exactly. Infinities are "inf" and "-inf"; NaNs
// are "nan", or "-nan" with the sign bit set.
#pragma once

#include <cstddef>
#include <string>

namespace talvore::batch {

// The longest text: a sign, nine digits, a point and "e-45".
inline constexpr std::size_t shortest_float_max_length = 15;
// The room the writer needs: it copies digits in fixed-size pieces and may
// leave scratch bytes after the end of the text (at most 18 bytes in all).
inline constexpr std::size_t shortest_float_buffer_size = 24;

// Writes `value` at `out`, which must have room for
// `shortest_float_buffer_size` bytes, and returns the end of the text. No
// terminating NUL is written.
char* write_shortest_float(char* out, float value);

// The same, and "nan" for a NaN whatever its sign.
char* write_number(char* out, float value);

// A value as write_number writes it, appended to `out`.
void append_number(std::string& out, float value);

}  // namespace talvore::batch

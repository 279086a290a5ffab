// The layout printf's "%.*g" gives a correctly rounded decimal, shared by the
// exact conversions of the assessment's texts and of the WebAssembly build's
// to_chars. Only the standard integer types: the latter is included in every
// translation unit of that build.
#pragma once

#include <cstdint>

namespace talvore {

// Writes a nonzero value whose `precision` (1 to 19) significant digits are
// `digits` and whose first digit has the decimal exponent `exponent`:
// trailing zeros removed, fixed when the exponent lies in [-4, precision),
// else scientific with a signed exponent of at least two digits. Returns the
// end of what was written (at most 32 bytes).
inline char* write_general_digits(char* out, bool negative, std::uint64_t digits, int precision,
                                  int exponent) {
  char text[19];
  for (int i = precision - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int used = precision;
  while (used > 1 && text[used - 1] == '0') --used;  // no trailing zeros

  if (negative) *out++ = '-';
  if (exponent >= -4 && exponent < precision) {
    if (exponent >= 0) {
      for (int i = 0; i <= exponent; ++i) *out++ = i < used ? text[i] : '0';
      if (used > exponent + 1) {
        *out++ = '.';
        for (int i = exponent + 1; i < used; ++i) *out++ = text[i];
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < used; ++i) *out++ = text[i];
    }
    return out;
  }
  *out++ = text[0];
  if (used > 1) {
    *out++ = '.';
    for (int i = 1; i < used; ++i) *out++ = text[i];
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace talvore

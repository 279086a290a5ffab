// std::from_chars for float and double as the WebAssembly build gives them
// (web/libcxx_compat.h): the conversion is the header-only fast_float's,
// exact and in integer arithmetic (the C library's strtof there works in the
// 128-bit long double, in software, many times slower). What fast_float
// leaves to its caller is from_chars's report of a value that rounds to
// zero or to an infinity: out of range, the variable left as it was.
#pragma once

#include <charconv>
#include <cmath>
#include <system_error>

#include "fast_float/fast_float.h"

namespace talvore::web {

// Whether the significand of the number text [first, end) has a nonzero
// digit.
inline bool has_nonzero_digit(const char* first, const char* end) {
  for (; first != end && *first != 'e' && *first != 'E'; ++first) {
    if (*first >= '1' && *first <= '9') return true;
  }
  return false;
}

template <class Real>
std::from_chars_result float_from_chars(const char* first, const char* last, Real& value) {
  Real parsed = 0;
  const fast_float::from_chars_result result = fast_float::from_chars(first, last, parsed);
  if (result.ec != std::errc{}) return {result.ptr, result.ec};
  const char* const digits = first != last && *first == '-' ? first + 1 : first;
  const bool spelled_infinity = digits != last && (*digits == 'i' || *digits == 'I');
  if ((std::isinf(parsed) && !spelled_infinity) ||
      (parsed == 0 && has_nonzero_digit(digits, result.ptr))) {
    return {result.ptr, std::errc::result_out_of_range};
  }
  value = parsed;
  return {result.ptr, std::errc{}};
}

}  // namespace talvore::web

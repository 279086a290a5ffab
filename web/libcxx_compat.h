// What the tree's sources take from C++20's library and the libc++ of
// Debian's emscripten (libc++ 13) lacks: std::bit_cast, and std::from_chars
// and std::to_chars for floating-point types. Only the WebAssembly build
// includes this, ahead of every source (see the top-level CMakeLists.txt).
//
// from_chars is fast_float's (web/float_from_chars.h).
//
// to_chars with a format and a precision is the C library's printf, which
// in musl writes the exact decimal expansion correctly rounded, as to_chars
// does. The assessment's texts, the one frequent caller of the general
// format, write their values with the console's exact writer
// (console/general_text.h) and come here only for zeros and extremes.
#pragma once

#include <bit>
#include <charconv>
#include <cstdio>

#include "web/float_from_chars.h"

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  const char* pattern = format == chars_format::scientific ? "%.*e"
                        : format == chars_format::fixed    ? "%.*f"
                        : format == chars_format::hex      ? "%.*a"
                                                           : "%.*g";
  char text[1100];  // the longest fixed text of a double and its precision
  const int length = snprintf(text, sizeof text, pattern, precision, value);
  if (length < 0 || length >= static_cast<int>(sizeof text) || length > last - first) {
    return {last, errc::value_too_large};
  }
  for (int i = 0; i < length; ++i) first[i] = text[i];
  return {first + length, errc{}};
}

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return talvore::web::float_from_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return talvore::web::float_from_chars(first, last, value);
}

}  // namespace std

#endif

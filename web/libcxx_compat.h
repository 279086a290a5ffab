// What the tree's sources take from C++20's library and the libc++ of
// Debian's emscripten (libc++ 13) lacks: std::bit_cast, and std::from_chars
// and std::to_chars for floating-point types. Only the WebAssembly build includes this, ahead
// of every source (see the top-level CMakeLists.txt).
//
// from_chars is given by the C library's strtof and strtod, which are
// correctly rounded in emscripten's libc (musl): the texts the tree hands to
// from_chars are plain decimals without blanks or a plus sign, which both
// read alike. As from_chars does, a value that rounds to zero or to an
// infinity is reported out of range and the variable left as it was.
//
// to_chars with a format and a precision is the C library's printf, which
// in musl writes the exact decimal expansion correctly rounded, as
// to_chars does.
//
// Short decimals, and the general format of moderate values, go by the
// exact integer conversions of web/fast_decimal.h instead: the C library's
// work in the 128-bit long double, in software, is many times slower.
#pragma once

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "talvore/web/fast_decimal.h"

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}

namespace talvore_compat {

template <class Real, Real (*convert)(const char*, char**)>
from_chars_result real_from_chars(const char* first, const char* last, Real& value) {
  // Short decimals exactly in integers; the rest by the C library.
  if (const auto decimal =
          talvore::fast_decimal::parse(string_view(first, static_cast<size_t>(last - first)))) {
    if (const auto fast = talvore::fast_decimal::to_real<Real>(*decimal)) {
      value = *fast;
      return {first + decimal->length, errc{}};
    }
  }
  const string text(first, last);  // strtof needs a terminated text
  char* end = nullptr;
  errno = 0;
  const Real converted = convert(text.c_str(), &end);
  const auto used = end - text.c_str();
  if (used == 0) return {first, errc::invalid_argument};
  if (errno == ERANGE && (converted == 0 || isinf(converted))) {
    return {first + used, errc::result_out_of_range};
  }
  value = converted;
  return {first + used, errc{}};
}

inline float to_float(const char* text, char** end) { return strtof(text, end); }
inline double to_double(const char* text, char** end) { return strtod(text, end); }

}  // namespace talvore_compat

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  if (format == chars_format::general) {
    char fast[32];
    if (const auto length = talvore::fast_decimal::format_general(value, precision, fast)) {
      if (static_cast<long>(*length) > last - first) return {last, errc::value_too_large};
      for (size_t i = 0; i < *length; ++i) first[i] = fast[i];
      return {first + *length, errc{}};
    }
  }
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
  return talvore_compat::real_from_chars<float, talvore_compat::to_float>(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return talvore_compat::real_from_chars<double, talvore_compat::to_double>(first, last, value);
}

}  // namespace std

#endif

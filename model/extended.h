// The extended precision that the model's and the propagation's formulas
// carry their intermediates in: the x87 format with its 64-bit significand.
// Where long double is that format (x86), it is long double; elsewhere (as
// in WebAssembly, whose long double is the 128-bit format) the same format
// in software, so that every stored single agrees bit for bit with the
// reference build.
#pragma once

#include <cfloat>
#include <cmath>

#if LDBL_MANT_DIG != 64
#include "model/soft_extended.h"
#endif

namespace talvore {

// Whether the extended format is in software, several times slower than a
// double's operations, which the hottest formulas then try first
// (model/in_doubles.h).
inline constexpr bool extended_in_software = LDBL_MANT_DIG != 64;

#if LDBL_MANT_DIG != 64
using Extended = SoftExtended;
#else
using Extended = long double;
inline float sqrt_to_float(long double x) { return static_cast<float>(std::sqrt(x)); }
#endif

inline Extended square_root(Extended x) {
  using std::sqrt;
  return sqrt(x);
}

// The root stored as a single: static_cast<float>(square_root(x)).
inline float square_root_as_float(Extended x) { return sqrt_to_float(x); }

inline bool is_finite(Extended x) {
  using std::isfinite;
  return isfinite(x);
}

}  // namespace talvore

// The two formulas that every metric of a row evaluates, the model's value
// and its propagated deviation, in double arithmetic, for builds whose
// extended format is in software (WebAssembly), where a double's operations
// are the processor's own and many times cheaper. Each gives the single that
// the formula, evaluated in the extended format, stores; or nothing when the
// double result lies so near a point where the rounding to single changes
// that the double cannot decide it (a few values in ten million), or
// outside the singles' normal range, or is not finite. The extended format
// then decides.
//
// Why the double decides the rest: the extended result X and the double
// result D are both the exact value S of the formula moved by each
// operation's rounding, at most 2^-64 (extended) and 2^-53 (double) of that
// operation's result. A bound B on |X - D| follows from the operations'
// results; when no halfway point between two singles lies within B of D, X
// is on the same side of every halfway point as D and rounds to the same
// single.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace talvore {

// `value` rounded to single, when every number within `bound` of it rounds
// to the same single (and so none is a tie), all of them in the singles'
// normal range; else nothing. In the binade of `value` a single's last
// place is 2^29 of the double's, and the halfway points are where the 29
// bits below it are 2^28; the halfway points of the binades on either side
// are at least 2^27 of the double's units away.
inline std::optional<float> single_clear_of_halfway(double value, double bound) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 0x1p-125 && magnitude < 0x1p+127)) return std::nullopt;  // NaN too
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t below = bits & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t half = std::uint64_t{1} << 28;
  const std::uint64_t units = below > half ? below - half : half - below;
  const std::uint64_t nearest = units < (std::uint64_t{1} << 27) ? units : std::uint64_t{1} << 27;
  // One unit of the double's last place: 2^-52 of the binade's power of two.
  const double unit = std::bit_cast<double>(bits & ~((std::uint64_t{1} << 52) - 1)) * 0x1p-52;
  if (!(static_cast<double>(nearest) * unit > bound)) return std::nullopt;
  return static_cast<float>(value);
}

// A metric's value, ((alpha * a1 + a0) + beta * a2) + d * a3. The products
// of two singles are exact in a double. The three sums D1, D2, D3 are each
// within 2^-53 of themselves of the exact sums, the extended ones within
// 2^-64, so |X - D3| <= (2^-53 + 2^-64 (1 + e)) (|D1| + |D2| + |D3|): 2^-52
// times the sum of the magnitudes as the double adds them covers that.
inline std::optional<float> metric_in_doubles(float alpha, float a1, float a0, float beta, float a2,
                                              float d, float a3) {
  const double d1 = static_cast<double>(alpha) * a1 + a0;
  const double d2 = d1 + static_cast<double>(beta) * a2;
  const double d3 = d2 + static_cast<double>(d) * a3;
  return single_clear_of_halfway(d3, (std::fabs(d1) + std::fabs(d2) + std::fabs(d3)) * 0x1p-52);
}

// A metric's propagated deviation, the root of ((a1 * a1) * sd_alpha) *
// sd_alpha + ((a2 * a2) * sd_beta) * sd_beta. The squares a1 * a1 are
// exact; the two terms are never negative, so the radicand is within three
// roundings (3 * 2^-53 of itself in the double, 3 * 2^-64 in the extended
// format) of the exact one, the roots within half that and one rounding
// more: |X - D| < 2.6 * 2^-53 * D, which 2^-50 * D covers.
inline std::optional<float> metric_sd_in_doubles(float a1, float a2, float sd_alpha,
                                                 float sd_beta) {
  const double alpha_term = ((static_cast<double>(a1) * a1) * sd_alpha) * sd_alpha;
  const double beta_term = ((static_cast<double>(a2) * a2) * sd_beta) * sd_beta;
  const double root = std::sqrt(alpha_term + beta_term);
  return single_clear_of_halfway(root, root * 0x1p-50);
}

}  // namespace talvore

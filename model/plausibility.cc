#include "talvore/model/plausibility.h"

#include "talvore/model/general_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace talvore {
namespace {

constexpr MetricSet bit(std::size_t i) { return MetricSet{1} << i; }

// The metrics of one kind, as a set.
constexpr MetricSet metrics_of_kind(MetricKind kind) {
  MetricSet set = 0;
  for (const MetricInfo& metric : metric_table) {
    if (metric.kind == kind) set |= bit(metric_index(metric.key));
  }
  return set;
}
constexpr MetricSet modulation_metrics = metrics_of_kind(MetricKind::modulation);
constexpr MetricSet width_metrics = metrics_of_kind(MetricKind::width);

void set(Plausibility& p, PlausibilityFlag flag) { p.flags |= 1u << static_cast<unsigned>(flag); }

bool within(float value, double low, double high) {
  const double v = value;  // exact: the bounds are decimals, compared as doubles
  return v > low && v < high;
}

// base^0 .. base^(N - 1).
template <typename Integer, std::size_t N>
constexpr std::array<Integer, N> powers_of(Integer base) {
  std::array<Integer, N> table{};
  Integer power = 1;
  for (auto& entry : table) {
    entry = power;
    power *= base;
  }
  return table;
}

constexpr auto powers_of_five = powers_of<std::uint64_t, 28>(5);
constexpr auto powers_of_ten = powers_of<std::uint32_t, 10>(10);

// m * 2^e * 10^scale, split into its whole part and whether rounding to the
// nearest (ties to even) goes up. False when the numerator or denominator of
// the exact quotient would not fit 64 bits.
bool scale_exactly(std::uint64_t m, int e, int scale, std::uint64_t& whole, bool& round_up) {
  const int twos = e + scale;  // 10^scale = 5^scale * 2^scale
  if (scale > 27 || scale < -27 || twos > 63 || twos < -63) return false;
  std::uint64_t numerator = m;
  std::uint64_t denominator = 1;
  if (scale >= 0) {
    const std::uint64_t five = powers_of_five[static_cast<std::size_t>(scale)];
    if (numerator > std::numeric_limits<std::uint64_t>::max() / five) return false;
    numerator *= five;
  } else {
    denominator = powers_of_five[static_cast<std::size_t>(-scale)];
  }
  if (twos >= 0) {
    if (numerator > std::numeric_limits<std::uint64_t>::max() >> twos) return false;
    numerator <<= twos;
  } else if (denominator == 1) {
    // A power of two below: shifts, not a division.
    const auto bits = static_cast<unsigned>(-twos);
    whole = numerator >> bits;
    const std::uint64_t rest = numerator & ((std::uint64_t{1} << bits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    round_up = rest > half || (rest == half && (whole & 1) != 0);
    return true;
  } else {
    if (denominator > std::numeric_limits<std::uint64_t>::max() >> -twos) return false;
    denominator <<= -twos;
  }
  whole = numerator / denominator;
  const std::uint64_t rest = numerator % denominator;
  const std::uint64_t to_next = denominator - rest;
  round_up = rest > to_next || (rest == to_next && (whole & 1) != 0);
  return true;
}

// The `precision` significant digits of a normal |value| = m * 2^e, rounded,
// and the decimal exponent of the first; false when they do not fit.
bool general_digits(std::uint32_t m, int e, int precision, std::uint32_t& digits, int& exponent) {
  const std::uint32_t low = powers_of_ten[static_cast<std::size_t>(precision - 1)];
  const std::uint32_t high = powers_of_ten[static_cast<std::size_t>(precision)];
  // floor(log10(2^(e + 23))): the exponent, or one less.
  exponent = ((e + 23) * 1233) >> 12;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint64_t whole = 0;
    bool round_up = false;
    if (!scale_exactly(m, e, precision - 1 - exponent, whole, round_up)) return false;
    if (whole < low) {
      --exponent;
      continue;
    }
    if (whole >= high) {
      ++exponent;
      continue;
    }
    digits = static_cast<std::uint32_t>(whole) + (round_up ? 1 : 0);
    if (digits == high) {  // rounded up to the next power of ten
      digits = low;
      ++exponent;
    }
    return true;
  }
  return false;
}

// Appends `value` with three significant digits, or more where three would
// print a value on or inside the range it is said to lie outside (0.3004 as
// "0.3"). Three digits move a value by at most half a unit in its third
// digit, under 0.5% of its magnitude, so only a value that close to a bound
// needs the look at what was printed.
void append_range_value(std::string& out, float value, double low, double high) {
  const double v = value;
  const auto near = [v](double bound) { return std::fabs(v - bound) <= 0.005 * std::fabs(v); };
  const bool check = v != 0 && (near(low) || near(high));
  std::array<char, 32> text;
  for (int digits = 3;; ++digits) {
    char* const begin = text.data();
    const char* const end = write_general(begin, value, digits);
    double shown = 0;
    if (check) std::from_chars(begin, end, shown);
    if (!check || digits >= 9 || shown < low || shown > high) {
      out.append(begin, static_cast<std::size_t>(end - begin));
      return;
    }
  }
}

// Appends `item`, after a comma when `first` is false.
void append_item(std::string& out, std::string_view item, bool& first) {
  if (!first) out.append(", ");
  out.append(item);
  first = false;
}

// Appends the names of the metrics in `set`, or "all metrics" for every one.
void append_metrics(std::string& out, MetricSet set, bool& first) {
  if (set == bit(metric_count) - 1) {
    append_item(out, "all metrics", first);
    return;
  }
  for (const MetricInfo& metric : metric_table) {
    if (set & bit(metric_index(metric.key))) append_item(out, metric.name, first);
  }
}

void append_metrics_text(std::string& out, MetricSet set, std::string_view what) {
  bool first = true;
  append_metrics(out, set, first);
  out.push_back(' ');
  out.append(what);
}

void append_range_text(std::string& out, std::string_view name, float value, double low,
                       double high, std::string_view range) {
  out.append(name);
  out.push_back(' ');
  append_range_value(out, value, low, high);
  out.append(" outside ");
  out.append(range);
}

void append_not_finite_text(std::string& out, const Plausibility& p) {
  bool first = true;
  if (p.terms_not_finite & hoa_beta_term) append_item(out, "hoa_beta", first);
  if (p.terms_not_finite & alpha_term) append_item(out, "alpha", first);
  if (p.terms_not_finite & beta_term) append_item(out, "beta", first);
  if (p.metrics_not_finite != 0) append_metrics(out, p.metrics_not_finite, first);
  out.append(" not finite");
}

struct FlagWords {
  std::string_view name;
  std::string_view description;
};

constexpr std::array<FlagWords, plausibility_flag_count> flag_words{{
    {"c40_beyond_hoa", "|c40| above |hoa|: hoa_beta, beta and every metric are not numbers"},
    {"alpha_outside_best", "alpha outside the best-performance range 0.0 < alpha < 0.3"},
    {"beta_outside_best", "beta outside the best-performance range 0.2 < beta < 0.6"},
    {"modulation_below_0", "a modulation transfer or SRMTF/VSMTF below 0"},
    {"modulation_above_1", "a modulation transfer or SRMTF/VSMTF above 1"},
    {"width_not_positive", "a depth of focus or the HWHH of the LSF at or below 0"},
    {"not_finite", "a model term or a metric that is infinite or not a number"},
}};

}  // namespace

MetricSet Plausibility::metrics(PlausibilityFlag flag) const {
  switch (flag) {
    case PlausibilityFlag::modulation_below_0: return below_0;
    case PlausibilityFlag::modulation_above_1: return above_1;
    case PlausibilityFlag::width_not_positive: return not_positive;
    case PlausibilityFlag::not_finite: return metrics_not_finite;
    default: return 0;
  }
}

Plausibility assess_plausibility(const WavefrontSummary& summary, const ModelTerms& terms,
                                 const MetricValues& values) {
  Plausibility p;
  p.alpha = terms.alpha;
  p.beta = terms.beta;
  if (std::fabs(summary.c40) > std::fabs(summary.hoa)) set(p, PlausibilityFlag::c40_beyond_hoa);
  if (std::isfinite(terms.alpha) && !within(terms.alpha, best_alpha_low, best_alpha_high)) {
    set(p, PlausibilityFlag::alpha_outside_best);
  }
  if (std::isfinite(terms.beta) && !within(terms.beta, best_beta_low, best_beta_high)) {
    set(p, PlausibilityFlag::beta_outside_best);
  }
  if (!std::isfinite(terms.hoa_beta)) p.terms_not_finite |= hoa_beta_term;
  if (!std::isfinite(terms.alpha)) p.terms_not_finite |= alpha_term;
  if (!std::isfinite(terms.beta)) p.terms_not_finite |= beta_term;

  // Each comparison is made for every metric and kept by the kind's mask, so
  // the loop has no branch that measured data would take either way (a NaN
  // compares false everywhere, and an infinity is masked by the finite set).
  MetricSet below_0 = 0;
  MetricSet above_1 = 0;
  MetricSet not_positive = 0;
  MetricSet finite = 0;
  // From the last metric to the first, each result shifted in at bit 0 (a
  // shift by a variable count costs several operations on common processors).
  for (std::size_t i = metric_count; i-- > 0;) {
    const float v = values.values[i];
    below_0 = below_0 << 1 | MetricSet{v < 0.0f};
    above_1 = above_1 << 1 | MetricSet{v > 1.0f};
    not_positive = not_positive << 1 | MetricSet{v <= 0.0f};
    finite = finite << 1 | MetricSet{std::isfinite(v)};
  }
  p.below_0 = below_0 & finite & modulation_metrics;
  p.above_1 = above_1 & finite & modulation_metrics;
  p.not_positive = not_positive & finite & width_metrics;
  p.metrics_not_finite = ~finite & (bit(metric_count) - 1);
  if (p.below_0 != 0) set(p, PlausibilityFlag::modulation_below_0);
  if (p.above_1 != 0) set(p, PlausibilityFlag::modulation_above_1);
  if (p.not_positive != 0) set(p, PlausibilityFlag::width_not_positive);
  if (p.terms_not_finite != 0 || p.metrics_not_finite != 0) set(p, PlausibilityFlag::not_finite);
  return p;
}

char* write_general(char* out, float value, int precision) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased_exponent = (bits >> 23) & 0xFF;
  std::uint32_t digits = 0;
  int exponent = 0;
  // Zeros, subnormals, infinities and NaNs go to the library, as do the
  // values too large or small for 64-bit arithmetic.
  if (precision < 1 || precision > 9 || biased_exponent == 0 || biased_exponent == 0xFF ||
      !general_digits((bits & 0x7FFFFF) | 0x800000, static_cast<int>(biased_exponent) - 150,
                      precision, digits, exponent)) {
    return std::to_chars(out, out + 32, value, std::chars_format::general, precision).ptr;
  }
  return write_general_digits(out, (bits >> 31) != 0, digits, precision, exponent);
}

std::string_view flag_name(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].name;
}

std::string_view flag_description(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].description;
}

void append_flag_text(std::string& out, const Plausibility& p, PlausibilityFlag flag) {
  if (!p.has(flag)) return;
  switch (flag) {
    case PlausibilityFlag::c40_beyond_hoa: out.append("|c40| above |hoa|"); return;
    case PlausibilityFlag::alpha_outside_best:
      append_range_text(out, "alpha", p.alpha, best_alpha_low, best_alpha_high, "0.0..0.3");
      return;
    case PlausibilityFlag::beta_outside_best:
      append_range_text(out, "beta", p.beta, best_beta_low, best_beta_high, "0.2..0.6");
      return;
    case PlausibilityFlag::modulation_below_0:
      append_metrics_text(out, p.below_0, "below 0");
      return;
    case PlausibilityFlag::modulation_above_1:
      append_metrics_text(out, p.above_1, "above 1");
      return;
    case PlausibilityFlag::width_not_positive:
      append_metrics_text(out, p.not_positive, "not positive");
      return;
    case PlausibilityFlag::not_finite: append_not_finite_text(out, p); return;
  }
}

std::string flag_text(const Plausibility& p, PlausibilityFlag flag) {
  std::string out;
  append_flag_text(out, p, flag);
  return out;
}

void append_plausibility_text(std::string& out, const Plausibility& p) {
  bool first = true;
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    if (!p.has(flag)) continue;
    if (!first) out.append("; ");
    first = false;
    append_flag_text(out, p, flag);
  }
}

std::string plausibility_text(const Plausibility& p) {
  std::string out;
  append_plausibility_text(out, p);
  return out;
}

}  // namespace talvore

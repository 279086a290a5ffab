#include "talvore/model/plausibility.h"

#include "talvore/console/general_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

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

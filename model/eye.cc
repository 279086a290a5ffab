/*
 * Evaluates one eye: metrics, optional standard deviations, and a warning in two forms, readable
 * text and machine-readable keys. `evaluate_eye_values` does the numeric work and returns the
 * grounds for a warning as plain flags; separate functions then turn the same grounds into text,
 * keys, a template with gaps for two numbers, or a compact lookup key. Result names and result
 * rows share one order, the three model terms followed by the metrics, so an index means the same
 * in both.
 */
#include "model/eye.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace talvore {
namespace {

// Only space and tab count as blank, so a trailing carriage return stays in the text and keeps it
// from matching.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The result is a narrower view of the caller's characters, not a copy. Text made only of blanks
// becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Passing both end iterators makes a difference in length a mismatch, so "whit" does not equal
  // "white". Only A to Z are folded, independently of the locale.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Owns its strings, because the "sd_" names are assembled at run time and views of them are handed
// out.
struct Names {
  std::array<std::string, result_count> results;
  std::array<std::string, result_count> sd_results;
};

const Names& names() {
  // Built on the first call and kept until the program ends, so the views that `result_name` and
  // `sd_result_name` return stay valid.
  static const Names table = [] {
    Names built;
    constexpr std::array<std::string_view, model_term_count> terms{"hoa_beta", "alpha", "beta"};
    // Index 0 gives "hoa_beta" and "sd_hoa_beta"; index `model_term_count` gives the name of
    // metric 0.
    for (std::size_t i = 0; i < result_count; ++i) {
      built.results[i] = std::string(
          i < model_term_count ? terms[i]
                               : metric_name(static_cast<MetricKey>(i - model_term_count)));
      built.sd_results[i] = "sd_" + built.results[i];
    }
    return built;
  }();
  return table;
}

bool all_finite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

// Returns 0 for text it does not know, including empty text. " White " gives 1, while "01" gives
// 0, as codes are compared as text and not as numbers.
int parse_light_code(std::string_view text) {
  text = trim(text);
  if (text == "1" || equal_ignoring_case(text, "white")) return 1;
  if (text == "2" || equal_ignoring_case(text, "monochromatic")) return 2;
  return 0;
}

std::string_view light_name(LightCondition light) {
  return light == LightCondition::monochromatic ? "monochromatic" : "white";
}

void add_warning(std::string& warning, std::string_view text) {
  if (!warning.empty()) warning += "; ";
  warning += text;
}

namespace {

// The keys of the warnings about standard deviations.
constexpr std::string_view c40_equals_hoa_key = "c40_equals_hoa";
constexpr std::string_view sd_not_finite_key = "sd:not_finite";
constexpr std::string_view sd_c40_empty_key = "sd_c40:empty";
constexpr std::string_view sd_hoa_empty_key = "sd_hoa:empty";

constexpr std::string_view empty_sd_advice =
    "The metrics are computed without standard deviations; give both sd cells for them.";

// A plausibility flag's key as a warning key writes it.
constexpr std::array<std::string_view, plausibility_flag_count> flag_key_patterns{
    "c40_beyond_hoa",   "alpha_range",           "beta_range",          "<metric>:below_0",
    "<metric>:above_1", "<metric>:not_positive", "<result>:not_finite",
};

// Keys are joined by a bare semicolon, whereas `add_warning` puts a space after its own.
void add_flag(std::string& flags, std::string_view key) {
  if (!flags.empty()) flags.push_back(';');
  flags.append(key);
}

}  // namespace

const std::array<WarningKey, warning_key_count> warning_keys = [] {
  std::array<WarningKey, warning_key_count> keys;
  // Pattern i is paired with the advice of flag i, so the patterns must keep the order of
  // `PlausibilityFlag`.
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    keys[i] = {flag_key_patterns[i], flag_advice(static_cast<PlausibilityFlag>(i))};
  }
  // The keys about standard deviations come after all the flags. `warning_advice` starts its exact
  // search at this index, and another key here needs a larger `warning_key_count`.
  keys[plausibility_flag_count] = {
      c40_equals_hoa_key,
      "HOA_beta is 0, as c(4,0) makes up all of HOA: the metrics can be reported, the standard "
      "deviations that go through HOA_beta cannot."};
  keys[plausibility_flag_count + 1] = {
      sd_not_finite_key,
      "Check that sd_c40 and sd_hoa are of a plausible size; the metrics themselves can be "
      "reported."};
  keys[plausibility_flag_count + 2] = {sd_c40_empty_key, empty_sd_advice};
  keys[plausibility_flag_count + 3] = {sd_hoa_empty_key, empty_sd_advice};
  return keys;
}();

std::string_view warning_advice(std::string_view key) {
  // These keys are compared whole, and first. Split at its colon, "sd:not_finite" would look like
  // a result named "sd" with the flag "not_finite" and could get that flag's advice.
  for (std::size_t i = plausibility_flag_count; i < warning_key_count; ++i) {
    if (warning_keys[i].key == key) return warning_keys[i].advice;
  }
  // A flag's key, or a result's name and a flag's.
  const std::size_t colon = key.find(':');
  const std::string_view name = colon == std::string_view::npos ? key : key.substr(colon + 1);
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    if (flag_name(flag) != name) continue;
    // A pattern starting with "<" needs a name and a colon in the key, and the others must have
    // none. "alpha_range" is therefore found as it stands, but "x:alpha_range" gets an empty view.
    // The name before the colon is not checked.
    const bool per_result = flag_key_patterns[i].starts_with('<');
    return per_result == (colon != std::string_view::npos) ? flag_advice(flag) : std::string_view{};
  }
  return {};
}

EyeResult evaluate_eye(const EyeInput& eye, bool with_uncertainty, DecimalMark mark) {
  EyeResult result;
  evaluate_eye(eye, with_uncertainty, result, mark);
  return result;
}

// Leaves `result.warning` and `result.flags` alone. Without uncertainty it also leaves the
// standard deviation fields as they were, so in a reused `result` they may belong to an earlier
// eye; read them only when `result.with_uncertainty` is set.
WarningReasons evaluate_eye_values(const EyeInput& eye, bool with_uncertainty, EyeResult& result) {
  // An eye with missing deviations is evaluated as if none had been asked for, and `result`
  // records this effective choice, not the caller's.
  with_uncertainty = with_uncertainty && !eye.sd_missing;
  result.with_uncertainty = with_uncertainty;
  result.metrics = evaluate_metrics(eye.summary, eye.light);
  WarningReasons reasons;
  reasons.plausibility =
      assess_plausibility(eye.summary, result.metrics.terms, result.metrics.values);
  if (with_uncertainty) {
    // The model terms' standard deviations are the same for every metric.
    result.terms_uncertainty = propagate_to_model_terms(eye.summary, eye.uncertainty);
    result.sd_metrics = propagate_to_metrics(result.terms_uncertainty, eye.light);
    const PropagatedUncertainty& u = result.terms_uncertainty;
    const bool sd_finite = std::isfinite(u.sd_hoa_beta) && std::isfinite(u.sd_alpha) &&
                           std::isfinite(u.sd_beta) && all_finite(result.sd_metrics);
    // Only while the results they belong to can be computed.
    reasons.sd_not_finite = !sd_finite && !reasons.plausibility.has(PlausibilityFlag::not_finite);
    // Set only together with `sd_not_finite`, whose wording and key it selects. A zero square
    // alone raises no warning.
    reasons.sd_through_zero = reasons.sd_not_finite && u.hoa_beta_squared == 0.0f;
  }
  // Copied even if the caller asked for no uncertainty, so the warning about empty cells depends
  // on the eye alone.
  reasons.sd_missing = eye.sd_missing;
  reasons.sd_c40_empty = eye.sd_c40_empty;
  reasons.sd_hoa_empty = eye.sd_hoa_empty;
  return reasons;
}

namespace {

// What a warning says after the model's own doubts: standard deviations
// that cannot be computed while the results they belong to can, then empty
// sd cells.
void append_sd_warnings(std::string& out, const WarningReasons& reasons) {
  if (reasons.sd_not_finite) {
    add_warning(out, reasons.sd_through_zero ? "c(4,0) equals HOA in magnitude: the standard "
                                               "deviations that go through HOA_beta cannot be "
                                               "computed"
                                             : "some standard deviations cannot be computed");
  }
  if (reasons.sd_missing) {
    add_warning(out, reasons.sd_c40_empty && reasons.sd_hoa_empty
                         ? "sd_c40 and sd_hoa are empty: no standard deviations"
                     : reasons.sd_c40_empty ? "sd_c40 is empty: no standard deviations"
                                            : "sd_hoa is empty: no standard deviations");
  }
}

}  // namespace

// The model's own doubts first, then those about standard deviations.
void append_warning(std::string& out, const WarningReasons& reasons, DecimalMark mark) {
  append_plausibility_text(out, reasons.plausibility, mark);
  append_sd_warnings(out, reasons);
}

// The places are offsets into `text`. The deviation warnings are appended after them, so the
// offsets stay right; inserting anything earlier would shift them.
WarningTemplate warning_template(const WarningReasons& reasons) {
  WarningTemplate made;
  append_plausibility_template(made.text, reasons.plausibility, made.places);
  append_sd_warnings(made.text, reasons);
  return made;
}

// Returns views, not copies: the caller must keep both `made` and `values` alive while using the
// parts.
std::array<std::string_view, 5> warning_parts(const WarningTemplate& made,
                                              const WarningTextKey& key,
                                              WarningValueTexts& values) {
  const std::string_view text = made.text;
  const std::size_t alpha = made.places.alpha;
  const std::size_t beta = made.places.beta;
  values.alpha = range_value_text(key.plausibility.alpha);
  values.beta = range_value_text(key.plausibility.beta);
  // Needs alpha <= beta <= the text's length. With places 5 and 12 in a text of 20 characters, the
  // parts are characters 0 to 4, the alpha value, 5 to 11, the beta value, and 12 to 19.
  return {text.substr(0, alpha), written_value(values.alpha), text.substr(alpha, beta - alpha),
          written_value(values.beta), text.substr(beta)};
}

void append_warning_flags(std::string& out, const WarningReasons& reasons) {
  append_plausibility_keys(out, reasons.plausibility);
  if (reasons.sd_not_finite) {
    add_flag(out, reasons.sd_through_zero ? c40_equals_hoa_key : sd_not_finite_key);
  }
  // Each empty cell gets its own key, where the text form covers two empty cells in one sentence.
  if (reasons.sd_missing) {
    if (reasons.sd_c40_empty) add_flag(out, sd_c40_empty_key);
    if (reasons.sd_hoa_empty) add_flag(out, sd_hoa_empty_key);
  }
}

WarningTextKey warning_text_key(const WarningReasons& reasons) {
  WarningTextKey key;
  key.plausibility = plausibility_text_key(reasons.plausibility);
  // One bit per reason, so that different deviation texts get different keys: both cells empty
  // gives 4 + 8 + 16 = 28, and deviations failing through a zero HOA_beta give 1 + 2 = 3. A new
  // reason that changes the text needs its own bit.
  key.sd = std::uint64_t{reasons.sd_not_finite} | std::uint64_t{reasons.sd_through_zero} << 1 |
           std::uint64_t{reasons.sd_missing} << 2 | std::uint64_t{reasons.sd_c40_empty} << 3 |
           std::uint64_t{reasons.sd_hoa_empty} << 4;
  return key;
}

// The strings are cleared first because the append functions add to whatever is there, so one
// `result` can serve many eyes.
void evaluate_eye(const EyeInput& eye, bool with_uncertainty, EyeResult& result, DecimalMark mark) {
  result.warning.clear();
  result.flags.clear();
  const WarningReasons reasons = evaluate_eye_values(eye, with_uncertainty, result);
  append_warning(result.warning, reasons, mark);
  append_warning_flags(result.flags, reasons);
}

// `i` must be below `result_count`.
std::string_view result_name(std::size_t i) { return names().results[i]; }
std::string_view sd_result_name(std::size_t i) { return names().sd_results[i]; }

// The order must match the one in `names()`, or values would appear under the wrong name.
ResultRow result_values(const MetricsResult& metrics) {
  ResultRow row;
  row[0] = metrics.terms.hoa_beta;
  row[1] = metrics.terms.alpha;
  row[2] = metrics.terms.beta;
  std::copy(metrics.values.begin(), metrics.values.end(), row.begin() + model_term_count);
  return row;
}

namespace {

ResultRow sd_row(const PropagatedUncertainty& u, std::span<const float, metric_count> metrics) {
  ResultRow row;
  row[0] = u.sd_hoa_beta;
  row[1] = u.sd_alpha;
  row[2] = u.sd_beta;
  std::copy(metrics.begin(), metrics.end(), row.begin() + model_term_count);
  return row;
}

}  // namespace

// Meaningful only for a result evaluated with uncertainty.
ResultRow sd_result_values(const EyeResult& result) {
  return sd_row(result.terms_uncertainty, result.sd_metrics);
}

std::array<float, metric_count> propagate_to_metrics(const PropagatedUncertainty& terms,
                                                     LightCondition light) {
  std::array<float, metric_count> sd{};
  const auto table = coefficient_table(light);
  // Row k of the coefficient table belongs to metric k, so `sd` comes out in metric order, ready
  // for `sd_row`.
  for (std::size_t k = 0; k < metric_count; ++k) {
    sd[k] = propagate_to_metric(terms, table[k].a1, table[k].a2);
  }
  return sd;
}

ResultRow sd_result_values(const PropagatedUncertainty& terms, LightCondition light) {
  // The temporary array lives until the call ends, and `sd_row` copies from it before that.
  return sd_row(terms, propagate_to_metrics(terms, light));
}

}  // namespace talvore

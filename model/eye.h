// One eye: the values the model reads, the model and the propagation
// evaluated on them with the model's assessment as a warning, and the layout
// of the result row that every front end writes (the three model terms, then
// the 26 metrics in report order; the same again for the standard
// deviations).
#pragma once

#include "model/metric_table.h"
#include "model/model.h"
#include "model/plausibility.h"
#include "model/propagation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvore {

// "white", "monochromatic", "1" or "2" (the words in any case), blanks and
// tabs around it ignored.
// (Through parse_light_code, the same as the value of its LightCondition, 0
// for none: a number comes back in a register, where an optional returned
// from a call is written in two parts and read back whole, which waits for
// both writes, at every row.)
int parse_light_code(std::string_view text);
inline std::optional<LightCondition> parse_light(std::string_view text) {
  const int code = parse_light_code(text);
  if (code == 0) return std::nullopt;
  return static_cast<LightCondition>(code);
}

// "white" or "monochromatic".
std::string_view light_name(LightCondition light);

// The values of one eye that has passed the entry checks.
struct EyeInput {
  WavefrontSummary summary;
  LightCondition light = LightCondition::white;
  WavefrontUncertainty uncertainty;  // zeros when there are no sd columns
  // The sd columns exist but this eye leaves sd_c40 or sd_hoa empty: the
  // metrics are computed, the standard deviations are not.
  bool sd_missing = false;
  bool sd_c40_empty = false;
  bool sd_hoa_empty = false;
};

struct EyeResult {
  MetricsResult metrics;
  // With standard deviations: those of the model terms, and of each metric
  // from its own a1 and a2 in the eye's light condition.
  PropagatedUncertainty terms_uncertainty;
  std::array<float, metric_count> sd_metrics{};
  // The standard deviations were computed (sd columns, none of them empty).
  bool with_uncertainty = false;
  // Empty when nothing in the results is doubtful and every sd is given;
  // else why not, in plain words, each reason after the one before it and
  // "; ": the model's assessment ("beta 3.26 is outside 0.2 < beta < 0.6,
  // where the model performs best: the results are less certain"), standard
  // deviations that cannot be computed, sd cells left empty. A warning
  // changes no value and rejects no eye.
  std::string warning;
  // The same reasons as keys for scripts, joined by ';' (see `warning_keys`):
  // "beta_range;max_mt_8:below_0". Empty when the warning is.
  std::string flags;
};

// Every key that the flags list holds, with what to do about it. A key
// written with <metric> or <result> stands for one key per result concerned
// ("max_mt_8:below_0"); "all" stands for every metric.
struct WarningKey {
  std::string_view key;
  std::string_view advice;
};
inline constexpr std::size_t warning_key_count = plausibility_flag_count + 4;
extern const std::array<WarningKey, warning_key_count> warning_keys;

// What to do about one key of a flags list ("max_mt_8:below_0",
// "alpha_range"); empty for a text that is no key.
std::string_view warning_advice(std::string_view key);

// Why an evaluated eye gets its warning, before the texts are written: the
// model's assessment, standard deviations that cannot be computed while the
// results can (`sd_not_finite`; `sd_through_zero` when that is because c40
// equals hoa in magnitude), and sd cells left empty (those of EyeInput).
struct WarningReasons {
  Plausibility plausibility;
  bool sd_not_finite = false;
  bool sd_through_zero = false;
  bool sd_missing = false;
  bool sd_c40_empty = false;
  bool sd_hoa_empty = false;

  // Whether the eye gets a warning at all.
  bool any() const { return !plausibility.plausible() || sd_not_finite || sd_missing; }
};

// What the warning and the flags of an eye are made of, as a plain value to
// compare and hash (see PlausibilityTextKey): equal keys, equal texts.
struct WarningTextKey {
  PlausibilityTextKey plausibility;
  std::uint64_t sd = 0;  // the sd reasons, a bit each (wide: a key without padding)

  bool operator==(const WarningTextKey&) const = default;
};

WarningTextKey warning_text_key(const WarningReasons& reasons);
// The part of `key` that the flags depend on: the flags quote no value.
inline WarningTextKey flags_text_key(const WarningTextKey& key) {
  WarningTextKey flags = key;
  flags.plausibility.alpha = {};
  flags.plausibility.beta = {};
  return flags;
}

// The eye's results into `result`, whose warning and flags are left as
// they are; returns the reasons for its warning.
WarningReasons evaluate_eye_values(const EyeInput& eye, bool with_uncertainty, EyeResult& result);
// The warning of `reasons` (empty for none), its numbers with `mark`, and
// its flags.
void append_warning(std::string& out, const WarningReasons& reasons, DecimalMark mark);
void append_warning_flags(std::string& out, const WarningReasons& reasons);

// The warning of `reasons` with the point, its alpha and beta values left
// out, and where they go (see append_plausibility_template): the warning of
// every eye whose key has the same flags_text_key, once that key's values
// are put in (append_warning of the template and the key), so that a table
// of many eyes with few distinct flags but many values writes each warning
// as a few copies.
struct WarningTemplate {
  std::string text;
  RangeValuePlaces places;
};
WarningTemplate warning_template(const WarningReasons& reasons);
// The warning of `key` from the template of its flags_text_key: the parts
// that, one after the other, are its bytes (the texts of the key's values
// between the template's pieces), views into `made` and `values`, which
// takes the texts of the key's values.
struct WarningValueTexts {
  RangeValueText alpha{};
  RangeValueText beta{};
};
std::array<std::string_view, 5> warning_parts(const WarningTemplate& made,
                                              const WarningTextKey& key, WarningValueTexts& values);

// The numbers in the warning take `mark` as their decimal mark.
EyeResult evaluate_eye(const EyeInput& eye, bool with_uncertainty,
                       DecimalMark mark = DecimalMark::point);
// The same into `result`, whose warning and flags keep their storage from
// eye to eye.
void evaluate_eye(const EyeInput& eye, bool with_uncertainty, EyeResult& result,
                  DecimalMark mark = DecimalMark::point);

// Appends `text` to a warning, after "; " when it holds one already.
void add_warning(std::string& warning, std::string_view text);

// The result row: hoa_beta, alpha, beta, then the metrics; with standard
// deviations sd_hoa_beta, sd_alpha, sd_beta and sd_<metric> for each (the
// order of `ResultSet`).
inline constexpr std::size_t result_count = model_term_count + metric_count;
using ResultRow = std::array<float, result_count>;

std::string_view result_name(std::size_t i);     // i < result_count
std::string_view sd_result_name(std::size_t i);  // i < result_count
ResultRow result_values(const MetricsResult& metrics);
ResultRow sd_result_values(const EyeResult& result);
// The standard deviations of the 26 metrics from those of the model terms,
// each metric's from its own a1 and a2 in `light`.
std::array<float, metric_count> propagate_to_metrics(const PropagatedUncertainty& terms,
                                                     LightCondition light);
// The result row of standard deviations from those of the model terms alone.
ResultRow sd_result_values(const PropagatedUncertainty& terms, LightCondition light);

}  // namespace talvore

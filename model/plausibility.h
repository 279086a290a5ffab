// Whether the model's results for one eye can be trusted: the model performs
// best for 0.0 < alpha < 0.3 and 0.2 < beta < 0.6, a modulation transfer lies
// within 0 to 1, a depth of focus or a half width is positive, and every
// result is a finite number. The model itself neither checks nor limits any
// of this; the assessment only reports it and changes no value.
//
// The reasons are of two kinds. A value that no real eye can have (a
// modulation transfer above 1, a result that is not a number) is not to be
// reported. A term outside the range in which the model performs best makes
// the results less certain, and is common among normal eyes: the results
// stand, with that said.
#pragma once

#include "model/model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvore {

// Each reason to doubt a result, in the order the texts name them.
enum class PlausibilityFlag : unsigned {
  c40_beyond_hoa,  // |c40| > |hoa|: the root of a negative, hoa_beta and beta not numbers
  alpha_range,     // a finite alpha not within 0.0 < alpha < 0.3
  beta_range,      // a finite beta not within 0.2 < beta < 0.6
  below_0,         // a finite modulation-type metric below 0
  above_1,         // a finite modulation-type metric above 1
  not_positive,    // a finite depth of focus or half width at or below 0
  not_finite,      // a model term or a metric that is an infinity or not a number
};
inline constexpr std::size_t plausibility_flag_count =
    static_cast<std::size_t>(PlausibilityFlag::not_finite) + 1;

// How much a flag weighs.
enum class FlagKind : unsigned {
  not_reportable,  // a value no real eye can have, or none: not to be reported
  less_certain,    // an input outside the range of best performance: the results stand
};

FlagKind flag_kind(PlausibilityFlag flag);
// The kind's key for scripts: "not_reportable", "less_certain".
std::string_view flag_kind_name(FlagKind kind);
// What the kind means for the results concerned, as the texts close each
// reason: "not to be reported", "the results are less certain".
std::string_view flag_kind_text(FlagKind kind);

// The best-performance ranges, open at both ends, as the report states them.
inline constexpr double best_alpha_low = 0.0;
inline constexpr double best_alpha_high = 0.3;
inline constexpr double best_beta_low = 0.2;
inline constexpr double best_beta_high = 0.6;

// A set of metrics: bit `metric_index(key)`.
using MetricSet = std::uint32_t;
static_assert(metric_count <= 32);

// The model terms, as a set: bit 0 hoa_beta, bit 1 alpha, bit 2 beta.
using TermSet = std::uint8_t;
inline constexpr TermSet hoa_beta_term = 1;
inline constexpr TermSet alpha_term = 2;
inline constexpr TermSet beta_term = 4;

// The results of the result row that every front end writes, as a set: bit
// 0 hoa_beta, bit 1 alpha, bit 2 beta (the bits of `TermSet`), then bit
// `model_term_count + metric_index(key)` for each metric.
using ResultSet = std::uint32_t;
inline constexpr std::size_t model_term_count = 3;
static_assert(model_term_count + metric_count <= 32);

struct Plausibility {
  std::uint32_t flags = 0;  // bit i: `PlausibilityFlag` i holds
  // The metrics that the three metric flags concern, and the terms and
  // metrics that are not finite. Empty for a flag that does not hold.
  MetricSet below_0 = 0;
  MetricSet above_1 = 0;
  MetricSet not_positive = 0;
  MetricSet metrics_not_finite = 0;
  TermSet terms_not_finite = 0;
  // The two terms the range flags quote.
  float alpha = 0;
  float beta = 0;

  bool has(PlausibilityFlag flag) const { return (flags >> static_cast<unsigned>(flag)) & 1u; }
  bool plausible() const { return flags == 0; }
  // The metrics `flag` concerns (none for the term flags).
  MetricSet metrics(PlausibilityFlag flag) const;
};

// The results that `flag` speaks of in `p`, none when it does not hold: the
// term a range flag quotes, the metrics a metric flag names, the terms and
// metrics that are not finite, and for c40_beyond_hoa the results it leaves
// without a value (hoa_beta, beta and every metric). The results a flag's
// keys name are exactly these.
ResultSet concerned_results(const Plausibility& p, PlausibilityFlag flag);
// The results that `flag` can concern in any assessment.
ResultSet possible_results(PlausibilityFlag flag);

// Assesses one evaluation: `summary` the inputs, `terms` and `values` what
// the model made of them (in either arithmetic).
Plausibility assess_plausibility(const WavefrontSummary& summary, const ModelTerms& terms,
                                 const MetricValues& values);

// The decimal mark of the numbers that a text writes: a file written with
// decimal commas gets its texts with them too.
enum class DecimalMark { point, comma };

// The flag's key ("beta_range", "below_0"). The keys of the flags that
// concern the eye as a whole are keys of the flags list as they stand; those
// that concern results are the part after the result's name ("max_mt_8:below_0").
std::string_view flag_name(PlausibilityFlag flag);

// What the flag means, in a line for a legend ("beta outside the range 0.2 < beta < 0.6 in which
// the model performs best").
std::string_view flag_description(PlausibilityFlag flag);

// What to do about the flag, in one line ("Check that c(4,0) and HOA are at the analysis pupil;
// ...").
std::string_view flag_advice(PlausibilityFlag flag);

// The plain text of one flag that holds in `p`, with the value or the
// results concerned, in the report's words: "beta 3.26 is outside 0.2 < beta
// < 0.6, where the model performs best", "maximum modulation transfer at 8
// and 16 cpd are below 0", "HOA_beta, beta and all metrics cannot be
// computed". Empty when the flag does not hold.
std::string flag_text(const Plausibility& p, PlausibilityFlag flag,
                      DecimalMark mark = DecimalMark::point);
void append_flag_text(std::string& out, const Plausibility& p, PlausibilityFlag flag,
                      DecimalMark mark = DecimalMark::point);

// The keys of one flag that holds in `p`, joined by ';': the flag's name for
// a flag about the eye ("alpha_range"), else one "<result>:<name>" for each
// result concerned, in result order ("max_mt_8:below_0;max_mt_16:below_0"),
// with "all" for the set of every metric ("hoa_beta:not_finite;all:not_finite").
// Empty when the flag does not hold.
void append_flag_keys(std::string& out, const Plausibility& p, PlausibilityFlag flag);

// The texts of every flag that holds, in flag order, each followed by ": "
// and its kind's text, joined by "; " ("beta 3.26 is outside 0.2 < beta <
// 0.6, where the model performs best: the results are less certain"). Empty
// for a plausible result.
std::string plausibility_text(const Plausibility& p, DecimalMark mark = DecimalMark::point);
void append_plausibility_text(std::string& out, const Plausibility& p,
                              DecimalMark mark = DecimalMark::point);

// Where the values of alpha and beta go in the text of an assessment written
// without them: at `alpha` and at `beta` of that text. A text that quotes no
// alpha has 0 for it, one that quotes no beta alpha's place, so that alpha's
// place is never after beta's.
struct RangeValuePlaces {
  std::size_t alpha = 0;
  std::size_t beta = 0;
};

// The text of `p` with the point, its alpha and beta values left out and
// where they go into `places`: the text of every assessment of the same
// flags and sets (the same PlausibilityTextKey but for the two values) once
// each key's values (its `alpha` and `beta`) are put at those places.
void append_plausibility_template(std::string& out, const Plausibility& p,
                                  RangeValuePlaces& places);

// A value that a range text quotes, as a plain number that gives its text
// (range_value_text): how many significant digits it is written with, and
// those digits, rounded, with their sign and decimal exponent, or the
// value's bits for a value that the general writer leaves to the library
// (see general_digits). Equal keys are equal texts; 0 for no value.
using RangeValueKey = std::uint64_t;
inline constexpr RangeValueKey range_value_present = RangeValueKey{1} << 63;
inline constexpr RangeValueKey range_value_bits = RangeValueKey{1} << 62;
inline constexpr unsigned range_value_precision_shift = 48;
inline constexpr unsigned range_value_negative_shift = 47;
inline constexpr unsigned range_value_exponent_shift = 32;
inline constexpr int range_value_exponent_bias = 128;

// The text of a range value as written with the point, zeros after it (the
// last character is always a zero): nine digits at most, with a sign, a
// point and an exponent, or "-0.000" and nine digits.
using RangeValueText = std::array<char, 16>;
RangeValueText range_value_text(RangeValueKey key);
// A value's characters before the zeros.
inline std::string_view written_value(const RangeValueText& value) { return value.data(); }

// What the texts and keys of an assessment are made of, as a plain value to
// compare and hash: the flags, the sets of results they concern and the keys
// of the two terms as the range texts write them, each left zero where its
// flag does not hold. Equal keys give equal texts (in either decimal mark)
// and equal keys lists, so that a table of many eyes, most of them flagged,
// can write each distinct text once.
struct PlausibilityTextKey {
  std::uint32_t flags = 0;
  std::uint32_t below_0 = 0;
  std::uint32_t above_1 = 0;
  std::uint32_t not_positive = 0;
  std::uint32_t metrics_not_finite = 0;
  std::uint32_t terms_not_finite = 0;
  RangeValueKey alpha = 0;
  RangeValueKey beta = 0;

  bool operator==(const PlausibilityTextKey&) const = default;
};

PlausibilityTextKey plausibility_text_key(const Plausibility& p);

// The keys of every flag that holds, in flag order, joined by ';'. Empty for
// a plausible result.
std::string plausibility_keys(const Plausibility& p);
void append_plausibility_keys(std::string& out, const Plausibility& p);

}  // namespace talvore

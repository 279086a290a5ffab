#include "model/plausibility.h"

#include "console/general_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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
constexpr auto metric_bits = [] {
  std::array<MetricSet, metric_count> bits{};
  for (std::size_t i = 0; i < metric_count; ++i) bits[i] = bit(i);
  return bits;
}();
constexpr MetricSet width_metrics = metrics_of_kind(MetricKind::width);

void set(Plausibility& p, PlausibilityFlag flag) { p.flags |= 1u << static_cast<unsigned>(flag); }

bool within(float value, double low, double high) {
  const double v = value;  // exact: the bounds are decimals, compared as doubles
  return v > low && v < high;
}

// A value that a range text quotes, as it writes it with the point: zeros
// after the text (see range_value_text).
using RangeValue = RangeValueText;

// The key of `value` written with `precision` significant digits: its
// digits where write_general converts them itself, else its bits (zero,
// subnormal, or beyond what 64-bit integers scale), with the precision.
RangeValueKey range_key_at(float value, int precision) {
  RangeValueKey key = range_value_present | RangeValueKey{static_cast<std::uint32_t>(precision)}
                                                << range_value_precision_shift;
  if (GeneralDigits digits; general_digits(value, precision, digits)) {
    return key | RangeValueKey{digits.negative} << range_value_negative_shift |
           RangeValueKey{static_cast<std::uint32_t>(digits.exponent + range_value_exponent_bias)}
               << range_value_exponent_shift |
           digits.digits;
  }
  return key | range_value_bits | std::bit_cast<std::uint32_t>(value);
}

// A value that a range text quotes: three significant digits, or more where
// three would print a value on or inside the range it is said to lie
// outside (0.3004 as "0.3"). Three digits move a value by at most half a
// unit in its third digit, under 0.5% of its magnitude, so only a value
// that close to a bound needs the look at what was printed.
RangeValueKey range_value_key(float value, double low, double high) {
  const double v = value;
  const auto near = [v](double bound) { return std::fabs(v - bound) <= 0.005 * std::fabs(v); };
  const bool check = v != 0 && (near(low) || near(high));
  for (int digits = 3;; ++digits) {
    const RangeValueKey key = range_key_at(value, digits);
    if (!check || digits >= 9) return key;
    const std::string_view text = written_value(range_value_text(key));
    double shown = 0;
    std::from_chars(text.data(), text.data() + text.size(), shown);
    if (shown < low || shown > high) return key;
  }
}

// Appends a decimal of the texts ("0.3") with the decimal mark.
void append_decimal(std::string& out, std::string_view decimal, DecimalMark mark) {
  const std::size_t at = out.size();
  out.append(decimal);
  if (mark == DecimalMark::comma)
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '.', ',');
}

std::string_view text_of(const RangeValue& value) {
  return {value.data(),
          static_cast<std::size_t>(std::find(value.begin(), value.end(), '\0') - value.begin())};
}

// A list of `count` items as prose: "a", "a and b", "a, b and c". The
// caller calls begin() before it writes each item.
class ProseList {
 public:
  ProseList(std::string& out, std::size_t count) : out_(out), left_(count) {}
  void begin() {
    if (written_ > 0) out_.append(left_ == 1 ? " and " : ", ");
    ++written_;
    --left_;
  }

 private:
  std::string& out_;
  std::size_t left_;
  std::size_t written_ = 0;
};

// The metrics of a report name's family share the words before " at N cpd";
// a metric without them is a family of its own.
constexpr std::string_view family_of(const MetricInfo& metric) {
  constexpr std::string_view at = " at ";
  constexpr std::string_view cpd = " cpd";
  const std::string_view name = metric.report_name;
  if (metric.cpd == 0 || !name.ends_with(cpd)) return name;
  const std::size_t found = name.rfind(at);
  return found == std::string_view::npos ? name : name.substr(0, found);
}

// The most frequencies that one family has (1 to 32 cpd: six).
constexpr std::size_t most_frequencies() {
  std::size_t most = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < metric_count; ++i) {
    const bool same = i > 0 && metric_table[i].cpd != 0 && metric_table[i - 1].cpd != 0 &&
                      family_of(metric_table[i]) == family_of(metric_table[i - 1]);
    run = same ? run + 1 : 1;
    most = std::max(most, run);
  }
  return most;
}

// Each metric's family in table order (which is the order of the sets'
// bits): its words, whether its name adds a frequency to them, and the
// first metric of the table in the same family.
struct FamilyOf {
  std::string_view words;
  bool with_cpd = false;
  std::size_t first = 0;
};

constexpr std::array<FamilyOf, metric_count> family_table = [] {
  std::array<FamilyOf, metric_count> table{};
  for (std::size_t i = 0; i < metric_count; ++i) {
    const std::string_view words = family_of(metric_table[i]);
    std::size_t first = i;
    for (std::size_t j = 0; j < i; ++j) {
      if (family_of(metric_table[j]) == words) {
        first = j;
        break;
      }
    }
    table[i] = {words, words.size() != metric_table[i].report_name.size(), first};
  }
  return table;
}();

// The frequencies are written with at most two digits.
static_assert(std::all_of(metric_table.begin(), metric_table.end(),
                          [](const MetricInfo& metric) { return metric.cpd < 100; }));

// Metrics of one family, or one metric without a frequency in its name.
// (Filled by families_of, which sets every member it reads.)
struct Family {
  std::string_view words;
  std::size_t first;
  std::array<int, most_frequencies()> cpds;
  std::size_t cpd_count;
};

// The metrics of `set` as families in report order, those of one family
// written once with their frequencies ("maximum modulation transfer at 4, 8
// and 16 cpd"). Returns their count.
std::size_t families_of(MetricSet set, std::array<Family, metric_count>& families) {
  std::size_t count = 0;
  for (MetricSet left = set; left != 0; left &= left - 1) {
    const auto i = static_cast<std::size_t>(std::countr_zero(left));
    const FamilyOf& family = family_table[i];
    if (count == 0 || families[count - 1].first != family.first || !family.with_cpd) {
      families[count].words = family.words;
      families[count].first = family.first;
      families[count].cpd_count = 0;
      ++count;
    }
    if (family.with_cpd) {
      Family& last = families[count - 1];
      last.cpds[last.cpd_count++] = metric_table[i].cpd;
    }
  }
  return count;
}

void append_family(std::string& out, const Family& family) {
  out.append(family.words);
  if (family.cpd_count == 0) return;
  out.append(" at");
  ProseList cpds(out, family.cpd_count);
  for (std::size_t i = 0; i < family.cpd_count; ++i) {
    cpds.begin();
    if (i == 0) out.push_back(' ');
    const int cpd = family.cpds[i];
    if (cpd >= 10) out.push_back(static_cast<char>('0' + cpd / 10));
    out.push_back(static_cast<char>('0' + cpd % 10));
  }
  out.append(" cpd");
}

constexpr MetricSet every_metric = bit(metric_count) - 1;

// "<metrics> is <what>" or "<metrics> are <what>".
void append_metrics_text(std::string& out, MetricSet set, std::string_view what) {
  std::array<Family, metric_count> families;
  const std::size_t count = set == every_metric ? 0 : families_of(set, families);
  if (count == 0) {
    out.append("all metrics");
  } else {
    ProseList list(out, count);
    for (std::size_t i = 0; i < count; ++i) {
      list.begin();
      append_family(out, families[i]);
    }
  }
  out.append(std::popcount(set) == 1 ? " is " : " are ");
  out.append(what);
}

// "alpha 0 is outside 0.0 < alpha < 0.3, where the model performs best";
// `place`, when given, takes where the value starts.
void append_range_text(std::string& out, std::string_view name, const RangeValue& value,
                       std::string_view low_text, std::string_view high_text, DecimalMark mark,
                       std::size_t* place) {
  out.append(name);
  out.push_back(' ');
  if (place != nullptr) *place = out.size();
  append_decimal(out, text_of(value), mark);
  out.append(" is outside ");
  append_decimal(out, low_text, mark);
  out.append(" < ");
  out.append(name);
  out.append(" < ");
  append_decimal(out, high_text, mark);
  out.append(", where the model performs best");
}

RangeValueKey alpha_key(const Plausibility& p) {
  return range_value_key(p.alpha, best_alpha_low, best_alpha_high);
}

RangeValueKey beta_key(const Plausibility& p) {
  return range_value_key(p.beta, best_beta_low, best_beta_high);
}

RangeValue alpha_value(const Plausibility& p) { return range_value_text(alpha_key(p)); }
RangeValue beta_value(const Plausibility& p) { return range_value_text(beta_key(p)); }

// The values that a text quotes, as written (zeros where its flag does not
// hold, or for a template, which leaves them out), and for a template the
// places that take where they would go.
struct QuotedValues {
  RangeValue alpha{};
  RangeValue beta{};
  RangeValuePlaces* places = nullptr;
};

QuotedValues quoted_values(const Plausibility& p) {
  QuotedValues values;
  if (p.has(PlausibilityFlag::alpha_range)) values.alpha = alpha_value(p);
  if (p.has(PlausibilityFlag::beta_range)) values.beta = beta_value(p);
  return values;
}

constexpr std::array<std::string_view, 3> term_words{"HOA_beta", "alpha", "beta"};
constexpr std::array<std::string_view, 3> term_keys{"hoa_beta", "alpha", "beta"};

void append_not_finite_text(std::string& out, const Plausibility& p) {
  std::array<Family, metric_count> families;
  const std::size_t metric_groups = p.metrics_not_finite == 0 ? 0
                                    : p.metrics_not_finite == every_metric
                                        ? 1
                                        : families_of(p.metrics_not_finite, families);
  std::size_t count = metric_groups;
  for (std::size_t t = 0; t < term_words.size(); ++t) count += (p.terms_not_finite >> t) & 1u;
  ProseList list(out, count);
  for (std::size_t t = 0; t < term_words.size(); ++t) {
    if (((p.terms_not_finite >> t) & 1u) == 0) continue;
    list.begin();
    out.append(term_words[t]);
  }
  for (std::size_t i = 0; i < metric_groups; ++i) {
    list.begin();
    if (p.metrics_not_finite == every_metric) {
      out.append("all metrics");
    } else {
      append_family(out, families[i]);
    }
  }
  out.append(" cannot be computed");
}

// "<result>:<name>" for each result of `set`, or "all:<name>" for every
// metric.
void append_metric_keys(std::string& out, MetricSet set, std::string_view name, bool& first) {
  const auto key = [&](std::string_view result) {
    if (!first) out.push_back(';');
    first = false;
    out.append(result);
    out.push_back(':');
    out.append(name);
  };
  if (set == every_metric) {
    key("all");
    return;
  }
  for (MetricSet left = set; left != 0; left &= left - 1) {
    key(metric_table[static_cast<std::size_t>(std::countr_zero(left))].name);
  }
}

struct FlagWords {
  std::string_view name;
  FlagKind kind;
  std::string_view description;
  std::string_view advice;
};

constexpr std::array<FlagWords, plausibility_flag_count> flag_words{{
    {"c40_beyond_hoa", FlagKind::not_reportable,
     "c(4,0) larger in magnitude than HOA, which includes it: HOA_beta, beta and every metric "
     "cannot be computed",
     "Check the Zernike normalisation and that c(4,0) and HOA are at the same analysis pupil: "
     "HOA includes c(4,0), so c(4,0) cannot be the larger."},
    {"alpha_range", FlagKind::less_certain,
     "alpha outside the range 0.0 < alpha < 0.3 in which the model performs best",
     "Check the Zernike normalisation of c(4,0) and that it is at the analysis pupil; if both are "
     "right, the eye lies outside the range in which the model performs best: its results are "
     "less certain, and can be reported as such."},
    {"beta_range", FlagKind::less_certain,
     "beta outside the range 0.2 < beta < 0.6 in which the model performs best",
     "Check that c(4,0) and HOA are at the analysis pupil; if they are, the eye lies outside the "
     "range in which the model performs best: its results are less certain, and can be reported "
     "as such."},
    {"below_0", FlagKind::not_reportable, "a modulation transfer, 1D SRMTF or 2D VSMTF below 0",
     "No real eye has a modulation transfer or ratio below 0: the value is an artefact of the "
     "linear model and is not to be reported."},
    {"above_1", FlagKind::not_reportable, "a modulation transfer, 1D SRMTF or 2D VSMTF above 1",
     "No real eye has a modulation transfer or ratio above 1: the value is an artefact of the "
     "linear model and is not to be reported."},
    {"not_positive", FlagKind::not_reportable,
     "a depth of focus or the HWHH of the LSF not above 0",
     "No real eye has a depth of focus or a half width of 0 or below: the value is an artefact "
     "of the linear model and is not to be reported."},
    {"not_finite", FlagKind::not_reportable, "a model term or a metric that cannot be computed",
     "No value to report: check that c(4,0), HOA and the pupil diameter are finite, of the "
     "Zernike normalisation the model expects and at the analysis pupil."},
}};

constexpr ResultSet metric_results(MetricSet set) {
  return static_cast<ResultSet>(set) << model_term_count;
}

// What |c40| > |hoa| leaves without a value: the root of a negative in
// HOA_beta, and all that is computed from it.
constexpr ResultSet beyond_hoa_results = hoa_beta_term | beta_term | metric_results(every_metric);

}  // namespace

MetricSet Plausibility::metrics(PlausibilityFlag flag) const {
  switch (flag) {
    case PlausibilityFlag::below_0: return below_0;
    case PlausibilityFlag::above_1: return above_1;
    case PlausibilityFlag::not_positive: return not_positive;
    case PlausibilityFlag::not_finite: return metrics_not_finite;
    default: return 0;
  }
}

ResultSet possible_results(PlausibilityFlag flag) {
  switch (flag) {
    case PlausibilityFlag::c40_beyond_hoa: return beyond_hoa_results;
    case PlausibilityFlag::alpha_range: return alpha_term;
    case PlausibilityFlag::beta_range: return beta_term;
    case PlausibilityFlag::below_0:
    case PlausibilityFlag::above_1: return metric_results(modulation_metrics);
    case PlausibilityFlag::not_positive: return metric_results(width_metrics);
    case PlausibilityFlag::not_finite:
      return hoa_beta_term | alpha_term | beta_term | metric_results(every_metric);
  }
  return 0;
}

ResultSet concerned_results(const Plausibility& p, PlausibilityFlag flag) {
  if (!p.has(flag)) return 0;
  switch (flag) {
    case PlausibilityFlag::c40_beyond_hoa:
    case PlausibilityFlag::alpha_range:
    case PlausibilityFlag::beta_range: return possible_results(flag);
    case PlausibilityFlag::not_finite: return p.terms_not_finite | metric_results(p.metrics(flag));
    default: return metric_results(p.metrics(flag));
  }
}

Plausibility assess_plausibility(const WavefrontSummary& summary, const ModelTerms& terms,
                                 const MetricValues& values) {
  Plausibility p;
  p.alpha = terms.alpha;
  p.beta = terms.beta;
  if (std::fabs(summary.c40) > std::fabs(summary.hoa)) set(p, PlausibilityFlag::c40_beyond_hoa);
  if (std::isfinite(terms.alpha) && !within(terms.alpha, best_alpha_low, best_alpha_high)) {
    set(p, PlausibilityFlag::alpha_range);
  }
  if (std::isfinite(terms.beta) && !within(terms.beta, best_beta_low, best_beta_high)) {
    set(p, PlausibilityFlag::beta_range);
  }
  if (!std::isfinite(terms.hoa_beta)) p.terms_not_finite |= hoa_beta_term;
  if (!std::isfinite(terms.alpha)) p.terms_not_finite |= alpha_term;
  if (!std::isfinite(terms.beta)) p.terms_not_finite |= beta_term;

  // Each comparison is made for every metric and kept by the kind's mask, so
  // the loop has no branch that measured data would take either way (a NaN
  // compares false everywhere, and an infinity is masked by the finite set).
  // Each metric's results are kept by its bit from a table, each set ORed
  // on its own, so that the compiler compares several metrics at once (a
  // set shifted along, metric by metric, is a chain of dependent steps).
  MetricSet below_0 = 0;
  MetricSet above_1 = 0;
  MetricSet not_positive = 0;
  MetricSet finite = 0;
  for (std::size_t i = 0; i < metric_count; ++i) {
    const float v = values.values[i];
    const MetricSet b = metric_bits[i];
    // 0 - 1 is every bit: the comparison's result as a mask.
    below_0 |= (0u - MetricSet{v < 0.0f}) & b;
    above_1 |= (0u - MetricSet{v > 1.0f}) & b;
    not_positive |= (0u - MetricSet{v <= 0.0f}) & b;
    finite |= (0u - MetricSet{std::fabs(v) <= std::numeric_limits<float>::max()}) & b;
  }
  p.below_0 = below_0 & finite & modulation_metrics;
  p.above_1 = above_1 & finite & modulation_metrics;
  p.not_positive = not_positive & finite & width_metrics;
  p.metrics_not_finite = ~finite & (bit(metric_count) - 1);
  if (p.below_0 != 0) set(p, PlausibilityFlag::below_0);
  if (p.above_1 != 0) set(p, PlausibilityFlag::above_1);
  if (p.not_positive != 0) set(p, PlausibilityFlag::not_positive);
  if (p.terms_not_finite != 0 || p.metrics_not_finite != 0) set(p, PlausibilityFlag::not_finite);
  return p;
}

std::string_view flag_name(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].name;
}

FlagKind flag_kind(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].kind;
}

std::string_view flag_kind_name(FlagKind kind) {
  return kind == FlagKind::less_certain ? "less_certain" : "not_reportable";
}

std::string_view flag_kind_text(FlagKind kind) {
  return kind == FlagKind::less_certain ? "the results are less certain" : "not to be reported";
}

std::string_view flag_description(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].description;
}

std::string_view flag_advice(PlausibilityFlag flag) {
  return flag_words[static_cast<std::size_t>(flag)].advice;
}

namespace {

void append_flag_text(std::string& out, const Plausibility& p, PlausibilityFlag flag,
                      DecimalMark mark, const QuotedValues& values) {
  if (!p.has(flag)) return;
  const auto place = [&](std::size_t RangeValuePlaces::*member) {
    return values.places == nullptr ? nullptr : &(values.places->*member);
  };
  switch (flag) {
    case PlausibilityFlag::c40_beyond_hoa:
      out.append("c(4,0) is larger in magnitude than HOA");
      return;
    case PlausibilityFlag::alpha_range:
      append_range_text(out, "alpha", values.alpha, "0.0", "0.3", mark,
                        place(&RangeValuePlaces::alpha));
      return;
    case PlausibilityFlag::beta_range:
      append_range_text(out, "beta", values.beta, "0.2", "0.6", mark,
                        place(&RangeValuePlaces::beta));
      return;
    case PlausibilityFlag::below_0: append_metrics_text(out, p.below_0, "below 0"); return;
    case PlausibilityFlag::above_1: append_metrics_text(out, p.above_1, "above 1"); return;
    case PlausibilityFlag::not_positive:
      append_metrics_text(out, p.not_positive, "not above 0");
      return;
    case PlausibilityFlag::not_finite: append_not_finite_text(out, p); return;
  }
}

// For each flag of `p` that holds, in flag order, what `append_one`
// appends for it, `separator` between them.
template <typename AppendOne>
void append_each_flag(std::string& out, const Plausibility& p, std::string_view separator,
                      AppendOne append_one) {
  bool first = true;
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    if (!p.has(flag)) continue;
    if (!first) out.append(separator);
    first = false;
    append_one(flag);
  }
}

void append_plausibility_text(std::string& out, const Plausibility& p, DecimalMark mark,
                              const QuotedValues& values) {
  append_each_flag(out, p, "; ", [&](PlausibilityFlag flag) {
    append_flag_text(out, p, flag, mark, values);
    out.append(": ");
    out.append(flag_kind_text(flag_kind(flag)));
  });
}

}  // namespace

void append_flag_text(std::string& out, const Plausibility& p, PlausibilityFlag flag,
                      DecimalMark mark) {
  QuotedValues values;
  if (flag == PlausibilityFlag::alpha_range && p.has(flag)) values.alpha = alpha_value(p);
  if (flag == PlausibilityFlag::beta_range && p.has(flag)) values.beta = beta_value(p);
  append_flag_text(out, p, flag, mark, values);
}

std::string flag_text(const Plausibility& p, PlausibilityFlag flag, DecimalMark mark) {
  std::string out;
  append_flag_text(out, p, flag, mark);
  return out;
}

void append_flag_keys(std::string& out, const Plausibility& p, PlausibilityFlag flag) {
  if (!p.has(flag)) return;
  const std::string_view name = flag_name(flag);
  bool first = true;
  switch (flag) {
    case PlausibilityFlag::c40_beyond_hoa:
    case PlausibilityFlag::alpha_range:
    case PlausibilityFlag::beta_range: out.append(name); return;
    case PlausibilityFlag::not_finite:
      for (std::size_t t = 0; t < term_keys.size(); ++t) {
        if (((p.terms_not_finite >> t) & 1u) == 0) continue;
        if (!first) out.push_back(';');
        first = false;
        out.append(term_keys[t]);
        out.push_back(':');
        out.append(name);
      }
      if (p.metrics_not_finite != 0) append_metric_keys(out, p.metrics_not_finite, name, first);
      return;
    default: append_metric_keys(out, p.metrics(flag), name, first); return;
  }
}

void append_plausibility_text(std::string& out, const Plausibility& p, DecimalMark mark) {
  append_plausibility_text(out, p, mark, quoted_values(p));
}

void append_plausibility_template(std::string& out, const Plausibility& p,
                                  RangeValuePlaces& places) {
  places = {};
  append_plausibility_text(out, p, DecimalMark::point, QuotedValues{{}, {}, &places});
  if (!p.has(PlausibilityFlag::beta_range)) places.beta = places.alpha;
}

std::string plausibility_text(const Plausibility& p, DecimalMark mark) {
  std::string out;
  append_plausibility_text(out, p, mark);
  return out;
}

void append_plausibility_keys(std::string& out, const Plausibility& p) {
  append_each_flag(out, p, ";", [&](PlausibilityFlag flag) { append_flag_keys(out, p, flag); });
}

PlausibilityTextKey plausibility_text_key(const Plausibility& p) {
  PlausibilityTextKey key;
  key.flags = p.flags;
  key.below_0 = p.below_0;
  key.above_1 = p.above_1;
  key.not_positive = p.not_positive;
  key.metrics_not_finite = p.metrics_not_finite;
  key.terms_not_finite = p.terms_not_finite;
  if (p.has(PlausibilityFlag::alpha_range)) key.alpha = alpha_key(p);
  if (p.has(PlausibilityFlag::beta_range)) key.beta = beta_key(p);
  return key;
}

RangeValueText range_value_text(RangeValueKey key) {
  RangeValueText written{};
  if ((key & range_value_present) == 0) return written;
  const auto precision = static_cast<int>((key >> range_value_precision_shift) & 0xF);
  std::array<char, 32> text;
  char* const begin = text.data();
  char* end = nullptr;
  if ((key & range_value_bits) != 0) {
    end = write_general(begin, std::bit_cast<float>(static_cast<std::uint32_t>(key)), precision);
  } else {
    GeneralDigits digits;
    digits.digits = static_cast<std::uint32_t>(key & 0x3FFFFFFF);
    digits.exponent =
        static_cast<int>((key >> range_value_exponent_shift) & 0xFF) - range_value_exponent_bias;
    digits.negative = ((key >> range_value_negative_shift) & 1) != 0;
    end = write_general(begin, digits, precision);
  }
  std::copy(begin, std::min(end, begin + written.size() - 1), written.begin());
  return written;
}

std::string plausibility_keys(const Plausibility& p) {
  std::string out;
  append_plausibility_keys(out, p);
  return out;
}

}  // namespace talvore

#include "model/plausibility.h"

#include "model/eye.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace talvore {
namespace {

// Comparisons with NaN are false, so a range check cannot be relied on to catch it. The cases that
// use it expect `not_finite` and no range flag for the value concerned.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Unlike NaN, an infinity does compare as above 1 or below 0, so it shows whether the finite test
// takes precedence over the bounds.
constexpr float inf = std::numeric_limits<float>::infinity();

// Builds the expected mask in the layout that `Plausibility::has` reads, bit i for enumerator i.
// `alpha_range`, `beta_range` and `below_0` are enumerators 1, 2 and 3, so together they give 2 +
// 4 + 8 = 14. An empty list gives 0, and a repeated flag changes nothing.
std::uint32_t flags_of(std::initializer_list<PlausibilityFlag> flags) {
  std::uint32_t bits = 0;
  for (const PlausibilityFlag flag : flags) bits |= 1u << static_cast<unsigned>(flag);
  return bits;
}

using F = PlausibilityFlag;

// Whole evaluations through the model, with the texts and keys the batch
// tool writes.
struct ModelCase {
  // Appears only in the trace of a failing expectation; it takes no part in the check.
  const char* what;
  WavefrontSummary summary;
  LightCondition light;
  // The whole mask, compared for equality: an unexpected extra flag fails the case just as a
  // missing one does.
  std::uint32_t flags;
  // Clauses in flag order, joined by "; ". A range clause holds a "; " of its own, so the text
  // cannot be split back into flags at that mark; the keys serve for that.
  std::string text;
  // One key for each result concerned, so a single clause of the text can match several keys: "1D
  // SRMTF and 2D VSMTF are below 0" ends the same list as two separate keys.
  std::string keys;
};

// clang-format off
const ModelCase model_cases[] = {
    {"worked example, white: nothing to doubt", {0.1f, 0.3f, 5.0f}, LightCondition::white, 0, "", ""},
    {"worked example, monochromatic", {0.1f, 0.3f, 5.0f}, LightCondition::monochromatic, 0, "", ""},
    {"large rms: beta far out, modulation transfers below 0",
     {0.0f, 1.5f, 4.0f}, LightCondition::white,
     flags_of({F::alpha_range, F::beta_range, F::below_0}),
     "alpha 0 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "beta 3.26 is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain; "
     "maximum modulation transfer at 4, 8, 16 and 32 cpd, modulation transfer with optimal focus "
     "for small optotypes at 8, 16 and 32 cpd, 1D SRMTF and 2D VSMTF are below 0: not to be reported",
     "alpha_range;beta_range;max_mt_4:below_0;max_mt_8:below_0;max_mt_16:below_0;"
     "max_mt_32:below_0;mt_opt_focus_8:below_0;mt_opt_focus_16:below_0;mt_opt_focus_32:below_0;"
     "srmtf_1d:below_0;vsmtf_2d:below_0"},
    {"large c40: alpha 1.006", {0.3f, 0.35f, 4.0f}, LightCondition::white,
     flags_of({F::alpha_range, F::below_0}),
     "alpha 1.01 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "modulation transfer with optimal focus for small optotypes at 4 cpd is below 0: not to be reported",
     "alpha_range;mt_opt_focus_4:below_0"},
    {"c40 = -hoa at d = 6: a modulation transfer of 1.002", {-0.3f, 0.3f, 6.0f},
     LightCondition::white,
     flags_of({F::alpha_range, F::beta_range, F::above_1}),
     "alpha -0.199 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "beta 0 is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain; "
     "maximum modulation transfer at 1 and 2 cpd and modulation transfer with optimal focus for "
     "small optotypes at 1 and 2 cpd are above 1: not to be reported",
     "alpha_range;beta_range;max_mt_1:above_1;max_mt_2:above_1;mt_opt_focus_1:above_1;"
     "mt_opt_focus_2:above_1"},
    {"the same in monochromatic light: depths of focus below 0 too", {-0.3f, 0.3f, 6.0f},
     LightCondition::monochromatic,
     flags_of({F::alpha_range, F::beta_range, F::above_1, F::not_positive}),
     "alpha -0.199 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "beta 0 is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain; "
     "maximum modulation transfer at 1, 2 and 4 cpd and modulation transfer with optimal focus "
     "for small optotypes at 1 and 2 cpd are above 1: not to be reported; "
     "1D SRMTF depth of focus (FWHH) and 2D VSMTF depth of focus (FWHH) are not above 0: not to be reported",
     "alpha_range;beta_range;max_mt_1:above_1;max_mt_2:above_1;max_mt_4:above_1;"
     "mt_opt_focus_1:above_1;mt_opt_focus_2:above_1;srmtf_1d_dof:not_positive;"
     "vsmtf_2d_dof:not_positive"},
    {"no aberrations: max_mt_1 1.01, as the model allows", {0.0f, 0.0f, 4.0f},
     LightCondition::white,
     flags_of({F::alpha_range, F::beta_range, F::above_1}),
     "alpha 0 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "beta 0 is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain; "
     "maximum modulation transfer at 1, 2 and 4 cpd and modulation transfer with optimal focus "
     "for small optotypes at 1 and 2 cpd are above 1: not to be reported",
     "alpha_range;beta_range;max_mt_1:above_1;max_mt_2:above_1;max_mt_4:above_1;"
     "mt_opt_focus_1:above_1;mt_opt_focus_2:above_1"},
    {"negative c40 beyond the rms: not numbers, alpha still quoted", {-0.4f, 0.3f, 5.0f},
     LightCondition::white,
     flags_of({F::c40_beyond_hoa, F::alpha_range, F::not_finite}),
     "c(4,0) is larger in magnitude than HOA: not to be reported; "
     "alpha -0.55 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "HOA_beta, beta and all metrics cannot be computed: not to be reported",
     "c40_beyond_hoa;alpha_range;hoa_beta:not_finite;beta:not_finite;all:not_finite"},
    {"positive c40 beyond the rms, which the programs reject but the library takes",
     {0.4f, 0.3f, 5.0f}, LightCondition::white,
     flags_of({F::c40_beyond_hoa, F::alpha_range, F::not_finite}),
     "c(4,0) is larger in magnitude than HOA: not to be reported; "
     "alpha 0.55 is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain; "
     "HOA_beta, beta and all metrics cannot be computed: not to be reported",
     "c40_beyond_hoa;alpha_range;hoa_beta:not_finite;beta:not_finite;all:not_finite"},
    {"NaN c40", {nan, 0.3f, 5.0f}, LightCondition::white, flags_of({F::not_finite}),
     "HOA_beta, alpha, beta and all metrics cannot be computed: not to be reported",
     "hoa_beta:not_finite;alpha:not_finite;beta:not_finite;all:not_finite"},
    {"NaN hoa: alpha survives", {0.1f, nan, 5.0f}, LightCondition::white,
     flags_of({F::not_finite}), "HOA_beta, beta and all metrics cannot be computed: not to be reported",
     "hoa_beta:not_finite;beta:not_finite;all:not_finite"},
    {"NaN pupil diameter", {0.1f, 0.3f, nan}, LightCondition::monochromatic,
     flags_of({F::not_finite}), "alpha, beta and all metrics cannot be computed: not to be reported",
     "alpha:not_finite;beta:not_finite;all:not_finite"},
};
// clang-format on

TEST(Plausibility, ModelCases) {
  for (const ModelCase& c : model_cases) {
    SCOPED_TRACE(c.what);
    // The summary goes both into the model and into the assessment below. The assessment needs it
    // because c40 and hoa are not among the model terms, yet `c40_beyond_hoa` compares them: -0.4
    // against 0.3 raises it, while -0.3 against 0.3 does not, the magnitudes being equal.
    const MetricsResult result = evaluate_metrics(c.summary, c.light);
    const Plausibility p = assess_plausibility(c.summary, result.terms, result.values);
    EXPECT_EQ(p.flags, c.flags);
    // `plausible()` must agree with the mask, so it is false even when the only flag is a range
    // flag and every metric could be computed.
    EXPECT_EQ(p.plausible(), c.flags == 0);
    EXPECT_EQ(plausibility_text(p), c.text);
    EXPECT_EQ(plausibility_keys(p), c.keys);
  }
}

// With decimal commas every number of a text takes the comma, the bounds
// too; the keys stay as they are.
TEST(Plausibility, TextsFollowTheDecimalMark) {
  struct Case {
    WavefrontSummary summary;
    const char* text;
  };
  const Case cases[] = {
      {{0.0f, 1.5f, 4.0f},
       "alpha 0 is outside 0,0 < alpha < 0,3, where the model performs best: the results are "
       "less certain; beta 3,26 is outside 0,2 < beta < 0,6, where the model performs best: the "
       "results are less certain; maximum modulation transfer at 4, 8, 16 and 32 cpd, modulation "
       "transfer with optimal focus for small optotypes at 8, 16 and 32 cpd, 1D SRMTF and 2D "
       "VSMTF are below 0: not to be reported"},
      {{-0.4f, 0.3f, 5.0f},
       "c(4,0) is larger in magnitude than HOA: not to be reported; "
       "alpha -0,55 is outside 0,0 < alpha < 0,3, where the model performs best: the results are "
       "less certain; HOA_beta, beta and all metrics cannot be computed: not to be reported"},
      {{0.1f, 0.3f, 5.0f}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MetricsResult result = evaluate_metrics(c.summary, LightCondition::white);
    const Plausibility p = assess_plausibility(c.summary, result.terms, result.values);
    EXPECT_EQ(plausibility_text(p, DecimalMark::comma), c.text);
    EXPECT_EQ(plausibility_keys(p).find(','), std::string::npos);
  }
  const ModelTerms far_out{0.28f, -0x1p-20f, 3.4e38f};
  MetricValues values;
  for (float& v : values) v = 0.5f;
  EXPECT_EQ(plausibility_text(assess_plausibility({0.1f, 0.3f, 5.0f}, far_out, values),
                              DecimalMark::comma),
            "alpha -9,54e-07 is outside 0,0 < alpha < 0,3, where the model performs best: the "
            "results are less certain; beta 3,4e+38 is outside 0,2 < beta < 0,6, where the model "
            "performs best: the results are less certain");
}

// Alpha 0.14 and beta 0.39 lie well inside their open ranges, so no term flag can come from here.
ModelTerms plausible_terms() { return {0.28f, 0.14f, 0.39f}; }

// Returns a fresh set in which every metric is 0.5, a value that suits modulations, depths and
// widths alike. Callers overwrite single metrics, and whatever is flagged afterwards comes from
// those.
MetricValues plausible_values() {
  MetricValues values;
  for (float& v : values) v = 0.5f;
  return values;
}

// A value just outside a range is quoted with the digits that show it
// outside, against the bound it passes; a value exactly on an open bound is
// outside.
TEST(Plausibility, RangeValuesAreQuotedSoTheyReadOutside) {
  struct Case {
    float alpha, beta;
    std::string text;
  };
  const std::string alpha_best =
      " is outside 0.0 < alpha < 0.3, where the model performs best: the results are less certain";
  const std::string beta_best =
      " is outside 0.2 < beta < 0.6, where the model performs best: the results are less certain";
  const Case cases[] = {
      {0x1.339c0ep-2f /* 0.3004 */, 0.39f, "alpha 0.3004" + alpha_best},
      {0.3f, 0.39f, "alpha 0.30000001" + alpha_best},
      {0.0f, 0.39f, "alpha 0" + alpha_best},
      {-0x1p-20f, 0.39f, "alpha -9.54e-07" + alpha_best},
      {0.14f, 0x1.9984ap-3f /* 0.19996 */, "beta 0.19996" + beta_best},
      {0.14f, 0.2f, ""},  // the single nearest to 0.2 lies above it
      {0.14f, 0.6f, "beta 0.60000002" + beta_best},
      {0.14f, 3.4e38f, "beta 3.4e+38" + beta_best},
      {0.14f, 0.2001f, ""},
      {0.2999f, 0.5999f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ModelTerms terms{0.28f, c.alpha, c.beta};
    const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, terms, plausible_values());
    EXPECT_EQ(plausibility_text(p), c.text);
  }
}

// What a range text quotes for a `value` outside (low, high), worked out
// with the library alone: three significant digits, more while what they
// show lies on or inside the range, nine at most.
std::string library_range_text(float value, double low, double high) {
  for (int digits = 3;; ++digits) {
    char text[64];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
    std::string written(static_cast<const char*>(text), end);
    const double shown = std::strtod(written.c_str(), nullptr);
    if (digits >= 9 || shown < low || shown > high) return written;
  }
}

// One range: its flag, its bounds, and the key and the text of the value a
// Plausibility of that flag alone quotes.
struct QuotedRange {
  F flag;
  double low, high;
  const char* name;

  bool outside(float value) const { return !(value > low && value < high); }
  RangeValueKey key(float value) const {
    Plausibility p;
    p.flags = flags_of({flag});
    (flag == F::alpha_range ? p.alpha : p.beta) = value;
    const PlausibilityTextKey key = plausibility_text_key(p);
    return flag == F::alpha_range ? key.alpha : key.beta;
  }
  std::string flag_text_with(float value, DecimalMark mark) const {
    Plausibility p;
    p.flags = flags_of({flag});
    (flag == F::alpha_range ? p.alpha : p.beta) = value;
    return flag_text(p, flag, mark);
  }
};
const QuotedRange quoted_ranges[] = {{F::alpha_range, 0.0, 0.3, "alpha"},
                                     {F::beta_range, 0.2, 0.6, "beta"}};

// The text of a value's key is the library's text of the value, in the
// flag's text too, in either decimal mark.
void expect_key_text(const QuotedRange& range, float value) {
  const std::string expected = library_range_text(value, range.low, range.high);
  ASSERT_EQ(written_value(range_value_text(range.key(value))), expected)
      << range.name << " " << std::hexfloat << value;
  const std::string point = range.flag_text_with(value, DecimalMark::point);
  ASSERT_EQ(point.substr(0, point.find(" is outside")), std::string(range.name) + " " + expected);
  // The text has no point but those of its numbers.
  std::string comma = point;
  std::replace(comma.begin(), comma.end(), '.', ',');
  ASSERT_EQ(range.flag_text_with(value, DecimalMark::comma), comma);
}

// Every single from `from` up to `to` outside the range, in order: each
// key's text is the library's, and two singles side by side have one key
// exactly when they have one text (no key stands for two texts, and each
// text is made once, from one key). Every `check_texts`th one's flag texts
// too, in both marks (0 for none).
void sweep_keys(const QuotedRange& range, float from, float to, int check_texts) {
  RangeValueKey last_key = 0;
  std::string last_text;
  int count = 0;
  for (float value = from; value <= to; value = std::nextafter(value, inf)) {
    if (!range.outside(value)) continue;
    const RangeValueKey key = range.key(value);
    const std::string text = library_range_text(value, range.low, range.high);
    if (check_texts != 0 && ++count % check_texts == 0) expect_key_text(range, value);
    ASSERT_EQ(written_value(range_value_text(key)), text)
        << range.name << " " << std::hexfloat << value;
    if (last_key != 0) {
      ASSERT_EQ(key == last_key, text == last_text) << range.name << " " << std::hexfloat << value;
    }
    last_key = key;
    last_text = text;
  }
}

// The key that stands for a range value's text in a table of many eyes
// (written once for each key): around each bound, where more digits are
// needed, every single; elsewhere singles of every magnitude and sign,
// zeros, subnormals and the largest.
TEST(Plausibility, RangeValueKeysStandForTheirTexts) {
  for (const QuotedRange& range : quoted_ranges) {
    SCOPED_TRACE(range.name);
    for (const double bound : {range.low, range.high}) {
      if (bound == 0) continue;
      sweep_keys(range, static_cast<float>(bound * 0.994), static_cast<float>(bound * 1.006), 16);
    }
    sweep_keys(range, -0x1p-140f, 0x1p-140f, 1);  // zeros and the smallest subnormals
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 100000; ++i) {
      std::uint32_t b = bits(random);
      // Half of them between 2^-8 and 2^8, half anywhere.
      if (i % 2 == 0) b = (b & 0x807fffffu) | ((120u + b % 16u) << 23);
      const float value = std::bit_cast<float>(b);
      if (std::isfinite(value) && range.outside(value)) expect_key_text(range, value);
    }
    for (const float value : {0.0f, -0.0f, 0x1p-149f, -0x1p-149f, 0x1.fffffcp-127f, 0x1p-126f,
                              0x1.fffffep+127f, -0x1.fffffep+127f}) {
      if (range.outside(value)) expect_key_text(range, value);
    }
  }
  // Keys of texts that differ in the sign, in the digits or in the
  // digits' count.
  const QuotedRange& alpha = quoted_ranges[0];
  EXPECT_NE(alpha.key(0.0f), alpha.key(-0.0f));
  EXPECT_EQ(written_value(range_value_text(alpha.key(0x1.339c0ep-2f))), "0.3004");
  EXPECT_EQ(written_value(range_value_text(alpha.key(0x1.34p-2f))), "0.301");
  EXPECT_EQ(alpha.key(-0x1.99999ap-4f), alpha.key(-0x1.99999cp-4f));  // both "-0.1"
  EXPECT_EQ(written_value(range_value_text(0)), "");
}

// Every single between 2^-12 and 2^8 in magnitude (an eye's alpha and beta,
// and far beyond), on four threads, about 20 s: run by hand with
// --gtest_also_run_disabled_tests.
TEST(Plausibility, DISABLED_RangeValueKeysStandForTheirTextsOverEveryModerateSingle) {
  for (const QuotedRange& range : quoted_ranges) {
    std::vector<std::thread> threads;
    for (const float sign : {1.0f, -1.0f}) {
      for (int half = 0; half < 2; ++half) {
        threads.emplace_back([&range, sign, half] {
          const float from = sign * (half == 0 ? 0x1p-12f : 0x1p-2f);
          const float to = sign * (half == 0 ? 0x1p-2f : 0x1p8f);
          sweep_keys(range, std::min(from, to), std::max(from, to), 0);
        });
      }
    }
    for (std::thread& thread : threads) thread.join();
  }
}

// Which metrics each check reads, by their kind: a focus may take any sign,
// and a value that is not finite is reported as that alone.
TEST(Plausibility, EachMetricIsCheckedByItsKind) {
  struct Case {
    MetricKey key;
    float value;
    std::string text;
    std::string keys;
  };
  const Case cases[] = {
      {MetricKey::max_mt_32, -0x1p-149f, "maximum modulation transfer at 32 cpd is below 0",
       "max_mt_32:below_0"},
      {MetricKey::max_mt_32, 0.0f, "", ""},
      {MetricKey::mt_opt_focus_16, 1.0f, "", ""},
      {MetricKey::mt_opt_focus_16, 0x1.000002p0f,
       "modulation transfer with optimal focus for small optotypes at 16 cpd is above 1",
       "mt_opt_focus_16:above_1"},
      {MetricKey::srmtf_1d, 1.5f, "1D SRMTF is above 1", "srmtf_1d:above_1"},
      {MetricKey::vsmtf_2d, -0.1f, "2D VSMTF is below 0", "vsmtf_2d:below_0"},
      {MetricKey::focus_max_mt_8, -5.0f, "", ""},
      {MetricKey::srmtf_1d_focus, 5.0f, "", ""},
      {MetricKey::vsmtf_2d_focus, -5.0f, "", ""},
      // The largest singles are finite.
      {MetricKey::focus_max_mt_4, 0x1.fffffep+127f, "", ""},
      {MetricKey::focus_max_mt_4, -0x1.fffffep+127f, "", ""},
      {MetricKey::max_mt_16, 0x1.fffffep+127f, "maximum modulation transfer at 16 cpd is above 1",
       "max_mt_16:above_1"},
      {MetricKey::dof_8cpd, 0.0f, "depth of focus at 8 cpd (FWHH) is not above 0",
       "dof_8cpd:not_positive"},
      {MetricKey::lsf_hwhh, -0.5f, "HWHH of the LSF is not above 0", "lsf_hwhh:not_positive"},
      {MetricKey::srmtf_1d_dof, 0x1p-149f, "", ""},
      {MetricKey::vsmtf_2d_dof, -0.0f, "2D VSMTF depth of focus (FWHH) is not above 0",
       "vsmtf_2d_dof:not_positive"},
      {MetricKey::max_mt_1, inf, "maximum modulation transfer at 1 cpd cannot be computed",
       "max_mt_1:not_finite"},
      {MetricKey::dof_8cpd, -inf, "depth of focus at 8 cpd (FWHH) cannot be computed",
       "dof_8cpd:not_finite"},
      {MetricKey::focus_max_mt_1, nan,
       "focus yielding maximum modulation transfer at 1 cpd cannot be computed",
       "focus_max_mt_1:not_finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MetricValues values = plausible_values();
    values[c.key] = c.value;
    const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
    // Each of these is a value that no eye can have.
    EXPECT_EQ(plausibility_text(p), c.text.empty() ? "" : c.text + ": not to be reported");
    EXPECT_EQ(plausibility_keys(p), c.keys);
    const MetricSet concerned = c.text.empty() ? 0 : MetricSet{1} << metric_index(c.key);
    MetricSet all = 0;
    for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
      all |= p.metrics(static_cast<PlausibilityFlag>(i));
    }
    EXPECT_EQ(all, concerned);
  }
}

// A model term that is not finite is flagged by itself, with every metric
// finite (as through the library, which takes any terms): the flag's keys
// name the term, the range flags pass over it, and no metric is concerned.
TEST(Plausibility, EachTermThatIsNotFiniteIsFlaggedWithFiniteMetrics) {
  struct Case {
    ModelTerms terms;
    TermSet not_finite;
    std::string keys;
  };
  const Case cases[] = {
      {{nan, 0.14f, 0.39f}, hoa_beta_term, "hoa_beta:not_finite"},
      {{inf, 0.14f, 0.39f}, hoa_beta_term, "hoa_beta:not_finite"},
      {{0.28f, inf, 0.39f}, alpha_term, "alpha:not_finite"},
      {{0.28f, -inf, 0.39f}, alpha_term, "alpha:not_finite"},
      {{0.28f, nan, 0.39f}, alpha_term, "alpha:not_finite"},
      {{0.28f, 0.14f, nan}, beta_term, "beta:not_finite"},
      {{0.28f, 0.14f, -inf}, beta_term, "beta:not_finite"},
      {{inf, 0.14f, nan}, hoa_beta_term | beta_term, "hoa_beta:not_finite;beta:not_finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + " from " + std::to_string(c.terms.hoa_beta) + ", " +
                 std::to_string(c.terms.alpha) + ", " + std::to_string(c.terms.beta));
    const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, c.terms, plausible_values());
    EXPECT_EQ(p.flags, flags_of({F::not_finite}));
    EXPECT_TRUE(p.has(F::not_finite));
    EXPECT_FALSE(p.plausible());
    EXPECT_EQ(p.terms_not_finite, c.not_finite);
    EXPECT_EQ(p.metrics_not_finite, 0u);
    EXPECT_EQ(p.metrics(F::not_finite), 0u);
    EXPECT_EQ(plausibility_keys(p), c.keys);
    EXPECT_FALSE(flag_text(p, F::not_finite).empty());
  }
}

// Several metrics in report order, those that share their words but for the
// frequency named once with their frequencies.
TEST(Plausibility, SeveralMetricsAreNamedInReportOrder) {
  MetricValues values = plausible_values();
  values[MetricKey::vsmtf_2d] = -0.25f;
  values[MetricKey::max_mt_2] = -0.25f;
  values[MetricKey::max_mt_1] = 1.25f;
  values[MetricKey::lsf_hwhh] = nan;
  const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
  EXPECT_EQ(flag_text(p, F::below_0),
            "maximum modulation transfer at 2 cpd and 2D VSMTF are below 0");
  EXPECT_EQ(flag_text(p, F::above_1), "maximum modulation transfer at 1 cpd is above 1");
  EXPECT_EQ(flag_text(p, F::not_finite), "HWHH of the LSF cannot be computed");
  EXPECT_EQ(flag_text(p, F::not_positive), "");
  EXPECT_EQ(flag_text(p, F::beta_range), "");
  std::string keys;
  append_flag_keys(keys, p, F::below_0);
  EXPECT_EQ(keys, "max_mt_2:below_0;vsmtf_2d:below_0");
  keys.clear();
  append_flag_keys(keys, p, F::beta_range);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(p.metrics(F::below_0), (MetricSet{1} << metric_index(MetricKey::max_mt_2)) |
                                       (MetricSet{1} << metric_index(MetricKey::vsmtf_2d)));

  // Frequencies with a gap, families apart, and a name that holds a
  // frequency without ending in it.
  values = plausible_values();
  for (const MetricKey key :
       {MetricKey::max_mt_4, MetricKey::max_mt_16, MetricKey::max_mt_32, MetricKey::focus_max_mt_1,
        MetricKey::dof_8cpd, MetricKey::srmtf_1d_dof, MetricKey::vsmtf_2d_dof}) {
    values[key] = nan;
  }
  const Plausibility q = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
  EXPECT_EQ(plausibility_text(q),
            "maximum modulation transfer at 4, 16 and 32 cpd, focus yielding maximum modulation "
            "transfer at 1 cpd, depth of focus at 8 cpd (FWHH), 1D SRMTF depth of focus (FWHH) "
            "and 2D VSMTF depth of focus (FWHH) cannot be computed: not to be reported");
  // Every metric but one is named one by one, not as all.
  for (float& v : values) v = inf;
  values[MetricKey::lsf_hwhh] = 0.5f;
  const Plausibility r = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
  EXPECT_EQ(plausibility_keys(r).find("all:"), std::string::npos);
  EXPECT_TRUE(plausibility_keys(r).ends_with(";vsmtf_2d_dof:not_finite"));
}

// Collects the three strings of every flag in sets. A set drops duplicates, so its size reaches
// the flag count only if no two flags share a string.
TEST(Plausibility, FlagNamesDescriptionsAndAdviceAreDistinct) {
  std::set<std::string_view> names;
  std::set<std::string_view> descriptions;
  std::set<std::string_view> advice;
  // The count is derived from `not_finite` being the last enumerator. A flag inserted before it is
  // covered here without a change; one added after it would be left out until the count is
  // adapted.
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    EXPECT_FALSE(flag_description(flag).empty());
    names.insert(flag_name(flag));
    descriptions.insert(flag_description(flag));
    advice.insert(flag_advice(flag));
  }
  EXPECT_EQ(names.size(), plausibility_flag_count);
  EXPECT_EQ(descriptions.size(), plausibility_flag_count);
  EXPECT_EQ(advice.size(), plausibility_flag_count);
  // Distinctness alone would accept any spelling, so two names are fixed literally: one of a flag
  // about the eye, whose name is the whole key, and one that follows a result's name after ':'.
  EXPECT_EQ(flag_name(F::beta_range), "beta_range");
  EXPECT_EQ(flag_name(F::below_0), "below_0");
}

// A value that no eye can have, or none, is not to be reported; a term
// outside the range of best performance only makes the results less
// certain, and the texts say which.
TEST(Plausibility, EachFlagIsOfItsKind) {
  struct Case {
    PlausibilityFlag flag;
    FlagKind kind;
  };
  const Case cases[] = {
      {F::c40_beyond_hoa, FlagKind::not_reportable}, {F::alpha_range, FlagKind::less_certain},
      {F::beta_range, FlagKind::less_certain},       {F::below_0, FlagKind::not_reportable},
      {F::above_1, FlagKind::not_reportable},        {F::not_positive, FlagKind::not_reportable},
      {F::not_finite, FlagKind::not_reportable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(flag_name(c.flag));
    EXPECT_EQ(flag_kind(c.flag), c.kind);
    // The advice of a less certain result does not forbid it.
    const std::string_view advice = flag_advice(c.flag);
    const bool less_certain = c.kind == FlagKind::less_certain;
    EXPECT_EQ(advice.find("less certain") != std::string_view::npos, less_certain);
    EXPECT_EQ(advice.find("not to be reported") != std::string_view::npos,
              !less_certain && c.flag != F::c40_beyond_hoa && c.flag != F::not_finite);
  }
  EXPECT_EQ(flag_kind_name(FlagKind::not_reportable), "not_reportable");
  EXPECT_EQ(flag_kind_name(FlagKind::less_certain), "less_certain");
  EXPECT_EQ(flag_kind_text(FlagKind::not_reportable), "not to be reported");
  EXPECT_EQ(flag_kind_text(FlagKind::less_certain), "the results are less certain");
}

// The results of the result row by name: the model terms, then the metrics.
ResultSet result_of(std::string_view name) {
  constexpr std::string_view terms[] = {"hoa_beta", "alpha", "beta"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (terms[i] == name) return ResultSet{1} << i;
  }
  if (name == "all") return ((ResultSet{1} << metric_count) - 1) << model_term_count;
  for (std::size_t i = 0; i < metric_count; ++i) {
    if (metric_table[i].name == name) return ResultSet{1} << (model_term_count + i);
  }
  ADD_FAILURE() << "no result " << name;
  return 0;
}

// The results the keys of one flag name ("max_mt_8:below_0;vsmtf_2d:below_0").
ResultSet results_named(std::string_view keys) {
  ResultSet set = 0;
  while (!keys.empty()) {
    const std::size_t end = std::min(keys.find(';'), keys.size());
    const std::string_view key = keys.substr(0, end);
    set |= result_of(key.substr(0, key.find(':')));
    keys.remove_prefix(std::min(end + 1, keys.size()));
  }
  return set;
}

// Which results a flag concerns: for a flag keyed by result those its keys
// name; for a range flag the term it quotes; for c(4,0) beyond HOA all that
// the root of a negative leaves without a value. Always among the results
// the flag can concern, and none for a flag that does not hold.
TEST(Plausibility, EachFlagConcernsTheResultsItSpeaksOf) {
  constexpr ResultSet hoa_beta = 1, alpha = 2, beta = 4;
  constexpr ResultSet metrics = ((ResultSet{1} << metric_count) - 1) << model_term_count;
  const auto metric = [](MetricKey key) {
    return ResultSet{1} << (model_term_count + metric_index(key));
  };
  struct Case {
    const char* what;
    WavefrontSummary summary;
    LightCondition light;
    PlausibilityFlag flag;
    ResultSet concerned;
  };
  const Case cases[] = {
      {"alpha quoted", {0.0f, 0.3f, 5.0f}, LightCondition::white, F::alpha_range, alpha},
      {"beta quoted", {0.0f, 1.5f, 4.0f}, LightCondition::white, F::beta_range, beta},
      {"one metric below 0",
       {0.3f, 0.35f, 4.0f},
       LightCondition::white,
       F::below_0,
       metric(MetricKey::mt_opt_focus_4)},
      {"two depths of focus",
       {-0.3f, 0.3f, 6.0f},
       LightCondition::monochromatic,
       F::not_positive,
       metric(MetricKey::srmtf_1d_dof) | metric(MetricKey::vsmtf_2d_dof)},
      {"c(4,0) beyond HOA",
       {-0.4f, 0.3f, 5.0f},
       LightCondition::white,
       F::c40_beyond_hoa,
       hoa_beta | beta | metrics},
      {"what it leaves without a value",
       {-0.4f, 0.3f, 5.0f},
       LightCondition::white,
       F::not_finite,
       hoa_beta | beta | metrics},
      {"NaN pupil: the terms too",
       {0.1f, 0.3f, nan},
       LightCondition::white,
       F::not_finite,
       alpha | beta | metrics},
      {"a plausible eye", {0.1f, 0.3f, 5.0f}, LightCondition::white, F::beta_range, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MetricsResult result = evaluate_metrics(c.summary, c.light);
    const Plausibility p = assess_plausibility(c.summary, result.terms, result.values);
    EXPECT_EQ(concerned_results(p, c.flag), c.concerned);
    for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
      const auto flag = static_cast<PlausibilityFlag>(i);
      SCOPED_TRACE(flag_name(flag));
      const ResultSet concerned = concerned_results(p, flag);
      EXPECT_EQ(concerned == 0, !p.has(flag));
      EXPECT_EQ(concerned & ~possible_results(flag), 0u);
      std::string keys;
      append_flag_keys(keys, p, flag);
      if (keys.find(':') != std::string::npos) {
        EXPECT_EQ(results_named(keys), concerned);
      }
    }
  }
  // The metric flags can concern the metrics of their kind alone.
  EXPECT_EQ(possible_results(F::below_0), possible_results(F::above_1));
  EXPECT_NE(possible_results(F::below_0) & metric(MetricKey::srmtf_1d), 0u);
  EXPECT_EQ(possible_results(F::below_0) & metric(MetricKey::focus_max_mt_8), 0u);
  EXPECT_EQ(possible_results(F::not_positive),
            metric(MetricKey::dof_8cpd) | metric(MetricKey::lsf_hwhh) |
                metric(MetricKey::srmtf_1d_dof) | metric(MetricKey::vsmtf_2d_dof));
  EXPECT_EQ(possible_results(F::not_finite), hoa_beta | alpha | beta | metrics);
}

// A table of many eyes writes each distinct warning once, by the key of what
// it says: every eye of one key must get the same warning, in either decimal
// mark, and the same flags; and the warning put together from the template
// of its flags and the key's values is the same bytes. Eyes of every kind: plausible, each flag,
// range values of every size, each reason about standard deviations.
TEST(Plausibility, EyesOfOneTextKeyGetOneWarning) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> c40(-0.4f, 0.4f);
  std::uniform_real_distribution<float> more(0.0f, 0.6f);
  std::uniform_real_distribution<float> pupil(3.5f, 6.5f);
  struct Texts {
    std::string point, comma, flags;
    bool operator==(const Texts&) const = default;
  };
  std::map<std::string, Texts> by_key;
  std::set<std::string> warnings;
  for (int i = 0; i < 30000; ++i) {
    EyeInput eye;
    const float c = c40(random);
    // Now and then c40 equal to hoa in magnitude, or above it.
    const float hoa = i % 7 == 1 ? std::fabs(c) : std::fabs(c) + more(random);
    eye.summary = {c, i % 11 == 0 ? hoa / 2 : hoa, pupil(random)};
    eye.light = i % 2 == 0 ? LightCondition::white : LightCondition::monochromatic;
    // No sd columns, both sd cells given (one of them out of all measure
    // now and then), or one or both empty.
    const int sd = i % 6;
    eye.uncertainty = {i % 5 == 0 ? 3e38f : 0.01f, 0.02f};
    eye.sd_c40_empty = sd == 3 || sd == 5;
    eye.sd_hoa_empty = sd == 4 || sd == 5;
    eye.sd_missing = eye.sd_c40_empty || eye.sd_hoa_empty;
    EyeResult result;
    const WarningReasons reasons = evaluate_eye_values(eye, sd != 0, result);
    Texts texts;
    append_warning(texts.point, reasons, DecimalMark::point);
    append_warning(texts.comma, reasons, DecimalMark::comma);
    append_warning_flags(texts.flags, reasons);
    EXPECT_EQ(texts.point.empty(), !reasons.any());
    const WarningTextKey key = warning_text_key(reasons);
    // The warning made of the template of its flags and the key's values,
    // as the Python package writes the texts of a frame.
    const WarningTemplate from_flags = warning_template(reasons);
    std::string made;
    WarningValueTexts values;
    for (const std::string_view part : warning_parts(from_flags, key, values)) made += part;
    ASSERT_EQ(made, texts.point) << i;
    const auto [place, added] =
        by_key.try_emplace(std::string(reinterpret_cast<const char*>(&key), sizeof key), texts);
    ASSERT_EQ(place->second, texts) << i;
    // The flags' part of the key stands for the flags alone.
    const WarningTextKey flags_key = flags_text_key(key);
    const auto [flags_place, flags_added] = by_key.try_emplace(
        "flags" + std::string(reinterpret_cast<const char*>(&flags_key), sizeof key), texts);
    ASSERT_EQ(flags_place->second.flags, texts.flags) << i;
    warnings.insert(texts.point);
  }
  // The sweep reaches each reason.
  const auto seen = [&](std::string_view words) {
    return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& warning) {
      return warning.find(words) != std::string::npos;
    });
  };
  for (const char* words :
       {"c(4,0) is larger", "alpha -", "beta 0.1", "beta 1", "below 0", "above 1", "not above 0",
        "cannot be computed: not", "c(4,0) equals HOA", "some standard deviations",
        "sd_c40 is empty", "sd_hoa is empty", "sd_c40 and sd_hoa"}) {
    EXPECT_TRUE(seen(words)) << words;
  }
  EXPECT_TRUE(warnings.contains(""));
  EXPECT_GT(warnings.size(), 1000u);
}

}  // namespace
}  // namespace talvore

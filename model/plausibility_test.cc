#include "talvore/model/plausibility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace talvore {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::uint32_t flags_of(std::initializer_list<PlausibilityFlag> flags) {
  std::uint32_t bits = 0;
  for (const PlausibilityFlag flag : flags) bits |= 1u << static_cast<unsigned>(flag);
  return bits;
}

using F = PlausibilityFlag;

// Whole evaluations through the model, with the texts the batch tool writes.
struct ModelCase {
  const char* what;
  WavefrontSummary summary;
  LightCondition light;
  std::uint32_t flags;
  std::string text;
};

// clang-format off
const ModelCase model_cases[] = {
    {"worked example, white: nothing to doubt", {0.1f, 0.3f, 5.0f}, LightCondition::white, 0, ""},
    {"worked example, monochromatic", {0.1f, 0.3f, 5.0f}, LightCondition::monochromatic, 0, ""},
    {"large rms: beta far out, modulation transfers below 0",
     {0.0f, 1.5f, 4.0f}, LightCondition::white,
     flags_of({F::alpha_outside_best, F::beta_outside_best, F::modulation_below_0}),
     "alpha 0 outside 0.0..0.3; beta 3.26 outside 0.2..0.6; max_mt_4, max_mt_8, max_mt_16, "
     "max_mt_32, mt_opt_focus_8, mt_opt_focus_16, mt_opt_focus_32, srmtf_1d, vsmtf_2d below 0"},
    {"large c40: alpha 1.006", {0.3f, 0.35f, 4.0f}, LightCondition::white,
     flags_of({F::alpha_outside_best, F::modulation_below_0}),
     "alpha 1.01 outside 0.0..0.3; mt_opt_focus_4 below 0"},
    {"c40 = -hoa at d = 6: a modulation transfer of 1.002", {-0.3f, 0.3f, 6.0f},
     LightCondition::white,
     flags_of({F::alpha_outside_best, F::beta_outside_best, F::modulation_above_1}),
     "alpha -0.199 outside 0.0..0.3; beta 0 outside 0.2..0.6; max_mt_1, max_mt_2, "
     "mt_opt_focus_1, mt_opt_focus_2 above 1"},
    {"the same in monochromatic light: depths of focus below 0 too", {-0.3f, 0.3f, 6.0f},
     LightCondition::monochromatic,
     flags_of({F::alpha_outside_best, F::beta_outside_best, F::modulation_above_1,
               F::width_not_positive}),
     "alpha -0.199 outside 0.0..0.3; beta 0 outside 0.2..0.6; max_mt_1, max_mt_2, max_mt_4, "
     "mt_opt_focus_1, mt_opt_focus_2 above 1; srmtf_1d_dof, vsmtf_2d_dof not positive"},
    {"no aberrations: max_mt_1 1.01, as the model allows", {0.0f, 0.0f, 4.0f},
     LightCondition::white,
     flags_of({F::alpha_outside_best, F::beta_outside_best, F::modulation_above_1}),
     "alpha 0 outside 0.0..0.3; beta 0 outside 0.2..0.6; max_mt_1, max_mt_2, max_mt_4, "
     "mt_opt_focus_1, mt_opt_focus_2 above 1"},
    {"negative c40 beyond the rms: not numbers, alpha still quoted", {-0.4f, 0.3f, 5.0f},
     LightCondition::white,
     flags_of({F::c40_beyond_hoa, F::alpha_outside_best, F::not_finite}),
     "|c40| above |hoa|; alpha -0.55 outside 0.0..0.3; hoa_beta, beta, all metrics not finite"},
    {"positive c40 beyond the rms, which the programs reject but the library takes",
     {0.4f, 0.3f, 5.0f}, LightCondition::white,
     flags_of({F::c40_beyond_hoa, F::alpha_outside_best, F::not_finite}),
     "|c40| above |hoa|; alpha 0.55 outside 0.0..0.3; hoa_beta, beta, all metrics not finite"},
    {"NaN c40", {nan, 0.3f, 5.0f}, LightCondition::white, flags_of({F::not_finite}),
     "hoa_beta, alpha, beta, all metrics not finite"},
    {"NaN hoa: alpha survives", {0.1f, nan, 5.0f}, LightCondition::white,
     flags_of({F::not_finite}), "hoa_beta, beta, all metrics not finite"},
    {"NaN pupil diameter", {0.1f, 0.3f, nan}, LightCondition::monochromatic,
     flags_of({F::not_finite}), "alpha, beta, all metrics not finite"},
};
// clang-format on

TEST(Plausibility, ModelCases) {
  for (const ModelCase& c : model_cases) {
    SCOPED_TRACE(c.what);
    const MetricsResult result = evaluate_metrics(c.summary, c.light);
    const Plausibility p = assess_plausibility(c.summary, result.terms, result.values);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.plausible(), c.flags == 0);
    EXPECT_EQ(plausibility_text(p), c.text);
  }
}

ModelTerms plausible_terms() { return {0.28f, 0.14f, 0.39f}; }

MetricValues plausible_values() {
  MetricValues values;
  for (float& v : values) v = 0.5f;
  return values;
}

// A value just outside a range is quoted with the digits that show it
// outside; a value exactly on an open bound is outside.
TEST(Plausibility, RangeValuesAreQuotedSoTheyReadOutside) {
  struct Case {
    float alpha, beta;
    std::string text;
  };
  const Case cases[] = {
      {0x1.339c0ep-2f /* 0.3004 */, 0.39f, "alpha 0.3004 outside 0.0..0.3"},
      {0.3f, 0.39f, "alpha 0.30000001 outside 0.0..0.3"},
      {-0x1p-20f, 0.39f, "alpha -9.54e-07 outside 0.0..0.3"},
      {0.14f, 0x1.9984ap-3f /* 0.19996 */, "beta 0.19996 outside 0.2..0.6"},
      {0.14f, 0.6f, "beta 0.60000002 outside 0.2..0.6"},
      {0.14f, 3.4e38f, "beta 3.4e+38 outside 0.2..0.6"},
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

// Which metrics each check reads, by their kind: a focus may take any sign,
// and a value that is not finite is reported as that alone.
TEST(Plausibility, EachMetricIsCheckedByItsKind) {
  struct Case {
    MetricKey key;
    float value;
    std::string text;
  };
  const Case cases[] = {
      {MetricKey::max_mt_32, -0x1p-149f, "max_mt_32 below 0"},
      {MetricKey::max_mt_32, 0.0f, ""},
      {MetricKey::mt_opt_focus_16, 1.0f, ""},
      {MetricKey::mt_opt_focus_16, 0x1.000002p0f, "mt_opt_focus_16 above 1"},
      {MetricKey::srmtf_1d, 1.5f, "srmtf_1d above 1"},
      {MetricKey::vsmtf_2d, -0.1f, "vsmtf_2d below 0"},
      {MetricKey::focus_max_mt_8, -5.0f, ""},
      {MetricKey::srmtf_1d_focus, 5.0f, ""},
      {MetricKey::vsmtf_2d_focus, -5.0f, ""},
      {MetricKey::dof_8cpd, 0.0f, "dof_8cpd not positive"},
      {MetricKey::lsf_hwhh, -0.5f, "lsf_hwhh not positive"},
      {MetricKey::srmtf_1d_dof, 0x1p-149f, ""},
      {MetricKey::vsmtf_2d_dof, -0.0f, "vsmtf_2d_dof not positive"},
      {MetricKey::max_mt_1, inf, "max_mt_1 not finite"},
      {MetricKey::dof_8cpd, -inf, "dof_8cpd not finite"},
      {MetricKey::focus_max_mt_1, nan, "focus_max_mt_1 not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MetricValues values = plausible_values();
    values[c.key] = c.value;
    const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
    EXPECT_EQ(plausibility_text(p), c.text);
    const MetricSet concerned = c.text.empty() ? 0 : MetricSet{1} << metric_index(c.key);
    MetricSet all = 0;
    for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
      all |= p.metrics(static_cast<PlausibilityFlag>(i));
    }
    EXPECT_EQ(all, concerned);
  }
}

TEST(Plausibility, SeveralMetricsAreNamedInReportOrder) {
  MetricValues values = plausible_values();
  values[MetricKey::vsmtf_2d] = -0.25f;
  values[MetricKey::max_mt_2] = -0.25f;
  values[MetricKey::max_mt_1] = 1.25f;
  values[MetricKey::lsf_hwhh] = nan;
  const Plausibility p = assess_plausibility({0.1f, 0.3f, 5.0f}, plausible_terms(), values);
  EXPECT_EQ(flag_text(p, F::modulation_below_0), "max_mt_2, vsmtf_2d below 0");
  EXPECT_EQ(flag_text(p, F::modulation_above_1), "max_mt_1 above 1");
  EXPECT_EQ(flag_text(p, F::not_finite), "lsf_hwhh not finite");
  EXPECT_EQ(flag_text(p, F::width_not_positive), "");
  EXPECT_EQ(flag_text(p, F::beta_outside_best), "");
  EXPECT_EQ(p.metrics(F::modulation_below_0),
            (MetricSet{1} << metric_index(MetricKey::max_mt_2)) |
                (MetricSet{1} << metric_index(MetricKey::vsmtf_2d)));
}

TEST(Plausibility, FlagNamesAndDescriptionsAreDistinct) {
  std::set<std::string_view> names;
  std::set<std::string_view> descriptions;
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    EXPECT_FALSE(flag_description(flag).empty());
    names.insert(flag_name(flag));
    descriptions.insert(flag_description(flag));
  }
  EXPECT_EQ(names.size(), plausibility_flag_count);
  EXPECT_EQ(descriptions.size(), plausibility_flag_count);
  EXPECT_EQ(flag_name(F::beta_outside_best), "beta_outside_best");
}

}  // namespace
}  // namespace talvore

// The 26 metrics of the regression model: for each, in report order, its
// key, its name as the report prints it, its unit, its spatial frequency and
// its two regression rows. Everything that names, numbers, labels or
// documents a metric (the model, the batch tool, the manual page, the
// bindings) reads this one table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace talvore {

enum class LightCondition { white = 1, monochromatic = 2 };

// One regression row: value = a0 + a1 alpha + a2 beta + a3 d.
struct MetricCoefficients {
  float a0;  // constant term
  float a1;  // multiplies alpha
  float a2;  // multiplies beta
  float a3;  // multiplies the pupil diameter
};

// The 26 metrics in report order. The last key counts them.
enum class MetricKey : std::size_t {
  max_mt_1,
  max_mt_2,
  max_mt_4,
  max_mt_8,
  max_mt_16,
  max_mt_32,
  focus_max_mt_1,
  focus_max_mt_2,
  focus_max_mt_4,
  focus_max_mt_8,
  focus_max_mt_16,
  focus_max_mt_32,
  mt_opt_focus_1,
  mt_opt_focus_2,
  mt_opt_focus_4,
  mt_opt_focus_8,
  mt_opt_focus_16,
  mt_opt_focus_32,
  dof_8cpd,
  lsf_hwhh,
  srmtf_1d,
  srmtf_1d_focus,
  srmtf_1d_dof,
  vsmtf_2d,
  vsmtf_2d_focus,
  vsmtf_2d_dof,
};
inline constexpr std::size_t metric_count = static_cast<std::size_t>(MetricKey::vsmtf_2d_dof) + 1;

// What a metric measures, as far as its plausible values go.
enum class MetricKind {
  modulation,  // a modulation transfer or a ratio of areas: within 0 to 1
  focus,       // a focus in dioptres: either sign
  width,       // a depth of focus or a half width: positive
};

struct MetricInfo {
  MetricKey key;
  std::string_view name;         // the key as code and data spell it: "max_mt_8"
  std::string_view report_name;  // as the report prints it: "maximum modulation transfer at 8 cpd"
  std::string_view unit;         // "none" (a ratio), "D" (dioptres) or "min of arc"
  int cpd;                       // the spatial frequency in cycles per degree; 0 for none
  MetricKind kind;
  // Each coefficient is the single nearest to the decimal of the published
  // tables.
  MetricCoefficients white;
  MetricCoefficients monochromatic;
};

inline constexpr std::array<MetricInfo, metric_count> metric_table{{
    // clang-format off
    {MetricKey::max_mt_1, "max_mt_1", "maximum modulation transfer at 1 cpd", "none", 1,
     MetricKind::modulation, {1.06f, -0.0683f, -0.0433f, -0.0119f}, {1.07f, -0.0633f, -0.0467f, -0.0119f}},
    {MetricKey::max_mt_2, "max_mt_2", "maximum modulation transfer at 2 cpd", "none", 2,
     MetricKind::modulation, {1.25f, -0.252f, -0.183f, -0.0481f}, {1.26f, -0.265f, -0.197f, -0.0444f}},
    {MetricKey::max_mt_4, "max_mt_4", "maximum modulation transfer at 4 cpd", "none", 4,
     MetricKind::modulation, {1.43f, -0.485f, -0.43f, -0.0944f}, {1.52f, -0.588f, -0.497f, -0.0956f}},
    {MetricKey::max_mt_8, "max_mt_8", "maximum modulation transfer at 8 cpd", "none", 8,
     MetricKind::modulation, {1.15f, -0.437f, -0.54f, -0.0863f}, {1.4f, -0.653f, -0.767f, -0.1f}},
    {MetricKey::max_mt_16, "max_mt_16", "maximum modulation transfer at 16 cpd", "none", 16,
     MetricKind::modulation, {0.681f, -0.272f, -0.35f, -0.0531f}, {0.906f, -0.442f, -0.583f, -0.065f}},
    {MetricKey::max_mt_32, "max_mt_32", "maximum modulation transfer at 32 cpd", "none", 32,
     MetricKind::modulation, {0.353f, -0.148f, -0.183f, -0.0281f}, {0.482f, -0.235f, -0.33f, -0.0344f}},
    {MetricKey::focus_max_mt_1, "focus_max_mt_1",
     "focus yielding maximum modulation transfer at 1 cpd", "D", 1,
     MetricKind::focus, {0.883f, -3.96f, 0.00334f, -0.21f}, {1.07f, -3.97f, 0.0133f, -0.215f}},
    {MetricKey::focus_max_mt_2, "focus_max_mt_2",
     "focus yielding maximum modulation transfer at 2 cpd", "D", 2,
     MetricKind::focus, {0.752f, -3.79f, 0.0467f, -0.187f}, {0.972f, -3.84f, 0.0533f, -0.199f}},
    {MetricKey::focus_max_mt_4, "focus_max_mt_4",
     "focus yielding maximum modulation transfer at 4 cpd", "D", 4,
     MetricKind::focus, {0.284f, -3.07f, 0.14f, -0.101f}, {0.486f, -3.12f, 0.16f, -0.115f}},
    {MetricKey::focus_max_mt_8, "focus_max_mt_8",
     "focus yielding maximum modulation transfer at 8 cpd", "D", 8,
     MetricKind::focus, {-0.0149f, -2.05f, 0.13f, -0.0375f}, {0.0527f, -2.07f, 0.247f, -0.0369f}},
    {MetricKey::focus_max_mt_16, "focus_max_mt_16",
     "focus yielding maximum modulation transfer at 16 cpd", "D", 16,
     MetricKind::focus, {0.00575f, -1.37f, -0.09f, -0.0225f}, {0.0345f, -1.39f, 0.0533f, -0.0156f}},
    {MetricKey::focus_max_mt_32, "focus_max_mt_32",
     "focus yielding maximum modulation transfer at 32 cpd", "D", 32,
     MetricKind::focus, {0.0641f, -1.1f, -0.243f, -0.0219f}, {0.151f, -0.927f, -0.213f, -0.0237f}},
    {MetricKey::mt_opt_focus_1, "mt_opt_focus_1",
     "modulation transfer with optimal focus for small optotypes at 1 cpd", "none", 1,
     MetricKind::modulation, {1.21f, -0.308f, -0.03f, -0.0419f}, {1.21f, -0.305f, -0.0433f, -0.0406f}},
    {MetricKey::mt_opt_focus_2, "mt_opt_focus_2",
     "modulation transfer with optimal focus for small optotypes at 2 cpd", "none", 2,
     MetricKind::modulation, {1.48f, -0.783f, -0.08f, -0.104f}, {1.53f, -0.843f, -0.133f, -0.105f}},
    {MetricKey::mt_opt_focus_4, "mt_opt_focus_4",
     "modulation transfer with optimal focus for small optotypes at 4 cpd", "none", 4,
     MetricKind::modulation, {1.38f, -0.88f, -0.173f, -0.114f}, {1.54f, -1.06f, -0.28f, -0.126f}},
    {MetricKey::mt_opt_focus_8, "mt_opt_focus_8",
     "modulation transfer with optimal focus for small optotypes at 8 cpd", "none", 8,
     MetricKind::modulation, {0.964f, -0.507f, -0.26f, -0.0806f}, {1.15f, -0.708f, -0.397f, -0.0938f}},
    {MetricKey::mt_opt_focus_16, "mt_opt_focus_16",
     "modulation transfer with optimal focus for small optotypes at 16 cpd", "none", 16,
     MetricKind::modulation, {0.597f, -0.212f, -0.257f, -0.0494f}, {0.732f, -0.295f, -0.363f, -0.0594f}},
    {MetricKey::mt_opt_focus_32, "mt_opt_focus_32",
     "modulation transfer with optimal focus for small optotypes at 32 cpd", "none", 32,
     MetricKind::modulation, {0.318f, -0.105f, -0.15f, -0.0262f}, {0.406f, -0.118f, -0.263f, -0.0312f}},
    {MetricKey::dof_8cpd, "dof_8cpd", "depth of focus at 8 cpd (FWHH)", "D", 8,
     MetricKind::width, {0.49f, 1.25f, 1.43f, 0.0312f}, {0.325f, 1.33f, 1.6f, 0.025f}},
    {MetricKey::lsf_hwhh, "lsf_hwhh", "HWHH of the LSF", "min of arc", 0,
     MetricKind::width, {0.502f, -0.0133f, 0.267f, 0.0238f}, {0.472f, -0.0667f, 0.313f, 0.0225f}},
    {MetricKey::srmtf_1d, "srmtf_1d", "1D SRMTF", "none", 0,
     MetricKind::modulation, {0.877f, -0.28f, -0.28f, -0.0944f}, {1.08f, -0.418f, -0.437f, -0.112f}},
    {MetricKey::srmtf_1d_focus, "srmtf_1d_focus", "1D SRMTF optimal focus", "D", 0,
     MetricKind::focus, {0.144f, -1.41f, -0.337f, -0.0356f}, {0.0605f, -1.44f, -0.0533f, -0.0075f}},
    {MetricKey::srmtf_1d_dof, "srmtf_1d_dof", "1D SRMTF depth of focus (FWHH)", "D", 0,
     MetricKind::width, {-0.0862f, 2.28f, 1.97f, 0.119f}, {-0.562f, 2.17f, 2.6f, 0.137f}},
    {MetricKey::vsmtf_2d, "vsmtf_2d", "2D VSMTF", "none", 0,
     MetricKind::modulation, {0.799f, -0.313f, -0.34f, -0.07f}, {1.04f, -0.493f, -0.56f, -0.0856f}},
    {MetricKey::vsmtf_2d_focus, "vsmtf_2d_focus", "2D VSMTF optimal focus", "D", 0,
     MetricKind::focus, {0.0538f, -1.53f, -0.127f, -0.0306f}, {0.107f, -1.39f, -0.0833f, -0.0238f}},
    {MetricKey::vsmtf_2d_dof, "vsmtf_2d_dof", "2D VSMTF depth of focus (FWHH)", "D", 0,
     MetricKind::width, {0.118f, 1.6f, 1.73f, 0.075f}, {-0.175f, 1.6f, 2.13f, 0.0687f}},
    // clang-format on
}};

constexpr std::size_t metric_index(MetricKey key) { return static_cast<std::size_t>(key); }

// The row of `key` in the table.
constexpr const MetricInfo& metric_info(MetricKey key) { return metric_table[metric_index(key)]; }

// The metric's number in report order, from 1.
constexpr int metric_number(MetricKey key) { return static_cast<int>(metric_index(key)) + 1; }

constexpr const MetricCoefficients& coefficients(const MetricInfo& info, LightCondition light) {
  return light == LightCondition::monochromatic ? info.monochromatic : info.white;
}

// The name of a metric as the code and its users spell it ("max_mt_8").
constexpr std::string_view metric_name(MetricKey key) { return metric_info(key).name; }

// The headings of the two tables in the documentation, which the dialogue's
// "(see Tables 2,3)" refers to.
constexpr std::string_view table_heading(LightCondition light) {
  return light == LightCondition::monochromatic ? "Table 3: monochromatic light"
                                                : "Table 2: white light";
}

namespace metric_table_checks {
constexpr bool keys_in_order() {
  for (std::size_t i = 0; i < metric_count; ++i) {
    if (metric_index(metric_table[i].key) != i) return false;
  }
  return true;
}
static_assert(keys_in_order(), "metric_table rows must follow MetricKey order");
}  // namespace metric_table_checks

}  // namespace talvore

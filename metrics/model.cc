/*
 * Computes the 26 metrics from the measured wave-front values. The measurements are first reduced
 * to three terms, hoa_beta, alpha and beta; each metric is then a constant plus weighted alpha,
 * beta and pupil diameter, with the weights taken from the table for the chosen light. Two routes
 * share the tables and formulas but differ in the order of operations: the DOS route records
 * faults and stops, the reference route does not check for them. Sums run in long double and
 * results are narrowed when stored, so the order of operations can affect the last digits.
 */
#include "metrics/model.h"

#include "metrics/arithmetic.h"

#include <cmath>

namespace talvore {
namespace {

using Wide = long double;  // 64-bit significand on x86

// Each coefficient is the single nearest to the decimal of the published
// tables.
constexpr std::array<MetricCoefficients, metric_count> white_table{{
    {1.06f, -0.0683f, -0.0433f, -0.0119f},
    {1.25f, -0.252f, -0.183f, -0.0481f},
    {1.43f, -0.485f, -0.43f, -0.0944f},
    {1.15f, -0.437f, -0.54f, -0.0863f},
    {0.681f, -0.272f, -0.35f, -0.0531f},
    {0.353f, -0.148f, -0.183f, -0.0281f},
    {0.883f, -3.96f, 0.00334f, -0.21f},
    {0.752f, -3.79f, 0.0467f, -0.187f},
    {0.284f, -3.07f, 0.14f, -0.101f},
    {-0.0149f, -2.05f, 0.13f, -0.0375f},
    {0.00575f, -1.37f, -0.09f, -0.0225f},
    {0.0641f, -1.1f, -0.243f, -0.0219f},
    {1.21f, -0.308f, -0.03f, -0.0419f},
    {1.48f, -0.783f, -0.08f, -0.104f},
    {1.38f, -0.88f, -0.173f, -0.114f},
    {0.964f, -0.507f, -0.26f, -0.0806f},
    {0.597f, -0.212f, -0.257f, -0.0494f},
    {0.318f, -0.105f, -0.15f, -0.0262f},
    {0.49f, 1.25f, 1.43f, 0.0312f},
    {0.502f, -0.0133f, 0.267f, 0.0238f},
    {0.877f, -0.28f, -0.28f, -0.0944f},
    {0.144f, -1.41f, -0.337f, -0.0356f},
    {-0.0862f, 2.28f, 1.97f, 0.119f},
    {0.799f, -0.313f, -0.34f, -0.07f},
    {0.0538f, -1.53f, -0.127f, -0.0306f},
    {0.118f, 1.6f, 1.73f, 0.075f},
}};

// Rows stand in the same metric order as in white_table, since one index selects the row, the name
// and the result slot.
constexpr std::array<MetricCoefficients, metric_count> monochromatic_table{{
    {1.07f, -0.0633f, -0.0467f, -0.0119f},
    {1.26f, -0.265f, -0.197f, -0.0444f},
    {1.52f, -0.588f, -0.497f, -0.0956f},
    {1.4f, -0.653f, -0.767f, -0.1f},
    {0.906f, -0.442f, -0.583f, -0.065f},
    {0.482f, -0.235f, -0.33f, -0.0344f},
    {1.07f, -3.97f, 0.0133f, -0.215f},
    {0.972f, -3.84f, 0.0533f, -0.199f},
    {0.486f, -3.12f, 0.16f, -0.115f},
    {0.0527f, -2.07f, 0.247f, -0.0369f},
    {0.0345f, -1.39f, 0.0533f, -0.0156f},
    {0.151f, -0.927f, -0.213f, -0.0237f},
    {1.21f, -0.305f, -0.0433f, -0.0406f},
    {1.53f, -0.843f, -0.133f, -0.105f},
    {1.54f, -1.06f, -0.28f, -0.126f},
    {1.15f, -0.708f, -0.397f, -0.0938f},
    {0.732f, -0.295f, -0.363f, -0.0594f},
    {0.406f, -0.118f, -0.263f, -0.0312f},
    {0.325f, 1.33f, 1.6f, 0.025f},
    {0.472f, -0.0667f, 0.313f, 0.0225f},
    {1.08f, -0.418f, -0.437f, -0.112f},
    {0.0605f, -1.44f, -0.0533f, -0.0075f},
    {-0.562f, 2.17f, 2.6f, 0.137f},
    {1.04f, -0.493f, -0.56f, -0.0856f},
    {0.107f, -1.39f, -0.0833f, -0.0238f},
    {-0.175f, 1.6f, 2.13f, 0.0687f},
}};

// The order must match the coefficient rows. A std::array accepts too few initializers and leaves
// the rest empty, so a forgotten name would still compile.
constexpr std::array<std::string_view, metric_count> metric_names{
    "max_mt_1",        "max_mt_2",        "max_mt_4",        "max_mt_8",
    "max_mt_16",       "max_mt_32",       "focus_max_mt_1",  "focus_max_mt_2",
    "focus_max_mt_4",  "focus_max_mt_8",  "focus_max_mt_16", "focus_max_mt_32",
    "mt_opt_focus_1",  "mt_opt_focus_2",  "mt_opt_focus_4",  "mt_opt_focus_8",
    "mt_opt_focus_16", "mt_opt_focus_32", "dof_8cpd",        "lsf_hwhh",
    "srmtf_1d",        "srmtf_1d_focus",  "srmtf_1d_dof",    "vsmtf_2d",
    "vsmtf_2d_focus",  "vsmtf_2d_dof",
};

// Multiplies strictly from the left: for 3 it goes 9, 27, 81. Squaring the square could round
// differently, and both routes share this sequence.
Wide fourth_power(Wide d) { return ((d * d) * d) * d; }

// The DOS evaluation: the same formulas with run-time roots, the root
// multiplied first, the constant term added last, and faults noted.
MetricsResult evaluate_metrics_dos(const WavefrontSummary& summary,
                                   std::span<const MetricCoefficients, metric_count> table) {
  FaultingArithmetic fpu;
  MetricsResult result;
  const Wide c40 = summary.c40;
  const Wide hoa = summary.hoa;
  const Wide d = summary.pupil_diameter;
  ModelTerms& terms = result.terms;
  terms.hoa_beta = fpu.store(fpu.square_root((hoa * hoa) - (c40 * c40)));
  // Without a valid hoa_beta there is no beta, so the result goes back at once with empty values
  // and alpha and beta not yet computed.
  if (fpu.fault != ArithmeticFault::none) return MetricsResult{terms, {}, fpu.fault};
  terms.alpha = fpu.store(fpu.divide((dos_root_of_5() * c40) * alpha_scale, fourth_power(d)));
  terms.beta = fpu.store(fpu.divide(
      (dos_root_of_beta_radicand() * static_cast<Wide>(terms.hoa_beta)) * beta_scale, d * d));
  const Wide alpha = terms.alpha;
  const Wide beta = terms.beta;
  // The fault is tested before each row: one raised by alpha or beta skips the loop entirely, and
  // one raised in a row leaves the later values unset.
  for (std::size_t i = 0; i < metric_count && fpu.fault == ArithmeticFault::none; ++i) {
    const MetricCoefficients& row = table[i];
    // The grouping differs on purpose from evaluate_metric. Floating-point addition is not
    // associative, so merging the two expressions could change printed digits.
    result.values.values[i] = fpu.store(
        ((row.a1 * alpha + row.a2 * beta) + row.a3 * d) + static_cast<Wide>(row.a0));
  }
  result.fault = fpu.fault;
  return result;
}

}  // namespace

std::string_view metric_name(MetricKey key) { return metric_names[static_cast<std::size_t>(key)]; }

// Any light other than monochromatic gets the white table. The span points into a table with
// static storage, so it stays valid after the return.
std::span<const MetricCoefficients, metric_count> coefficient_table(LightCondition light) {
  return light == LightCondition::monochromatic ? monochromatic_table : white_table;
}

ModelTerms compute_model_terms(const WavefrontSummary& summary) {
  const Wide c40 = summary.c40;
  const Wide hoa = summary.hoa;
  const Wide d = summary.pupil_diameter;
  ModelTerms terms;
  // With hoa 0.5 and c40 0.3 the radicand is 0.25 - 0.09 = 0.16 and the root about 0.4. A negative
  // radicand gives NaN, which spreads through beta into the metrics, so callers must rule it out
  // beforehand.
  terms.hoa_beta = static_cast<float>(std::sqrt((hoa * hoa) - (c40 * c40)));
  // The pupil enters to the fourth power here and squared in beta: going from 3 to 6 mm divides
  // alpha by 16 and beta by 4.
  terms.alpha = static_cast<float>(((c40 * alpha_scale) * root_of_5) / fourth_power(d));
  // Starts from the hoa_beta already narrowed to float, not from the wider root, so beta agrees
  // with the stored term.
  terms.beta = static_cast<float>(
      ((static_cast<Wide>(terms.hoa_beta) * beta_scale) * root_of_beta_radicand) / (d * d));
  return terms;
}

float evaluate_metric(const MetricCoefficients& row, const ModelTerms& terms,
                      float pupil_diameter) {
  const Wide alpha = terms.alpha;
  const Wide beta = terms.beta;
  const Wide d = pupil_diameter;
  return static_cast<float>(((alpha * row.a1 + row.a0) + beta * row.a2) + d * row.a3);
}

MetricsResult evaluate_metrics(const WavefrontSummary& summary, LightCondition light,
                               Arithmetic arithmetic) {
  const auto table = coefficient_table(light);
  // Both routes receive the same table; only this one can set a fault in the result.
  if (arithmetic == Arithmetic::dos) return evaluate_metrics_dos(summary, table);
  MetricsResult result;
  result.terms = compute_model_terms(summary);
  for (std::size_t i = 0; i < metric_count; ++i) {
    result.values.values[i] = evaluate_metric(table[i], result.terms, summary.pupil_diameter);
  }
  return result;
}

}  // namespace talvore

/*
 * Turns a wave-front summary into three model terms and then one value per metric, by one of two
 * arithmetic paths chosen in `evaluate_metrics`. The terms must come first, because each metric
 * reads them after rounding to single precision, together with the pupil diameter. The light
 * condition only selects the coefficient rows. The reference path lets a not-a-number spread
 * through the results, while the DOS path stops at a fault and returns what it has.
 */
#include "model/model.h"

#include "model/arithmetic.h"
#include "model/in_doubles.h"

#include <cmath>

namespace talvore {
namespace {

// The rows of one light condition laid out contiguously, as
// `coefficient_table` hands them out.
constexpr std::array<MetricCoefficients, metric_count> rows_of(LightCondition light) {
  std::array<MetricCoefficients, metric_count> rows{};
  for (std::size_t i = 0; i < metric_count; ++i) rows[i] = coefficients(metric_table[i], light);
  return rows;
}

// Both tables have static storage, so the spans that `coefficient_table` returns stay valid for
// the whole run.
constexpr std::array<MetricCoefficients, metric_count> white_table = rows_of(LightCondition::white);
constexpr std::array<MetricCoefficients, metric_count> monochromatic_table =
    rows_of(LightCondition::monochromatic);

// Multiplies one factor at a time. Squaring the square could round differently and move the last
// bit of alpha.
Extended fourth_power(Extended d) { return ((d * d) * d) * d; }

// The DOS evaluation: the same formulas with run-time roots, the root
// multiplied first, the constant term added last, and faults noted.
MetricsResult evaluate_metrics_dos(const WavefrontSummary& summary,
                                   std::span<const MetricCoefficients, metric_count> table) {
  FaultingArithmetic fpu;
  MetricsResult result;
  const Extended c40 = summary.c40;
  const Extended hoa = summary.hoa;
  const Extended d = summary.pupil_diameter;
  ModelTerms& terms = result.terms;
  terms.hoa_beta = fpu.store(fpu.square_root((hoa * hoa) - (c40 * c40)));
  // Leaves alpha, beta and the metrics at zero. With c40 = -0.5 and hoa = 0.3 the radicand is 0.09
  // - 0.25 = -0.16, which ends here.
  if (fpu.fault != ArithmeticFault::none) return MetricsResult{terms, {}, fpu.fault};
  terms.alpha = fpu.store(fpu.divide((dos_root_of_5() * c40) * alpha_scale, fourth_power(d)));
  terms.beta = fpu.store(fpu.divide(
      (dos_root_of_beta_radicand() * static_cast<Extended>(terms.hoa_beta)) * beta_scale, d * d));
  const Extended alpha = terms.alpha;
  const Extended beta = terms.beta;
  // A fault from alpha or beta skips the loop entirely; one raised in a row leaves the later rows
  // at zero.
  for (std::size_t i = 0; i < metric_count && fpu.fault == ArithmeticFault::none; ++i) {
    const MetricCoefficients& row = table[i];
    result.values.values[i] =
        fpu.store(((row.a1 * alpha + row.a2 * beta) + row.a3 * d) + static_cast<Extended>(row.a0));
  }
  result.fault = fpu.fault;
  return result;
}

}  // namespace

std::span<const MetricCoefficients, metric_count> coefficient_table(LightCondition light) {
  return light == LightCondition::monochromatic ? monochromatic_table : white_table;
}

ModelTerms compute_model_terms(const WavefrontSummary& summary) {
  const Extended c40 = summary.c40;
  const Extended hoa = summary.hoa;
  const Extended d = summary.pupil_diameter;
  ModelTerms terms;
  // Squaring drops the sign of c40, so that sign reaches only alpha. For 0.1, 0.3 and 5 mm: the
  // root of 0.08 is 0.283, alpha is 0.137 and beta 0.393.
  terms.hoa_beta = square_root_as_float((hoa * hoa) - (c40 * c40));
  terms.alpha = static_cast<float>(((c40 * alpha_scale) * root_of_5) / fourth_power(d));
  terms.beta = static_cast<float>(
      ((static_cast<Extended>(terms.hoa_beta) * beta_scale) * root_of_beta_radicand) / (d * d));
  return terms;
}

float evaluate_metric(const MetricCoefficients& row, const ModelTerms& terms,
                      float pupil_diameter) {
  // An empty result from the double-precision route falls through to the extended evaluation
  // below.
  if constexpr (extended_in_software) {
    if (const auto value = metric_in_doubles(terms.alpha, row.a1, row.a0, terms.beta, row.a2,
                                             pupil_diameter, row.a3)) {
      return *value;
    }
  }
  const Extended alpha = terms.alpha;
  const Extended beta = terms.beta;
  const Extended d = pupil_diameter;
  // Here a0 joins straight after the alpha product, not last as in the DOS path; regrouping the
  // sum can change the last bit.
  return static_cast<float>(((alpha * row.a1 + row.a0) + beta * row.a2) + d * row.a3);
}

MetricsResult evaluate_metrics(const WavefrontSummary& summary, LightCondition light,
                               ArithmeticFlavour arithmetic) {
  const auto table = coefficient_table(light);
  if (arithmetic == ArithmeticFlavour::dos) return evaluate_metrics_dos(summary, table);
  MetricsResult result;
  result.terms = compute_model_terms(summary);
  for (std::size_t i = 0; i < metric_count; ++i) {
    result.values.values[i] = evaluate_metric(table[i], result.terms, summary.pupil_diameter);
  }
  return result;
}

}  // namespace talvore

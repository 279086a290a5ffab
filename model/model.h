// The regression model: from a summary of a wave-front measurement, the three
// model terms (HOA_beta, alpha, beta) and the 26 optical-quality metrics, each
// a linear equation in alpha, beta and the pupil diameter whose coefficients
// depend on the light condition.
//
// Every formula is evaluated in the written order with extended-precision
// intermediates and rounded once to single precision when its result is
// stored; later formulas use the stored value. Non-finite values pass through
// as IEEE arithmetic gives them. The DOS flavour of the arithmetic differs in
// the order of a few operations and treats faults as fatal (see
// `ArithmeticFlavour`).
#pragma once

#include "model/fault.h"
#include "model/metric_table.h"

#include <array>
#include <cstddef>
#include <span>

namespace talvore {

struct WavefrontSummary {
  float c40 = 0;             // Zernike coefficient c(4,0), micrometres, signed
  float hoa = 0;             // RMS of all higher-order aberrations, micrometres
  float pupil_diameter = 0;  // millimetres
};

// The two checks that a summary must pass before the model is evaluated. Each
// is written as the comparison that fails, so that a not-a-number passes
// both, as it does in the programs.
inline constexpr float min_pupil_diameter = 4.0f;  // millimetres
inline constexpr float max_pupil_diameter = 6.0f;
constexpr bool c40_above_hoa(const WavefrontSummary& summary) { return summary.c40 > summary.hoa; }
constexpr bool pupil_out_of_range(float pupil_diameter) {
  return pupil_diameter < min_pupil_diameter || pupil_diameter > max_pupil_diameter;
}

struct ModelTerms {
  float hoa_beta = 0;  // micrometres: the higher-order RMS without its c(4,0) part
  float alpha = 0;     // dioptres per square millimetre
  float beta = 0;      // dioptres
};

// One value per metric, indexed by `MetricKey`.
struct MetricValues {
  std::array<float, metric_count> values{};
  float operator[](MetricKey key) const { return values[static_cast<std::size_t>(key)]; }
  float& operator[](MetricKey key) { return values[static_cast<std::size_t>(key)]; }
  auto begin() const { return values.begin(); }
  auto end() const { return values.end(); }
  auto begin() { return values.begin(); }
  auto end() { return values.end(); }
};

// The model constants: 384 and 16 are exact; the two roots are the square
// roots of 5 and of the single 4.712385, rounded to single precision.
inline constexpr float alpha_scale = 384.0f;
inline constexpr float beta_scale = 16.0f;
inline constexpr float root_of_5 = 2.236068f;
inline constexpr float beta_radicand = 4.712385f;
inline constexpr float root_of_beta_radicand = 2.1708028f;

// The rows of `metric_table` for one light condition, in `MetricKey` order.
std::span<const MetricCoefficients, metric_count> coefficient_table(LightCondition light);

ModelTerms compute_model_terms(const WavefrontSummary& summary);
float evaluate_metric(const MetricCoefficients& row, const ModelTerms& terms, float pupil_diameter);

struct MetricsResult {
  ModelTerms terms;
  MetricValues values;
  ArithmeticFault fault = ArithmeticFault::none;  // when set, terms and values are incomplete
};

MetricsResult evaluate_metrics(const WavefrontSummary& summary, LightCondition light,
                               ArithmeticFlavour arithmetic = ArithmeticFlavour::reference);

}  // namespace talvore

#include "model/propagation.h"

#include "model/arithmetic.h"
#include "model/in_doubles.h"

#include <cmath>

namespace talvore {
namespace {

// The operands of every step, widened once; the sums below are spelled out
// left to right on them.
struct Operands {
  Extended c40;
  Extended hoa;
  Extended d;
  Extended sd_c40;
  Extended sd_hoa;
  Extended a1;
  Extended a2;
};

Operands widen(const WavefrontSummary& summary, const WavefrontUncertainty& uncertainty, float a1,
               float a2) {
  return Operands{
      summary.c40, summary.hoa, summary.pupil_diameter, uncertainty.sd_c40, uncertainty.sd_hoa,
      a1,          a2};
}

Extended fourth_power(Extended d) { return ((d * d) * d) * d; }

// The two terms under the root of sd_hoa_beta: the HOA error scaled by
// dHOA_beta/dHOA = HOA/HOA_beta, and the c(4,0) error scaled by
// dHOA_beta/dc40 = -c40/HOA_beta, each squared. The squares of hoa and c40
// are multiplied out again here rather than taken from hoa_beta_squared.
Extended hoa_term(const Operands& x) { return ((x.hoa * x.hoa) * x.sd_hoa) * x.sd_hoa; }
Extended c40_term(const Operands& x) { return ((x.c40 * x.c40) * x.sd_c40) * x.sd_c40; }

// The sum under the root of sd_metric; a product is formed left to right.
Extended metric_radicand(Extended a1, Extended a2, Extended sd_alpha, Extended sd_beta) {
  return ((a1 * a1) * sd_alpha) * sd_alpha + ((a2 * a2) * sd_beta) * sd_beta;
}

// The DOS evaluation: run-time roots multiplied first, and faults noted in
// evaluation order (a zero hoa_beta_squared divides by zero, a negative one
// makes the root of a negative sum, a huge input overflows a stored result).
PropagationResult propagate_dos(const Operands& x) {
  FaultingArithmetic fpu;
  PropagatedUncertainty u;
  u.hoa_beta_squared = fpu.store((x.hoa * x.hoa) - (x.c40 * x.c40));
  const Extended hbs = u.hoa_beta_squared;
  u.sd_hoa_beta =
      fpu.store(fpu.square_root(fpu.divide(hoa_term(x), hbs) + fpu.divide(c40_term(x), hbs)));
  u.sd_alpha = fpu.store(fpu.divide((dos_root_of_5() * x.sd_c40) * alpha_scale, fourth_power(x.d)));
  u.sd_beta = fpu.store(
      fpu.divide((dos_root_of_beta_radicand() * static_cast<Extended>(u.sd_hoa_beta)) * beta_scale,
                 x.d * x.d));
  u.sd_metric = fpu.store(fpu.square_root(metric_radicand(x.a1, x.a2, u.sd_alpha, u.sd_beta)));
  return PropagationResult{u, fpu.fault};
}

}  // namespace

PropagatedUncertainty propagate_to_model_terms(const WavefrontSummary& summary,
                                               const WavefrontUncertainty& uncertainty) {
  const Operands x = widen(summary, uncertainty, 0.0f, 0.0f);
  PropagatedUncertainty u;
  u.hoa_beta_squared = static_cast<float>((x.hoa * x.hoa) - (x.c40 * x.c40));
  const Extended hbs = u.hoa_beta_squared;
  u.sd_hoa_beta = square_root_as_float(hoa_term(x) / hbs + c40_term(x) / hbs);
  u.sd_alpha = static_cast<float>(((x.sd_c40 * alpha_scale) * root_of_5) / fourth_power(x.d));
  u.sd_beta = static_cast<float>(
      ((static_cast<Extended>(u.sd_hoa_beta) * beta_scale) * root_of_beta_radicand) / (x.d * x.d));
  return u;
}

float propagate_to_metric(const PropagatedUncertainty& terms, float a1, float a2) {
  if constexpr (extended_in_software) {
    if (const auto value = metric_sd_in_doubles(a1, a2, terms.sd_alpha, terms.sd_beta)) {
      return *value;
    }
  }
  return square_root_as_float(metric_radicand(a1, a2, terms.sd_alpha, terms.sd_beta));
}

PropagationResult propagate_uncertainty(const WavefrontSummary& summary,
                                        const WavefrontUncertainty& uncertainty, float a1, float a2,
                                        ArithmeticFlavour arithmetic) {
  if (arithmetic == ArithmeticFlavour::dos) {
    return propagate_dos(widen(summary, uncertainty, a1, a2));
  }
  PropagatedUncertainty u = propagate_to_model_terms(summary, uncertainty);
  u.sd_metric = propagate_to_metric(u, a1, a2);
  return PropagationResult{u, ArithmeticFault::none};
}

}  // namespace talvore

// The propagation of the standard deviations of c(4,0) and HOA through the
// model terms to one metric: first-order error propagation of
//   HOA_beta = sqrt(HOA^2 - c40^2),  alpha = c40 384 sqrt(5) / d^4,
//   beta = HOA_beta 16 sqrt(4.712385) / d^2,
//   metric = a0 + a1 alpha + a2 beta + a3 d,
// with the pupil diameter and the coefficients taken as exact and the errors
// of c(4,0) and HOA, and of alpha and beta, taken as independent (no cross
// term). a0 and a3 d do not enter.
//
// As in the model, each step is evaluated with extended-precision
// intermediates and rounded once to single precision when stored; later
// steps use the stored value. The reference arithmetic checks nothing:
// degenerate inputs give the infinities and not-a-numbers of non-stop IEEE
// arithmetic. The DOS arithmetic records the first floating-point fault.
#pragma once

#include "model/model.h"

namespace talvore {

// The standard deviations as typed; any sign (only their squares enter
// sd_hoa_beta and sd_metric, while sd_alpha keeps the sign of sd_c40).
struct WavefrontUncertainty {
  float sd_c40 = 0;  // micrometres
  float sd_hoa = 0;  // micrometres
};

struct PropagatedUncertainty {
  float hoa_beta_squared = 0;  // HOA^2 - c40^2, square micrometres; may be zero or negative
  float sd_hoa_beta = 0;       // micrometres
  float sd_alpha = 0;          // dioptres per square millimetre
  float sd_beta = 0;           // dioptres
  float sd_metric = 0;         // unit of the metric whose a1 and a2 were given
};

struct PropagationResult {
  PropagatedUncertainty uncertainty;
  // Only the DOS arithmetic sets it; when set, the fields from the faulting
  // step on are not to be used.
  ArithmeticFault fault = ArithmeticFault::none;
};

// `a1` and `a2` are the alpha and beta coefficients of the metric's row in a
// coefficient table. Pure; the pupil diameter is used as given.
PropagationResult propagate_uncertainty(
    const WavefrontSummary& summary, const WavefrontUncertainty& uncertainty, float a1, float a2,
    ArithmeticFlavour arithmetic = ArithmeticFlavour::reference);

// The two halves of the reference arithmetic, for callers that propagate to
// many metrics of the same measurement: the deviations of HOA_beta, alpha
// and beta (every field but `sd_metric`, which stays 0) do not depend on the
// metric; `sd_metric` does. `propagate_uncertainty` is exactly their
// composition.
PropagatedUncertainty propagate_to_model_terms(const WavefrontSummary& summary,
                                               const WavefrontUncertainty& uncertainty);
float propagate_to_metric(const PropagatedUncertainty& terms, float a1, float a2);

}  // namespace talvore

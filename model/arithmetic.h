// Extended-precision steps with the fault behaviour of the DOS builds, whose
// coprocessor has the division-by-zero, invalid-operation and overflow
// exceptions unmasked and whose square-root routine rejects negative values.
//
// Only the operations that can fault in the model's formulas are checked:
// under the DOS conventions every input is a finite single (the reader admits
// no infinity and no not-a-number), so a product of at most four singles and
// its quotient by another stay far inside the extended range, and a fault can
// only come from a zero divisor, a negative radicand or a stored result
// beyond the single range. The first fault is kept; later steps still run but
// their values are never used.
#pragma once

#include "model/extended.h"
#include "model/model.h"

#include <cmath>
#include <limits>

namespace talvore {

struct FaultingArithmetic {
  ArithmeticFault fault = ArithmeticFault::none;

  void note(ArithmeticFault found) {
    if (fault == ArithmeticFault::none) fault = found;
  }
  Extended divide(Extended dividend, Extended divisor) {
    if (divisor == 0) {
      note(dividend == 0 ? ArithmeticFault::invalid_operation : ArithmeticFault::division_by_zero);
    }
    return dividend / divisor;
  }
  Extended square_root(Extended radicand) {
    if (radicand < 0) note(ArithmeticFault::negative_square_root);
    return talvore::square_root(radicand);
  }
  float store(Extended value) {
    const auto stored = static_cast<float>(value);
    if (std::isinf(stored) && is_finite(value)) note(ArithmeticFault::overflow);
    return stored;
  }
};

// The roots that the DOS builds take at run time, in extended precision.
inline Extended dos_root_of_5() { return square_root(Extended(5.0f)); }
inline Extended dos_root_of_beta_radicand() { return square_root(Extended(beta_radicand)); }

}  // namespace talvore

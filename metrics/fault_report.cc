/*
 * Picks the arithmetic from the console and turns a fault recorded during evaluation into the
 * matching run-time error on that console.
 */
#include "metrics/fault_report.h"

namespace talvore {

Arithmetic arithmetic_of(const Console& console) {
  return is_dos(console) ? Arithmetic::dos
                                                            : Arithmetic::reference;
}

void end_on_arithmetic_fault(Console& console, ArithmeticFault fault) {
  // No case after none has a break, so control stays out of the next report only as long as
  // report_runtime_error does not return.
  switch (fault) {
    case ArithmeticFault::none: return;
    case ArithmeticFault::negative_square_root:
      report_runtime_error(console, "M6201", ": MATH", "sqrt: DOMAIN error", 1);
    case ArithmeticFault::invalid_operation:
      report_runtime_error(console, "M6101", ": MATH", "floating-point error: invalid", 129);
    case ArithmeticFault::division_by_zero:
      report_runtime_error(console, "M6103", ": MATH", "floating-point error: divide by 0", 131);
    case ArithmeticFault::overflow:
      report_runtime_error(console, "M6104", ": MATH", "floating-point error: overflow", 132);
  }
}

}  // namespace talvore

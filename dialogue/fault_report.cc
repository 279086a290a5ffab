/*
 * Picks the arithmetic that matches the console's flavour, and turns a fault met in that
 * arithmetic into a coded report that ends the program.
 */
#include "dialogue/fault_report.h"

namespace talvore {

ArithmeticFlavour arithmetic_of(const Console& console) {
  return is_dos(console) ? ArithmeticFlavour::dos : ArithmeticFlavour::reference;
}

void end_on_arithmetic_fault(Console& console, ArithmeticFault fault) {
  // The cases need no break because report_runtime_error ends the run; overflow, for instance,
  // ends it with status 132.
  switch (fault) {
    case ArithmeticFault::none: return;
    case ArithmeticFault::negative_square_root:
      report_runtime_error(console, DosRuntimeError::square_root_domain);
    case ArithmeticFault::invalid_operation:
      report_runtime_error(console, DosRuntimeError::invalid_operation);
    case ArithmeticFault::division_by_zero:
      report_runtime_error(console, DosRuntimeError::division_by_zero);
    case ArithmeticFault::overflow: report_runtime_error(console, DosRuntimeError::overflow);
  }
}

}  // namespace talvore

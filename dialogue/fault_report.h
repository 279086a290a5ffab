// Ends a program on the first floating-point fault of a DOS evaluation, with
// the coded run-time error report and exit status of the DOS builds.
#pragma once

#include "console/console.h"
#include "model/fault.h"

namespace talvore {

// The arithmetic that goes with the console's conventions.
ArithmeticFlavour arithmetic_of(const Console& console);

// Does nothing when `fault` is `none`; otherwise reports it and ends the
// program.
void end_on_arithmetic_fault(Console& console, ArithmeticFault fault);

}  // namespace talvore

// The two arithmetics of the model and the faults that one of them reports:
// the model's side of the DOS builds, which the dialogues' fault report reads
// without the rest of the model.
#pragma once

namespace talvore {

// The arithmetic of the reference builds, or that of the 16-bit DOS builds
// (the arithmetic's pair of the console's `ConsoleFlavour`):
// there the two roots are taken at run time in extended precision, the root
// is multiplied first, a metric is summed as ((a1 alpha + a2 beta) + a3 d) +
// a0, and a floating-point fault stops the evaluation.
enum class ArithmeticFlavour { reference, dos };

// The first floating-point fault of a DOS evaluation, in evaluation order.
// The reference arithmetic has every exception masked and never reports one.
enum class ArithmeticFault {
  none,
  negative_square_root,  // square root of a negative value: a domain error
  invalid_operation,     // such as zero divided by zero
  division_by_zero,
  overflow,  // a stored result beyond the single-precision range
};

}  // namespace talvore

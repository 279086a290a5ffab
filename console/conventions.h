// The console conventions: a value chosen once at program start and passed
// down to every primitive, so that the dialogues never test the platform or
// the flavour themselves.
#pragma once

#include <string_view>

namespace talvore {

// `reference`: the 32-bit console conventions. `dos`: those of the 16-bit
// DOS builds (carriage control, deferred CR LF, their own value field, the
// stricter number input, coded failure reports).
enum class ConsoleFlavour { reference, dos };

struct ConsoleConventions {
  ConsoleFlavour flavour = ConsoleFlavour::reference;
  // The line end of standard output: LF, or CR LF on Windows and under the
  // DOS conventions. The error report of the reference conventions always
  // ends its lines with LF alone.
  std::string_view line_end = "\n";
};

// The reference conventions with this platform's line end.
ConsoleConventions reference_conventions();
// The DOS conventions (CR LF everywhere).
ConsoleConventions dos_conventions();

}  // namespace talvore

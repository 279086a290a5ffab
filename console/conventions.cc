/*
 * Builds the two sets of console conventions; the reference line end is fixed at compile time by
 * the target platform.
 */
#include "console/conventions.h"

namespace talvore {

ConsoleConventions reference_conventions() {
#ifdef _WIN32
  return ConsoleConventions{ConsoleFlavour::reference, "\r\n"};
#else
  return ConsoleConventions{ConsoleFlavour::reference, "\n"};
#endif
}

ConsoleConventions dos_conventions() { return ConsoleConventions{ConsoleFlavour::dos, "\r\n"}; }

}  // namespace talvore

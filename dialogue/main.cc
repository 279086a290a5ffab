// The entry point of each dialogue program and of its DOS twin. The build
// (talvore_add_dialogue_program, cmake/programs.cmake) names the dialogue,
// the header that declares it and the program's name in the error report,
// and defines TALVORE_DOS_CONVENTIONS for the twin.
#include "console/program.h"
#include TALVORE_DIALOGUE_HEADER

int main() {
#ifdef TALVORE_DOS_CONVENTIONS
  const talvore::ConsoleConventions conventions = talvore::dos_conventions();
#else
  const talvore::ConsoleConventions conventions = talvore::reference_conventions();
#endif
  return talvore::run_console_program(conventions, TALVORE_PROGRAM_NAME, TALVORE_DIALOGUE);
}

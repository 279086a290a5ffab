// TALVORES, the uncertainty calculator, under the reference console
// conventions.
#include "console/program.h"
#include "uncertainty/uncertainty_dialogue.h"

int main() {
  return talvore::run_console_program(talvore::reference_conventions(), "TALVORES",
                                      talvore::run_uncertainty_dialogue);
}

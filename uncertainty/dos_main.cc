// TALVORES under the console conventions and arithmetic of the 16-bit DOS
// builds, for comparison with records made by them.
#include "console/program.h"
#include "uncertainty/uncertainty_dialogue.h"

int main() {
  return talvore::run_console_program(talvore::dos_conventions(), "TALVORES",
                                      talvore::run_uncertainty_dialogue);
}

// TALVORE, the metrics calculator, under the reference console conventions.
#include "console/program.h"
#include "metrics/metrics_dialogue.h"

int main() {
  return talvore::run_console_program(talvore::reference_conventions(), "TALVORE",
                                      talvore::run_dialogue);
}

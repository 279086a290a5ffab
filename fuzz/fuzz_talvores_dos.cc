// The whole uncertainty dialogue under the DOS conventions and arithmetic, on
// any input.
#include "fuzz/dialogue_shapes.h"
#include "uncertainty/uncertainty_dialogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  talvore::fuzz::check_dialogue(data, size, talvore::dos_conventions(),
                                talvore::fuzz::uncertainty_shape(),
                                talvore::run_uncertainty_dialogue);
  return 0;
}

// The whole metrics dialogue under the reference conventions, on any input.
#include "fuzz/dialogue_shapes.h"
#include "metrics/metrics_dialogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  talvore::fuzz::check_dialogue(data, size, talvore::reference_conventions(),
                                talvore::fuzz::metrics_shape(), talvore::run_dialogue);
  return 0;
}

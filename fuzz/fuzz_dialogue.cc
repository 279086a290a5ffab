// A whole dialogue on any input, under the conventions of its program or of
// its DOS twin. The build names the dialogue, its header and the shape its
// output is checked against, and defines TALVORE_DOS_CONVENTIONS for the
// twin's target (fuzz/CMakeLists.txt).
#include "fuzz/dialogue_shapes.h"
#include TALVORE_DIALOGUE_HEADER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
#ifdef TALVORE_DOS_CONVENTIONS
  const talvore::ConsoleConventions conventions = talvore::dos_conventions();
#else
  const talvore::ConsoleConventions conventions = talvore::reference_conventions();
#endif
  talvore::fuzz::check_dialogue(data, size, conventions, TALVORE_FUZZ_SHAPE(), TALVORE_DIALOGUE);
  return 0;
}

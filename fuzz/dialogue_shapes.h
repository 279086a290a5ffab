// The fixed parts of each program's dialogue that the dialogue targets check
// the output against: its source name, the statement lines of its reads, the
// labels of its value lines and its exit message.
#pragma once

#include "fuzz/fuzz_console.h"

namespace talvore::fuzz {

const DialogueShape& metrics_shape();
const DialogueShape& uncertainty_shape();

}  // namespace talvore::fuzz

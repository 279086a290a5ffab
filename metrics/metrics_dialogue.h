// The dialogue of the metrics calculator: banner, measurement entry with its
// two checks, light condition, the three result pages, again or exit.
#pragma once

#include "console/console.h"

namespace talvore {

// Runs passes until the user answers "2" at the again/exit question, then
// writes the farewell and returns.
void run_metrics_dialogue(Console& console);

}  // namespace talvore

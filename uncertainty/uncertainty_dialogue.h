// The dialogue of the uncertainty calculator: banner, the measurements with
// their standard deviations and the two checks, the coefficients a1 and a2 of
// one metric, the report of that metric's standard deviation, and the menu
// of again, new a1 and a2, or exit.
#pragma once

#include "console/console.h"

namespace talvore {

// Runs the dialogue from the banner until the user answers "3" at the menu,
// then writes the farewell and returns.
void run_uncertainty_dialogue(Console& console);

}  // namespace talvore

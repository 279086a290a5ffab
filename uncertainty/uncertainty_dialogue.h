// The dialogue of the uncertainty calculator: banner, the measurements with
// their standard deviations and the two checks, the coefficients a1 and a2 of
// one metric, the report of that metric's standard deviation, and the menu
// of again, new a1 and a2, or exit.
#pragma once

#include "console/console.h"
#include "metrics/model.h"
#include "uncertainty/propagation.h"

namespace talvore {

// Runs the dialogue from the banner until the user answers "3" at the menu,
// then writes the farewell and returns.
void run_uncertainty_dialogue(Console& console);

// The pieces of the dialogue, each writing through `console`.
void write_uncertainty_banner(Console& console);
void write_uncertainty_report(Console& console, const WavefrontSummary& summary,
                              const WavefrontUncertainty& uncertainty, float sd_metric);
void write_uncertainty_farewell(Console& console);

}  // namespace talvore

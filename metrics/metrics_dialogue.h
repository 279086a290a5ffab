// The dialogue of the metrics calculator: banner, measurement entry with its
// two checks, light condition, the three result pages, again or exit.
#pragma once

#include "talvore/console/console.h"

#include <string_view>

namespace talvore {

// Runs passes until the user answers "2" at the again/exit question, then
// writes the farewell and returns.
void run_metrics_dialogue(Console& console);

// The validity note that closes page 1, whatever alpha and beta are.
inline constexpr std::string_view best_performance_note_1 =
    " model assumptions imply best performance for";
inline constexpr std::string_view best_performance_note_2 =
    " 0.0 < alpha < 0.3 and 0.2 < beta < 0.6";

}  // namespace talvore

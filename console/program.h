// Program start and end for the console programs: the console value on the
// real standard descriptors, one run of the dialogue, the normal end.
#pragma once

#include "console/console.h"

namespace talvore {

using Dialogue = void (*)(Console& console);

// Brings up the console layer under `conventions`, runs `dialogue` once and
// returns the exit status of the normal end. An input failure ends the
// process from inside the console layer instead.
int run_console_program(ConsoleConventions conventions, std::string_view program_name,
                        Dialogue dialogue);

}  // namespace talvore

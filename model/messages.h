// The texts that go with the model as the programs print them, which the
// page shows too: the messages of the two entry checks (model.h) and the
// note on the range of alpha and beta for which the model performs best.
// Plain text, no console: each front end lays them out its own way.
#pragma once

#include <string_view>

namespace talvore {

inline constexpr std::string_view hoa_check_message = "HOA cannot be smaller than c(4,0)!";
inline constexpr std::string_view pupil_check_message = "pupil diameter must be between 4 and 6 mm";

// The validity note that closes page 1 of the metrics dialogue, whatever
// alpha and beta are: two lines, each with the leading blank of a text line.
inline constexpr std::string_view best_performance_note_1 =
    " model assumptions imply best performance for";
inline constexpr std::string_view best_performance_note_2 =
    " 0.0 < alpha < 0.3 and 0.2 < beta < 0.6";

}  // namespace talvore

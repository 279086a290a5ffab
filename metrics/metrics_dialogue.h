// The dialogue of the metrics calculator: banner, measurement entry with its
// two checks, light condition, the three result pages, again or exit.
#pragma once

#include "console/console.h"
#include "metrics/model.h"

namespace talvore {

// Runs passes until the user answers "2" at the again/exit question, then
// writes the farewell and returns.
void run_dialogue(Console& console);

// The pieces of a pass, each writing and reading through `console`.
void write_banner(Console& console);
WavefrontSummary ask_wavefront_summary(Console& console, WavefrontSummary summary);
LightCondition ask_light_condition(Console& console);
void write_report(Console& console, const WavefrontSummary& summary, LightCondition light,
                  const ModelTerms& terms, const MetricValues& values);
void pause_for_enter(Console& console, int statement_line);
bool ask_again_or_exit(Console& console);
void write_farewell(Console& console);

// Shared with the uncertainty calculator.
void write_blank_line(Console& console);
void write_blank_lines(Console& console, int count);
// A blank line, then the prompt, as every question begins.
void ask(Console& console, std::string_view prompt);
// A failed check or a wrong answer: a blank line, then the message.
void write_message(Console& console, std::string_view message);
// The eleven banner lines around a program's title and two-line description.
void write_program_banner(Console& console, std::string_view title,
                          std::string_view description_1, std::string_view description_2);

inline constexpr std::string_view result_rule = "----------------------------------------------";
inline constexpr std::string_view hoa_check_message = "HOA cannot be smaller than c(4,0)!";
inline constexpr std::string_view pupil_check_message =
    "pupil diameter must be between 4 and 6 mm";
inline constexpr std::string_view wrong_answer_message = "input not correct";

}  // namespace talvore

// What the two dialogue programs share beyond the console primitives: the
// shape of a question, the message of a wrong answer (those of the entry
// checks are the model's, model/messages.h), the banner and farewell frames, the result rule, and
// the labels both programs print.
#pragma once

#include "console/console.h"
#include "model/messages.h"

#include <cstddef>
#include <string_view>

namespace talvore {

// The labels both programs print.
inline constexpr Label c40_label = " c(4,0) (um)                             ";
inline constexpr Label hoa_label = " HOA (um)                                ";
inline constexpr Label pupil_label = " pupil diameter (mm)                     ";

inline constexpr std::string_view result_rule = "----------------------------------------------";
inline constexpr std::string_view wrong_answer_message = "input not correct";

void write_blank_line(Console& console);
void write_blank_lines(Console& console, int count);

// A blank line, then the prompt, as every question begins.
void ask(Console& console, std::string_view prompt);

// One numeric question: its prompt, and the statement line that the error
// report names when the read fails.
struct NumberQuestion {
  std::string_view prompt;
  int statement_line;
};

// Asks `question` and reads into `variable` (unchanged for a null value).
void ask_number(Console& console, const NumberQuestion& question, float& variable);

// A question answered by a choice among "1" to "choice_count".
struct ChoiceQuestion {
  std::string_view prompt;
  int statement_line;
  int choice_count;
};

// Asks `question` until the answer is one of its choices, with the wrong
// answer message after any other answer, and returns the number chosen.
int ask_choice(Console& console, const ChoiceQuestion& question);

// A failed check or a wrong answer: a blank line, then the message.
void write_message(Console& console, std::string_view message);

// The eleven banner lines around a program's title and two-line description.
void write_program_banner(Console& console, std::string_view title, std::string_view description_1,
                          std::string_view description_2);

// The lines written after the exit answer: eighteen blank lines,
// "NAME collapsed to DOS", six blank lines.
inline constexpr int farewell_blank_lines_before = 18;
inline constexpr int farewell_blank_lines_after = 6;
void write_program_farewell(Console& console, std::string_view program_name);

}  // namespace talvore

/*
 * Turns questions, messages and the opening and closing frames into single text lines, written to
 * the console in order. Questions go through ask and messages through write_message, and both open
 * with a blank line. Nothing is remembered between calls beyond what the console itself holds.
 */
#include "dialogue/dialogue.h"

#include <string>

namespace talvore {
namespace {

constexpr std::string_view banner_rule = "--------------------------------------------------";

}  // namespace

// The line holds one space, not an empty string; the fuzz checker compares the farewell's blank
// lines character for character and expects that space.
void write_blank_line(Console& console) { write_text_line(console, " "); }

void write_blank_lines(Console& console, int count) {
  for (int i = 0; i < count; ++i) write_blank_line(console);
}

void ask(Console& console, std::string_view prompt) {
  write_blank_line(console);
  write_text_line(console, prompt);
}

void ask_number(Console& console, const NumberQuestion& question, float& variable) {
  ask(console, question.prompt);
  read_number(console, variable, question.statement_line);
}

int ask_choice(Console& console, const ChoiceQuestion& question) {
  for (;;) {
    ask(console, question.prompt);
    const Answer answer = read_answer(console, question.statement_line);
    // Each choice is tried as one digit, so choice_count can be at most 9; a 10 would be compared
    // as ':' in ASCII. With a count of 3, "4" matches nothing, so the message is written and the
    // prompt comes again.
    for (int choice = 1; choice <= question.choice_count; ++choice) {
      const char digit = static_cast<char>('0' + choice);
      if (answer_is(answer, std::string_view(&digit, 1))) return choice;
    }
    write_message(console, wrong_answer_message);
  }
}

void write_message(Console& console, std::string_view message) {
  write_blank_line(console);
  write_text_line(console, message);
}

void write_program_banner(Console& console, std::string_view title, std::string_view description_1,
                          std::string_view description_2) {
  write_blank_line(console);
  write_text_line(console, banner_rule);
  write_text_line(console, title);
  write_blank_line(console);
  write_text_line(console, description_1);
  write_text_line(console, description_2);
  write_blank_line(console);
  write_text_line(console, "Companion to the Talvore optical regression model,");
  write_text_line(console, "report, 2026");
  write_text_line(console, banner_rule);
  write_blank_line(console);
}

void write_program_farewell(Console& console, std::string_view program_name) {
  write_blank_lines(console, farewell_blank_lines_before);
  std::string line(program_name);
  write_text_line(console, line.append(" collapsed to DOS"));
  write_blank_lines(console, farewell_blank_lines_after);
}

}  // namespace talvore

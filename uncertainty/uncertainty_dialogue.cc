#include "uncertainty/uncertainty_dialogue.h"

#include "metrics/fault_report.h"
#include "metrics/metrics_dialogue.h"

namespace talvore {
namespace {

// The `statement_line` of each read, named by the error report.
constexpr int line_c40 = 21;
constexpr int line_sd_c40 = 24;
constexpr int line_hoa = 27;
constexpr int line_sd_hoa = 35;
constexpr int line_pupil = 38;
constexpr int line_a1 = 46;
constexpr int line_a2 = 49;
constexpr int line_menu = 89;

constexpr std::string_view sd_prompt = "      corresponding standard deviation (um)";

enum class State {
  Banner,
  AskC40,
  AskSdC40,
  AskHoa,
  AskSdHoa,
  AskPupil,
  AskA1,
  AskA2,
  Report,
  AskNext,
  Farewell,
};

// Every value the dialogue reads, for the whole run: all zero at the start,
// and a read that yields a null value leaves its value as it was. Answer "2"
// at the menu relies on the measurements staying from the previous pass.
struct DialogueValues {
  WavefrontSummary summary;
  WavefrontUncertainty uncertainty;
  float a1 = 0;
  float a2 = 0;
};

// Computes and writes the report. Under the DOS arithmetic a fault ends the
// program here, before any report line.
void report(Console& console, const DialogueValues& values) {
  const PropagationResult result = propagate_uncertainty(
      values.summary, values.uncertainty, values.a1, values.a2, arithmetic_of(console));
  end_on_arithmetic_fault(console, result.fault);
  write_uncertainty_report(console, values.summary, values.uncertainty,
                           result.uncertainty.sd_metric);
}

// The menu answers are tested in the order "1", "2", "3".
State next_after_menu(Console& console) {
  const Answer answer = read_answer(console, line_menu);
  if (answer_is(answer, "1")) return State::AskC40;
  if (answer_is(answer, "2")) return State::AskA1;
  if (answer_is(answer, "3")) return State::Farewell;
  write_message(console, wrong_answer_message);
  return State::AskNext;
}

// Writes and reads what `state` stands for and returns the state that
// follows.
State run_state(Console& console, State state, DialogueValues& values) {
  WavefrontSummary& summary = values.summary;
  WavefrontUncertainty& uncertainty = values.uncertainty;
  switch (state) {
    case State::Banner:
      write_uncertainty_banner(console);
      return State::AskC40;
    case State::AskC40:
      ask(console, "      c(4,0) (um)");
      read_number(console, summary.c40, line_c40);
      return State::AskSdC40;
    case State::AskSdC40:
      ask(console, sd_prompt);
      read_number(console, uncertainty.sd_c40, line_sd_c40);
      return State::AskHoa;
    case State::AskHoa:
      ask(console, "      HOA (um)");
      read_number(console, summary.hoa, line_hoa);
      // Signed values as read: c40 equal to hoa passes, and so does a
      // negative c40 of any magnitude.
      if (summary.c40 > summary.hoa) {
        write_message(console, hoa_check_message);
        return State::AskC40;
      }
      return State::AskSdHoa;
    case State::AskSdHoa:
      ask(console, sd_prompt);
      read_number(console, uncertainty.sd_hoa, line_sd_hoa);
      return State::AskPupil;
    case State::AskPupil:
      ask(console, "      pupil diameter (mm)");
      read_number(console, summary.pupil_diameter, line_pupil);
      // Only the pupil diameter is asked again; a not-a-number passes.
      if (summary.pupil_diameter < 4.0f || summary.pupil_diameter > 6.0f) {
        write_message(console, pupil_check_message);
        return State::AskPupil;
      }
      return State::AskA1;
    case State::AskA1:
      ask(console, "      a1 of the METRIC of interest (see Tables 2,3)");
      read_number(console, values.a1, line_a1);
      return State::AskA2;
    case State::AskA2:
      ask(console, "      a2 of the METRIC of interest");
      read_number(console, values.a2, line_a2);
      return State::Report;
    case State::Report:
      report(console, values);
      return State::AskNext;
    case State::AskNext:
      ask(console, "      again (1), new a1 and a2 (2), or exit (3)");
      return next_after_menu(console);
    case State::Farewell: break;
  }
  return State::Farewell;
}

}  // namespace

void write_uncertainty_banner(Console& console) {
  write_program_banner(console, "TALVORES ver 1.2     (c) 2026 Talvore project team",
                       "Program for calculating the standard deviations of",
                       "the optical metrics as calculated with TALVORE.EXE");
}

void write_uncertainty_report(Console& console, const WavefrontSummary& summary,
                              const WavefrontUncertainty& uncertainty, float sd_metric) {
  write_blank_lines(console, 17);
  write_text_line(console, result_rule);
  write_value_line(console, " c(4,0) (um)                             ", summary.c40);
  write_value_line(console, " SD of c(4,0) (um)                       ", uncertainty.sd_c40);
  write_value_line(console, " HOA (um)                                ", summary.hoa);
  write_value_line(console, " SD of HOA (um)                          ", uncertainty.sd_hoa);
  write_value_line(console, " pupil diameter (mm)                     ", summary.pupil_diameter);
  write_blank_line(console);
  write_value_line(console, " SD of METRIC of interest                ", sd_metric);
  write_text_line(console, result_rule);
}

void write_uncertainty_farewell(Console& console) {
  write_blank_lines(console, 18);
  write_text_line(console, "TALVORES collapsed to DOS");
  write_blank_lines(console, 6);
}

// The banner is written once, at the start; no state leads back to it.
void run_uncertainty_dialogue(Console& console) {
  DialogueValues values;
  State state = State::Banner;
  while (state != State::Farewell) state = run_state(console, state, values);
  write_uncertainty_farewell(console);
}

}  // namespace talvore

#include "uncertainty/uncertainty_dialogue.h"

#include "dialogue/dialogue.h"
#include "dialogue/fault_report.h"
#include "model/model.h"
#include "model/propagation.h"

namespace talvore {
namespace {

// The questions, with the `statement_line` of each read as the error report
// names it.
constexpr std::string_view sd_prompt = "      corresponding standard deviation (um)";
constexpr NumberQuestion c40_question{"      c(4,0) (um)", 21};
constexpr NumberQuestion sd_c40_question{sd_prompt, 24};
constexpr NumberQuestion hoa_question{"      HOA (um)", 27};
constexpr NumberQuestion sd_hoa_question{sd_prompt, 35};
constexpr NumberQuestion pupil_question{"      pupil diameter (mm)", 38};
constexpr NumberQuestion a1_question{"      a1 of the METRIC of interest (see Tables 2,3)", 46};
constexpr NumberQuestion a2_question{"      a2 of the METRIC of interest", 49};
constexpr ChoiceQuestion menu_question{"      again (1), new a1 and a2 (2), or exit (3)", 89, 3};

// Every value the dialogue reads, for the whole run: all zero at the start,
// and a read that yields a null value leaves its value as it was. Answer "2"
// at the menu relies on the measurements staying from the previous pass.
struct DialogueValues {
  WavefrontSummary summary;
  WavefrontUncertainty uncertainty;
  float a1 = 0;
  float a2 = 0;
};

enum class MenuChoice { again, new_coefficients, exit };

void write_banner(Console& console) {
  write_program_banner(console, "TALVORES ver 1.2     (c) 2026 Talvore project team",
                       "Program for calculating the standard deviations of",
                       "the optical metrics as calculated with TALVORE.EXE");
}

// The HOA check asks c(4,0), its deviation and HOA again; the pupil check
// asks only the pupil diameter again.
void ask_measurements(Console& console, DialogueValues& values) {
  for (;;) {
    ask_number(console, c40_question, values.summary.c40);
    ask_number(console, sd_c40_question, values.uncertainty.sd_c40);
    ask_number(console, hoa_question, values.summary.hoa);
    if (!c40_above_hoa(values.summary)) break;
    write_message(console, hoa_check_message);
  }
  ask_number(console, sd_hoa_question, values.uncertainty.sd_hoa);
  for (;;) {
    ask_number(console, pupil_question, values.summary.pupil_diameter);
    if (!pupil_out_of_range(values.summary.pupil_diameter)) break;
    write_message(console, pupil_check_message);
  }
}

void ask_coefficients(Console& console, DialogueValues& values) {
  ask_number(console, a1_question, values.a1);
  ask_number(console, a2_question, values.a2);
}

// The blank lines that open the report, above its first rule.
constexpr int report_blank_lines = 17;

void write_report(Console& console, const DialogueValues& values, float sd_metric) {
  write_blank_lines(console, report_blank_lines);
  write_text_line(console, result_rule);
  write_value_line(console, c40_label, values.summary.c40);
  write_value_line(console, " SD of c(4,0) (um)                       ", values.uncertainty.sd_c40);
  write_value_line(console, hoa_label, values.summary.hoa);
  write_value_line(console, " SD of HOA (um)                          ", values.uncertainty.sd_hoa);
  write_value_line(console, pupil_label, values.summary.pupil_diameter);
  write_blank_line(console);
  write_value_line(console, " SD of METRIC of interest                ", sd_metric);
  write_text_line(console, result_rule);
}

// Under the DOS arithmetic a fault ends the program here, before any report
// line.
void report(Console& console, const DialogueValues& values) {
  const PropagationResult result = propagate_uncertainty(
      values.summary, values.uncertainty, values.a1, values.a2, arithmetic_of(console));
  end_on_arithmetic_fault(console, result.fault);
  write_report(console, values, result.uncertainty.sd_metric);
}

MenuChoice ask_next(Console& console) {
  switch (ask_choice(console, menu_question)) {
    case 1: return MenuChoice::again;
    case 2: return MenuChoice::new_coefficients;
    default: return MenuChoice::exit;
  }
}

}  // namespace

// The banner is written once, at the start; "1" at the menu asks the
// measurements again, "2" only the coefficients.
void run_uncertainty_dialogue(Console& console) {
  write_banner(console);
  DialogueValues values;
  MenuChoice choice = MenuChoice::again;
  do {
    if (choice == MenuChoice::again) ask_measurements(console, values);
    ask_coefficients(console, values);
    report(console, values);
    choice = ask_next(console);
  } while (choice != MenuChoice::exit);
  write_program_farewell(console, "TALVORES");
}

}  // namespace talvore

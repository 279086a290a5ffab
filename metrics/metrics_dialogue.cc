/*
 * Runs the console dialogue pass by pass: ask, compute, print the three pages, ask whether to go
 * on. `run_metrics_dialogue` hands the console to each helper in turn and keeps the one piece of
 * state that outlives a pass, the measured values, which enter the next round of questions as
 * starting values. Each read carries a statement number for the error report. The arithmetic fault
 * check sits between the computation and the first result line, so the pages are written only
 * after it.
 */
#include "metrics/metrics_dialogue.h"

#include "dialogue/dialogue.h"
#include "dialogue/fault_report.h"
#include "model/messages.h"
#include "model/model.h"

namespace talvore {
namespace {

// The questions, with the `statement_line` of each read as the error report
// names it.
constexpr NumberQuestion c40_question{"      c(4,0) (um)", 21};
constexpr NumberQuestion hoa_question{"      HOA (um)", 24};
constexpr NumberQuestion pupil_question{"      pupil diameter (mm)", 32};
constexpr ChoiceQuestion light_question{"      white (1) or monochromatic (2) light", 40, 2};
// Both pauses print the same text, so only these two numbers tell their reads apart.
constexpr int line_first_pause = 409;
constexpr int line_second_pause = 437;
constexpr ChoiceQuestion again_question{"      again (1) or exit (2)", 467, 2};

// The blank lines that open each result page, above its first rule.
constexpr int page_1_blank_lines = 11;
// Five blank lines, two rules and 18 values make 25 lines, as many as page 1 has with its 11 blank
// and 14 written ones. A line added to a page shifts this balance.
constexpr int page_2_blank_lines = 5;
constexpr int page_3_blank_lines = 15;

void write_page_1(Console& console, const WavefrontSummary& summary, LightCondition light,
                  const ModelTerms& terms) {
  write_blank_lines(console, page_1_blank_lines);
  write_text_line(console, result_rule);
  write_value_line(console, c40_label, summary.c40);
  write_value_line(console, hoa_label, summary.hoa);
  write_value_line(console, pupil_label, summary.pupil_diameter);
  write_blank_line(console);
  write_text_line(console,
                  light == LightCondition::white ? " white light" : " monochromatic light");
  write_blank_line(console);
  write_value_line(console, " HOA_beta (um)                           ", terms.hoa_beta);
  write_value_line(console, " alpha (D/mm^2)                          ", terms.alpha);
  write_value_line(console, " beta (D)                                ", terms.beta);
  write_text_line(console, result_rule);
  write_text_line(console, best_performance_note_1);
  write_text_line(console, best_performance_note_2);
  write_text_line(console, result_rule);
}

// The labels of page 2, in `MetricKey` order from `max_mt_1`.
// clang-format off
constexpr Label page_2_labels[] = {
    " maximum modulation transfer    1 cpd    ",
    "                                2        ",
    "                                4        ",
    "                                8        ",
    "                               16        ",
    "                               32        ",
    " focus (D) yielding maximum     1 cpd    ",
    " modulation transfer            2        ",
    "                                4        ",
    "                                8        ",
    "                               16        ",
    "                               32        ",
    " modulation transfer            1 cpd    ",
    " with optimal focus             2        ",
    " for small optotypes            4        ",
    "                                8        ",
    "                               16        ",
    "                               32        ",
};
// clang-format on

// Page 2 holds the metrics from max_mt_1 to mt_opt_focus_32, each label
// with its metric's frequency.
constexpr bool page_2_labels_follow_the_metric_table() {
  // A label added or left out changes the count and fails here, before the loop pairs labels with
  // metrics by position.
  if (std::size(page_2_labels) != metric_index(MetricKey::mt_opt_focus_32) + 1) return false;
  for (std::size_t i = 0; i < std::size(page_2_labels); ++i) {
    int cpd = 0;
    // Columns 30 to 32 hold the frequency, right-aligned, and blanks are skipped: "  1" gives 1,
    // and " 16" gives 1, then 1 * 10 + 6 = 16. A label shifted sideways reads as another number.
    // The words before column 30 are not compared.
    for (const char c : page_2_labels[i].text().substr(30, 3)) {
      if (c >= '0' && c <= '9') cpd = cpd * 10 + (c - '0');
    }
    if (cpd != metric_table[i].cpd) return false;
  }
  return true;
}
// Makes a mismatch between labels and metric table a compile error, which `write_page_2` relies
// on.
static_assert(page_2_labels_follow_the_metric_table());

void write_page_2(Console& console, const MetricValues& values) {
  write_blank_lines(console, page_2_blank_lines);
  write_text_line(console, result_rule);
  // One index serves both tables: label i is printed with the value of the metric in row i. This
  // holds because page 2 starts at the table's first row.
  for (std::size_t i = 0; i < std::size(page_2_labels); ++i) {
    write_value_line(console, page_2_labels[i], values[metric_table[i].key]);
  }
  write_text_line(console, result_rule);
}

// Metrics are picked by key here, not by position, so the compile-time check of page 2 does not
// cover these labels. The indented focus lines belong to the ratio printed above them.
void write_page_3(Console& console, const MetricValues& values) {
  write_blank_lines(console, page_3_blank_lines);
  write_text_line(console, result_rule);
  write_value_line(console, " depth of focus at 8 cpd (D; FWHH)       ",
                   values[MetricKey::dof_8cpd]);
  write_blank_line(console);
  write_value_line(console, " HWHH of LSF (min of arc)                ",
                   values[MetricKey::lsf_hwhh]);
  write_blank_line(console);
  write_value_line(console, " 1D SRMTF                                ",
                   values[MetricKey::srmtf_1d]);
  write_value_line(console, "   optimal focus (D)                     ",
                   values[MetricKey::srmtf_1d_focus]);
  write_value_line(console, "   depth of focus (D; FWHH)              ",
                   values[MetricKey::srmtf_1d_dof]);
  write_value_line(console, " 2D VSMTF                                ",
                   values[MetricKey::vsmtf_2d]);
  write_value_line(console, "   optimal focus (D)                     ",
                   values[MetricKey::vsmtf_2d_focus]);
  write_value_line(console, "   depth of focus (D; FWHH)              ",
                   values[MetricKey::vsmtf_2d_dof]);
  write_text_line(console, result_rule);
}

void write_banner(Console& console) {
  write_program_banner(console, "TALVORE ver 1.2      (c) 2026 Talvore project team",
                       "Program for calculating METRICS relevant to visual",
                       "perception from summary wave-front analysis data");
}

// A failed check asks all three values again, from c(4,0) on. The values
// start from `summary` as the run left them, so that a null value (a comma, a
// slash) keeps what the variable held.
WavefrontSummary ask_wavefront_summary(Console& console, WavefrontSummary summary) {
  // The only way out is the return after both checks. `summary` is a copy owned by this function
  // and is not reset between rounds, so a repeated question starts from the latest values, not
  // from those of the previous pass.
  for (;;) {
    ask_number(console, c40_question, summary.c40);
    ask_number(console, hoa_question, summary.hoa);
    // Checked before the pupil question: c(4,0) 0.4 with HOA 0.3 prints the message and starts
    // over without asking for the diameter. Equal values pass.
    if (c40_above_hoa(summary)) {
      write_message(console, hoa_check_message);
      continue;
    }
    ask_number(console, pupil_question, summary.pupil_diameter);
    // The limits themselves pass: 4 and 6 are accepted, while 6.5 sends the user back to c(4,0),
    // not just to the diameter.
    if (pupil_out_of_range(summary.pupil_diameter)) {
      write_message(console, pupil_check_message);
      continue;
    }
    return summary;
  }
}

LightCondition ask_light_condition(Console& console) {
  return ask_choice(console, light_question) == 1 ? LightCondition::white
                                                  : LightCondition::monochromatic;
}

// The answer is read and dropped, so whatever is typed before ENTER has no effect on the dialogue.
void pause_for_enter(Console& console, int statement_line) {
  write_blank_line(console);
  write_text_line(console, "                        press ENTER to continue ...");
  read_answer(console, statement_line);
}

// No pause follows page 3, since the again/exit question comes next and waits for input itself.
void write_report(Console& console, const WavefrontSummary& summary, LightCondition light,
                  const ModelTerms& terms, const MetricValues& values) {
  write_page_1(console, summary, light, terms);
  pause_for_enter(console, line_first_pause);
  write_page_2(console, values);
  pause_for_enter(console, line_second_pause);
  write_page_3(console, values);
}

bool ask_again_or_exit(Console& console) { return ask_choice(console, again_question) == 1; }

}  // namespace

void run_metrics_dialogue(Console& console) {
  // The measured values live for the whole run and start at zero.
  WavefrontSummary summary;
  // The body runs at least once, and the banner is written again on each pass. Unlike the measured
  // values, the light condition is not carried over.
  do {
    write_banner(console);
    summary = ask_wavefront_summary(console, summary);
    const LightCondition light = ask_light_condition(console);
    const MetricsResult result = evaluate_metrics(summary, light, arithmetic_of(console));
    // Must stay ahead of `write_report`: after a fault the later steps still run, but their values
    // are not meant to be used.
    end_on_arithmetic_fault(console, result.fault);
    write_report(console, summary, light, result.terms, result.values);
  } while (ask_again_or_exit(console));
  write_program_farewell(console, "TALVORE");
}

}  // namespace talvore

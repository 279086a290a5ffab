// The reports that end a program: the error report of an input failure, and
// under the DOS conventions the coded run-time error reports.
#include "console/console.h"

#include <iterator>
#include <string>

namespace talvore {
namespace {

// Exit status for every input failure on the reference path; the DOS path takes its status from
// the table row instead, which is 1 for the READ(CON) rows.
constexpr int input_failure_status = 2;

// One row holds everything a DOS report needs. `place` starts with its own colon and space, so
// code and place are joined without a separator.
struct DosReport {
  DosRuntimeError error;
  std::string_view code;
  std::string_view place;
  std::string_view cause;
  int status;
};

// Looked up by position, not searched: a new error needs its row at the index of its enumerator,
// or the build stops at the static_assert below.
constexpr DosReport dos_reports[] = {
    {DosRuntimeError::invalid_real, "F6103", ": READ(CON)", "invalid real number", 1},
    {DosRuntimeError::real_too_large, "F6104", ": READ(CON)", "real number too large", 1},
    {DosRuntimeError::end_of_file, "F6501", ": READ(CON)", "end of file encountered", 1},
    {DosRuntimeError::zero_repeat_count, "F6502", ": READ(CON)", "zero repeat count", 1},
    {DosRuntimeError::square_root_domain, "M6201", ": MATH", "sqrt: DOMAIN error", 1},
    {DosRuntimeError::invalid_operation, "M6101", ": MATH", "floating-point error: invalid", 129},
    {DosRuntimeError::division_by_zero, "M6103", ": MATH", "floating-point error: divide by 0",
     131},
    {DosRuntimeError::overflow, "M6104", ": MATH", "floating-point error: overflow", 132},
};

// Each row sits at its error's index, and every error has a row.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(dos_reports); ++i) {
    if (static_cast<std::size_t>(dos_reports[i].error) != i) return false;
  }
  // The length check ties the table to `overflow`, which therefore has to stay the last enumerator
  // for the whole enum to be covered.
  return std::size(dos_reports) == static_cast<std::size_t>(DosRuntimeError::overflow) + 1;
}
static_assert(rows_in_order());

std::string_view reference_message(InputFailure failure) {
  switch (failure) {
    case InputFailure::end_of_file: return "End of file";
    case InputFailure::bad_real: return "Bad real number in item 1 of list input";
    case InputFailure::bad_infinity: return "Bad infinity in item 1 of list input";
    case InputFailure::bad_not_a_number: return "Bad not-a-number in item 1 of list input";
    case InputFailure::zero_repeat_count: return "Zero repeat count in item 1 of list input";
    case InputFailure::repeat_count_overflow:
      return "Repeat count overflow in item 1 of list input";
    case InputFailure::real_overflow: return "Real number out of range in item 1 of list input";
    // A system error has no fixed wording; write_reference_report takes its text from the error
    // number and never asks here.
    case InputFailure::system_error: break;
  }
  return "";
}

// The DOS builds know no repeat count above 32767: such a count is a
// malformed item like any other.
DosRuntimeError dos_error(InputFailure failure) {
  switch (failure) {
    case InputFailure::end_of_file:
    // DOS has no separate code for a system error, so it shares F6501 and differs only in the
    // cause line that report_console_error passes along.
    case InputFailure::system_error: return DosRuntimeError::end_of_file;
    case InputFailure::bad_real:
    case InputFailure::bad_infinity:
    case InputFailure::bad_not_a_number:
    case InputFailure::repeat_count_overflow: return DosRuntimeError::invalid_real;
    case InputFailure::real_overflow: return DosRuntimeError::real_too_large;
    case InputFailure::zero_repeat_count: return DosRuntimeError::zero_repeat_count;
  }
  return DosRuntimeError::invalid_real;
}

void write_reference_report(Console& console, InputFailure failure, int statement_line,
                            int system_error) {
  // Both branches yield an owned string, so the message can be joined into the last line below.
  const std::string message = failure == InputFailure::system_error
                                  ? system_error_text(system_error)
                                  : std::string(reference_message(failure));
  LineSink& errors = *console.errors;
  errors.write_line("At line " + std::to_string(statement_line) + " of file " +
                    std::string(console.program_name) + " (Unit 5)\n");
  errors.write_line("No traceback of the call chain is available.\n");
  errors.write_line("Run-time error: " + message + "\n");
}

}  // namespace

// Writes an empty line, then for end_of_file "run-time error F6501: READ(CON)" and "- end of file
// encountered", and ends the program with the row's status. A non-empty `cause` replaces only the
// text after the dash.
void report_runtime_error(Console& console, DosRuntimeError error, std::string_view cause) {
  const DosReport& report = dos_reports[static_cast<std::size_t>(error)];
  if (cause.empty()) cause = report.cause;
  // run_console_program finishes the console only after the dialogue returns, which does not
  // happen once end_program is called, so it is done here.
  finish_console(console);
  const std::string_view end = console.conventions.line_end;
  LineSink& errors = *console.errors;
  errors.write_line(end);
  errors.write_line(
      std::string("run-time error ").append(report.code).append(report.place).append(end));
  errors.write_line(std::string("- ").append(cause).append(end));
  end_program(console, report.status);
}

void report_console_error(Console& console, InputFailure failure, int statement_line,
                          int system_error) {
  if (is_dos(console)) {
    // This string has to outlive the call below, which only views it. Left empty, it selects the
    // row's own cause.
    const std::string cause =
        failure == InputFailure::system_error ? system_error_text(system_error) : std::string();
    // Control does not come back from here: the end_program handlers exit or throw. The reference
    // report below relies on that to stay out of a DOS run.
    report_runtime_error(console, dos_error(failure), cause);
  }
  write_reference_report(console, failure, statement_line, system_error);
  end_program(console, input_failure_status);
}

}  // namespace talvore

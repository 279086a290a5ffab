// The reports that end a program: the error report of an input failure, and
// under the DOS conventions the coded run-time error reports.
#include "console/console.h"

#include <string>

namespace talvore {
namespace {

constexpr int input_failure_status = 2;
constexpr int dos_input_failure_status = 1;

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
    case InputFailure::system_error: break;
  }
  return "";
}

struct DosInputCode {
  std::string_view code;
  std::string_view cause;
};

// The DOS builds know no repeat count above 32767: such a count is a
// malformed item like any other.
DosInputCode dos_code(InputFailure failure) {
  switch (failure) {
    case InputFailure::end_of_file:
    case InputFailure::system_error: return {"F6501", "end of file encountered"};
    case InputFailure::bad_real:
    case InputFailure::bad_infinity:
    case InputFailure::bad_not_a_number:
    case InputFailure::repeat_count_overflow: return {"F6103", "invalid real number"};
    case InputFailure::real_overflow: return {"F6104", "real number too large"};
    case InputFailure::zero_repeat_count: return {"F6502", "zero repeat count"};
  }
  return {"F6103", "invalid real number"};
}

void write_reference_report(Console& console, InputFailure failure, int statement_line,
                            int system_error) {
  const std::string message = failure == InputFailure::system_error
                                  ? system_error_text(system_error)
                                  : std::string(reference_message(failure));
  LineSink& errors = *console.errors;
  errors.write_line("At line " + std::to_string(statement_line) + " of file " +
                    std::string(console.source_name) + " (Unit 5)\n");
  errors.write_line("No traceback of the call chain is available.\n");
  errors.write_line("Run-time error: " + message + "\n");
}

}  // namespace

void report_runtime_error(Console& console, std::string_view code, std::string_view place,
                          std::string_view cause, int status) {
  finish_console(console);
  const std::string_view end = console.conventions.line_end;
  LineSink& errors = *console.errors;
  errors.write_line(end);
  errors.write_line(std::string("run-time error ").append(code).append(place).append(end));
  errors.write_line(std::string("- ").append(cause).append(end));
  end_program(console, status);
}

void report_console_error(Console& console, InputFailure failure, int statement_line,
                          int system_error) {
  if (is_dos(console)) {
    const DosInputCode dos = dos_code(failure);
    const std::string cause = failure == InputFailure::system_error
                                  ? system_error_text(system_error)
                                  : std::string(dos.cause);
    report_runtime_error(console, dos.code, ": READ(CON)", cause, dos_input_failure_status);
  }
  write_reference_report(console, failure, statement_line, system_error);
  end_program(console, input_failure_status);
}

}  // namespace talvore

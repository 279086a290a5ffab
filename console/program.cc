#include "console/program.h"

#include <cstdlib>

namespace talvore {
namespace {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// Output leaves line by line as it is written, so nothing is buffered that
// exiting could lose.
[[noreturn]] void exit_process(int status) { std::_Exit(status); }

}  // namespace

int run_console_program(ConsoleConventions conventions, std::string_view program_name,
                        Dialogue dialogue) {
  prepare_standard_streams();
  DescriptorSource input(standard_input);
  DescriptorSink output(standard_output);
  DescriptorSink errors(standard_error);
  // The console holds the fixed input buffer; it lives for the whole run.
  static Console console;
  console.conventions = conventions;
  console.program_name = program_name;
  console.input = &input;
  console.output = &output;
  console.errors = &errors;
  console.end_program = exit_process;
  dialogue(console);
  finish_console(console);
  return 0;
}

}  // namespace talvore

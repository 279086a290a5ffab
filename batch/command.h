// The batch tool's command: the arguments parsed, then their action, with
// the rules of -o. talvore-batch and the Python package's evaluate run this
// one command, each naming itself in its messages.
#pragma once

#include "batch/options.h"

#include <span>
#include <string_view>

namespace talvore::batch {

// How the messages name the program, and the command a usage error points to.
struct ProgramName {
  std::string_view name;
  std::string_view help_command;
};

inline constexpr ProgramName talvore_batch{"talvore-batch", "talvore-batch --help"};

// The descriptors a command reads and writes: the table when no FILE is
// named, the output without -o, and the messages.
struct Descriptors {
  int input = 0;
  int output = 1;
  int errors = 2;
};

// The action of a parsed command line: a text (--help, --version,
// --coefficients) written, or the table run. With -o the output goes to the
// file it names, never onto the input (exit_failure without writing); a
// regular file there (or at the end of a chain of symbolic links) is
// replaced only when the run has ended, and keeps its permissions; anything
// else (a FIFO, a device) is written as it is. Returns the exit status.
int run_command(const CommandLine& line, const ProgramName& program, Descriptors descriptors);

// The arguments after the program name: a usage error is reported with
// exit_failure, any other command line runs as above.
int run_command(std::span<const std::string_view> args, const ProgramName& program,
                Descriptors descriptors);

}  // namespace talvore::batch

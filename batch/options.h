// The command line of talvore-batch.
#pragma once

#include "batch/batch.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace talvore::batch {

struct CommandLine {
  enum class Action { run, help, version, coefficients };
  Action action = Action::run;
  BatchOptions options;     // for `coefficients`, the format alone
  std::string input_path;   // empty for standard input ("-" on the command line)
  std::string output_path;  // -o/--output; empty for standard output
};

// The arguments after the program name. A usage error yields its message,
// without the program name.
std::variant<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

// The text of --help and of --version, each ending in a line end.
std::string help_text();
std::string version_text();

}  // namespace talvore::batch

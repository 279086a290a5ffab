#include "batch/options.h"

#include "batch/row.h"

#include <optional>

#ifndef TALVORE_VERSION
#error "TALVORE_VERSION is defined by the build"
#endif

namespace talvore::batch {
namespace {

std::optional<OutputFormat> parse_format(std::string_view text) {
  if (text == "csv") return OutputFormat::csv;
  if (text == "jsonl") return OutputFormat::jsonl;
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  bool have_path = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      if (have_path) return "only one input file may be given";
      have_path = true;
      if (arg != "-") line.input_path = std::string(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      line.action = CommandLine::Action::help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::version;
      return line;
    }
    // --name=value or --name value.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name != "--format" && name != "--light") {
      return "unknown option '" + std::string(name) + "'";
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return "option '" + std::string(name) + "' needs a value";
    }
    if (name == "--format") {
      const auto format = parse_format(value);
      if (!format) return "--format is csv or jsonl, not '" + std::string(value) + "'";
      line.options.format = *format;
    } else {
      const auto light = parse_light(value);
      if (!light) {
        return "--light is white, monochromatic, 1 or 2, not '" + std::string(value) + "'";
      }
      line.options.default_light = *light;
    }
  }
  if (!line.input_path.empty()) line.options.input_name = line.input_path;
  return line;
}

std::string help_text() {
  return "Usage: talvore-batch [OPTION]... [FILE]\n"
         "Computes the optical-quality metrics of every eye in a CSV table, and their\n"
         "standard deviations when the table gives those of c40 and hoa.\n"
         "\n"
         "Reads FILE, or standard input when FILE is absent or '-'. Its header row\n"
         "names the columns c40, hoa, pupil_diameter (mm), light (white, monochromatic,\n"
         "1 or 2) and optionally sd_c40 and sd_hoa; other columns are carried through.\n"
         "Writes one row per input row to standard output: the input columns, hoa_beta,\n"
         "alpha, beta, the 26 metrics, with standard deviations sd_hoa_beta, sd_alpha,\n"
         "sd_beta and sd_<metric>, then error and warning.\n"
         "\n"
         "  --format=FORMAT  csv (the default) or jsonl (one JSON object per line)\n"
         "  --light=LIGHT    the light condition of rows without a light value\n"
         "  -h, --help       show this help and exit\n"
         "      --version    show the version and exit\n"
         "\n"
         "Exit status: 0 when every row was computed, 1 when some rows were rejected\n"
         "(each named on standard error and given an error in its output row), 2 for\n"
         "a usage error or input that cannot be read.\n"
         "\n"
         "See talvore-batch(1) for the details.\n";
}

std::string version_text() { return "talvore-batch (talvore) " TALVORE_VERSION "\n"; }

}  // namespace talvore::batch

/*
 * Turns the arguments into a CommandLine, or into the message of the first usage error met.
 * parse_command_line lets getopt_long walk over a private copy of the arguments, handles help,
 * version, --coefficients and scan errors itself, and passes other options to apply, which stores
 * the value read by a small parser for each kind. Operands are looked at only after the scan, when
 * getopt_long has moved them behind the options. The scan uses getopt's global variables, so two
 * threads must not parse at the same time.
 */
#include "batch/options.h"

#include "batch/row.h"
#include "batch/settings.h"
#include "console/platform.h"

#include <getopt.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#ifndef TALVORE_VERSION
#error "TALVORE_VERSION is defined by the build"
#endif

namespace talvore::batch {
namespace {

// The words that options take are read in any case, as light values are.

std::optional<OutputFormat> parse_format(std::string_view text) {
  if (equal_ignoring_case(text, "csv")) return OutputFormat::csv;
  if (equal_ignoring_case(text, "jsonl")) return OutputFormat::jsonl;
  return std::nullopt;
}

std::optional<Delimiter> parse_delimiter(std::string_view text) {
  // The signs must match exactly, while the word tab is taken in any case. A real tab character is
  // accepted too, as a shell can pass one.
  if (text == ",") return Delimiter::comma;
  if (text == ";") return Delimiter::semicolon;
  if (equal_ignoring_case(text, "tab") || text == "\t") return Delimiter::tab;
  return std::nullopt;
}

std::optional<Layout> parse_layout(std::string_view text) {
  if (equal_ignoring_case(text, "wide")) return Layout::wide;
  if (equal_ignoring_case(text, "long")) return Layout::long_rows;
  return std::nullopt;
}

// More threads than this would only cost memory.
constexpr unsigned max_jobs = 1024;

std::optional<unsigned> parse_jobs(std::string_view text) {
  unsigned jobs = 0;
  // from_chars takes no blank or sign before an unsigned number, and reports overflow instead of
  // wrapping, so 4294967297 does not become 1. It stops at the first character that is no digit,
  // so end must be compared with the end of the text to refuse "4x"; an empty text sets error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > max_jobs) {
    return std::nullopt;
  }
  return jobs;
}

std::string_view format_name(OutputFormat format) {
  return format == OutputFormat::jsonl ? "jsonl" : "csv";
}

// The message for an operand after --coefficients, which reads no file and
// takes its format only after '=' (so that a blank cannot make a format of a
// file name, nor a file name of a format).
std::string coefficients_operand(std::string_view operand) {
  // An operand that is itself a format name gets the corrected spelling: after "--coefficients
  // JSONL" the message begins with --coefficients=jsonl. Any other operand is taken for a file
  // name.
  if (const auto format = parse_format(operand)) {
    const std::string wanted = "--coefficients=" + std::string(format_name(*format));
    return wanted + ", not --coefficients " + std::string(operand) + ": the format goes after '='";
  }
  return "--coefficients reads no file, not '" + std::string(operand) +
         "'; a format goes after '=', as in --coefficients=jsonl";
}

// The values getopt_long returns for the options without a short name.
enum LongOnly : int {
  // Starting at 256 keeps these values clear of the characters that getopt_long returns for short
  // options and for its errors, '?' and ':'.
  format_option = 256,
  light_option,
  delimiter_option,
  output_dialect_option,
  layout_option,
  version_option,
  coefficients_option,
  bom_option,
  no_bom_option,
  pupil_option,
  measured_pupil_option,
  column_option,
  zernike_order_option,
};

// The null third member makes getopt_long return the fourth. Output, jobs and help return their
// short letters, so both spellings reach the same code. getopt_long also accepts an unambiguous
// beginning of a name, so a new entry can make a shortened spelling ambiguous. The entry of nulls
// ends the table and must stay last.
constexpr option long_options[] = {
    {"format", required_argument, nullptr, format_option},
    {"light", required_argument, nullptr, light_option},
    {"delimiter", required_argument, nullptr, delimiter_option},
    {"output-dialect", required_argument, nullptr, output_dialect_option},
    {"layout", required_argument, nullptr, layout_option},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {"bom", no_argument, nullptr, bom_option},
    {"no-bom", no_argument, nullptr, no_bom_option},
    {"pupil", required_argument, nullptr, pupil_option},
    {"measured-pupil", required_argument, nullptr, measured_pupil_option},
    {"column", required_argument, nullptr, column_option},
    {"zernike-order", required_argument, nullptr, zernike_order_option},
    // Its value only after '=', so that a file name after it stays one.
    {"coefficients", optional_argument, nullptr, coefficients_option},
    {nullptr, 0, nullptr, 0},
};

// The option as the command line spelled it, without its value.
std::string spelled(const char* arg) {
  const std::string_view text(arg);
  // "--format=xml" gives "--format"; without an equals sign find returns npos and substr keeps the
  // whole word.
  return std::string(text.substr(0, text.find('=')));
}

// The message for a value that an option does not take.
std::string not_taken(std::string_view takes, std::string_view value) {
  return std::string(takes) + ", not '" + std::string(value) + "'";
}

// Stores a value that was understood; the message for one that was not.
template <typename Field, typename Parsed>
std::optional<std::string> store(Field& field, const std::optional<Parsed>& parsed,
                                 std::string_view takes, std::string_view value) {
  // A value that was not understood leaves the field as it was. The text in takes is the first
  // half of the message, so it must read well before ", not 'value'".
  if (!parsed) return not_taken(takes, value);
  field = *parsed;
  return std::nullopt;
}

// Applies one option's value; a message for a value it does not take.
std::optional<std::string> apply(CommandLine& line, int option, std::string_view value) {
  switch (option) {
    case format_option:
      return store(line.options.format, parse_format(value), "--format is csv or jsonl", value);
    case light_option:
      return store(line.options.default_light, parse_light(value),
                   "--light is white, monochromatic, 1 or 2", value);
    case delimiter_option:
      return store(line.options.delimiter, parse_delimiter(value), "--delimiter is ',', ';' or tab",
                   value);
    case output_dialect_option:
      // There is one accepted word, so it sets a flag, and nothing on the command line turns the
      // flag off again.
      if (equal_ignoring_case(value, "csv")) {
        line.options.plain_csv_output = true;
        return std::nullopt;
      }
      return not_taken("--output-dialect is csv", value);
    case layout_option:
      return store(line.options.layout, parse_layout(value), "--layout is wide or long", value);
    case bom_option:
    // Both options write the same field, so the later one wins. A field left untouched means that
    // neither was given.
    case no_bom_option: line.options.byte_order_mark = option == bom_option; return std::nullopt;
    case 'j':
      return store(line.options.jobs, parse_jobs(value),
                   "--jobs is a number of threads from 1 to " + std::to_string(max_jobs), value);
    case pupil_option: {
      auto pupils = parse_pupil_list(value);
      // The parser returns either the list or a finished message. A later --pupil replaces the
      // whole list and does not add to it.
      if (auto* problem = std::get_if<std::string>(&pupils)) return *problem;
      line.options.zernike.pupils = std::get<std::vector<AnalysisPupil>>(std::move(pupils));
      return std::nullopt;
    }
    case measured_pupil_option: {
      auto measured = parse_measured_pupil(value);
      if (auto* problem = std::get_if<std::string>(&measured)) return *problem;
      line.options.zernike.measured_pupil = std::get<MeasuredPupil>(std::move(measured));
      return std::nullopt;
    }
    // Mappings add up over repeated options. The function gets those collected so far along with
    // the new one, which lets it refuse a role or a column that is mapped twice.
    case column_option: return add_column_mapping(line.options.columns, value);
    case zernike_order_option:
      return store(line.options.zernike.order, zernike::parse_order(value),
                   "--zernike-order is ansi or noll", value);
    case 'o':
      // An empty output_path stands for standard output, so "--output=" is refused here; otherwise
      // the results would go there without a word.
      if (value.empty()) return "the output file name is empty";
      line.output_path = std::string(value);
      return std::nullopt;
    // The scan loop deals with help, version, --coefficients and getopt_long's errors before it
    // calls this. A new entry in long_options that has no case here would be accepted and have no
    // effect.
    default: return std::nullopt;
  }
}

}  // namespace

std::variant<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  // getopt_long takes a C argument vector, which it may reorder.
  std::vector<std::string> owned{"talvore-batch"};
  // All the strings are in place before any pointer to them is taken below, because growth of the
  // vector could move them. Nothing may be added to owned after that.
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  // getopt_long expects the form of main's argv, a null pointer after the last argument, which
  // argc does not count.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(owned.size());

  CommandLine line;
  // Set before the scan, so that --jobs overwrites it.
  line.options.jobs = available_cores();
  // Kept apart from line.options.format, so that --format has no say in the tables' format,
  // whether it comes before or after --coefficients.
  std::optional<OutputFormat> coefficients;
  opterr = 0;  // the tool's own messages
  // Zero, where a first scan would start at 1, makes getopt_long set up its hidden state again. An
  // earlier call may have returned in the middle of its scan.
  optind = 0;  // a fresh scan (each call starts over)
  for (;;) {
    // The leading colon makes a missing value come back as ':' and not as '?', so the two errors
    // get different messages. Operands between options are skipped and end up at optind and after;
    // "--" ends the options.
    const int option = getopt_long(argc, argv.data(), ":ho:j:", long_options, nullptr);
    if (option == -1) break;
    // Returns at once, so later arguments are not even checked. An error before this option has
    // already been returned: "--bogus --help" is a usage error.
    if (option == 'h' || option == version_option) {
      line.action = option == 'h' ? CommandLine::Action::help : CommandLine::Action::version;
      return line;
    }
    if (option == coefficients_option) {
      // optarg is null for a bare --coefficients, which means csv. After "--coefficients=" it
      // points to an empty text, which parse_format refuses.
      const std::string_view value = optarg != nullptr ? optarg : "csv";
      const auto format = parse_format(value);
      if (!format) return not_taken("--coefficients is csv or jsonl", value);
      coefficients = format;
      continue;
    }
    if (option == '?') {
      // optopt holds the letter of an unknown short option and is zero for an unknown long one. In
      // that case the word is read back from argv, where optind already points past it.
      if (optopt != 0) return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
      return "unknown option '" + spelled(argv[static_cast<std::size_t>(optind - 1)]) + "'";
    }
    if (option == ':') {
      // A value is missing only when the option is the last word, since otherwise the next word is
      // taken as the value, even one that starts with a dash. The option is therefore the word
      // just before optind.
      return "option '" + spelled(argv[static_cast<std::size_t>(optind - 1)]) + "' needs a value";
    }
    // The first value that is refused ends the scan, so one message is reported however many
    // values are wrong.
    if (auto problem = apply(line, option, optarg != nullptr ? optarg : "")) return *problem;
  }
  if (coefficients) {
    // The scan has moved the operands to the end, so a file name written before --coefficients is
    // found here as well.
    if (optind < argc) return coefficients_operand(argv[static_cast<std::size_t>(optind)]);
    line.action = CommandLine::Action::coefficients;
    line.options.format = *coefficients;
    return line;
  }
  // An empty input_path cannot tell whether an operand was seen, since "-" leaves it empty. The
  // flag makes "a.csv -" an error like "a.csv b.csv".
  bool have_path = false;
  for (int i = optind; i < argc; ++i) {
    if (have_path) return "only one input file may be given";
    have_path = true;
    const std::string_view arg = argv[static_cast<std::size_t>(i)];
    if (arg != "-") line.input_path = std::string(arg);
  }
  // For standard input the name that BatchOptions starts with is kept.
  if (!line.input_path.empty()) line.options.input_name = line.input_path;
  return line;
}

// This is fixed text, not made from long_options, the parsers or max_jobs. A change to an option,
// a default, an accepted word or one of the limits named here has to be carried over by hand.
std::string help_text() {
  return "Usage: talvore-batch [OPTION]... [FILE]\n"
         "Computes the optical-quality metrics of every eye in a table, and their\n"
         "standard deviations when the table gives those of c40 and hoa.\n"
         "\n"
         "Reads FILE, or standard input when FILE is absent or '-': CSV in UTF-8 or in\n"
         "UTF-16 with a byte-order mark, its fields separated by commas, semicolons or\n"
         "tabs (told from the header line). With semicolons or tabs a comma in a number\n"
         "is its decimal point. The header row names the columns c40, hoa,\n"
         "pupil_diameter (mm), light (white, monochromatic, 1 or 2) and optionally\n"
         "sd_c40 and sd_hoa, in any case; other columns are carried through. Writes one\n"
         "row per input row: the input columns, hoa_beta, alpha, beta, the 26 metrics,\n"
         "with standard deviations sd_hoa_beta, sd_alpha, sd_beta and sd_<metric>, then\n"
         "error, flags and warning, in the input's delimiter and decimal mark. A warning\n"
         "names results that the model doubts, each reason ending with \"not to be\n"
         "reported\" or \"the results are less certain\", and flags names them as keys\n"
         "(see talvore-model(7)); neither rejects a row.\n"
         "\n"
         "A table may give each eye as its Zernike coefficients instead of c40 and hoa:\n"
         "columns c(n,m), z(n,m) or z<j> (normalised, um; also Z4_0, Z_4^0, Z[4,0],\n"
         "Z_12, and a unit after the name as in 'Z12 (um)'), every term of the\n"
         "orders 3 up, and measured_pupil_diameter (mm). Each row is rescaled to its\n"
         "pupil_diameter, or to each pupil of --pupil in turn, and the derived c40 and\n"
         "hoa are written after the input columns.\n"
         "\n"
         "  --format=FORMAT       csv (the default) or jsonl (one JSON object per line)\n"
         "  --layout=LAYOUT       wide (the default: a row per eye) or long (a row per\n"
         "                        eye and metric, for plotting)\n"
         "  --light=LIGHT         the light condition of rows without a light value\n"
         "  --delimiter=DELIM     the input's delimiter: ',', ';' or tab\n"
         "  --output-dialect=csv  commas and decimal points, whatever the input's dialect\n"
         "  --bom, --no-bom       start the output with a UTF-8 byte-order mark, or not\n"
         "                        (by default CSV output has one when the input had one\n"
         "                        or was UTF-16)\n"
         "  --pupil=LIST          the analysis pupils of a Zernike table: 4,5,6 or\n"
         "                        4:6:0.5 (from 4 to 6 mm by 0.5); a row for each\n"
         "  --measured-pupil=MM   the measured pupil of a Zernike table's rows that give\n"
         "                        none\n"
         "  --zernike-order=ORDER the order of the single indices z<j>: ansi (the\n"
         "                        default; OSA/ANSI, z0 piston, z12 c(4,0)) or noll\n"
         "                        (Noll's, z1 piston, z11 c(4,0))\n"
         "  --column=ROLE=NAME    read the column NAME as ROLE (id, c40, hoa,\n"
         "                        pupil_diameter, measured_pupil_diameter, light, sd_c40\n"
         "                        or sd_hoa); may be repeated\n"
         "  -o, --output=FILE     write to FILE, replaced only when the run ends\n"
         "  -j, --jobs=N          compute on N threads (the default: one for each\n"
         "                        processor this process may use); the output is the\n"
         "                        same for every N\n"
         "  --coefficients[=FORMAT]\n"
         "                        write the model's two coefficient tables to standard\n"
         "                        output as csv (the default) or jsonl, and exit\n"
         "  -h, --help            show this help and exit\n"
         "      --version         show the version and exit\n"
         "\n"
         "A record longer than 1048576 bytes (or of more than 16384 fields) is rejected\n"
         "alone, and the run goes on with the next.\n"
         "\n"
         "Exit status: 0 when every row was computed, 1 when some rows were rejected\n"
         "(each named on standard error and given an error in its output row), 2 for\n"
         "a usage error or input that cannot be read.\n"
         "\n"
         "See talvore-batch(1) for the details.\n";
}

// The literals are joined at compile time, so the build must define TALVORE_VERSION as a quoted
// string.
std::string version_text() { return "talvore-batch (talvore) " TALVORE_VERSION "\n"; }

}  // namespace talvore::batch

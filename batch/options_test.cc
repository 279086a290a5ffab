/*
 * Checks parse_command_line from the outside, mostly with tables that pair an argument list with
 * the fields or the message it must give. Each list goes through the parse helper, and a test
 * first asserts which alternative of the result it holds before it reads it. Many parses run in
 * one process, so the tables also show that no state of one scan leaks into the next.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvore::batch {
namespace {

// A braced list does not convert to a span, so the helper takes a vector, which does. It lives
// until the call returns, and the parser copies the arguments into strings of its own.
std::variant<CommandLine, std::string> parse(std::vector<std::string_view> args) {
  return parse_command_line(args);
}

// Covers a value after '=' and as a word of its own, and words in any case. The last row shows
// that after "--" a name that starts with dashes is an operand.
TEST(CommandLine, OptionsInBothSpellings) {
  struct Case {
    std::vector<std::string_view> args;
    OutputFormat format;
    std::optional<LightCondition> light;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{}, OutputFormat::csv, std::nullopt, ""},
      {{"-"}, OutputFormat::csv, std::nullopt, ""},
      {{"eyes.csv"}, OutputFormat::csv, std::nullopt, "eyes.csv"},
      {{"--format=jsonl", "eyes.csv"}, OutputFormat::jsonl, std::nullopt, "eyes.csv"},
      {{"--format", "jsonl"}, OutputFormat::jsonl, std::nullopt, ""},
      {{"--light=monochromatic"}, OutputFormat::csv, LightCondition::monochromatic, ""},
      {{"--light", "1", "--format=csv"}, OutputFormat::csv, LightCondition::white, ""},
      {{"--light=WHITE"}, OutputFormat::csv, LightCondition::white, ""},
      {{"--format=JSONL"}, OutputFormat::jsonl, std::nullopt, ""},
      {{"--format", "Csv"}, OutputFormat::csv, std::nullopt, ""},
      {{"--", "--odd-name.csv"}, OutputFormat::csv, std::nullopt, "--odd-name.csv"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    // The text after << is evaluated only when the assertion fails, that is, when the result does
    // hold a string, so std::get does not throw on a good parse.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
    const auto& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.action, CommandLine::Action::run);
    EXPECT_EQ(line.options.format, c.format);
    EXPECT_EQ(line.options.default_light, c.light);
    EXPECT_EQ(line.input_path, c.path);
    // No operand and "-" must both keep the default name, which messages show in place of a path.
    EXPECT_EQ(line.options.input_name, c.path.empty() ? "<stdin>" : c.path);
  }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingAfterThem) {
  // The scan passes over eyes.csv, stops at --help and never reaches --bogus, which would be an
  // error if it came first.
  const auto help = parse({"eyes.csv", "--help", "--bogus"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(help));
  EXPECT_EQ(std::get<CommandLine>(help).action, CommandLine::Action::help);
  const auto short_help = parse({"-h"});
  EXPECT_EQ(std::get<CommandLine>(short_help).action, CommandLine::Action::help);
  const auto version = parse({"--version"});
  EXPECT_EQ(std::get<CommandLine>(version).action, CommandLine::Action::version);
  // Only the beginning is compared, so a new version number does not break the test.
  EXPECT_TRUE(version_text().starts_with("talvore-batch (talvore) "));
  EXPECT_TRUE(help_text().starts_with("Usage: talvore-batch "));
}

// The format of --coefficients comes only after '=': without it the tables
// are CSV, whatever --format said (a word after it is a usage error).
TEST(CommandLine, CoefficientsWithAnOptionalFormat) {
  // The last two rows put --format=jsonl on either side of a bare --coefficients. Both must give
  // csv, which fails if the two options share a field during the scan.
  const std::vector<std::pair<std::vector<std::string_view>, OutputFormat>> cases = {
      {{"--coefficients"}, OutputFormat::csv},
      {{"--coefficients=csv"}, OutputFormat::csv},
      {{"--coefficients=jsonl"}, OutputFormat::jsonl},
      {{"--coefficients=JSONL"}, OutputFormat::jsonl},
      {{"--format=jsonl", "--coefficients"}, OutputFormat::csv},
      {{"--coefficients", "--format=jsonl"}, OutputFormat::csv},
  };
  for (const auto& [args, format] : cases) {
    const auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
    const auto& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.action, CommandLine::Action::coefficients);
    EXPECT_EQ(line.options.format, format);
  }
}

TEST(CommandLine, DialectLayoutAndOutputOptions) {
  struct Case {
    std::vector<std::string_view> args;
    Delimiter delimiter;
    Layout layout;
    bool plain;
    std::string output;
  };
  // The rows with in.csv put the operand after and before the option, so the second depends on
  // getopt_long moving operands to the end. "-oout.csv" has its value attached to the letter. The
  // first row fixes the defaults: automatic delimiter, wide layout.
  const std::vector<Case> cases = {
      {{}, Delimiter::automatic, Layout::wide, false, ""},
      {{"--delimiter=;"}, Delimiter::semicolon, Layout::wide, false, ""},
      {{"--delimiter", "tab"}, Delimiter::tab, Layout::wide, false, ""},
      {{"--delimiter=TAB", "--layout=Long"}, Delimiter::tab, Layout::long_rows, false, ""},
      {{"--output-dialect=CSV"}, Delimiter::automatic, Layout::wide, true, ""},
      {{"--delimiter=\t"}, Delimiter::tab, Layout::wide, false, ""},
      {{"--delimiter=,", "--layout=long"}, Delimiter::comma, Layout::long_rows, false, ""},
      {{"--layout", "wide", "--output-dialect=csv"}, Delimiter::automatic, Layout::wide, true, ""},
      {{"-o", "out.csv", "in.csv"}, Delimiter::automatic, Layout::wide, false, "out.csv"},
      {{"in.csv", "--output=out.csv"}, Delimiter::automatic, Layout::wide, false, "out.csv"},
      {{"-oout.csv"}, Delimiter::automatic, Layout::wide, false, "out.csv"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
    const auto& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.options.delimiter, c.delimiter);
    EXPECT_EQ(line.options.layout, c.layout);
    EXPECT_EQ(line.options.plain_csv_output, c.plain);
    EXPECT_EQ(line.output_path, c.output);
  }
}

// From 1 to 1024 threads, in either spelling; the edges of the range are
// taken (the errors beyond them are among the usage errors below).
TEST(CommandLine, JobsFromOneTo1024) {
  // The last row mixes the spellings: --jobs and -j set the same field, so the later 5 replaces
  // the 3.
  const std::vector<std::pair<std::vector<std::string_view>, unsigned>> cases = {
      {{"--jobs=1"}, 1}, {{"--jobs=1024"}, 1024}, {{"-j", "1024"}, 1024},
      {{"-j8"}, 8},      {{"--jobs", "2"}, 2},    {{"--jobs=3", "-j", "5"}, 5},
  };
  for (const auto& [args, jobs] : cases) {
    const auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<CommandLine>(parsed).options.jobs, jobs) << args.front();
  }
  const auto by_default = parse({});
  // The default depends on the machine, so only its range can be checked. It must keep to the same
  // limits as a number given by hand.
  EXPECT_GE(std::get<CommandLine>(by_default).options.jobs, 1u);
  EXPECT_LE(std::get<CommandLine>(by_default).options.jobs, 1024u);
}

// By default the input decides; the last of --bom and --no-bom wins.
TEST(CommandLine, ByteOrderMarkForcedEitherWay) {
  // The expected value has three states: nullopt when neither option is given, otherwise what the
  // last one said. The last row also has an operand between the two.
  const std::vector<std::pair<std::vector<std::string_view>, std::optional<bool>>> cases = {
      {{}, std::nullopt},
      {{"--bom"}, true},
      {{"--no-bom"}, false},
      {{"--bom", "--no-bom"}, false},
      {{"--no-bom", "in.csv", "--bom"}, true},
  };
  for (const auto& [args, mark] : cases) {
    const auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<CommandLine>(parsed).options.byte_order_mark, mark);
  }
}

TEST(CommandLine, ColumnsMappedToRoles) {
  // Uses both spellings, and writes one role in capitals to show that roles are matched in any
  // case. The column's name keeps its own case and its inner blanks.
  const auto parsed = parse({"--column=measured_pupil_diameter=Pupil_mm", "--column",
                             "ID=PatientID", "--column", "light=Light = condition"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
  const ColumnNames& names = std::get<CommandLine>(parsed).options.columns;
  EXPECT_EQ(names.of(Role::measured_pupil_diameter), "Pupil_mm");
  EXPECT_EQ(names.of(Role::id), "PatientID");
  // The name is all after the first '='.
  EXPECT_EQ(names.of(Role::light), "Light = condition");
  // A role without a mapping still answers with its own name, so is_mapped is what tells a default
  // from a choice.
  EXPECT_EQ(names.of(Role::c40), "c40");
  EXPECT_FALSE(names.is_mapped(Role::c40));
}

TEST(CommandLine, UsageErrors) {
  // Whole messages are compared, so a change of wording in options.cc or in the column and light
  // parsers must be made here too. 4294967297 is 2^32 + 1, which would pass as 1 if it wrapped in
  // 32 bits. "light= " shows that a blank name counts as empty, and SA with sa that column names
  // are compared without regard to case. "--light=" and "--jobs=" have a value, an empty one, so
  // they get the message for a wrong value and not the one for a missing value.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--format"}, "option '--format' needs a value"},
      {{"--format=xml"}, "--format is csv or jsonl, not 'xml'"},
      {{"--light=red"}, "--light is white, monochromatic, 1 or 2, not 'red'"},
      {{"--light="}, "--light is white, monochromatic, 1 or 2, not ''"},
      {{"a.csv", "b.csv"}, "only one input file may be given"},
      {{"a.csv", "-"}, "only one input file may be given"},
      {{"--coefficients=xml"}, "--coefficients is csv or jsonl, not 'xml'"},
      {{"--coefficients="}, "--coefficients is csv or jsonl, not ''"},
      {{"--coefficients", "jsonl"},
       "--coefficients=jsonl, not --coefficients jsonl: the format goes after '='"},
      {{"--coefficients", "JSONL"},
       "--coefficients=jsonl, not --coefficients JSONL: the format goes after '='"},
      {{"eyes.csv", "--coefficients=csv"},
       "--coefficients reads no file, not 'eyes.csv'; a format goes after '=', as in "
       "--coefficients=jsonl"},
      {{"--delimiter=|"}, "--delimiter is ',', ';' or tab, not '|'"},
      {{"--layout=tall"}, "--layout is wide or long, not 'tall'"},
      {{"--output-dialect=tsv"}, "--output-dialect is csv, not 'tsv'"},
      {{"-o"}, "option '-o' needs a value"},
      {{"--output"}, "option '--output' needs a value"},
      {{"--output="}, "the output file name is empty"},
      {{"--jobs=0"}, "--jobs is a number of threads from 1 to 1024, not '0'"},
      {{"--jobs=1025"}, "--jobs is a number of threads from 1 to 1024, not '1025'"},
      {{"-j", "4294967297"}, "--jobs is a number of threads from 1 to 1024, not '4294967297'"},
      {{"--jobs=-1"}, "--jobs is a number of threads from 1 to 1024, not '-1'"},
      {{"--jobs=4x"}, "--jobs is a number of threads from 1 to 1024, not '4x'"},
      {{"--jobs="}, "--jobs is a number of threads from 1 to 1024, not ''"},
      {{"-j"}, "option '-j' needs a value"},
      {{"--column=Pupil_mm"},
       "--column is ROLE=NAME (as in --column pupil_diameter=Pupil_mm), not 'Pupil_mm'"},
      {{"--column", "pupil=Pupil_mm"},
       "--column maps one of id, c40, hoa, pupil_diameter, measured_pupil_diameter, light, "
       "sd_c40, sd_hoa to a column, not \"pupil\" (--column pupil=Pupil_mm)"},
      {{"--column=light= "}, "--column light= : the column's name is empty"},
      {{"--column=pupil_diameter=A", "--column", "PUPIL_DIAMETER=B"},
       "--column pupil_diameter=A and --column PUPIL_DIAMETER=B map pupil_diameter twice"},
      {{"--column=c40=SA", "--column=hoa=sa"},
       "--column c40=SA and --column hoa=sa map two roles to one column"},
  };
  for (const auto& [args, message] : cases) {
    const auto parsed = parse(args);
    // Should a bad command line be accepted, the expected message is printed, which tells the
    // failing row.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << message;
    EXPECT_EQ(std::get<std::string>(parsed), message);
  }
}

}  // namespace
}  // namespace talvore::batch

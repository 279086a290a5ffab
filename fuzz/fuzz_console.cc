/*
 * Runs a dialogue on input held in memory and aborts as soon as its result breaks a rule.
 * check_dialogue is the main path: run_on_memory gives the output, errors and exit status, once
 * with whole blocks and once byte by byte; split_lines cuts up the output, is_value_field judges
 * the numbers, and the ending is checked as a farewell or as an error report of the console's
 * flavour. Rules go through check, which does not return on failure, so later steps can rely on
 * earlier ones.
 */
#include "fuzz/fuzz_console.h"

#include "console/decimal.h"
#include "console/test_console.h"
#include "dialogue/dialogue.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace talvore::fuzz {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The messages of the reference report's last line (memory input never has a
// system error, so one of these must end it).
constexpr std::string_view reference_messages[] = {
    "End of file",
    "Bad real number in item 1 of list input",
    "Bad infinity in item 1 of list input",
    "Bad not-a-number in item 1 of list input",
    "Zero repeat count in item 1 of list input",
    "Repeat count overflow in item 1 of list input",
};

// One kind of DOS report. The code must be five characters long, since check_dos_report cuts
// there: "M6104: MATH" is code "M6104" and place ": MATH".
struct DosCode {
  std::string_view code;
  std::string_view place;
  std::string_view cause;  // empty: any short description
  int status;
};

// The READ rows accept any cause text that is not empty, while the MATH rows, the ones
// end_on_arithmetic_fault leads to, fix the cause as well as the status.
constexpr DosCode dos_codes[] = {
    {"F6103", ": READ(CON)", "", 1},
    {"F6104", ": READ(CON)", "", 1},
    {"F6501", ": READ(CON)", "", 1},
    {"F6502", ": READ(CON)", "", 1},
    {"M6201", ": MATH", "sqrt: DOMAIN error", 1},
    {"M6101", ": MATH", "floating-point error: invalid", 129},
    {"M6103", ": MATH", "floating-point error: divide by 0", 131},
    {"M6104", ": MATH", "floating-point error: overflow", 132},
};

// Wraps the function pointer in an object, because a function pointer does not portably convert to
// the void* that a Body receives.
struct DialogueRun {
  void (*dialogue)(Console&);
};

void run_dialogue_body(Console& console, void* context) {
  static_cast<DialogueRun*>(context)->dialogue(console);
}

}  // namespace

// Ends the process with abort on failure, which the fuzzer records as a crash along with the
// input. Callers index and subtract right after a check on the strength of this.
void check(bool holds, std::string_view what, std::string_view detail) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  at: \"");
    for (const char c : detail) {
      const auto byte = static_cast<unsigned char>(c);
      // Fuzz input can hold any byte, so those outside printable ASCII, and the quote and
      // backslash, are shown in hex: a line feed appears as \x0a.
      if (byte >= 32 && byte < 127 && byte != '"' && byte != '\\') {
        std::fputc(byte, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", byte);
      }
    }
    std::fprintf(stderr, "\"\n");
  }
  std::abort();
}

testing::RunResult run_on_memory(std::string_view input, ConsoleConventions conventions,
                                 std::string_view program_name, std::size_t block_size, Body body,
                                 void* context) {
  testing::TestConsole test(std::string(input), conventions, block_size, program_name);
  return test.run([&](Console& console) {
    body(console, context);
    // Reached when the body returns, not when a report ends the run. A line end may still be
    // pending here, and split_lines would reject output that stops in mid-line.
    finish_console(console);
  });
}

// The views point into the caller's text, which must outlive them. With CR LF as line end,
// "a\r\nb\r\n" gives two lines and empty output gives none; text after the last line end is a
// failure.
std::vector<std::string_view> split_lines(std::string_view output, std::string_view line_end) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find(line_end);
    check(end != std::string_view::npos, "output ends in the middle of a line", output);
    lines.push_back(output.substr(0, end));
    output.remove_prefix(end + line_end.size());
  }
  return lines;
}

std::string label(std::string_view text) {
  std::string padded(text);
  // Checked first because resize would otherwise cut a long text without notice.
  check(padded.size() <= label_length, "label text longer than a label", text);
  padded.resize(label_length, ' ');
  return padded;
}

// Accepts stars, the flavour's own spellings of NaN and infinity, or a right-aligned number with
// two decimals. A quarter is " 0.25" in the reference flavour and "  .25" in the DOS one.
bool is_value_field(std::string_view field, ConsoleFlavour flavour) {
  if (field.size() != field_width) return false;
  if (field == "*****") return true;
  if (flavour == ConsoleFlavour::reference) {
    if (field == "  NaN" || field == " +Inf" || field == " -Inf") return true;
  } else {
    if (field == "1#NAN" || field == "1#INF") return true;
  }
  const std::size_t start = field.find_first_not_of(' ');
  std::string_view text = field.substr(start);
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  // digits "." digit digit, integer part without leading zeros (the
  // reference conventions write "0" below 1, the DOS ones nothing).
  if (text.size() < 3) return false;
  // The length test above keeps this subtraction from wrapping. "12.50" splits into "12" and
  // ".50".
  const std::string_view whole = text.substr(0, text.size() - 3);
  const std::string_view point_and_decimals = text.substr(text.size() - 3);
  if (point_and_decimals[0] != '.' || !is_digit(point_and_decimals[1]) ||
      !is_digit(point_and_decimals[2])) {
    return false;
  }
  if (!std::all_of(whole.begin(), whole.end(), is_digit)) return false;
  if (flavour == ConsoleFlavour::reference) {
    return !whole.empty() && (whole == "0" || whole[0] != '0');
  }
  return whole.empty() || whole[0] != '0';
}

std::string check_reference_report(std::string_view errors, std::string_view program_name,
                                   const std::vector<int>& statement_lines) {
  const std::vector<std::string_view> lines = split_lines(errors, "\n");
  check(lines.size() == 3, "the error report has three lines", errors);
  check(errors.find('\r') == std::string_view::npos, "the error report ends lines with LF alone",
        errors);
  std::string_view first = lines[0];
  check(starts_with(first, "At line "), "report line 1 names the statement line", first);
  first.remove_prefix(8);
  int line = 0;
  const auto parsed = std::from_chars(first.data(), first.data() + first.size(), line);
  check(parsed.ec == std::errc(), "report line 1 names the statement line", lines[0]);
  check(std::find(statement_lines.begin(), statement_lines.end(), line) != statement_lines.end(),
        "report names a statement line of the program", lines[0]);
  const std::string rest = " of file " + std::string(program_name) + " (Unit 5)";
  // from_chars stopped at the first character after the number, so everything from there to the
  // end must equal the fixed tail, with nothing left over.
  check(std::string_view(
            parsed.ptr, static_cast<std::size_t>(first.data() + first.size() - parsed.ptr)) == rest,
        "report line 1 names the source and unit 5", lines[0]);
  check(!lines[1].empty(), "report line 2 says there is no traceback", lines[1]);
  const std::size_t colon = lines[2].find(": ");
  check(colon != std::string_view::npos, "report line 3 is prefix, colon, message", lines[2]);
  const std::string_view message = lines[2].substr(colon + 2);
  check(std::find(std::begin(reference_messages), std::end(reference_messages), message) !=
            std::end(reference_messages),
        "report line 3 ends in an input failure message", lines[2]);
  return std::string(message);
}

std::string check_dos_report(std::string_view errors, int status) {
  const std::vector<std::string_view> lines = split_lines(errors, "\r\n");
  check(lines.size() == 3 && lines[0].empty(), "a DOS report is an empty line and two more",
        errors);
  check(starts_with(lines[1], "run-time error "), "DOS report line 2 names the error", lines[1]);
  const std::string_view coded = lines[1].substr(15);
  for (const DosCode& known : dos_codes) {
    if (coded.substr(0, 5) != known.code) continue;
    check(coded.substr(5) == known.place, "the DOS report's place goes with its code", lines[1]);
    check(starts_with(lines[2], "- ") && lines[2].size() > 2, "the DOS cause follows \"- \"",
          lines[2]);
    if (!known.cause.empty()) {
      check(lines[2].substr(2) == known.cause, "the DOS cause goes with its code", lines[2]);
    }
    check(status == known.status, "the DOS exit status goes with the code", lines[1]);
    return std::string(known.code);
  }
  // Reached when no row matched; check aborts here, and the return below is needed just to give
  // every path a value.
  check(false, "the DOS report has a known code", lines[1]);
  return {};
}

void check_dialogue(const uint8_t* data, std::size_t size, ConsoleConventions conventions,
                    const DialogueShape& shape, void (*dialogue)(Console&)) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  DialogueRun run{dialogue};
  const testing::RunResult outcome =
      run_on_memory(input, conventions, shape.program_name, whole_blocks, run_dialogue_body, &run);
  const testing::RunResult bytewise =
      run_on_memory(input, conventions, shape.program_name, single_bytes, run_dialogue_body, &run);
  // Reading byte by byte puts a block boundary inside every longer number or line end, so a reader
  // that loses state between blocks shows up here.
  check(outcome == bytewise, "the outcome does not depend on the read block size", input);

  const bool dos = conventions.flavour == ConsoleFlavour::dos;
  const std::vector<std::string_view> lines = split_lines(outcome.output, conventions.line_end);
  // Every read that returns has used up at least one byte, and no read is
  // followed by more than one report's worth of lines (three pages and a
  // farewell stay under `lines_per_read`) before the next: the dialogue must
  // end within a bounded number of lines on any finite input.
  constexpr std::size_t lines_per_read = 200;
  check(lines.size() <= lines_per_read * (size + 2), "the dialogue ends on finite input", input);

  for (const std::string_view line : lines) {
    check(line.find_first_of("\r\n") == std::string_view::npos, "no line end inside an output line",
          line);
    if (!dos) check(!line.empty() && line[0] == ' ', "every line starts with its blank", line);
    for (const std::string& full : shape.labels) {
      // Labels are stored with the leading blank of the reference lines; DOS lines lack it, so it
      // is dropped for them.
      const std::string_view shown = dos ? std::string_view(full).substr(1) : full;
      if (!starts_with(line, shown)) continue;
      check(line.size() == shown.size() + field_width, "a value line is label and field", line);
      check(is_value_field(line.substr(shown.size()), conventions.flavour),
            "a value line ends in a well-formed field", line);
      break;
    }
  }

  // No status means that the dialogue returned by itself instead of ending in a report.
  if (!outcome.status) {
    check(outcome.errors.empty(), "standard error is empty after the exit answer", outcome.errors);
    // The farewell: blank lines, the exit message, blank lines.
    constexpr auto before = static_cast<std::size_t>(farewell_blank_lines_before);
    constexpr auto after = static_cast<std::size_t>(farewell_blank_lines_after);
    const std::string_view blank = dos ? " " : "  ";
    check(lines.size() >= before + 1 + after, "the farewell closes a normal end", input);
    // Counted from the end: with the least possible 25 lines the message is at index 18, after
    // blanks 0 to 17 and before six more. The size check above keeps these subtractions from
    // wrapping.
    const std::size_t message = lines.size() - after - 1;
    const std::string farewell =
        dos ? std::string(shape.farewell) : " " + std::string(shape.farewell);
    check(lines[message] == farewell, "the exit message before the closing blank lines",
          lines[message]);
    for (std::size_t i = message + 1; i < lines.size(); ++i) {
      check(lines[i] == blank, "blank lines end the farewell", lines[i]);
    }
    for (std::size_t i = message - before; i < message; ++i) {
      check(lines[i] == blank, "blank lines open the farewell", lines[i]);
    }
  } else if (dos) {
    // The DOS status depends on the code, so it is judged together with the report; a reference
    // input failure has the one status 2.
    check_dos_report(outcome.errors, *outcome.status);
  } else {
    check(outcome.status == 2, "an input failure ends with status 2", input);
    check_reference_report(outcome.errors, shape.program_name, shape.statement_lines);
  }
}

}  // namespace talvore::fuzz

// The number reader under both conventions, on any input. Besides not
// crashing it must: leave the variable as it was or store one value; write
// nothing to standard output; fail only through the error report of its
// statement line; use up exactly the line on which its value ends (a second
// read starts on the next line); and read a plain decimal number exactly as
// the C library's correctly rounded strtof does (the DOS conventions: within
// one unit in the last place, and an overflow is a failure there).
#include "console/decimal.h"
#include "fuzz/fuzz_console.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using talvore::Answer;
using talvore::Console;
using talvore::ConsoleConventions;
using talvore::ConsoleFlavour;
using talvore::fuzz::check;
using talvore::testing::RunResult;

constexpr int number_line = 21;
constexpr int probe_line = 24;
// What the variable holds before the read: a value no input below can give by
// accident without typing it.
constexpr float untouched = 0x1.5p-7f;

struct NumberRun {
  float variable = untouched;
  bool number_returned = false;
  Answer probe{};
};

void read_then_probe(Console& console, void* context) {
  auto& run = *static_cast<NumberRun*>(context);
  talvore::read_number(console, run.variable, number_line);
  run.number_returned = true;
  run.probe = talvore::read_answer(console, probe_line);
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return is_white(c) || c == ',' || c == '/'; }
using talvore::is_digit;

// The first value of the input when it is a plain decimal number: an optional
// sign, digits with at most one point and at least one digit, an optional
// exponent ("e" or "E", optional sign, digits), then a separator or the end.
std::optional<std::string> plain_decimal(std::string_view input) {
  const std::size_t start = input.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t at = start;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < input.size() && is_digit(input[at])) ++at;
    return at - from;
  };
  if (at < input.size() && (input[at] == '+' || input[at] == '-')) ++at;
  std::size_t mantissa = digits();
  if (at < input.size() && input[at] == '.') {
    ++at;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (at < input.size() && (input[at] == 'e' || input[at] == 'E')) {
    ++at;
    if (at < input.size() && (input[at] == '+' || input[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at < input.size() && !is_separator(input[at])) return std::nullopt;
  return std::string(input.substr(start, at - start));
}

std::uint32_t magnitude_bits(float value) {
  return std::bit_cast<std::uint32_t>(value) & 0x7fffffffu;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// What the probe read after the number must give: the first two bytes of the
// line after the one the value ended on, or no line at all.
std::optional<Answer> expected_probe(std::string_view input) {
  const std::size_t start = input.find_first_not_of(" \t\r\n");
  const std::size_t line_feed = input.find('\n', start);
  if (line_feed == std::string_view::npos || line_feed + 1 == input.size()) return std::nullopt;
  std::string_view next = input.substr(line_feed + 1);
  next = next.substr(0, next.find('\n'));
  if (next.size() < input.size() - line_feed - 1 && !next.empty() && next.back() == '\r') {
    next.remove_suffix(1);  // the CR of a CR LF line end
  }
  Answer answer{' ', ' '};
  for (std::size_t i = 0; i < next.size() && i < answer.size(); ++i) answer[i] = next[i];
  return answer;
}

struct Result {
  RunResult outcome;
  NumberRun run;
};

Result run_reader(std::string_view input, ConsoleConventions conventions, std::size_t block) {
  Result result;
  result.outcome = talvore::fuzz::run_on_memory(input, conventions, "TALVORE", block,
                                                read_then_probe, &result.run);
  return result;
}

// Runs both block sizes, checks they agree and what holds whatever the input.
Result run_both(std::string_view input, ConsoleConventions conventions) {
  const Result whole = run_reader(input, conventions, talvore::fuzz::whole_blocks);
  const Result bytewise = run_reader(input, conventions, talvore::fuzz::single_bytes);
  check(whole.outcome == bytewise.outcome && same_bits(whole.run.variable, bytewise.run.variable) &&
            whole.run.probe == bytewise.run.probe,
        "the outcome does not depend on the read block size", input);
  check(whole.outcome.output.empty(), "reading writes nothing to standard output", input);
  if (!whole.run.number_returned) {
    check(same_bits(whole.run.variable, untouched), "a failed read leaves the variable", input);
  }
  const std::size_t start = input.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && (input[start] == ',' || input[start] == '/')) {
    check(whole.run.number_returned && same_bits(whole.run.variable, untouched),
          "a null value or a slash leaves the variable", input);
  }
  return whole;
}

void check_reference(std::string_view input) {
  const Result result = run_both(input, talvore::reference_conventions());
  const RunResult& outcome = result.outcome;
  if (outcome.status.has_value()) {
    check(outcome.status == 2, "an input failure ends with status 2", input);
    const std::string message = talvore::fuzz::check_reference_report(
        outcome.errors, "TALVORE", {result.run.number_returned ? probe_line : number_line});
    if (input.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      check(message == "End of file", "white space alone is the end of the file", input);
    }
  } else {
    check(outcome.errors.empty(), "standard error stays empty", input);
  }
  if (result.run.number_returned) {
    const std::optional<Answer> probe = expected_probe(input);
    check(probe.has_value() == !outcome.status.has_value(), "the read uses up exactly its line",
          input);
    if (probe) check(*probe == result.run.probe, "the next read starts on the next line", input);
  }
  if (const std::optional<std::string> decimal = plain_decimal(input)) {
    check(result.run.number_returned, "a plain decimal number is read", input);
    const float expected = std::strtof(decimal->c_str(), nullptr);
    check(same_bits(result.run.variable, expected),
          "a plain decimal reads as the correctly rounded strtof", *decimal);
  }
}

void check_dos(std::string_view input) {
  const Result result = run_both(input, talvore::dos_conventions());
  const RunResult& outcome = result.outcome;
  std::string code;
  if (outcome.status.has_value()) {
    code = talvore::fuzz::check_dos_report(outcome.errors, outcome.status.value_or(0));
    check(code[0] == 'F', "a read fails only with an input code", outcome.errors);
    const std::size_t start = input.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || input[start] == '\x1a') {
      check(!result.run.number_returned && code == "F6501",
            "white space alone or a Ctrl-Z is the end of the input", input);
    }
  } else {
    check(outcome.errors.empty(), "standard error stays empty", input);
  }
  // Without CR and Ctrl-Z the DOS lines are the reference lines.
  if (result.run.number_returned && input.find_first_of("\r\x1a") == std::string_view::npos) {
    const std::optional<Answer> probe = expected_probe(input);
    check(probe.has_value() == !outcome.status.has_value(), "the read uses up exactly its line",
          input);
    if (probe) check(*probe == result.run.probe, "the next read starts on the next line", input);
  }
  const std::optional<std::string> decimal = plain_decimal(input);
  if (!decimal || decimal->find('\x1a') != std::string::npos) return;
  const float expected = std::strtof(decimal->c_str(), nullptr);
  if (std::isinf(expected)) {
    check(!result.run.number_returned && code == "F6104",
          "a number beyond the single range is an overflow", *decimal);
    return;
  }
  if (!result.run.number_returned) {
    check(code == "F6104" && std::fabs(expected) == FLT_MAX,
          "only a number beyond the largest single fails", *decimal);
    return;
  }
  const float value = result.run.variable;
  const bool typed_minus = (*decimal)[0] == '-';
  const std::size_t exponent = decimal->find_first_of("eE");
  const bool all_zero =
      decimal->substr(0, exponent).find_first_of("123456789") == std::string::npos;
  if (all_zero) {
    check(same_bits(value, 0.0f), "a number without non-zero digits reads as plus zero", *decimal);
    return;
  }
  check(std::signbit(value) == typed_minus, "the value has the typed sign", *decimal);
  const std::uint32_t got = magnitude_bits(value);
  const std::uint32_t want = magnitude_bits(expected);
  check((got > want ? got - want : want - got) <= 1,
        "a plain decimal reads within one unit in the last place", *decimal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reference(input);
  check_dos(input);
  return 0;
}

// The answer reader under both conventions, on any input. Reading answers
// until the input is used up must give exactly the first two bytes of each
// line as a plain model of the line rules splits them (reference: lines end
// at LF, a CR directly before it belongs to the line end; DOS: a CR alone
// ends a line too, and a Ctrl-Z ends the input), and then fail with "End of
// file" and nothing but the report.
#include "fuzz/fuzz_console.h"

#include <optional>
#include <vector>

namespace {

using talvore::Answer;
using talvore::Console;
using talvore::ConsoleFlavour;
using talvore::fuzz::check;
using talvore::testing::RunResult;

constexpr int answer_line = 40;

struct AnswerRun {
  std::vector<Answer> answers;
};

void read_all_answers(Console& console, void* context) {
  auto& run = *static_cast<AnswerRun*>(context);
  for (;;) run.answers.push_back(talvore::read_answer(console, answer_line));
}

Answer first_two(std::string_view content) {
  Answer answer{' ', ' '};
  for (std::size_t i = 0; i < content.size() && i < answer.size(); ++i) answer[i] = content[i];
  return answer;
}

// The answers that reading the input's lines one after another gives, up to
// the read that finds no further line.
std::vector<Answer> reference_answers(std::string_view input) {
  std::vector<Answer> answers;
  while (!input.empty()) {
    const std::size_t line_feed = input.find('\n');
    std::string_view content = input.substr(0, line_feed);
    if (line_feed != std::string_view::npos && !content.empty() && content.back() == '\r') {
      content.remove_suffix(1);
    }
    answers.push_back(first_two(content));
    input.remove_prefix(line_feed == std::string_view::npos ? input.size() : line_feed + 1);
  }
  return answers;
}

std::vector<Answer> dos_answers(std::string_view input) {
  const std::size_t ctrl_z = input.find('\x1a');
  const bool ended_by_ctrl_z = ctrl_z != std::string_view::npos;
  input = input.substr(0, ctrl_z);
  std::vector<Answer> answers;
  while (!input.empty()) {
    const std::size_t end = input.find_first_of("\r\n");
    const std::string_view content = input.substr(0, end);
    if (end == std::string_view::npos) {
      // A last line without a line end: a Ctrl-Z before two bytes fails.
      if (!ended_by_ctrl_z || content.size() >= 2) answers.push_back(first_two(content));
      break;
    }
    answers.push_back(first_two(content));
    const bool crlf = input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n';
    input.remove_prefix(end + (crlf ? 2 : 1));
  }
  return answers;
}

void check_flavour(std::string_view input, talvore::ConsoleConventions conventions) {
  AnswerRun whole;
  AnswerRun bytewise;
  const RunResult outcome = talvore::fuzz::run_on_memory(
      input, conventions, "TALVORE", talvore::fuzz::whole_blocks, read_all_answers, &whole);
  const RunResult bytewise_outcome = talvore::fuzz::run_on_memory(
      input, conventions, "TALVORE", talvore::fuzz::single_bytes, read_all_answers, &bytewise);
  check(outcome == bytewise_outcome && whole.answers == bytewise.answers,
        "the outcome does not depend on the read block size", input);
  check(outcome.output.empty(), "reading writes nothing to standard output", input);

  const bool dos = conventions.flavour == ConsoleFlavour::dos;
  const std::vector<Answer> expected = dos ? dos_answers(input) : reference_answers(input);
  check(whole.answers == expected, "each answer is the first two bytes of its line", input);
  if (dos) {
    check(talvore::fuzz::check_dos_report(outcome.errors, outcome.status.value_or(0)) == "F6501",
          "the answers end at the end of the input", input);
  } else {
    check(outcome.status == 2, "the end of the input ends with status 2", input);
    check(talvore::fuzz::check_reference_report(outcome.errors, "TALVORE", {answer_line}) ==
              "End of file",
          "the answers end at the end of the input", input);
  }
  for (const Answer& answer : whole.answers) {
    const std::string_view text(answer.data(), answer.size());
    for (const std::string_view choice : {"1", "2", "3", ""}) {
      const bool padded_equal =
          text.substr(0, choice.size()) == choice &&
          text.substr(choice.size()).find_first_not_of(' ') == std::string_view::npos;
      check(talvore::answer_is(answer, choice) == padded_equal,
            "answer_is compares with blank padding", text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_flavour(input, talvore::reference_conventions());
  check_flavour(input, talvore::dos_conventions());
  return 0;
}

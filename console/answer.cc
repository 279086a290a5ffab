// Reading a two-byte answer from one input line, and comparing answers.
#include "console/console.h"
#include "console/input.h"

#include <algorithm>

namespace talvore {
namespace {

// Under the DOS conventions a Ctrl-Z before the answer is complete (two
// bytes or a line end) is the end of the input.
void check_ctrl_z(Console& console, std::size_t taken, int statement_line) {
  if (console.in.ended_by_ctrl_z && taken < 2) {
    report_console_error(console, InputFailure::end_of_file, statement_line);
  }
}

}  // namespace

Answer read_answer(Console& console, int statement_line) {
  begin_read(console, statement_line);
  if (peek_byte(console) == end_of_input) {
    report_console_error(console, InputFailure::end_of_file, statement_line);
  }
  const bool dos = is_dos(console);
  Answer answer{' ', ' '};
  std::size_t taken = 0;
  for (;;) {
    int byte = peek_byte(console);
    if (byte == end_of_input) {
      check_ctrl_z(console, taken, statement_line);
      return answer;  // a last line without a line end
    }
    next_byte(console);
    if (byte == '\n') return answer;
    if (byte == '\r') {
      // A CR directly before the LF belongs to the line end; under the DOS
      // conventions a CR alone ends the line too. Otherwise it is content.
      const int after = peek_byte(console);
      if (after == '\n') {
        next_byte(console);
        return answer;
      }
      if (dos) {
        if (after == end_of_input) check_ctrl_z(console, 2, statement_line);
        return answer;
      }
    }
    if (taken < answer.size()) answer[taken++] = static_cast<char>(byte);
    // With both bytes taken the rest of the line only needs to be found. The
    // reference conventions end lines at LF alone, so it can be skipped in
    // bulk; under the DOS conventions the loop goes on to find a lone CR.
    if (taken == answer.size() && !dos) {
      skip_rest_of_line(console);
      return answer;
    }
  }
}

bool answer_is(const Answer& answer, std::string_view choice) {
  const std::size_t length = std::max(answer.size(), choice.size());
  for (std::size_t i = 0; i < length; ++i) {
    const char given = i < answer.size() ? answer[i] : ' ';
    const char wanted = i < choice.size() ? choice[i] : ' ';
    if (given != wanted) return false;
  }
  return true;
}

}  // namespace talvore

// The console primitives shared by both programs: writing text lines and
// labelled values, reading free-form numbers and two-byte answers, and the
// error report that ends a program when its input cannot be read.
//
// Everything a primitive needs travels in one `Console` value: the console
// conventions chosen at program start (reference or DOS, and the line end),
// the byte source of standard input with its fixed read buffer, the sinks of
// standard output and standard error, and the way the program ends. The
// programs build it on the real descriptors; tests and fuzzers build it on a
// memory buffer and capturing sinks.
#pragma once

#include "console/conventions.h"
#include "console/io.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace talvore {

// How the program ends when the console layer gives up (an input failure or a
// DOS arithmetic fault). The programs pass a function that exits the process;
// a test harness passes one that unwinds back to itself. It must not return.
using EndProgram = void (*)(int status);

// Why a read could not produce a value. `real_overflow` and the Ctrl-Z end of
// input only occur under the DOS conventions; `system_error` carries errno.
enum class InputFailure {
  end_of_file,
  bad_real,
  bad_infinity,
  bad_not_a_number,
  zero_repeat_count,
  repeat_count_overflow,
  real_overflow,
  system_error,
};

// The input side: a fixed block buffer over the byte source. Between reads the
// position is always at the beginning of a line.
struct InputState {
  // 64 KiB: large enough that a pipe delivers a whole block per read call,
  // small enough to sit inside the console value. It never grows.
  static constexpr std::size_t capacity = 65536;
  std::array<char, capacity> buffer{};
  std::size_t position = 0;
  std::size_t filled = 0;
  // The source has reported the end of the stream (or, under the DOS
  // conventions, a Ctrl-Z has been reached). Once set it stays set.
  bool ended = false;
  bool ended_by_ctrl_z = false;
};

struct Console {
  ConsoleConventions conventions;
  std::string_view program_name;  // "TALVORE" or "TALVORES", for the report
  ByteSource* input = nullptr;
  LineSink* output = nullptr;
  LineSink* errors = nullptr;
  EndProgram end_program = nullptr;
  InputState in;
  // The `statement_line` of the read in progress, named by the error report.
  int statement_line = 0;
  // DOS conventions: the line end of the last output line has not yet been
  // written; it leaves with the next line, at the next read, or at the end.
  bool line_end_pending = false;
};

// Whether the console follows the DOS conventions.
inline bool is_dos(const Console& console) {
  return console.conventions.flavour == ConsoleFlavour::dos;
}

// The 41-character labels of value lines, and the answer buffer of the
// questions.
inline constexpr std::size_t label_length = 41;
inline constexpr std::size_t field_width = 5;
using Answer = std::array<char, 2>;

// The label of a value line, written as a literal of exactly `label_length`
// characters whose first is a blank (the carriage control of the DOS
// conventions). A literal of another length, or without its blank, does not
// compile.
class Label {
 public:
  template <std::size_t size>
  consteval Label(const char (&text)[size]) : text_(text, size - 1) {
    static_assert(size - 1 == label_length, "a label has exactly label_length characters");
    if (text[0] != ' ') throw "a label begins with a blank";
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Output. Each call hands one whole line to the output sink; a refused write
// loses the line and nothing else.
void write_text_line(Console& console, std::string_view text);
void write_value_line(Console& console, Label label, float value);

// The five characters of the value field under the given conventions.
using ValueField = std::array<char, field_width>;
ValueField format_value_field(float value, ConsoleFlavour flavour);

// Input. `read_number` leaves `variable` unchanged for a null value. Neither
// returns when the input is malformed or has ended: the program ends through
// `report_console_error`.
void read_number(Console& console, float& variable, int statement_line);
Answer read_answer(Console& console, int statement_line);
bool answer_is(const Answer& answer, std::string_view choice);

// Writes the error report of an input failure and ends the program.
[[noreturn]] void report_console_error(Console& console, InputFailure failure, int statement_line,
                                       int system_error = 0);

// The coded run-time errors of the DOS builds: the four of the number input
// and the four floating-point faults.
enum class DosRuntimeError {
  invalid_real,
  real_too_large,
  end_of_file,
  zero_repeat_count,
  square_root_domain,
  invalid_operation,
  division_by_zero,
  overflow,
};

// Under the DOS conventions: ends any pending output line, writes the coded
// run-time error report ("run-time error " code place, "- " cause, CR LF
// lines) on standard error and ends the program with the error's status.
// A non-empty `cause` replaces the error's own (the text of a system error).
[[noreturn]] void report_runtime_error(Console& console, DosRuntimeError error,
                                       std::string_view cause = {});

// The normal end: writes what the conventions still owe (the pending DOS line
// end). Nothing else is written.
void finish_console(Console& console);

// Ends the program with `status` through the console's `end_program`.
[[noreturn]] void end_program(Console& console, int status);

}  // namespace talvore

// The write primitives. Each line is assembled in full, line end included,
// and handed to the output sink in one call, so that it reaches the console
// in one system call before the primitive returns.
#include "talvore/console/console.h"
#include "talvore/console/input.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace talvore {
namespace {

// The longest line the dialogues write is a label and its field, 46
// characters with the line end; this leaves room for any line of theirs.
constexpr std::size_t stack_line_capacity = 256;

// Hands the concatenated parts to the sink as one line. Lines of the
// programs are short and use the stack; a longer text is still one line.
void emit(LineSink& sink, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  char stack[stack_line_capacity];
  std::string heap;
  char* line = stack;
  if (size > sizeof stack) {
    heap.resize(size);
    line = heap.data();
  }
  std::size_t at = 0;
  for (const std::string_view part : parts) at += part.copy(line + at, part.size());
  sink.write_line(std::string_view(line, size));
}

// `first` is the line's first character (the blank of a text line, or the
// label's first blank), `rest` follows it. Under the DOS conventions that
// first character is carriage control and is not shown, and the line end of
// the previous line leaves with this one.
void emit_line(Console& console, std::string_view first, std::string_view middle,
               std::string_view rest) {
  if (is_dos(console)) {
    const std::string_view pending = console.line_end_pending ? console.conventions.line_end : "";
    emit(*console.output, {pending, middle, rest});
    console.line_end_pending = true;
    return;
  }
  emit(*console.output, {first, middle, rest, console.conventions.line_end});
}

void write_pending_line_end(Console& console) {
  if (console.line_end_pending) {
    console.output->write_line(console.conventions.line_end);
    console.line_end_pending = false;
  }
}

}  // namespace

void write_text_line(Console& console, std::string_view text) { emit_line(console, " ", "", text); }

void write_value_line(Console& console, Label label, float value) {
  const ValueField field = format_value_field(value, console.conventions.flavour);
  // A label always begins with its blank, which DOS consumes as carriage control.
  const std::string_view text = label.text();
  emit_line(console, text.substr(0, 1), text.substr(1),
            std::string_view(field.data(), field.size()));
}

void finish_console(Console& console) { write_pending_line_end(console); }

void end_program(Console& console, int status) {
  console.end_program(status);
  std::abort();  // an end_program that returns is a harness fault
}

}  // namespace talvore

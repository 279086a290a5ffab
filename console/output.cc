// The write primitives. Each line is assembled in full, line end included,
// and handed to the output sink in one call, so that it reaches the console
// in one system call before the primitive returns.
#include "console/console.h"
#include "console/input.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace talvore {
namespace {

// The longest line the dialogues write is a label and its field, 46
// characters with the line end; this leaves room for any line of theirs.
constexpr std::size_t stack_line_capacity = 256;

// The widest that the conventions add to a line's text: the blank of the
// carriage control and a line end of at most two bytes, or under the DOS
// conventions the pending line end before it.
constexpr std::size_t line_frame_capacity = 3;

// Assembles one output line at `out`. Every line passes through here, so
// each part is copied in the cheapest way its size allows: the text with one
// `memcpy`, the field of fixed width inline, the one or two bytes of the line
// end one by one.
class LineBuilder {
 public:
  explicit LineBuilder(char* out) : out_(out) {}
  void add(char byte) { out_[size_++] = byte; }
  void add(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(out_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void add(const ValueField& field) {
    std::memcpy(out_ + size_, field.data(), field.size());
    size_ += field.size();
  }
  void add_line_end(std::string_view line_end) {
    for (const char byte : line_end) add(byte);
  }
  std::string_view line() const { return {out_, size_}; }

 private:
  char* out_;
  std::size_t size_ = 0;
};

// The bytes of one line at `out`, which has room for the text, the field and
// `line_frame_capacity`: under the reference conventions the first character
// (`control`, the blank of a text line or the label's first blank) is shown
// and the line end follows; under the DOS conventions that character is
// carriage control and is not shown, and the line end of the previous line
// leaves with this one. `text` is the rest of the line, `field` the value
// field of a value line or null.
std::string_view assemble_line(const Console& console, char control, std::string_view text,
                               const ValueField* field, char* out) {
  const std::string_view line_end = console.conventions.line_end;
  LineBuilder line(out);
  if (is_dos(console)) {
    if (console.line_end_pending) line.add_line_end(line_end);
  } else {
    line.add(control);
  }
  line.add(text);
  if (field != nullptr) line.add(*field);
  if (!is_dos(console)) line.add_line_end(line_end);
  return line.line();
}

// Writes the line of `assemble_line` in one call to the output sink. The lines
// of the programs are assembled on the stack; a longer text is still one
// line, on the heap.
void emit_line(Console& console, char control, std::string_view text, const ValueField* field) {
  const std::size_t room = text.size() + field_width + line_frame_capacity;
  if (room <= stack_line_capacity) {
    char line[stack_line_capacity];
    console.output->write_line(assemble_line(console, control, text, field, line));
  } else {
    const std::unique_ptr<char[]> line(new char[room]);
    console.output->write_line(assemble_line(console, control, text, field, line.get()));
  }
  console.line_end_pending = is_dos(console);
}

void write_pending_line_end(Console& console) {
  if (console.line_end_pending) {
    console.output->write_line(console.conventions.line_end);
    console.line_end_pending = false;
  }
}

}  // namespace

void write_text_line(Console& console, std::string_view text) {
  emit_line(console, ' ', text, nullptr);
}

void write_value_line(Console& console, Label label, float value) {
  const ValueField field = format_value_field(value, console.conventions.flavour);
  // A label always begins with its blank, which DOS consumes as carriage control.
  const std::string_view text = label.text();
  emit_line(console, text[0], text.substr(1), &field);
}

void finish_console(Console& console) { write_pending_line_end(console); }

void end_program(Console& console, int status) {
  console.end_program(status);
  std::abort();  // an end_program that returns is a harness fault
}

}  // namespace talvore

// Placeholder reader: to be replaced by the full list-input grammar.
#include "console/console.h"
#include "console/input.h"

#include <charconv>
#include <string>

namespace talvore {

void read_number(Console& console, float& variable, int statement_line) {
  begin_read(console, statement_line);
  int byte = peek_byte(console);
  while (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') {
    next_byte(console);
    byte = peek_byte(console);
  }
  if (byte == end_of_input) report_console_error(console, InputFailure::end_of_file, statement_line);
  std::string text;
  while (byte != end_of_input && byte != ' ' && byte != '\n' && byte != '\r') {
    text.push_back(static_cast<char>(byte));
    next_byte(console);
    byte = peek_byte(console);
  }
  float value = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc()) report_console_error(console, InputFailure::bad_real, statement_line);
  variable = value;
  skip_rest_of_line(console);
}

}  // namespace talvore

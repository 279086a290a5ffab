/*
 * Supplies the console's typed input from one buffer shared through `console.in`, where `position`
 * to `filled` are the bytes not yet consumed. Peeking and line skipping both refill it only when
 * those two meet. End of input is sticky: once `ended` is set, no further read is made.
 */
#include "console/input.h"

#include <cstring>

namespace talvore {
namespace {

// Refills the buffer once the look-ahead has used it up. Returns false at the
// end of the input.
bool refill(Console& console) {
  InputState& in = console.in;
  if (in.ended) return false;
  const ReadResult got = console.input->read(std::span<char>(in.buffer));
  if (got.error != 0) {
    report_console_error(console, InputFailure::system_error, console.statement_line, got.error);
  }
  in.position = 0;
  in.filled = got.count;
  if (got.count == 0) {
    in.ended = true;
    return false;
  }
  return true;
}

// Dropping the buffered bytes makes `position` equal `filled`, so the next look-ahead goes to
// `refill`, which sees `ended` and returns false.
void mark_ctrl_z(Console& console) {
  console.in.ended = true;
  console.in.ended_by_ctrl_z = true;
  console.in.position = console.in.filled;
}

}  // namespace

void begin_read(Console& console, int statement_line) {
  console.statement_line = statement_line;
  // What the conventions still owe before the answer is typed: the pending
  // DOS line end.
  finish_console(console);
}

int peek_byte_slow(Console& console) {
  InputState& in = console.in;
  if (in.position == in.filled && !refill(console)) return end_of_input;
  // Through unsigned char, bytes above 127 stay nonnegative; the byte is not consumed, so peeking
  // again gives the same one.
  const auto byte = static_cast<unsigned char>(in.buffer[in.position]);
  if (byte == ctrl_z && is_dos(console)) {
    mark_ctrl_z(console);
    return end_of_input;
  }
  return byte;
}

void skip_rest_of_line(Console& console) {
  InputState& in = console.in;
  const bool dos = is_dos(console);
  for (;;) {
    if (in.position == in.filled && !refill(console)) return;
    const char* begin = in.buffer.data() + in.position;
    const char* end = in.buffer.data() + in.filled;
    const char* line_feed =
        static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    const char* stop = line_feed != nullptr ? line_feed : end;
    if (dos) {
      // Searches only up to the line feed: with "ab\n" followed by Ctrl-Z, the skip ends at
      // position 3 and the Ctrl-Z is left for the next read.
      const char* z = static_cast<const char*>(
          std::memchr(begin, ctrl_z, static_cast<std::size_t>(stop - begin)));
      if (z != nullptr) {
        mark_ctrl_z(console);
        return;
      }
    }
    if (line_feed != nullptr) {
      in.position = static_cast<std::size_t>(line_feed - in.buffer.data()) + 1;
      return;
    }
    // No line feed in this piece, so all of it is consumed and the next pass refills.
    in.position = in.filled;
  }
}

}  // namespace talvore

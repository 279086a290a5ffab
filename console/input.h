// Byte-level access to standard input for the readers of the console layer:
// one byte of look-ahead over the fixed block buffer, refilled from the byte
// source as it empties. A system error while refilling ends the program with
// the error report of the read in progress.
#pragma once

#include "console/console.h"

namespace talvore {

// What `peek_byte` returns once the input has ended.
inline constexpr int end_of_input = -1;
inline constexpr int ctrl_z = 26;

// The slow path of `peek_byte`: refills an empty buffer, and meets the end of
// the input or a DOS Ctrl-Z.
int peek_byte_slow(Console& console);

// The next byte (0 to 255) without consuming it, or `end_of_input`. Under the
// DOS conventions a Ctrl-Z is the end of the input and stays so.
inline int peek_byte(Console& console) {
  const InputState& in = console.in;
  if (in.position < in.filled) {
    const auto byte = static_cast<unsigned char>(in.buffer[in.position]);
    if (byte != ctrl_z) return byte;
  }
  return peek_byte_slow(console);
}

// Starts a read: records its `statement_line` for the error report and, under
// the DOS conventions, writes the pending line end of the last output line so
// that the answer is typed on a fresh line.
void begin_read(Console& console, int statement_line);

// Consumes the byte that `peek_byte` returned. Only valid after a `peek_byte`
// that did not return `end_of_input`.
inline void next_byte(Console& console) { ++console.in.position; }

// Discards everything up to and including the next LF, or up to the end of
// the input, in whole-buffer steps so that a line of any length costs no
// memory.
void skip_rest_of_line(Console& console);

}  // namespace talvore

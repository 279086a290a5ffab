// What the fuzz targets share: a console over a byte buffer whose program end
// unwinds back to the target, and the checks of the output that every target
// makes (line structure, value fields, the error reports).
#pragma once

#include "console/console.h"
#include "console/test_console.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvore::fuzz {

// Stops the target with a message on standard error when `holds` is false, so
// that a broken invariant is a finding like a crash.
void check(bool holds, std::string_view what, std::string_view detail = {});

using Body = void (*)(Console& console, void* context);

// Runs `body` on a console over `input`, handed out in blocks of at most
// `block_size` bytes. A body that returns ends like the programs' normal end
// (`finish_console`, no status); an end of the program from inside the
// console layer unwinds back here with its status.
testing::RunResult run_on_memory(std::string_view input, ConsoleConventions conventions,
                                 std::string_view program_name, std::size_t block_size, Body body,
                                 void* context);

// The block sizes every target runs its input with: whole blocks, and one
// byte at a time so that every look-ahead crosses a block boundary. Both must
// give the same outcome.
inline constexpr std::size_t whole_blocks = 65536;
inline constexpr std::size_t single_bytes = 1;

// The output lines split at `line_end`; checks that the output ends with one.
std::vector<std::string_view> split_lines(std::string_view output, std::string_view line_end);

// A 41-character label from its visible text, padded with blanks.
std::string label(std::string_view text);

// True when `field` is a well-formed value field of the conventions: a
// right-aligned signed decimal with two decimals, the asterisks, or the
// texts of not-a-number and the infinities.
bool is_value_field(std::string_view field, ConsoleFlavour flavour);

// The reference error report: three LF lines naming one of
// `statement_lines` and the source name, the last ending in one of the input
// failure messages (or, for a system error, any message). Returns the
// message.
std::string check_reference_report(std::string_view errors, std::string_view program_name,
                                   const std::vector<int>& statement_lines);

// The DOS failure report: an empty line, "run-time error " code and place, "- "
// cause, all CR LF lines; the code must go with `status`. Returns the code.
std::string check_dos_report(std::string_view errors, int status);

// What a whole dialogue must look like, whatever its input.
struct DialogueShape {
  std::string_view program_name;
  std::vector<int> statement_lines;
  std::vector<std::string> labels;  // 41 characters each
  std::string_view farewell;        // the exit message text
};

// Runs `dialogue` under `conventions` on `input` in both block sizes and
// checks the invariants of a whole dialogue.
void check_dialogue(const uint8_t* data, std::size_t size, ConsoleConventions conventions,
                    const DialogueShape& shape, void (*dialogue)(Console&));

}  // namespace talvore::fuzz

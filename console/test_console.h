// Test helper: a console over bytes in memory, with captured standard output
// and standard error and an end of program that unwinds back to the test, so
// that a test can run a primitive and look at what it wrote and how it ended.
#pragma once

#include "console/console.h"
#include "console/io.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace talvore::testing {

// Thrown by the console's end of program; carries the exit status.
struct ProgramEnded {
  int status;
};

[[noreturn]] inline void throw_program_ended(int status) { throw ProgramEnded{status}; }

// What a run left behind: the two captured streams, and the exit status when
// the program ended inside it.
struct RunResult {
  std::string output;
  std::string errors;
  std::optional<int> status;
};

// A source that generates `prefix`, then `fill_count` copies of `fill`, then
// `suffix`, in blocks of at most `block_size`, without holding the whole
// input: for inputs far longer than a test should keep in memory.
class RepeatSource final : public ByteSource {
 public:
  RepeatSource(std::string prefix, char fill, std::size_t fill_count, std::string suffix,
               std::size_t block_size = 1 << 16)
      : prefix_(std::move(prefix)),
        suffix_(std::move(suffix)),
        fill_(fill),
        fill_count_(fill_count),
        block_size_(std::max<std::size_t>(block_size, 1)) {}

  ReadResult read(std::span<char> buffer) override {
    std::size_t limit = std::min(buffer.size(), block_size_);
    std::size_t count = 0;
    while (count < limit) {
      if (sent_ < prefix_.size()) {
        buffer[count++] = prefix_[sent_++];
      } else if (sent_ < prefix_.size() + fill_count_) {
        const std::size_t run =
            std::min(limit - count, prefix_.size() + fill_count_ - sent_);
        std::fill_n(buffer.data() + count, run, fill_);
        count += run;
        sent_ += run;
      } else if (sent_ < prefix_.size() + fill_count_ + suffix_.size()) {
        buffer[count++] = suffix_[sent_ - prefix_.size() - fill_count_];
        ++sent_;
      } else {
        break;
      }
    }
    return ReadResult{count, 0};
  }

 private:
  std::string prefix_;
  std::string suffix_;
  char fill_;
  std::size_t fill_count_;
  std::size_t block_size_;
  std::size_t sent_ = 0;
};

// Owns the input, its source, the two sinks and the console (on the heap:
// the console holds its 64 KiB input buffer).
struct TestConsole {
  explicit TestConsole(std::string input_bytes,
                       ConsoleConventions conventions = ConsoleConventions{},
                       std::size_t block_size = 1 << 16,
                       std::string_view source_name = "TALVORE")
      : input(std::move(input_bytes)), memory(input, block_size), console(new Console{}) {
    attach(memory, conventions, source_name);
  }

  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // A console over another source, which the caller keeps alive.
  TestConsole(ByteSource& source, ConsoleConventions conventions,
              std::string_view source_name = "TALVORE")
      : memory(input), console(new Console{}) {
    attach(source, conventions, source_name);
  }

  // Runs `action` on the console; returns what was written since the last
  // run and the exit status if the program ended.
  template <typename Action>
  RunResult run(Action&& action) {
    RunResult result;
    try {
      std::forward<Action>(action)(*console);
    } catch (const ProgramEnded& ended) {
      result.status = ended.status;
    }
    result.output = std::exchange(output.text, std::string());
    result.errors = std::exchange(errors.text, std::string());
    return result;
  }

  std::string input;
  MemorySource memory;
  CaptureSink output;
  CaptureSink errors;
  std::unique_ptr<Console> console;

 private:
  void attach(ByteSource& source, ConsoleConventions conventions, std::string_view source_name) {
    console->conventions = conventions;
    console->source_name = source_name;
    console->input = &source;
    console->output = &output;
    console->errors = &errors;
    console->end_program = throw_program_ended;
  }
};

}  // namespace talvore::testing

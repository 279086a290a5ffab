// The test helpers of every test and fuzz target: a byte source over memory,
// a capturing line sink, a console over bytes in memory with captured
// standard output and standard error and an end of program that unwinds
// back to the test, so that a test can run a primitive or a whole dialogue
// and look at what it wrote and how it ended.
#pragma once

#include "console/console.h"
#include "console/io.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace talvore {

// A source over bytes in memory, handed out in blocks of at most
// `block_size` so that tests cross block boundaries.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, std::size_t block_size = 1 << 16)
      : bytes_(bytes), block_size_(std::max<std::size_t>(block_size, 1)) {}

  ReadResult read(std::span<char> buffer) override {
    const std::size_t count = std::min({bytes_.size(), buffer.size(), block_size_});
    std::copy_n(bytes_.data(), count, buffer.data());
    bytes_.remove_prefix(count);
    return ReadResult{count, 0};
  }

 private:
  std::string_view bytes_;
  std::size_t block_size_;
};

// Captures what is written, and how many lines it came in.
class CaptureSink final : public LineSink {
 public:
  void write_line(std::string_view bytes) override {
    text.append(bytes);
    ++line_count;
  }
  std::string text;
  std::size_t line_count = 0;
};

}  // namespace talvore

namespace talvore::testing {

// The conventions tests run under, whatever the platform they run on.
inline constexpr ConsoleConventions reference_lf{ConsoleFlavour::reference, "\n"};
inline constexpr ConsoleConventions reference_crlf{ConsoleFlavour::reference, "\r\n"};
inline constexpr ConsoleConventions dos_crlf{ConsoleFlavour::dos, "\r\n"};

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
  bool operator==(const RunResult&) const = default;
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
        const std::size_t run = std::min(limit - count, prefix_.size() + fill_count_ - sent_);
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
                       std::size_t block_size = 1 << 16, std::string_view program_name = "TALVORE")
      : input(std::move(input_bytes)), memory(input, block_size), console(new Console{}) {
    attach(memory, conventions, program_name);
  }

  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // A console over another source, which the caller keeps alive.
  TestConsole(ByteSource& source, ConsoleConventions conventions,
              std::string_view program_name = "TALVORE")
      : memory(input), console(new Console{}) {
    attach(source, conventions, program_name);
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
  void attach(ByteSource& source, ConsoleConventions conventions, std::string_view program_name) {
    console->conventions = conventions;
    console->program_name = program_name;
    console->input = &source;
    console->output = &output;
    console->errors = &errors;
    console->end_program = throw_program_ended;
  }
};

// Runs a whole dialogue on `input` under `conventions`, as the program
// would: the dialogue, then the normal end of the console.
inline RunResult run_dialogue(void (*dialogue)(Console&), std::string input,
                              ConsoleConventions conventions = reference_lf,
                              std::string_view program_name = "TALVORE",
                              std::size_t block_size = 1 << 16) {
  TestConsole test(std::move(input), conventions, block_size, program_name);
  return test.run([&](Console& console) {
    dialogue(console);
    finish_console(console);
  });
}

}  // namespace talvore::testing

// The console readers and the value field: short numbers as a dialogue reads
// them, one number of ten million digits, the discarding of a long rest of a
// line, and the formatting of the five-character field.
#include "console/console.h"
#include "console/test_console.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using talvore::Console;

[[noreturn]] void no_end(int) { std::abort(); }

// A console over `input` whose output goes to a capturing sink; the readers
// under test never write.
struct MemoryConsole {
  explicit MemoryConsole(std::string_view input) : source(input), console(new Console) {
    console->conventions = talvore::reference_conventions();
    console->program_name = "TALVORE";
    console->input = &source;
    console->output = &sink;
    console->errors = &sink;
    console->end_program = no_end;
  }
  talvore::MemorySource source;
  talvore::CaptureSink sink;
  std::unique_ptr<Console> console;
};

// Numbers as a user types them, one per line.
constexpr std::array<std::string_view, 8> short_numbers = {"0.1",  "0.3",  "5",     "-0.25",
                                                           "1e-3", "4.75", "1.5-1", "0.30000001"};

const std::string& short_number_lines() {
  static const std::string lines = [] {
    std::string text;
    while (text.size() < (1u << 20)) {
      for (const std::string_view number : short_numbers) text.append(number).append("\n");
    }
    return text;
  }();
  return lines;
}

void read_number_short(benchmark::State& state) {
  const std::string& input = short_number_lines();
  std::size_t numbers = 0;
  for (auto _ : state) {
    MemoryConsole memory(input);
    float value = 0;
    std::size_t at = 0;
    while ((at = input.find('\n', at)) != std::string::npos) {
      talvore::read_number(*memory.console, value, 21);
      benchmark::DoNotOptimize(value);
      ++at;
      ++numbers;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(numbers));
}
BENCHMARK(read_number_short)->Unit(benchmark::kMillisecond);

// "0." and ten million threes: every digit is significant to the scanner
// until it knows the rest can only break a tie.
void read_number_ten_million_digits(benchmark::State& state) {
  const std::string input = "0." + std::string(10'000'000, '3') + "\n";
  for (auto _ : state) {
    MemoryConsole memory(input);
    float value = 0;
    talvore::read_number(*memory.console, value, 21);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(read_number_ten_million_digits)->Unit(benchmark::kMillisecond);

// An answer followed by 64 MiB of text on its line: the rest of the line is
// found and skipped a buffer at a time.
void discard_rest_of_line(benchmark::State& state) {
  const std::string input = "1 " + std::string(64u << 20, 'x') + "\n";
  for (auto _ : state) {
    MemoryConsole memory(input);
    benchmark::DoNotOptimize(talvore::read_answer(*memory.console, 40));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(discard_rest_of_line)->Unit(benchmark::kMillisecond);

// Values of every kind the report shows: small, negative, half-way eighths,
// values near the limits of the field, wide ones, and the non-finite ones.
void format_value_field(benchmark::State& state) {
  const auto flavour = static_cast<talvore::ConsoleFlavour>(state.range(0));
  std::array<float, 1024> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = (static_cast<float>(i) - 300.0f) * 0.0371f;
  }
  values[0] = 0.125f;
  values[1] = -0.0f;
  values[2] = 99.994f;
  values[3] = -9.996f;
  values[4] = 1e10f;
  values[5] = __builtin_inff();
  values[6] = __builtin_nanf("");
  for (auto _ : state) {
    for (const float value : values) {
      benchmark::DoNotOptimize(talvore::format_value_field(value, flavour));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(format_value_field)
    ->Arg(static_cast<int>(talvore::ConsoleFlavour::reference))
    ->Arg(static_cast<int>(talvore::ConsoleFlavour::dos))
    ->ArgName("dos");

}  // namespace

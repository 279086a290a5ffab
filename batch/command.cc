#include "batch/command.h"

#include "batch/batch.h"
#include "batch/coefficients.h"
#include "console/io.h"
#include "console/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace talvore::batch {
namespace {

// A line on the terminal that tells how many rows are done, and how much of
// the input when its size is known. It appears only once a run has lasted a
// second, so small tables never show it.
class TerminalProgress final : public ProgressDisplay {
 public:
  TerminalProgress(LineSink& errors, std::string_view program, std::uintmax_t input_size)
      : errors_(errors),
        program_(program),
        input_size_(input_size),
        start_(Clock::now()),
        last_(start_) {}

  void update(std::uint64_t rows, std::uint64_t bytes_read) override {
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) {
      return;
    }
    last_ = now;
    std::string line = "\r" + std::string(program_) + ": " + std::to_string(rows) + " rows";
    if (input_size_ > 0) {
      line += ", " + std::to_string(bytes_read * 100 / input_size_) + "%";
    }
    line += "   ";
    errors_.write_line(line);
    shown_ = line.size();
  }

  void clear() override {
    if (shown_ == 0) return;
    errors_.write_line("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  LineSink& errors_;
  std::string_view program_;
  std::uintmax_t input_size_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::size_t shown_ = 0;
};

std::uintmax_t regular_file_size(const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// The file that `path` leads to through any symbolic links, whether it
// exists or not (a dangling link leads to the file it would create). Each
// link's text is read against the folder that holds the link, as the system
// reads it. As many links as the system follows at most, or ELOOP.
std::error_code follow_links(std::filesystem::path& path) {
  constexpr int most_links = 40;
  for (int link = 0; link < most_links; ++link) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return {};
    std::filesystem::path text = std::filesystem::read_symlink(path, error);
    if (error) return error;
    path = text.is_absolute() ? text : path.parent_path() / text;
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// Where -o's output goes. A regular file, or a name that holds no file yet,
// is written under a temporary name beside it and takes its place only when
// the run has ended, so that a failed or interrupted run leaves the old file
// as it was; through a symbolic link that is the file at the link's end, and
// the link stays. Anything else (a FIFO, a terminal, another device) is
// opened and written as it is: renaming a file onto it would replace it.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) {
      std::remove(temporary_.c_str());
      release_temporary();
    }
  }

  // The errno of a failure.
  int open() {
    std::error_code error;
    const auto kind = std::filesystem::status(path_, error).type();
    if (kind != std::filesystem::file_type::regular &&
        kind != std::filesystem::file_type::not_found) {
      descriptor_ = ::open(path_.c_str(), O_WRONLY | O_BINARY);
      return descriptor_ < 0 ? errno : 0;
    }
    std::filesystem::path target = path_;
    if (const auto failed = follow_links(target)) return failed.value();
    target_ = target.string();
    const bool replaces = kind == std::filesystem::file_type::regular;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary_ = target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      descriptor_ = create_temporary(temporary_.c_str(), replaces ? target_.c_str() : nullptr);
      if (descriptor_ >= 0) return 0;
      if (errno != EEXIST) break;
    }
    const int failed = errno;
    temporary_.clear();
    return failed;
  }

  int descriptor() const { return descriptor_; }

  // The errno of a failure.
  int commit() {
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return errno;
    if (temporary_.empty()) return 0;
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) return error.value();
    temporary_.clear();
    release_temporary();
    return 0;
  }

 private:
  std::string path_;
  std::string target_;     // the file the rename lands on
  std::string temporary_;  // empty when none is (still) there
  int descriptor_ = -1;
};

// Where the rows may be written at offsets in the output, each chunk's by
// its worker: a regular file that positioned_output_start accepts, unless
// the messages go into the same file, where they follow the rows written
// so far at the descriptors' common offset. Nothing: written in order.
std::optional<std::uint64_t> offsets_of(int output, int errors) {
  if (same_open_file(output, errors)) return std::nullopt;
  return positioned_output_start(output);
}

std::string action_text(const CommandLine& line) {
  using Action = CommandLine::Action;
  switch (line.action) {
    case Action::help: return help_text();
    case Action::version: return version_text();
    case Action::coefficients: return coefficients_text(line.options.format);
    case Action::run: break;
  }
  return {};
}

}  // namespace

int run_command(const CommandLine& line, const ProgramName& program, Descriptors descriptors) {
  DescriptorSink errors(descriptors.errors);
  const auto fail = [&](const std::string& text) {
    errors.write_line(std::string(program.name) + ": " + text + "\n");
    return exit_failure;
  };
  if (line.action == CommandLine::Action::coefficients && !line.output_path.empty()) {
    // The tables go where -o says, with the same file safety as a run's rows.
    OutputFile file(line.output_path);
    if (const int error = file.open(); error != 0) {
      return fail(line.output_path + ": " + system_error_text(error));
    }
    DescriptorByteSink out(file.descriptor());
    if (!out.write(action_text(line))) {
      return fail(line.output_path + ": " + system_error_text(out.error()));
    }
    if (const int error = file.commit(); error != 0) {
      return fail(line.output_path + ": " + system_error_text(error));
    }
    return 0;
  }
  if (line.action != CommandLine::Action::run) {
    DescriptorByteSink out(descriptors.output);
    return out.write(action_text(line)) ? 0 : exit_failure;
  }

  int input = descriptors.input;
  if (!line.input_path.empty()) {
    input = ::open(line.input_path.c_str(), O_RDONLY | O_BINARY);
    if (input < 0) return fail(line.input_path + ": " + system_error_text(errno));
  }
  const auto close_input = [&] {
    if (input != descriptors.input) ::close(input);
  };
  // Standard output appended or written to the input file itself would
  // read back its own rows without end, or destroy the rows still unread.
  if (line.output_path.empty() && same_open_file(input, descriptors.output)) {
    close_input();
    return fail(
        "standard output is the input file; write the output to another file, as with "
        "-o FILE");
  }
  std::optional<OutputFile> file;
  if (!line.output_path.empty()) {
    if (same_file(input, line.output_path.c_str())) {
      close_input();
      return fail(line.output_path + ": is the input; the output must go to another file");
    }
    file.emplace(line.output_path);
    if (const int error = file->open(); error != 0) {
      close_input();
      return fail(line.output_path + ": " + system_error_text(error));
    }
  }
  DescriptorSource source(input);
  const int output = file ? file->descriptor() : descriptors.output;
  TerminalProgress progress(errors, program.name, regular_file_size(line.input_path));
  ProgressDisplay* const shown = ::isatty(descriptors.errors) != 0 ? &progress : nullptr;
  const auto input_would_block = [input] { return would_block(input); };
  int status = exit_failure;
  if (const std::optional<std::uint64_t> start = offsets_of(output, descriptors.errors)) {
    // A signal removes -o's temporary file; standard output's is cut back
    // to the rows written in order.
    if (!file) guard_output_at_offsets(output);
    DescriptorOffsetFile at_offsets(output, *start);
    status = run_batch(line.options, source, at_offsets, errors, shown, input_would_block).status;
    if (!file) release_output_guard();
  } else {
    DescriptorByteSink in_order(output);
    status = run_batch(line.options, source, in_order, errors, shown, input_would_block).status;
  }
  close_input();
  if (file && status != exit_failure) {
    if (const int error = file->commit(); error != 0) {
      status = fail(line.output_path + ": " + system_error_text(error));
    }
  }
  return status;
}

int run_command(std::span<const std::string_view> args, const ProgramName& program,
                Descriptors descriptors) {
  const auto parsed = parse_command_line(args);
  if (const auto* usage = std::get_if<std::string>(&parsed)) {
    DescriptorSink errors(descriptors.errors);
    errors.write_line(std::string(program.name) + ": " + *usage + "\nTry '" +
                      std::string(program.help_command) + "' for more information.\n");
    return exit_failure;
  }
  return run_command(std::get<CommandLine>(parsed), program, descriptors);
}

}  // namespace talvore::batch

// talvore-batch: the metrics, and with standard deviations their
// uncertainties, for every eye of a CSV table.
#include "batch/batch.h"
#include "batch/options.h"
#include "console/io.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using talvore::batch::ByteSink;
using talvore::batch::ProgressDisplay;

class FileSource final : public talvore::ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  talvore::ReadResult read(std::span<char> buffer) override {
    errno = 0;
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
    if (got == 0 && std::ferror(file_)) return {0, errno != 0 ? errno : EIO};
    return {got, 0};
  }

 private:
  std::FILE* file_;
};

// Standard output without a stdio buffer of its own: the run hands it
// blocks, and a refusal shows at once.
class StdoutSink final : public ByteSink {
 public:
  StdoutSink() { std::setvbuf(stdout, nullptr, _IONBF, 0); }
  bool write(std::string_view bytes) override {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  int error() const override { return error_; }

 private:
  int error_ = 0;
};

// A line on the terminal that tells how many rows are done, and how much of
// the input when its size is known. It appears only once a run has lasted a
// second, so small tables never show it.
class TerminalProgress final : public ProgressDisplay {
 public:
  TerminalProgress(talvore::LineSink& errors, std::uintmax_t input_size)
      : errors_(errors), input_size_(input_size), start_(Clock::now()), last_(start_) {}

  void update(std::uint64_t rows, std::uint64_t bytes_read) override {
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) {
      return;
    }
    last_ = now;
    std::string line = "\rtalvore-batch: " + std::to_string(rows) + " rows";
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
  talvore::LineSink& errors_;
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

}  // namespace

int main(int argc, char** argv) {
  talvore::prepare_standard_streams();
  talvore::DescriptorSink errors(2);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = talvore::batch::parse_command_line(args);
  if (const auto* usage = std::get_if<std::string>(&parsed)) {
    errors.write_line("talvore-batch: " + *usage +
                      "\nTry 'talvore-batch --help' for more information.\n");
    return talvore::batch::exit_failure;
  }
  const auto& line = std::get<talvore::batch::CommandLine>(parsed);
  using Action = talvore::batch::CommandLine::Action;
  if (line.action != Action::run) {
    const std::string text = line.action == Action::help ? talvore::batch::help_text()
                                                         : talvore::batch::version_text();
    StdoutSink out;
    return out.write(text) ? 0 : talvore::batch::exit_failure;
  }

  std::FILE* file = stdin;
  if (!line.input_path.empty()) {
    file = std::fopen(line.input_path.c_str(), "rb");
    if (file == nullptr) {
      errors.write_line("talvore-batch: " + line.input_path + ": " +
                        talvore::system_error_text(errno) + "\n");
      return talvore::batch::exit_failure;
    }
  }
  FileSource input(file);
  StdoutSink output;
  TerminalProgress progress(errors, regular_file_size(line.input_path));
  const bool show_progress = isatty(2) != 0;
  const int status = talvore::batch::run_batch(line.options, input, output, errors,
                                               show_progress ? &progress : nullptr);
  if (file != stdin) std::fclose(file);
  return status;
}

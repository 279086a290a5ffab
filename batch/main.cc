// talvore-batch: the metrics, and with standard deviations their
// uncertainties, for every eye of a table.
#include "talvore/batch/batch.h"
#include "talvore/batch/coefficients.h"
#include "talvore/batch/options.h"
#include "talvore/console/io.h"
#include "talvore/console/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

using talvore::batch::DescriptorByteSink;
using talvore::batch::exit_failure;
using talvore::batch::ProgressDisplay;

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

// Whether a read of the descriptor would wait: then the rows computed so
// far are written first. Without poll (Windows) every read counts as one.
bool would_block(int descriptor) {
#ifndef _WIN32
  pollfd one{descriptor, POLLIN, 0};
  return ::poll(&one, 1, 0) == 0;
#else
  (void)descriptor;
  return true;
#endif
}

// Whether `output` names the file that `input` (a descriptor open on the
// input, `input_path` its name or empty) reads.
bool is_same_file(int input, const std::string& input_path, const std::string& output) {
  std::error_code error;
  if (!input_path.empty() && std::filesystem::equivalent(input_path, output, error)) return true;
#ifndef _WIN32
  struct stat in {};
  struct stat out {};
  if (::fstat(input, &in) == 0 && ::stat(output.c_str(), &out) == 0) {
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  }
#else
  (void)input;
#endif
  return false;
}

// The output file is written under a temporary name beside it and takes
// its name only when the run has ended, so that a failed run leaves the old
// file as it was.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) std::remove(temporary_.c_str());
  }

  // The errno of a failure.
  int open() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary_ = path_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
      if (descriptor_ >= 0) return 0;
      if (errno != EEXIST) break;
    }
    const int error = errno;
    temporary_.clear();
    return error;
  }

  int descriptor() const { return descriptor_; }

  // The errno of a failure.
  int commit() {
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return errno;
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) return error.value();
    temporary_.clear();
    return 0;
  }

 private:
  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  talvore::prepare_standard_streams();
  talvore::DescriptorSink errors(2);
  const auto fail = [&errors](const std::string& text) {
    errors.write_line("talvore-batch: " + text + "\n");
    return exit_failure;
  };

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = talvore::batch::parse_command_line(args);
  if (const auto* usage = std::get_if<std::string>(&parsed)) {
    return fail(*usage + "\nTry 'talvore-batch --help' for more information.");
  }
  const auto& line = std::get<talvore::batch::CommandLine>(parsed);
  using Action = talvore::batch::CommandLine::Action;
  if (line.action != Action::run) {
    const std::string text = line.action == Action::help ? talvore::batch::help_text()
                             : line.action == Action::version
                                 ? talvore::batch::version_text()
                                 : talvore::batch::coefficients_text(line.options.format);
    DescriptorByteSink out(1);
    return out.write(text) ? 0 : exit_failure;
  }

  int input = 0;
  if (!line.input_path.empty()) {
    input = ::open(line.input_path.c_str(), O_RDONLY | O_BINARY);
    if (input < 0) return fail(line.input_path + ": " + talvore::system_error_text(errno));
  }
  std::optional<OutputFile> file;
  if (!line.output_path.empty()) {
    if (is_same_file(input, line.input_path, line.output_path)) {
      return fail(line.output_path + ": is the input; the output must go to another file");
    }
    file.emplace(line.output_path);
    if (const int error = file->open(); error != 0) {
      return fail(line.output_path + ": " + talvore::system_error_text(error));
    }
  }
  talvore::DescriptorSource source(input);
  DescriptorByteSink output(file ? file->descriptor() : 1);
  TerminalProgress progress(errors, regular_file_size(line.input_path));
  const bool show_progress = isatty(2) != 0;
  int status = talvore::batch::run_batch(line.options, source, output, errors,
                                         show_progress ? &progress : nullptr,
                                         [input] { return would_block(input); })
                   .status;
  if (input != 0) ::close(input);
  if (file && status != exit_failure) {
    if (const int error = file->commit(); error != 0) {
      status = fail(line.output_path + ": " + talvore::system_error_text(error));
    }
  }
  return status;
}

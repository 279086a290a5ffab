// Where the batch run's output goes, in blocks: the sink that run_batch
// writes to, and the one that writes to a descriptor; and a regular file
// that takes each chunk's rows at their own offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvore::batch {

// `write` reports whether every byte was taken; after a refusal `error()`
// has the errno.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual int error() const = 0;
};

// Writes every byte to a descriptor with write_all; a refusal shows at once.
class DescriptorByteSink final : public ByteSink {
 public:
  explicit DescriptorByteSink(int descriptor) : descriptor_(descriptor) {}
  bool write(std::string_view bytes) override;
  int error() const override { return error_; }

 private:
  int descriptor_;
  int error_ = 0;
};

// A write at an offset: the bytes written from there on, all of them unless
// `error` (an errno) stopped it.
struct WriteAtResult {
  std::size_t written = 0;
  int error = 0;
};

// A regular file that several threads write at once, each at its own
// offset; the run's output begins at `start()`.
class OffsetFile {
 public:
  virtual ~OffsetFile() = default;
  virtual std::uint64_t start() const = 0;
  // Writes every byte unless the file refuses one, retrying short and
  // interrupted writes.
  virtual WriteAtResult write_at(std::uint64_t offset, std::string_view bytes) = 0;
  // Cuts the file back to `length`: 0, or the errno.
  virtual int truncate(std::uint64_t length) = 0;
  // The run has ended with the output written up to `length`, where a
  // descriptor written in order would now stand.
  virtual void end_at(std::uint64_t length) = 0;
  // What a signal that ends the process leaves of the file: every byte up
  // to `length`, the rest cut off; or (nullopt) the file as it is.
  virtual void keep_on_signal(std::optional<std::uint64_t> length) = 0;
};

// An OffsetFile on a descriptor that positioned_output_start accepted.
class DescriptorOffsetFile final : public OffsetFile {
 public:
  DescriptorOffsetFile(int descriptor, std::uint64_t start)
      : descriptor_(descriptor), start_(start) {}
  std::uint64_t start() const override { return start_; }
  WriteAtResult write_at(std::uint64_t offset, std::string_view bytes) override;
  int truncate(std::uint64_t length) override;
  void end_at(std::uint64_t length) override;
  // Through guard_output_at_offsets, where the caller has set it up.
  void keep_on_signal(std::optional<std::uint64_t> length) override;

 private:
  int descriptor_;
  std::uint64_t start_;
};

// An OffsetFile written in order from its start, as a descriptor's writes
// are: where the run writes what the serial loop writes, in the same calls.
class InOrderSink final : public ByteSink {
 public:
  explicit InOrderSink(OffsetFile& file) : file_(file), position_(file.start()) {}
  bool write(std::string_view bytes) override;
  int error() const override { return error_; }
  // The end of what has been written (or passed over, below).
  std::uint64_t position() const { return position_; }
  // Counts `count` bytes that others wrote at the position as written.
  void pass(std::uint64_t count) { position_ += count; }
  // Records a refusal that came from elsewhere (a truncation).
  void fail(int error) { error_ = error; }

 private:
  OffsetFile& file_;
  std::uint64_t position_;
  int error_ = 0;
};

}  // namespace talvore::batch

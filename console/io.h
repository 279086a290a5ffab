// The byte source that standard input is read from and the line sinks that
// standard output and standard error are written to, and the ones the
// programs build on the standard descriptors. Tests and fuzzers use the
// memory-backed ones of console/test_console.h.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace talvore {

// The outcome of one block read: `count` bytes arrived; `count == 0` with
// `error == 0` is the end of the stream; `error` is an errno value for a read
// the system refused (never EINTR, which the source retries itself).
struct ReadResult {
  std::size_t count = 0;
  int error = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ReadResult read(std::span<char> buffer) = 0;
};

// A sink takes one whole line, line end included, and hands it on before it
// returns. A refused write loses the line; it is never reported.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write_line(std::string_view bytes) = 0;
};

// The system calls that read and write, as the descriptor source and sink
// call them; replaceable so that tests can make transfers partial,
// interrupted or refused. Empty: the platform's own.
using WriteCall = std::function<long(int descriptor, const char* bytes, std::size_t count)>;
using ReadCall = std::function<long(int descriptor, char* bytes, std::size_t count)>;

// Reads blocks from a descriptor, retrying interrupted reads. A broken pipe
// (as Windows reports the end of a pipe) is the end of the stream.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int descriptor, ReadCall call = {});
  ReadResult read(std::span<char> buffer) override;

 private:
  int descriptor_;
  ReadCall call_;
};

// Writes all of `bytes` to `descriptor` through `call` (empty: the
// platform's write) with as few system calls as the system allows: one,
// unless the system takes only part of it or is interrupted, in which case
// the rest follows at once. Returns 0, or the errno of a refused write (EIO
// for a write that took nothing), after which the rest is not written.
int write_all(int descriptor, std::string_view bytes, const WriteCall& call = {});

// Writes each line with write_all. A refusal drops the rest of the line.
class DescriptorSink final : public LineSink {
 public:
  explicit DescriptorSink(int descriptor, WriteCall call = {});
  void write_line(std::string_view bytes) override;

 private:
  int descriptor_;
  WriteCall call_;
};

// Makes the process survive writes to a closed pipe (no SIGPIPE death) and
// puts the standard descriptors in binary mode where the platform has modes.
void prepare_standard_streams();

// The system's description of an errno value.
std::string system_error_text(int error);

}  // namespace talvore

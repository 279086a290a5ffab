// The real system calls of the Windows console layer: the standard
// descriptors in binary mode, and pipes whose other end has gone.
#include "console/io.h"
#include "console/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>
#include <string_view>

namespace talvore {
namespace {

constexpr unsigned int pipe_size = 4096;

// All bytes until the end of the pipe, read through the console's source.
std::string read_to_end(int descriptor) {
  DescriptorSource source(descriptor);
  std::string bytes;
  char buffer[64];
  for (;;) {
    const ReadResult result = source.read(buffer);
    if (result.error != 0) return "read error " + std::to_string(result.error);
    if (result.count == 0) return bytes;
    bytes.append(buffer, result.count);
  }
}

// For the length of one test, a standard descriptor is a text-mode pipe end,
// as a console program inherits it by default: text mode would turn LF into
// CR LF on output, and CR LF into LF (stopping at a Ctrl-Z) on input.
// Nothing may be written through gtest while descriptor 1 or 2 is replaced.
class RedirectedStandardDescriptor {
 public:
  explicit RedirectedStandardDescriptor(int standard) : standard_(standard) {
    saved_ = ::_dup(standard);
    ok_ = saved_ >= 0 && ::_pipe(ends_, pipe_size, _O_TEXT) == 0;
    // The test's own end of the pipe is binary, so that it sees the bytes.
    const int mine = standard == 0 ? 1 : 0;
    if (ok_) ok_ = ::_setmode(ends_[mine], _O_BINARY) != -1;
    if (ok_) ok_ = ::_dup2(ends_[1 - mine], standard) == 0;
  }
  ~RedirectedStandardDescriptor() {
    restore();
    for (int& end : ends_) close_end(end);
  }
  bool ok() const { return ok_; }
  int& read_end() { return ends_[0]; }
  int& write_end() { return ends_[1]; }
  void restore() {
    if (saved_ < 0) return;
    ::_dup2(saved_, standard_);
    ::_close(saved_);
    saved_ = -1;
  }
  static void close_end(int& end) {
    if (end >= 0) ::_close(end);
    end = -1;
  }

 private:
  int standard_;
  int saved_ = -1;
  int ends_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(WindowsStandardStreams, OutputAndErrorLeaveEveryByteAsWritten) {
  for (const int standard : {1, 2}) {
    RedirectedStandardDescriptor redirected(standard);
    ASSERT_TRUE(redirected.ok()) << "descriptor " << standard;
    prepare_standard_streams();
    const std::string_view line = "  \r\n c(4,0)\n";
    const long put = platform_write(standard, line.data(), line.size());
    redirected.restore();
    RedirectedStandardDescriptor::close_end(redirected.write_end());
    EXPECT_EQ(put, static_cast<long>(line.size())) << "descriptor " << standard;
    EXPECT_EQ(read_to_end(redirected.read_end()), line) << "descriptor " << standard;
  }
}

TEST(WindowsStandardStreams, InputKeepsCrAndCtrlZ) {
  RedirectedStandardDescriptor redirected(0);
  ASSERT_TRUE(redirected.ok());
  const std::string bytes =
      "1\r\n\x1a"
      "2\r\r\n3";
  ASSERT_EQ(::_write(redirected.write_end(), bytes.data(), static_cast<unsigned int>(bytes.size())),
            static_cast<int>(bytes.size()));
  RedirectedStandardDescriptor::close_end(redirected.write_end());
  prepare_standard_streams();
  const std::string got = read_to_end(0);
  redirected.restore();
  EXPECT_EQ(got, bytes);
}

TEST(WindowsPipes, GoneWriterIsTheEndOfTheInput) {
  int ends[2];
  ASSERT_EQ(::_pipe(ends, pipe_size, _O_BINARY), 0);
  ASSERT_EQ(::_write(ends[1], "1.5\n", 4), 4);
  ::_close(ends[1]);
  EXPECT_EQ(read_to_end(ends[0]), "1.5\n");
  // And it stays the end.
  char byte;
  EXPECT_LE(platform_read(ends[0], &byte, 1), 0);
  ::_close(ends[0]);
}

TEST(WindowsPipes, GoneReaderLosesTheLineAndTheProcessGoesOn) {
  int ends[2];
  ASSERT_EQ(::_pipe(ends, pipe_size, _O_BINARY), 0);
  ::_close(ends[0]);
  DescriptorSink sink(ends[1]);
  sink.write_line("lost\r\n");
  sink.write_line("lost too\r\n");
  ::_close(ends[1]);
  SUCCEED();  // still running
}

}  // namespace
}  // namespace talvore

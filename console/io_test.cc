// The byte source and the line sinks: descriptor-backed ones over fake
// system calls (partial, interrupted and refused transfers), the memory
// source, and a read failure ending the program through the error report.
#include "console/io.h"
#include "console/console.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace talvore {
namespace {

using testing::RunResult;
using testing::TestConsole;

// --- The descriptor sink over a scripted write call ------------------------

// What the fake write call does on each call, in order; once the script is
// used up it takes everything it is offered.
struct WriteStep {
  long take;  // bytes taken, or -1 to fail with `error`
  int error = 0;
};

struct FakeWrites {
  std::vector<WriteStep> script;
  std::size_t next = 0;
  std::string written;
  std::vector<std::size_t> offered;  // the count of every call
  int descriptor = -1;
};

// The write call over `fake`.
WriteCall fake_write(FakeWrites& fake) {
  return [&fake](int descriptor, const char* bytes, std::size_t count) -> long {
    fake.descriptor = descriptor;
    fake.offered.push_back(count);
    if (fake.offered.size() > 1000) return -1;  // a sink that never gives up
    WriteStep step{static_cast<long>(count)};
    if (fake.next < fake.script.size()) step = fake.script[fake.next++];
    if (step.take < 0) {
      errno = step.error;
      return -1;
    }
    const std::size_t taken = std::min(count, static_cast<std::size_t>(step.take));
    fake.written.append(bytes, taken);
    return static_cast<long>(taken);
  };
}

struct SinkCase {
  const char* name;
  std::vector<WriteStep> script;
  std::string written;  // after the line "abcdefgh\n" and then "next\n"
  std::vector<std::size_t> offered;
  int error;  // what write_all returns for the first line
};

TEST(DescriptorSink, ContinuesOrLosesTheLineAndWriteAllSaysWhy) {
  const SinkCase cases[] = {
      {"one call", {}, "abcdefgh\nnext\n", {9, 5}, 0},
      {"three bytes at a time", {{3}, {3}, {3}}, "abcdefgh\nnext\n", {9, 6, 3, 5}, 0},
      {"interrupted once", {{-1, EINTR}}, "abcdefgh\nnext\n", {9, 9, 5}, 0},
      {"partial, then interrupted",
       {{4}, {-1, EINTR}, {2}},
       "abcdefgh\nnext\n",
       {9, 5, 5, 3, 5},
       0},
      {"interrupted, then partial", {{-1, EINTR}, {4}}, "abcdefgh\nnext\n", {9, 9, 5, 5}, 0},
      {"refused after an interruption", {{-1, EINTR}, {-1, EPIPE}}, "next\n", {9, 9, 5}, EPIPE},
      {"broken pipe loses the line", {{-1, EPIPE}}, "next\n", {9, 5}, EPIPE},
      {"closed descriptor loses the line", {{-1, EBADF}}, "next\n", {9, 5}, EBADF},
      {"refused after part of the line", {{3}, {-1, EPIPE}}, "abcnext\n", {9, 6, 5}, EPIPE},
      {"nothing taken loses the line", {{0}}, "next\n", {9, 5}, EIO},
  };
  for (const SinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWrites fake;
    fake.script = c.script;
    DescriptorSink sink(7, fake_write(fake));
    sink.write_line("abcdefgh\n");
    sink.write_line("next\n");
    EXPECT_EQ(fake.written, c.written);
    EXPECT_EQ(fake.offered, c.offered);
    EXPECT_EQ(fake.descriptor, 7);

    // The loop itself, as the batch tool's output sink uses it.
    FakeWrites alone;
    alone.script = c.script;
    EXPECT_EQ(write_all(7, "abcdefgh\n", fake_write(alone)), c.error);
  }
}

// --- The descriptor source over a scripted read call -----------------------

struct ReadStep {
  std::string_view bytes;  // delivered when `error` is 0
  int error = 0;
};

struct FakeReads {
  std::vector<ReadStep> script;
  std::size_t next = 0;
  std::size_t calls = 0;
};

// The read call over `fake`.
ReadCall fake_read(FakeReads& fake) {
  return [&fake](int, char* bytes, std::size_t count) -> long {
    ++fake.calls;
    if (fake.next == fake.script.size()) return 0;
    const ReadStep step = fake.script[fake.next++];
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    const std::size_t n = std::min(count, step.bytes.size());
    std::memcpy(bytes, step.bytes.data(), n);
    return static_cast<long>(n);
  };
}

TEST(DescriptorSource, RetriesInterruptedReads) {
  FakeReads fake{{{"", EINTR}, {"", EINTR}, {"abc"}}};
  DescriptorSource source(0, fake_read(fake));
  char buffer[16];
  const ReadResult first = source.read(buffer);
  const ReadResult second = source.read(buffer);
  EXPECT_EQ(first.count, 3u);
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(std::string_view(buffer, 3), "abc");
  EXPECT_EQ(second.count, 0u);  // the end of the stream
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(fake.calls, 4u);
}

TEST(DescriptorSource, ReportsOtherErrors) {
  for (const int error : {EIO, EISDIR, EBADF, EAGAIN}) {
    SCOPED_TRACE(std::strerror(error));
    FakeReads fake{{{"", error}, {"late"}}};
    DescriptorSource source(0, fake_read(fake));
    char buffer[16];
    const ReadResult result = source.read(buffer);
    EXPECT_EQ(result.count, 0u);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(fake.calls, 1u);  // no retry
  }
}

// --- The memory source ---------------------------------------------------

TEST(MemorySource, HandsOutAtMostOneBlockPerRead) {
  struct Case {
    std::size_t block_size;
    std::size_t buffer_size;
    std::vector<std::size_t> counts;  // of successive reads of "abcdefghij"
  };
  // clang-format off
  const Case cases[] = {
      {3, 64, {3, 3, 3, 1, 0, 0}},
      {1, 64, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {0, 64, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},  // a block is at least one byte
      {65536, 4, {4, 4, 2, 0}},                  // the buffer limits too
      {65536, 64, {10, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("block size " + std::to_string(c.block_size) + ", buffer " +
                 std::to_string(c.buffer_size));
    MemorySource source("abcdefghij", c.block_size);
    std::vector<char> buffer(c.buffer_size);
    std::vector<std::size_t> counts;
    std::string bytes;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      const ReadResult result = source.read(buffer);
      EXPECT_EQ(result.error, 0);
      counts.push_back(result.count);
      bytes.append(buffer.data(), result.count);
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(bytes, "abcdefghij");
  }
}

TEST(CaptureSink, CountsCalls) {
  CaptureSink sink;
  sink.write_line("a\n");
  sink.write_line("");
  sink.write_line("b\r\n");
  EXPECT_EQ(sink.text, "a\nb\r\n");
  EXPECT_EQ(sink.line_count, 3u);
}

// --- A read that the system refuses --------------------------------------

struct FailingSource final : public ByteSource {
  std::vector<ReadStep> script;
  std::size_t next = 0;
  ReadResult read(std::span<char> buffer) override {
    if (next == script.size()) return ReadResult{};
    const ReadStep step = script[next++];
    if (step.error != 0) return ReadResult{0, step.error};
    const std::size_t n = std::min(buffer.size(), step.bytes.size());
    std::memcpy(buffer.data(), step.bytes.data(), n);
    return ReadResult{n, 0};
  }
};

TEST(ReadFailure, EndsTheProgramWithTheSystemsText) {
  // Through the descriptor source, as the programs read standard input.
  FakeReads fake{{{"", EISDIR}}};
  DescriptorSource source(0, fake_read(fake));
  TestConsole test(source, reference_conventions());
  const RunResult result = test.run([](Console& console) {
    (void)read_answer(console, 40);
    ADD_FAILURE() << "read_answer returned after a refused read";
  });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.errors.starts_with("At line 40 of file TALVORE (Unit 5)\n")) << result.errors;
  EXPECT_TRUE(result.errors.ends_with(": " + std::string(std::strerror(EISDIR)) + "\n"))
      << result.errors;
  EXPECT_EQ(test.errors.line_count, 3u);
}

// A failure in the middle of the input, while the rest of a line is being
// skipped: the report names the read in progress.
TEST(ReadFailure, WhileSkippingTheRestOfALine) {
  FailingSource source;
  source.script = {{"1\n"}, {"12345"}, {"", EIO}};
  TestConsole test(source, reference_conventions());
  std::vector<std::string> answers;
  const RunResult result = test.run([&](Console& console) {
    const Answer first = read_answer(console, 409);
    answers.emplace_back(first.data(), first.size());
    const Answer second = read_answer(console, 437);
    answers.emplace_back(second.data(), second.size());
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"1 "}));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.errors.starts_with("At line 437 of file TALVORE (Unit 5)\n"));
  EXPECT_TRUE(result.errors.ends_with(": " + std::string(std::strerror(EIO)) + "\n"));
}

TEST(ReadFailure, DosReportsTheEndOfInputCode) {
  FailingSource source;
  source.script = {{"", EIO}};
  TestConsole test(source, dos_conventions());
  const RunResult result = test.run([](Console& console) { (void)read_answer(console, 40); });
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.errors.starts_with("\r\nrun-time error F6501: READ(CON)\r\n- "))
      << result.errors;
}

TEST(SystemErrorText, IsTheSystemsDescription) {
  EXPECT_EQ(system_error_text(EISDIR), std::strerror(EISDIR));
  EXPECT_EQ(system_error_text(EIO), std::strerror(EIO));
}

#ifndef _WIN32
// The real system calls: a directory read as standard input, and a pipe
// whose reader has gone.
TEST(RealDescriptors, ReadingADirectoryEndsTheProgram) {
  const int directory = ::open(".", O_RDONLY);
  ASSERT_GE(directory, 0);
  DescriptorSource source(directory);
  TestConsole test(source, reference_conventions());
  const RunResult result = test.run([](Console& console) { (void)read_answer(console, 21); });
  ::close(directory);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.errors.ends_with(": " + std::string(std::strerror(EISDIR)) + "\n"))
      << result.errors;
}

TEST(RealDescriptors, ClosedPipeLosesTheLineAndTheProcessGoesOn) {
  prepare_standard_streams();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  DescriptorSink sink(ends[1]);
  sink.write_line("lost\n");
  sink.write_line("lost too\n");
  ::close(ends[1]);
  SUCCEED();  // still running
}

TEST(RealDescriptors, PipeCarriesWholeLines) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  DescriptorSink sink(ends[1]);
  sink.write_line("  \n");
  sink.write_line(" c(4,0)\n");
  ::close(ends[1]);
  DescriptorSource source(ends[0]);
  std::string bytes;
  char buffer[64];
  for (;;) {
    const ReadResult result = source.read(buffer);
    ASSERT_EQ(result.error, 0);
    if (result.count == 0) break;
    bytes.append(buffer, result.count);
  }
  ::close(ends[0]);
  EXPECT_EQ(bytes, "  \n c(4,0)\n");
}
#endif

}  // namespace
}  // namespace talvore

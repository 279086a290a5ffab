// Text lines and value lines under both conventions, the deferred DOS line
// end, and the error reports that end a program.
#include "console/console.h"
#include "console/input.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace talvore {
namespace {

using testing::RunResult;
using testing::TestConsole;

// Runs short sequences of writes, reads and reports against a test console and compares the exact
// bytes that come out, under the reference conventions with LF or CR LF and under the DOS
// conventions. Where only the text matters, a test takes the output and errors from the result of
// the run. Where the split into calls or the order between the two streams matters, it uses a
// console whose two sinks append to one shared log. The DOS tests turn on one piece of state, the
// line end still owed after a line, which the next line, a read, a finish or a report has to write
// first.
constexpr Label c40_label = " c(4,0) (um)                             ";

using testing::reference_crlf;

// Both sinks write into one log, so that a test sees the order in which
// lines reached standard output and standard error.
struct Entry {
  char stream;  // 'o' for standard output, 'e' for standard error
  std::string bytes;
  // Compares both the stream and the bytes, so the right text on the wrong stream still fails, and
  // whole logs can be compared as vectors.
  bool operator==(const Entry&) const = default;
};

// The test library prints entries through this operator when a comparison fails. CR and LF come
// out as visible escapes, because a missing or misplaced line end is the usual difference between
// two logs here.
std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  out << entry.stream << ":\"";
  for (const char c : entry.bytes) {
    if (c == '\n')
      out << "\\n";
    else if (c == '\r')
      out << "\\r";
    else
      out << c;
  }
  return out << '"';
}

// Makes one entry for each call, so the borders between entries show how the bytes were divided
// into calls. It keeps only a reference to the log, which must outlive it.
class LogSink final : public LineSink {
 public:
  LogSink(std::vector<Entry>& log, char stream) : log_(log), stream_(stream) {}
  void write_line(std::string_view bytes) override {
    // The bytes are copied because the view points into the buffer that `emit_line` assembles the
    // line in, and that buffer is gone once `emit_line` returns.
    log_.push_back({stream_, std::string(bytes)});
  }

 private:
  std::vector<Entry>& log_;
  char stream_;
};

// The order of the members matters: they are built as declared, so the log exists before the sinks
// that refer to it, and the console, declared last, is destroyed first, while the sinks it points
// to are still alive.
struct LoggedConsole {
  explicit LoggedConsole(ConsoleConventions conventions, std::string input = "")
      : test(std::move(input), conventions) {
    // All members are built by the time the body runs, so the console can be pointed at the
    // logging sinks here. Tests that use this type therefore look at `log` for the bytes, and at
    // the result of the run only for the status.
    test.console->output = &output;
    test.console->errors = &errors;
  }
  std::vector<Entry> log;
  LogSink output{log, 'o'};
  LogSink errors{log, 'e'};
  TestConsole test;
};

// Splits a report into its lines, each with its line end.
std::vector<std::string> lines_of(std::string_view text, std::string_view line_end) {
  // An empty text gives no lines. `line_end` must not be empty: it would be found at position 0
  // each time, nothing would be removed and the loop would not end.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(line_end);
    // A rest without a line end is kept as a last line, so that the caller can see that it is
    // missing: "a\r\nb" split at "\r\n" gives "a\r\n" and "b".
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end + line_end.size()));
    text.remove_prefix(end + line_end.size());
  }
  return lines;
}

// --- Text lines -----------------------------------------------------------

struct TextCase {
  const char* name;
  std::string text;
  std::string reference;  // the bytes under the reference conventions (LF)
  std::string dos;        // the bytes shown under the DOS conventions, before the pending CR LF
};

// clang-format off
const TextCase text_cases[] = {
    {"blank line", " ", "  \n", " "},
    {"prompt", "      c(4,0) (um)", "       c(4,0) (um)\n", "      c(4,0) (um)"},
    {"trailing blanks", "ab   ", " ab   \n", "ab   "},
    {"leading and trailing blanks", "  x  ", "   x  \n", "  x  "},
    {"51 characters", std::string(51, '-'), " " + std::string(51, '-') + "\n",
     std::string(51, '-')},
    {"longer than any buffer of a line", std::string(300, 'z'),
     " " + std::string(300, 'z') + "\n", std::string(300, 'z')},
};
// clang-format on

TEST(TextLine, ReferenceBytesInOneCall) {
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.name);
    TestConsole test("");
    const RunResult result = test.run([&](Console& console) { write_text_line(console, c.text); });
    EXPECT_EQ(result.output, c.reference);
    EXPECT_EQ(test.output.line_count, 1u);
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(result.status);
  }
}

// Lines around the size where the line is no longer assembled on the stack,
// each after a short one: one sink call each, under every convention, the
// DOS one carrying the line end of the line before it.
TEST(TextLine, EveryLengthIsOneWholeLine) {
  struct Case {
    const char* name;
    ConsoleConventions conventions;
    std::string_view first;   // the call for the short line "x"
    std::string_view before;  // what the long line's call starts with
    std::string_view after;   // and what it ends with
  };
  // A text "abc" leaves as " abc\n", as " abc\r\n" or as "\r\nabc", so the frame around the text
  // takes two, three and two bytes. The CR LF reference case is the one that uses the whole of
  // `line_frame_capacity`.
  const Case cases[] = {
      {"reference", ConsoleConventions{ConsoleFlavour::reference, "\n"}, " x\n", " ", "\n"},
      {"reference, CR LF", reference_crlf, " x\r\n", " ", "\r\n"},
      {"DOS", dos_conventions(), "x", "\r\n", ""},
  };
  for (const Case& c : cases) {
    // With a field width of 5 and a frame of 3, a text of 248 characters needs exactly the 256
    // bytes of the stack buffer and one of 249 goes to the heap. The range runs well past that
    // border on both sides.
    for (std::size_t length = 1; length <= 600; ++length) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << length);
      // A new console for each length starts with an empty log and no line end owed, so the DOS
      // case begins with a bare "x" each time.
      LoggedConsole logged(c.conventions);
      // The letter changes with the length (1 gives 'b', 26 gives 'a', 27 gives 'b' again), so
      // bytes left over from the length before cannot pass for the text of this one.
      const std::string text(length, static_cast<char>('a' + length % 26));
      logged.test.run([&](Console& console) {
        write_text_line(console, "x");
        write_text_line(console, text);
      });
      // Under DOS the long line's own CR LF is still owed when the run stops, which is why that
      // case ends with nothing.
      const std::vector<Entry> expected = {
          {'o', std::string(c.first)},
          {'o', std::string(c.before) + text + std::string(c.after)},
      };
      ASSERT_EQ(logged.log, expected);
    }
  }
}

TEST(TextLine, WindowsLineEnd) {
  TestConsole test("", reference_crlf);
  const RunResult result = test.run([](Console& console) {
    write_text_line(console, " ");
    write_text_line(console, "x ");
  });
  // The blank line shows as two blanks, one for carriage control and one from the text, and the
  // blank after "x" is kept: nothing trims a line.
  EXPECT_EQ(result.output, "  \r\n x \r\n");
  EXPECT_EQ(test.output.line_count, 2u);
}

// --- Value lines ----------------------------------------------------------

// The whole line of c(4,0) with each kind of value: the label, padded to
// 41 characters, then the five-character field.
struct ValueLineCase {
  const char* name;
  float value;
  std::string_view line;  // without its line end
};

// The values are written in hexadecimal so that each is one exact float. They cover the edges of
// the field: 99.99 fills all five characters, 1e10 does not fit and becomes asterisks, negative
// zero keeps its sign, and the smallest subnormal rounds to 0.00.
const ValueLineCase value_line_cases[] = {
    {"0.1", 0x1.99999ap-4f, " c(4,0) (um)                              0.10"},
    {"-9.99", -0x1.3fae14p+3f, " c(4,0) (um)                             -9.99"},
    {"99.99", 0x1.8ff5c2p+6f, " c(4,0) (um)                             99.99"},
    {"negative zero", -0.0f, " c(4,0) (um)                             -0.00"},
    {"1e10", 0x1.2a05f2p+33f, " c(4,0) (um)                             *****"},
    {"largest finite", 0x1.fffffep+127f, " c(4,0) (um)                             *****"},
    {"smallest subnormal", 0x1p-149f, " c(4,0) (um)                              0.00"},
    {"not-a-number", std::numeric_limits<float>::quiet_NaN(),
     " c(4,0) (um)                               NaN"},
    {"plus infinity", std::numeric_limits<float>::infinity(),
     " c(4,0) (um)                              +Inf"},
    {"minus infinity", -std::numeric_limits<float>::infinity(),
     " c(4,0) (um)                              -Inf"},
};

TEST(ValueLine, LabelThenFieldIn46CharactersAndOneLineEnd) {
  for (const ConsoleConventions conventions : {reference_conventions(), reference_crlf}) {
    for (const ValueLineCase& c : value_line_cases) {
      SCOPED_TRACE(std::string(c.name) + (conventions.line_end.size() == 2 ? ", CR LF" : ", LF"));
      TestConsole test("", conventions);
      const RunResult result =
          test.run([&](Console& console) { write_value_line(console, c40_label, c.value); });
      // Checks the table itself, so that a blank lost while editing an expected line is reported
      // as such.
      EXPECT_EQ(c.line.size(), 46u);
      EXPECT_EQ(result.output, std::string(c.line) + std::string(conventions.line_end));
      EXPECT_EQ(test.output.line_count, 1u);
    }
  }
}

// --- DOS carriage control and the deferred line end -----------------------

TEST(DosOutput, TextShownWithoutItsCarriageControlBlank) {
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.name);
    TestConsole test("", dos_conventions());
    const RunResult first = test.run([&](Console& console) { write_text_line(console, c.text); });
    EXPECT_EQ(first.output, c.dos);  // the CR LF waits for what comes next
    // The owed line end is kept in the console between runs, while each result holds only the
    // bytes of its own run, so this second run yields the CR LF alone.
    const RunResult rest = test.run([](Console& console) { finish_console(console); });
    EXPECT_EQ(rest.output, "\r\n");
  }
}

TEST(DosOutput, ValueLineShowsTheLabelFromItsSecondCharacter) {
  for (const ValueLineCase& c : value_line_cases) {
    SCOPED_TRACE(c.name);
    TestConsole test("", dos_conventions());
    const RunResult result = test.run([&](Console& console) {
      write_value_line(console, c40_label, c.value);
      finish_console(console);
    });
    // The expected field comes from the formatter itself, so this test covers only how label and
    // field are joined. The digits of the DOS flavour are spelled out in the tests that follow.
    const ValueField field = format_value_field(c.value, ConsoleFlavour::dos);
    EXPECT_EQ(result.output, std::string(c40_label.text().substr(1)) +
                                 std::string(field.data(), field.size()) + "\r\n");
    // The label's 41 characters less its first blank, plus the 5 of the field, make 45; the CR LF
    // adds 2.
    EXPECT_EQ(result.output.size(), 45u + 2u);
  }
}

TEST(DosOutput, ExactBytesOfAReportLine) {
  TestConsole test("", dos_conventions());
  const RunResult result = test.run([](Console& console) {
    write_value_line(console, c40_label, 0.5f);
    finish_console(console);
  });
  // The DOS flavour drops the zero before the point, where the reference flavour writes " 0.50"
  // for the same value.
  EXPECT_EQ(result.output, "c(4,0) (um)                               .50\r\n");
}

// Each line is one sink call that carries the previous line's CR LF in front.
TEST(DosOutput, LineEndLeavesWithTheNextLine) {
  LoggedConsole logged(dos_conventions());
  logged.test.run([](Console& console) {
    write_text_line(console, " ");
    write_text_line(console, "abc");
    write_value_line(console, c40_label, 0.125f);
    write_text_line(console, "      HOA (um)");
  });
  // The value 0.125 is exactly representable and lies halfway between .12 and .13; the DOS field
  // shows .13. The last line's CR LF is missing because nothing after it makes it leave.
  const std::vector<Entry> expected = {
      {'o', " "},
      {'o', "\r\nabc"},
      {'o', "\r\nc(4,0) (um)                               .13"},
      {'o', "\r\n      HOA (um)"},
  };
  EXPECT_EQ(logged.log, expected);
}

TEST(DosOutput, LineEndLeavesWhenAReadBegins) {
  LoggedConsole logged(dos_conventions());
  logged.test.run([](Console& console) {
    write_text_line(console, "      HOA (um)");
    begin_read(console, 24);
    begin_read(console, 24);  // nothing more is owed
    write_text_line(console, "x");
  });
  // The first read writes the CR LF as a call of its own and clears the debt, so the second read
  // adds no entry and "x" has no line end in front.
  const std::vector<Entry> expected = {
      {'o', "      HOA (um)"},
      {'o', "\r\n"},
      {'o', "x"},
  };
  EXPECT_EQ(logged.log, expected);
  EXPECT_EQ(logged.test.console->statement_line, 24);
}

TEST(DosOutput, ReadAnswerWritesThePendingLineEndBeforeWaiting) {
  TestConsole test("1\n", dos_conventions());
  const RunResult result = test.run([](Console& console) {
    write_text_line(console, "      again (1) or exit (2)");
    (void)read_answer(console, 467);
  });
  // No `finish_console` is called here, so the CR LF can only have come from the read.
  EXPECT_EQ(result.output, "      again (1) or exit (2)\r\n");
}

TEST(DosOutput, FinishWritesTheLastLineEndOnce) {
  LoggedConsole logged(dos_conventions());
  logged.test.run([](Console& console) {
    finish_console(console);  // nothing written yet: nothing owed
    write_text_line(console, "TALVORE collapsed to DOS");
    finish_console(console);
    finish_console(console);
  });
  // Writing the line end clears `line_end_pending`, so the second finish finds nothing to write.
  const std::vector<Entry> expected = {
      {'o', "TALVORE collapsed to DOS"},
      {'o', "\r\n"},
  };
  EXPECT_EQ(logged.log, expected);
}

TEST(ReferenceOutput, BeginReadAndFinishWriteNothing) {
  TestConsole test("");
  const RunResult result = test.run([](Console& console) {
    write_text_line(console, "x");
    begin_read(console, 21);
    finish_console(console);
  });
  EXPECT_EQ(result.output, " x\n");
  // Under the reference conventions the line end leaves with its own line and nothing is ever
  // pending, so the count stays at the one call for "x".
  EXPECT_EQ(test.output.line_count, 1u);
}

// --- The error report -------------------------------------------------------

struct ReportCase {
  InputFailure failure;
  std::string_view message;
};

TEST(ErrorReport, ThreeLinesEndedByLineFeed) {
  const ReportCase cases[] = {
      {InputFailure::end_of_file, "End of file"},
      {InputFailure::bad_real, "Bad real number in item 1 of list input"},
      {InputFailure::bad_infinity, "Bad infinity in item 1 of list input"},
      {InputFailure::bad_not_a_number, "Bad not-a-number in item 1 of list input"},
      {InputFailure::zero_repeat_count, "Zero repeat count in item 1 of list input"},
      {InputFailure::repeat_count_overflow, "Repeat count overflow in item 1 of list input"},
  };
  // The Windows line end of standard output does not reach the report.
  for (const ConsoleConventions conventions : {reference_conventions(), reference_crlf}) {
    for (const ReportCase& c : cases) {
      SCOPED_TRACE(c.message);
      TestConsole test("", conventions);
      const RunResult result =
          test.run([&](Console& console) { report_console_error(console, c.failure, 21); });
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(test.errors.line_count, 3u);
      const std::vector<std::string> lines = lines_of(result.errors, "\n");
      // Stops the test here if the count is wrong, since the checks below index the three lines
      // directly.
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0], "At line 21 of file TALVORE (Unit 5)\n");
      for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.back(), '\n');
        // A line of one byte would be a bare line feed, so this rules out blank lines in the
        // report.
        EXPECT_GT(line.size(), 1u);
      }
      const std::string tail = ": " + std::string(c.message) + "\n";
      // Must stop the test on failure: with a shorter line the unsigned subtraction below would
      // wrap round and `substr` would throw.
      ASSERT_GE(lines[2].size(), tail.size());
      EXPECT_EQ(lines[2].substr(lines[2].size() - tail.size()), tail);
    }
  }
}

TEST(ErrorReport, NamesTheStatementLineAndTheSource) {
  // The input is empty, so the read fails with end of file at once. The last argument is the
  // source name that the first line of the report shows.
  TestConsole test("", reference_conventions(), 1 << 16, "TALVORES");
  const RunResult result = test.run([](Console& console) { (void)read_answer(console, 89); });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(lines_of(result.errors, "\n").at(0), "At line 89 of file TALVORES (Unit 5)\n");
}

TEST(ErrorReport, FollowsEveryLineWrittenBeforeIt) {
  // The input holds a single answer: the read at 21 takes it and the read at 24 meets the end of
  // the input. That second read ends the run, so the line after it is never written and the log
  // holds three output entries and three of the report.
  LoggedConsole logged(ConsoleConventions{}, "1\n");  // LF line ends
  const RunResult result = logged.test.run([](Console& console) {
    write_text_line(console, "      c(4,0) (um)");
    (void)read_answer(console, 21);
    write_value_line(console, c40_label, 0.5f);
    write_text_line(console, "      HOA (um)");
    (void)read_answer(console, 24);
    write_text_line(console, "never written");
  });
  EXPECT_EQ(result.status, 2);
  ASSERT_EQ(logged.log.size(), 6u);
  EXPECT_EQ(logged.log[0], (Entry{'o', "       c(4,0) (um)\n"}));
  EXPECT_EQ(logged.log[1], (Entry{'o', std::string(c40_label.text()) + " 0.50\n"}));
  EXPECT_EQ(logged.log[2], (Entry{'o', "       HOA (um)\n"}));
  EXPECT_EQ(logged.log[3], (Entry{'e', "At line 24 of file TALVORE (Unit 5)\n"}));
  EXPECT_EQ(logged.log[4].stream, 'e');
  EXPECT_EQ(logged.log[5].stream, 'e');
}

struct DosReportCase {
  // Several failures share a code under DOS, so unlike the reference messages these lines do not
  // tell every failure apart.
  InputFailure failure;
  std::string_view second_line;
};

TEST(DosErrorReport, CodedLinesEndedByCrLfAndStatusOne) {
  const DosReportCase cases[] = {
      {InputFailure::end_of_file, "run-time error F6501: READ(CON)\r\n"},
      {InputFailure::bad_real, "run-time error F6103: READ(CON)\r\n"},
      {InputFailure::bad_infinity, "run-time error F6103: READ(CON)\r\n"},
      {InputFailure::bad_not_a_number, "run-time error F6103: READ(CON)\r\n"},
      {InputFailure::real_overflow, "run-time error F6104: READ(CON)\r\n"},
      {InputFailure::zero_repeat_count, "run-time error F6502: READ(CON)\r\n"},
      // The DOS builds know no count above their limit: a malformed item.
      {InputFailure::repeat_count_overflow, "run-time error F6103: READ(CON)\r\n"},
  };
  for (const DosReportCase& c : cases) {
    SCOPED_TRACE(c.second_line);
    TestConsole test("", dos_conventions());
    const RunResult result =
        test.run([&](Console& console) { report_console_error(console, c.failure, 21); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(test.errors.line_count, 3u);
    const std::vector<std::string> lines = lines_of(result.errors, "\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\r\n");
    EXPECT_EQ(lines[1], c.second_line);
    EXPECT_EQ(lines[2].substr(0, 2), "- ");
    // Four bytes are what "- " and the CR LF take by themselves.
    EXPECT_GT(lines[2].size(), 4u);  // a cause, not just "- "
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), "\r\n");
    // `lines_of` splits only at CR LF, so a line feed without its CR would stay inside the line
    // and be found before the last position.
    EXPECT_EQ(lines[2].find('\n'), lines[2].size() - 1);
  }
}

TEST(DosErrorReport, EndsThePendingOutputLineFirst) {
  LoggedConsole logged(dos_conventions());
  const RunResult result = logged.test.run([](Console& console) {
    write_text_line(console, "      c(4,0) (um)");
    report_console_error(console, InputFailure::bad_real, 21);
  });
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(logged.log.size(), 5u);
  EXPECT_EQ(logged.log[0], (Entry{'o', "      c(4,0) (um)"}));
  // Two CR LFs follow each other on different streams: this one closes the prompt on standard
  // output, and the next is the blank first line of the report on standard error.
  EXPECT_EQ(logged.log[1], (Entry{'o', "\r\n"}));
  EXPECT_EQ(logged.log[2], (Entry{'e', "\r\n"}));
  EXPECT_EQ(logged.log[3], (Entry{'e', "run-time error F6103: READ(CON)\r\n"}));
  EXPECT_EQ(logged.log[4].stream, 'e');
}

TEST(DosErrorReport, ArithmeticFaultAfterAPendingLine) {
  LoggedConsole logged(dos_conventions());
  const RunResult result = logged.test.run([](Console& console) {
    write_value_line(console, c40_label, 0.5f);
    report_runtime_error(console, DosRuntimeError::division_by_zero);
  });
  // An arithmetic fault ends with its own status, not the 1 of a failed read, but its report has
  // the same shape: the owed line end, a blank line, the code, then the cause.
  EXPECT_EQ(result.status, 131);
  const std::vector<Entry> expected = {
      {'o', "c(4,0) (um)                               .50"},
      {'o', "\r\n"},
      {'e', "\r\n"},
      {'e', "run-time error M6103: MATH\r\n"},
      {'e', "- floating-point error: divide by 0\r\n"},
  };
  EXPECT_EQ(logged.log, expected);
}

}  // namespace
}  // namespace talvore

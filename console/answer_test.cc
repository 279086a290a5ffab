// Reading two-byte answers and comparing them with a choice, under the
// reference and the DOS conventions.
#include "console/console.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvore {
namespace {

using testing::RepeatSource;
using testing::RunResult;
using testing::TestConsole;

// The array holds no terminating null, so the length is passed along; the result has two
// characters for every answer, padding blank included.
std::string text_of(const Answer& answer) { return std::string(answer.data(), answer.size()); }

// The block sizes at which every answer case is read: one byte at a time
// puts every block boundary inside the line, CR LF pairs included.
constexpr std::size_t block_sizes[] = {1, 2, 3, 65536};

// Reads answers until the program ends or `count` answers were read.
struct Answers {
  // Answers completed before the failing read stay here, so a test can check both what was read
  // and how the input ended.
  std::vector<std::string> answers;
  RunResult result;
};

// Asking for one answer more than the input holds makes the last read meet the end of the input,
// which then shows in `result`; asking for exactly as many leaves the end untouched.
Answers read_answers(std::string input, std::size_t count, ConsoleConventions conventions,
                     std::size_t block_size = 65536, int statement_line = 467) {
  TestConsole test(std::move(input), conventions, block_size);
  Answers read;
  // The answers are pushed through a reference to `read`, outside the body being run, so they
  // survive when a read ends the program and the body never finishes.
  read.result = test.run([&](Console& console) {
    for (std::size_t i = 0; i < count; ++i) {
      read.answers.push_back(text_of(read_answer(console, statement_line)));
    }
  });
  return read;
}

// --- Comparing -----------------------------------------------------------

TEST(AnswerIs, PadsTheShorterWithBlanks) {
  struct Case {
    Answer answer;
    std::string_view choice;
    bool equal;
  };
  // clang-format off
  const Case cases[] = {
      {{'1', ' '}, "1", true},    {{'1', ' '}, "1 ", true},   {{'2', ' '}, "2", true},
      {{'1', ' '}, "2", false},   {{'1', '2'}, "1", false},   {{' ', '1'}, "1", false},
      {{'1', '\t'}, "1", false},  {{'1', 'a'}, "1", false},   {{'1', '0'}, "1", false},
      {{'a', ' '}, "A", false},   {{' ', ' '}, "1", false},   {{' ', ' '}, "", true},
      {{'1', '\r'}, "1", false},  {{'1', ' '}, "1  ", true},  {{'1', ' '}, "1 x", false},
      {{'1', '2'}, "12", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("answer \"" + text_of(c.answer) + "\", choice \"" + std::string(c.choice) + "\"");
    EXPECT_EQ(answer_is(c.answer, c.choice), c.equal);
  }
}

// --- Reading, reference conventions --------------------------------------

struct LineCase {
  const char* name;
  std::string_view line;  // one input line, its line end included
  std::string_view answer;
  // Whether `answer_is` accepts the answer as the choice "1".
  bool is_1;
};

// Each case is followed by the line "3". If the first read stopped short, the second answer would
// begin with leftover bytes; if it went too far, the 3 would be lost. For "1\rx\n" the CR fills
// the second place and the rest is skipped, while in "\r\r\n" only the second CR belongs to the
// line end, which gives "\r ".
TEST(ReadAnswer, FirstTwoBytesOfTheLine) {
  const LineCase cases[] = {
      {"one", "1\n", "1 ", true},
      {"one and a blank", "1 \n", "1 ", true},
      {"one, then more", "1 23\n", "1 ", true},
      {"two digits", "12\n", "12", false},
      {"leading blank", " 1\n", " 1", false},
      {"tab after", "1\t\n", "1\t", false},
      {"empty line", "\n", "  ", false},
      {"CR LF", "1\r\n", "1 ", true},
      {"empty CR LF line", "\r\n", "  ", false},
      {"two digits and CR LF", "12\r\n", "12", false},
      {"CR not before LF is content", "1\rx\n", "1\r", false},
      {"CR before CR LF is content", "\r\r\n", "\r ", false},
      {"lower case kept", "a\n", "a ", false},
      {"long line", "1 and the rest of a long line\n", "1 ", true},
  };
  for (const std::size_t block_size : block_sizes) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(block_size));
      // A second line shows that the first was used up to its end.
      const Answers read =
          read_answers(std::string(c.line) + "3\n", 2, reference_conventions(), block_size);
      // An assertion that stops the test, because the lines below index both answers.
      ASSERT_EQ(read.answers.size(), 2u);
      EXPECT_EQ(read.answers[0], c.answer);
      EXPECT_EQ(answer_is(Answer{read.answers[0][0], read.answers[0][1]}, "1"), c.is_1);
      EXPECT_EQ(read.answers[1], "3 ");
      // Two lines serve two reads, so no read has to start at the end of the input and nothing is
      // reported.
      EXPECT_FALSE(read.result.status);
      EXPECT_EQ(read.result.output, "");
      EXPECT_EQ(read.result.errors, "");
    }
  }
}

// The last line of the input needs no line end.
TEST(ReadAnswer, LastLineWithoutLineEnd) {
  struct Case {
    std::string_view input;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"1", {"1 "}},
      {"12345", {"12"}},
      {"1\n2", {"1 ", "2 "}},
      {"1\r", {"1\r"}},  // a CR at the very end is content
      {"1\n\r", {"1 ", "\r "}},
  };
  for (const std::size_t block_size : block_sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.input) + ", block size " + std::to_string(block_size));
      // The extra read is the one that must fail: for "12345" the first read returns "12" and
      // skips "345" up to the end, and the second finds nothing left.
      const Answers read = read_answers(std::string(c.input), c.answers.size() + 1,
                                        reference_conventions(), block_size);
      EXPECT_EQ(read.answers, c.answers);
      EXPECT_EQ(read.result.status, 2);  // the read after the last line finds the end
    }
  }
}

TEST(ReadAnswer, SuccessiveAnswersReadSuccessiveLines) {
  // Six reads for six lines, mixing a discarded rest, an empty line and a CR LF, so a read that
  // leaves its position wrong shifts the answers after it.
  const Answers read = read_answers("1\n2 ignored\n\n 3\r\n12345\n2\n", 6, reference_conventions());
  const std::vector<std::string> expected = {"1 ", "2 ", "  ", " 3", "12", "2 "};
  EXPECT_EQ(read.answers, expected);
  EXPECT_FALSE(read.result.status);
}

TEST(ReadAnswer, EndOfInputBeforeALineFails) {
  struct Case {
    const char* name;
    std::string_view input;
    std::size_t answers_before;
  };
  const Case cases[] = {
      {"empty input", "", 0},
      {"after the last line", "1\n", 1},
      {"after an empty line", "\n", 1},
      {"after a CR LF line", "1\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole test(std::string(c.input));
    // The earlier reads pass 409 and the failing one 437, so the report matches only if it names
    // the read that failed.
    const RunResult result = test.run([&](Console& console) {
      for (std::size_t i = 0; i < c.answers_before; ++i) (void)read_answer(console, 409);
      (void)read_answer(console, 437);
      // Reached only if the last read returns instead of ending the program.
      ADD_FAILURE() << "read_answer returned at the end of the input";
    });
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    // Takes the first line with its LF. Without any LF, `find` gives npos, npos + 1 wraps to 0 and
    // the empty text fails the comparison.
    EXPECT_EQ(result.errors.substr(0, result.errors.find('\n') + 1),
              "At line 437 of file TALVORE (Unit 5)\n");
    EXPECT_TRUE(result.errors.ends_with(": End of file\n")) << result.errors;
  }
}

// A line far longer than the input buffer is discarded in whole-buffer steps.
TEST(ReadAnswer, VeryLongLineIsDiscarded) {
  // 10 * 2^20 = 10,485,760 bytes, 160 times the 65,536 bytes of the read buffer.
  constexpr std::size_t ten_megabytes = 10u << 20;
  // Both conventions are run because they discard differently: the reference read skips in bulk
  // once two bytes are taken, the DOS read goes on byte by byte looking for a lone CR.
  for (const ConsoleConventions conventions : {reference_conventions(), dos_conventions()}) {
    SCOPED_TRACE(conventions.flavour == ConsoleFlavour::dos ? "DOS" : "reference");
    // Built anew for each convention, so that both read the long line from its beginning.
    RepeatSource source("1", 'x', ten_megabytes, "\n2\n", 4096);
    TestConsole test(source, conventions);
    std::vector<std::string> answers;
    const RunResult result = test.run([&](Console& console) {
      answers.push_back(text_of(read_answer(console, 467)));
      answers.push_back(text_of(read_answer(console, 467)));
    });
    EXPECT_FALSE(result.status);
    // The second byte of the first answer is already filler; "2 " shows that the discarding
    // stopped at the LF.
    EXPECT_EQ(answers, (std::vector<std::string>{"1x", "2 "}));
  }
}

// --- Reading, DOS conventions --------------------------------------------

constexpr char ctrl_z = '\x1a';

struct DosCase {
  const char* name;
  // Owns its text, since several inputs are joined at run time and a view of such a temporary
  // would dangle.
  std::string input;
  std::vector<std::string> answers;  // the answers read before the input ends
};

// A Ctrl-Z fails the read only while the answer is incomplete. After "12" two bytes are taken and
// the answer stands; after "1\r" the CR has already ended the line, so "1 " stands too; after "1"
// alone the read fails and no answer is recorded. Bytes behind the Ctrl-Z, such as "3\n", are
// never read.
TEST(DosReadAnswer, CrAloneEndsALineAndCtrlZEndsTheInput) {
  const DosCase cases[] = {
      {"CR alone, then LF line", "1\r2\n", {"1 ", "2 "}},
      {"CR LF", "1\r\n2\r\n", {"1 ", "2 "}},
      {"CR alone ends the discarded rest", "123\r4\n", {"12", "4 "}},
      {"empty CR line", "\r2\n", {"  ", "2 "}},
      {"two bytes, then Ctrl-Z", std::string("12") + ctrl_z, {"12"}},
      {"rest of line cut by Ctrl-Z", std::string("12x") + ctrl_z + "3\n", {"12"}},
      {"CR, then Ctrl-Z", std::string("1\r") + ctrl_z, {"1 "}},
      {"line, then Ctrl-Z", std::string("1\n") + ctrl_z + "2\n", {"1 "}},
      {"Ctrl-Z at the start", std::string(1, ctrl_z) + "1\n", {}},
      {"one byte, then Ctrl-Z", std::string("1") + ctrl_z + "\n", {}},
      {"empty input", "", {}},
  };
  for (const std::size_t block_size : block_sizes) {
    for (const DosCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(block_size));
      // One read beyond the expected answers, so every case ends in the error report, even those
      // whose last answer was cut by the Ctrl-Z.
      const Answers read =
          read_answers(c.input, c.answers.size() + 1, dos_conventions(), block_size, 40);
      EXPECT_EQ(read.answers, c.answers);
      EXPECT_EQ(read.result.status, 1);
      // The report opens with CR LF, so the search starts at offset 2 to find the end of the first
      // line with text.
      EXPECT_EQ(read.result.errors.substr(0, read.result.errors.find("\r\n", 2) + 2),
                "\r\nrun-time error F6501: READ(CON)\r\n");
    }
  }
}

TEST(DosReadAnswer, LfLinesAsInTheReference) {
  const Answers read = read_answers("1\n1 23\n\n 1\n", 4, dos_conventions());
  EXPECT_EQ(read.answers, (std::vector<std::string>{"1 ", "1 ", "  ", " 1"}));
  EXPECT_FALSE(read.result.status);
}

// A Ctrl-Z is an ordinary byte under the reference conventions.
TEST(ReadAnswer, CtrlZIsContentInTheReference) {
  // `std::string(1, ctrl_z)` starts the joining with a string; a literal plus a char would be
  // pointer arithmetic.
  const Answers read =
      read_answers(std::string(1, ctrl_z) + "\n1" + ctrl_z + "\n", 2, reference_conventions());
  // The first line holds one byte and is padded with a blank; in the second the Ctrl-Z takes the
  // second place.
  EXPECT_EQ(read.answers,
            (std::vector<std::string>{std::string(1, ctrl_z) + " ", std::string("1") + ctrl_z}));
  EXPECT_FALSE(read.result.status);
}

}  // namespace
}  // namespace talvore

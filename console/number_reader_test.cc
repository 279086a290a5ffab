#include "console/console.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvore {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::RepeatSource;
using testing::RunResult;
using testing::TestConsole;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float largest = 0x1.fffffep+127f;
// What the variable holds before each read, so that a null value shows.
constexpr float previous = 0x1.5p+3f;  // 10.5
constexpr int statement_line = 21;
// Block sizes of the input source: single bytes, small blocks that split
// numbers at every kind of place, and whole inputs.
constexpr std::size_t block_sizes[] = {1, 3, 7, 1 << 16};

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// One expected outcome of a read: a stored value, the variable left as it
// was, or a failure with the message of the report (or, under the DOS
// conventions, the code of the report).
struct Outcome {
  enum Kind { value, unchanged, failure } kind;
  float stored = 0.0f;
  std::string_view failure_text;
};

Outcome reads(float value) { return {Outcome::value, value, {}}; }
Outcome keeps() { return {Outcome::unchanged, 0.0f, {}}; }
Outcome fails(std::string_view text) { return {Outcome::failure, 0.0f, text}; }

constexpr std::string_view end_of_file = "End of file";
constexpr std::string_view bad_real = "Bad real number in item 1 of list input";
constexpr std::string_view bad_infinity = "Bad infinity in item 1 of list input";
constexpr std::string_view bad_not_a_number = "Bad not-a-number in item 1 of list input";
constexpr std::string_view zero_repeat = "Zero repeat count in item 1 of list input";
constexpr std::string_view repeat_overflow = "Repeat count overflow in item 1 of list input";
// The DOS codes.
constexpr std::string_view dos_bad_real = "F6103";
constexpr std::string_view dos_overflow = "F6104";
constexpr std::string_view dos_end_of_file = "F6501";
constexpr std::string_view dos_zero_repeat = "F6502";

struct Case {
  std::string_view input;
  Outcome outcome;
};

void expect_stored(float expected, float actual, std::string_view input) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << "input: " << input;
    EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << "input: " << input;
  } else {
    EXPECT_EQ(bits(expected), bits(actual))
        << "input: " << input << " expected " << expected << " (" << std::hexfloat << expected
        << "), read " << std::defaultfloat << actual << " (" << std::hexfloat << actual << ")";
  }
}

void expect_failure(const RunResult& run, std::string_view text, bool dos, std::string_view input) {
  if (dos) {
    EXPECT_EQ(run.status, 1) << "input: " << input;
    EXPECT_EQ(run.errors.rfind("\r\nrun-time error "s.append(text).append(": READ(CON)\r\n- "), 0),
              0u)
        << "input: " << input << "\nreport: " << run.errors;
  } else {
    EXPECT_EQ(run.status, 2) << "input: " << input;
    EXPECT_EQ(run.errors.rfind("At line 21 of file TALVORE (Unit 5)\n", 0), 0u)
        << "input: " << input << "\nreport: " << run.errors;
    const std::string line_end = ": "s.append(text).append("\n");
    EXPECT_TRUE(run.errors.size() >= line_end.size() && run.errors.ends_with(line_end))
        << "input: " << input << "\nreport: " << run.errors;
  }
  EXPECT_EQ(run.output, "");
}

// Reads one number from `input` and checks the outcome. With `next_line`
// the input is followed by a line "ZZ", which the following read must find:
// the read has used up exactly its own line.
void check_read(const Case& c, ConsoleConventions conventions, bool next_line) {
  const bool dos = conventions.flavour == ConsoleFlavour::dos;
  for (const std::size_t block_size : block_sizes) {
    std::string input(c.input);
    if (next_line) {
      if (!input.ends_with('\n')) input += '\n';
      input += "ZZ\n";
    }
    TestConsole test(input, conventions, block_size);
    float variable = previous;
    const RunResult run =
        test.run([&](Console& console) { read_number(console, variable, statement_line); });
    SCOPED_TRACE("block size " + std::to_string(block_size));
    switch (c.outcome.kind) {
      case Outcome::value:
      case Outcome::unchanged: {
        ASSERT_FALSE(run.status.has_value()) << "input: " << c.input << "\nreport: " << run.errors;
        expect_stored(c.outcome.kind == Outcome::value ? c.outcome.stored : previous, variable,
                      c.input);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        if (next_line) {
          Answer answer{};
          test.run([&](Console& console) { answer = read_answer(console, 1); });
          EXPECT_EQ(std::string_view(answer.data(), 2), "ZZ") << "input: " << c.input;
        }
        break;
      }
      case Outcome::failure:
        expect_failure(run, c.outcome.failure_text, dos, c.input);
        expect_stored(previous, variable, c.input);
        break;
    }
  }
}

void check_reads(std::span<const Case> cases, ConsoleConventions conventions, bool next_line) {
  for (const Case& c : cases) check_read(c, conventions, next_line);
}

constexpr const ConsoleConventions& reference = testing::reference_lf;
constexpr const ConsoleConventions& dos = testing::dos_crlf;

TEST(ReadNumber, PlainNumbers) {
  const Case cases[] = {
      {"1.5", reads(0x1.8p+0f)},
      {"5", reads(0x1.4p+2f)},
      {".5", reads(0x1p-1f)},
      {"5.", reads(0x1.4p+2f)},
      {"+5", reads(0x1.4p+2f)},
      {"-5", reads(-0x1.4p+2f)},
      {"-.5", reads(-0x1p-1f)},
      {"0.1", reads(0x1.99999ap-4f)},
      {"3.14159", reads(0x1.921fap+1f)},
      {"123.456", reads(0x1.edd2f2p+6f)},
      {"0000001.5", reads(0x1.8p+0f)},
      {"1d2", reads(0x1.9p+6f)},
      {"1E2", reads(0x1.9p+6f)},
      {"1e+2", reads(0x1.9p+6f)},
      {"1D-1", reads(0x1.99999ap-4f)},
      {"1.5-1", reads(0x1.333334p-3f)},
      {"1.5+1", reads(0x1.ep+3f)},
      {".15e1", reads(0x1.8p+0f)},
      {"1e0000000000000000000000000000002", reads(0x1.9p+6f)},
  };
  check_reads(cases, reference, true);
}

TEST(ReadNumber, EmptyMantissaAfterSignOrPoint) {
  const Case cases[] = {
      {"-", reads(-0.0f)},   {"+", reads(0.0f)},    {".", reads(0.0f)},
      {"-.", reads(-0.0f)},  {"+.", reads(0.0f)},   {".e5", reads(0.0f)},
      {"-e5", reads(-0.0f)}, {"-d5", reads(-0.0f)}, {"--1", reads(-0.0f)},
      {"+-1", reads(0.0f)},  {"-+1", reads(-0.0f)}, {".-1", reads(0.0f)},
      {"-0", reads(-0.0f)},  {"0", reads(0.0f)},    {"-0.000e12", reads(-0.0f)},
  };
  check_reads(cases, reference, true);
}

TEST(ReadNumber, RoundsOnceToNearestEven) {
  // clang-format off
  const Case cases[] = {
      {"16777217", reads(0x1p+24f)},              // 2^24 + 1: tie, down to even
      {"16777219", reads(0x1.000004p+24f)},       // 2^24 + 3: tie, up to even
      {"16777217.000000001", reads(0x1.000002p+24f)},  // just above the tie
      {"16777216.999999999", reads(0x1p+24f)},
      {"3.40282347e38", reads(largest)},          // nine significant digits
      {"340282356779733661637539395458142568447", reads(largest)},  // just below half an ulp
      {"340282356779733661637539395458142568448", reads(infinity)},  // half an ulp above
      {"1e39", reads(infinity)},
      {"-1e39", reads(-infinity)},
      {"1e99999999999999999999999999", reads(infinity)},
      {"1.4e-45", reads(0x1p-149f)},
      {"7.1e-46", reads(0x1p-149f)},
      {"7e-46", reads(0.0f)},
      {"1e-50", reads(0.0f)},
      {"-1e-50", reads(-0.0f)},
      {"1e-99999999999999999999999999", reads(0.0f)},
      {"0e99999999999999999999999999", reads(0.0f)},
      {"1.17549435e-38", reads(0x1p-126f)},       // the smallest normal value
      {"1.17549421e-38", reads(0x1.fffffcp-127f)},  // the largest subnormal one
      {"1e-40", reads(0x1.16c2p-133f)},
  };
  // clang-format on
  check_reads(cases, reference, true);
}

TEST(ReadNumber, Words) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"Inf", reads(infinity)},
      {"inf", reads(infinity)},
      {"+INF", reads(infinity)},
      {"-Inf", reads(-infinity)},
      {"Infinity", reads(infinity)},
      {"-iNfInItY", reads(-infinity)},
      {"Infx", reads(infinity)},
      {"Inf5", reads(infinity)},
      {"Infinity5", reads(infinity)},
      {"Inf,2", reads(infinity)},
      {"NaN", reads(nan)},
      {"nan", reads(nan)},
      {"-NaN", reads(-nan)},
      {"NaN(1aF09)", reads(nan)},
      {"NaN()", reads(nan)},
      {"NaNx", reads(nan)},
      {"NaN(0)x", reads(nan)},
      {"I", fails(bad_infinity)},
      {"In", fails(bad_infinity)},
      {"Inx", fails(bad_infinity)},
      {"-Ix", fails(bad_infinity)},
      {"Infi", fails(bad_infinity)},
      {"Infinit", fails(bad_infinity)},
      {"Infinty", fails(bad_infinity)},
      {"N", fails(bad_not_a_number)},
      {"Na", fails(bad_not_a_number)},
      {"Nab", fails(bad_not_a_number)},
      {"NaN(", fails(bad_not_a_number)},
      {"NaN(12", fails(bad_not_a_number)},
      {"NaN(12 )", fails(bad_not_a_number)},
      {"NaN(g)", fails(bad_not_a_number)},
      {"NaN(1,2)", fails(bad_not_a_number)},
  };
  check_reads(cases, reference, true);
}

TEST(ReadNumber, NullValuesSlashAndRepeatCounts) {
  const Case cases[] = {
      {",", keeps()},
      {"  ,1.5", keeps()},
      {"/", keeps()},
      {"/1.5", keeps()},
      {"2*", keeps()},
      {"2* 1.5", keeps()},
      {"2*,1.5", keeps()},
      {"2*/", keeps()},
      {"3*\t4", keeps()},
      {"2*\r", keeps()},
      {"2*3.5", reads(0x1.cp+1f)},
      {"2*-", reads(-0.0f)},
      {"2*-3.5", reads(-0x1.cp+1f)},
      {"2*.5e1", reads(0x1.4p+2f)},
      {"2 *1.5", reads(0x1p+1f)},
      {"200000000*5", reads(0x1.4p+2f)},
      {"000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000001*5",
       reads(0x1.4p+2f)},
      {"0*5", fails(zero_repeat)},
      {"000*", fails(zero_repeat)},
      {"200000001*5", fails(repeat_overflow)},
      {"0000200000001*5", fails(repeat_overflow)},
      {"99999999999999999999999999*5", fails(repeat_overflow)},
      {"2*Inf", fails(bad_real)},
      {"2*NaN", fails(bad_real)},
      {"2*-Inf", fails(bad_real)},
      {"2*2*3", fails(bad_real)},
      {"2**3", fails(bad_real)},
      {"-2*3", fails(bad_real)},
      {"2.*3", fails(bad_real)},
      {"2e1*3", fails(bad_real)},
  };
  check_reads(cases, reference, true);
}

TEST(ReadNumber, SeparatorsAndTheRestOfTheLine) {
  const Case cases[] = {
      {"1.5 2.5", reads(0x1.8p+0f)},
      {"1.5\t2.5", reads(0x1.8p+0f)},
      {"1.5,2.5", reads(0x1.8p+0f)},
      {"1.5/2.5", reads(0x1.8p+0f)},
      {"1,5", reads(0x1p+0f)},
      {"1 .5", reads(0x1p+0f)},
      {"1.5\r", reads(0x1.8p+0f)},
      {"1.5\rx", reads(0x1.8p+0f)},
      {"1.5\r\n", reads(0x1.8p+0f)},
      {"1.5 garbage !", reads(0x1.8p+0f)},
      {"  \t1.5", reads(0x1.8p+0f)},
      {"\n\n   \n\t\r\n1.5", reads(0x1.8p+0f)},
      {"\r\n\r\n1.5\r\n", reads(0x1.8p+0f)},
  };
  check_reads(cases, reference, true);
}

TEST(ReadNumber, MalformedNumbers) {
  // clang-format off
  const Case cases[] = {
      {"e5", fails(bad_real)},
      {"E", fails(bad_real)},
      {"d5", fails(bad_real)},
      {"abc", fails(bad_real)},
      {"*1.5", fails(bad_real)},
      {"'1.5'", fails(bad_real)},
      {"\"1.5\"", fails(bad_real)},
      {"1e", fails(bad_real)},
      {"1e+", fails(bad_real)},
      {"1-", fails(bad_real)},
      {"1+", fails(bad_real)},
      {"-+", fails(bad_real)},
      {"+e", fails(bad_real)},
      {".e", fails(bad_real)},
      {"1e 5", fails(bad_real)},
      {"1..5", fails(bad_real)},
      {".5.", fails(bad_real)},
      {"1.5x", fails(bad_real)},
      {"1.5;", fails(bad_real)},
      {"1.5e3.0", fails(bad_real)},
      {"1.5!", fails(bad_real)},
      {"1e5e5", fails(bad_real)},
      {"1e5-1", fails(bad_real)},
      {"1q2", fails(bad_real)},
      {"1Q2", fails(bad_real)},
      {"1.5\f", fails(bad_real)},
      {"\f1.5", fails(bad_real)},
      {"1.5\v", fails(bad_real)},
      {"1.5\0"sv, fails(bad_real)},
      {"\0"sv, fails(bad_real)},
      {"1.5\x1a", fails(bad_real)},
      {"1.5\xa0", fails(bad_real)},
      {"\xa0" "1.5", fails(bad_real)},
      {"1.5\x80", fails(bad_real)},
      {"1.5\xff", fails(bad_real)},
  };
  // clang-format on
  check_reads(cases, reference, true);
}

// Cases that end with the input itself, with no line after them.
TEST(ReadNumber, AtTheEndOfTheInput) {
  const Case cases[] = {
      {"", fails(end_of_file)},
      {"\n", fails(end_of_file)},
      {"  \n\t\n\r\n", fails(end_of_file)},
      {"   ", fails(end_of_file)},
      {"1.5", reads(0x1.8p+0f)},
      {"\n\n1.5", reads(0x1.8p+0f)},
      {"-", reads(-0.0f)},
      {"2*", keeps()},
      {",", keeps()},
      {"Inf", reads(infinity)},
      {"Infinit", fails(bad_infinity)},
      {"NaN(", fails(bad_not_a_number)},
      {"1e", fails(bad_real)},
      {"1.5-", fails(bad_real)},
  };
  check_reads(cases, reference, false);
}

TEST(ReadNumber, DosNumbers) {
  const Case cases[] = {
      {"1.5", reads(0x1.8p+0f)},
      {"e5", reads(0.0f)},
      {"D", fails(dos_bad_real)},
      {"-", reads(0.0f)},
      {"--1", reads(0.0f)},
      {"-0", reads(0.0f)},
      {"-0.000e7", reads(0.0f)},
      {"-e5", reads(0.0f)},
      {"-.5", reads(-0x1p-1f)},
      {"-1e-50", reads(-0.0f)},
      {"1e-50", reads(0.0f)},
      {"1.4e-45", reads(0x1p-149f)},
      {"-7.1e-46", reads(-0x1p-149f)},
      {"3.40282346e38", reads(largest)},
      // Rounded to double first, this lands on the tie and goes to even.
      {"16777217.000000001", reads(0x1p+24f)},
      {"Inf", fails(dos_bad_real)},
      {"-Infinity", fails(dos_bad_real)},
      {"NaN", fails(dos_bad_real)},
      {"I", fails(dos_bad_real)},
      {"3.40282347e38", fails(dos_overflow)},
      {"3.4028235e38", fails(dos_overflow)},
      {"1e39", fails(dos_overflow)},
      {"-1e39", fails(dos_overflow)},
      {"1e400", fails(dos_overflow)},
      {"1e99999999999999999999", fails(dos_overflow)},
      {"32767*2.5", reads(0x1.4p+1f)},
      {"32767*", keeps()},
      {"32768*2.5", fails(dos_bad_real)},
      {"200000000*2.5", fails(dos_bad_real)},
      {"0*2.5", fails(dos_zero_repeat)},
      {"1.5x", fails(dos_bad_real)},
      {"1q2", fails(dos_bad_real)},
      {",", keeps()},
      {"1.5 2.5", reads(0x1.8p+0f)},
  };
  check_reads(cases, dos, true);
}

// Under the DOS conventions overflow is decided on the value as typed: any
// decimal above the largest single, 340282346638528859811704183484516925440,
// fails, also the ones that round down onto it in double and in single; any
// decimal equal to it or below it is read.
TEST(ReadNumber, DosOverflowIsDecidedOnTheTypedValue) {
  const std::string exact = "340282346638528859811704183484516925440";
  const std::string scaled = "3.4028234663852885981170418348451692544";
  const std::string texts[] = {
      exact,
      exact + ".000000",
      scaled + std::string(1000, '0') + "e38",
      "0000" + exact + "e0",
      "0.0" + exact + "e+40",
      // The smallest decimal of 17 digits above it; its double is the
      // largest single.
      "3.4028234663852886e38",
      // One unit in the 39th significant digit above it, then a thousand
      // digits just above it.
      "340282346638528859811704183484516925441",
      exact + "." + std::string(998, '0') + "1",
      scaled + std::string(1000, '0') + "1e38",
      // Just below: the first rounds up to the largest single in double, the
      // second in single.
      "3.4028234663852885e38",
      "3.4028234e38",
      "340282346638528859811704183484516925439." + std::string(1000, '9'),
  };
  const bool above[] = {false, false, false, false, false, true,
                        true,  true,  true,  false, false, false};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    for (const bool negative : {false, true}) {
      const std::string text = (negative ? "-" : "") + texts[i];
      const Outcome outcome = above[i] ? fails(dos_overflow) : reads(negative ? -largest : largest);
      check_read({text, outcome}, dos, true);
    }
  }
}

// Under the DOS conventions a Ctrl-Z is the end of the input; one that comes
// before the value is complete ends the read as the end of the input.
TEST(ReadNumber, DosCtrlZ) {
  // clang-format off
  const Case cases[] = {
      {"\x1a", fails(dos_end_of_file)},
      {"\n\n\x1a" "1.5\n", fails(dos_end_of_file)},
      {"1\x1a", fails(dos_end_of_file)},
      {"1.5\x1a", fails(dos_end_of_file)},
      {"1.5e\x1a", fails(dos_end_of_file)},
      {"1.5e-\x1a", fails(dos_end_of_file)},
      {"-\x1a", fails(dos_end_of_file)},
      {"2*\x1a", fails(dos_end_of_file)},
      {"", fails(dos_end_of_file)},
      {"1.5", reads(0x1.8p+0f)},
      {"1.5 \x1a", reads(0x1.8p+0f)},
      {"1.5\n\x1a", reads(0x1.8p+0f)},
      {"1.5\r\n\x1a", reads(0x1.8p+0f)},
      {",\x1a", keeps()},
      {"2* \x1a", keeps()},
  };
  // clang-format on
  check_reads(cases, dos, false);
}

TEST(ReadNumber, ReportNamesTheStatementAndTheProgram) {
  TestConsole test("x\n", reference, 1 << 16, "TALVORES");
  float variable = previous;
  const RunResult run = test.run([&](Console& console) { read_number(console, variable, 89); });
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors.rfind("At line 89 of file TALVORES (Unit 5)\n", 0), 0u) << run.errors;
}

// Successive reads each take their own line, whatever ends it.
TEST(ReadNumber, ConsecutiveLines) {
  struct Lines {
    std::string_view input;
    float first;
    float second;
  };
  // clang-format off
  const Lines cases[] = {
      {"1.5\n2.5\n", 0x1.8p+0f, 0x1.4p+1f},
      {"1.5\r\n2.5\r\n", 0x1.8p+0f, 0x1.4p+1f},
      {"1.5\n2.5", 0x1.8p+0f, 0x1.4p+1f},
      {"1.5 7 8\n2.5 9\n", 0x1.8p+0f, 0x1.4p+1f},
      {"1.5\n\n  \r\n2.5\n", 0x1.8p+0f, 0x1.4p+1f},
      {",\n2.5\n", previous, 0x1.4p+1f},
      {"1.5\n/ 2\n", 0x1.8p+0f, 0x1.8p+0f},  // the slash keeps the first value
      {"Inf\n-Infinity\n", infinity, -infinity},
  };
  // clang-format on
  for (const ConsoleConventions& conventions : {reference, dos}) {
    for (const Lines& c : cases) {
      if (conventions.flavour == ConsoleFlavour::dos && std::isinf(c.first)) continue;
      for (const std::size_t block_size : block_sizes) {
        TestConsole test(std::string(c.input), conventions, block_size);
        float variable = previous;
        float first = 0.0f;
        const RunResult run = test.run([&](Console& console) {
          read_number(console, variable, 21);
          first = variable;
          read_number(console, variable, 24);
        });
        EXPECT_FALSE(run.status.has_value()) << c.input << "\n" << run.errors;
        expect_stored(c.first, first, c.input);
        expect_stored(c.second, variable, c.input);
      }
    }
  }
}

std::string repeated(char byte, std::size_t count) { return std::string(count, byte); }

// Numbers of a million digits round exactly as their short forms: the digits
// beyond those that decide the rounding only break ties.
TEST(ReadNumber, MillionDigitNumbers) {
  constexpr std::size_t million = 1'000'000;
  const std::string zeros = repeated('0', million);
  const std::string nines = repeated('9', million);
  struct Long {
    std::string input;
    float expected;
  };
  const Long cases[] = {
      {"16777217." + zeros, 0x1p+24f},               // 2^24 + 1 exactly: tie to even
      {"16777217." + zeros + "1", 0x1.000002p+24f},  // above the tie by 10^-1000001
      {"16777216." + nines, 0x1p+24f},               // below the tie
      {"16777219." + zeros, 0x1.000004p+24f},
      {"16777217" + zeros + "e-1000000", 0x1p+24f},
      {"16777217" + zeros + "1e-1000001", 0x1.000002p+24f},
      {"0." + zeros + "16777217e1000008", 0x1p+24f},
      {"-0." + zeros + "16777217" + zeros + "1e1000008", -0x1.000002p+24f},
      {"1" + zeros, infinity},
      {"0." + zeros + "1", 0.0f},
      {zeros + "1.5", 0x1.8p+0f},
      {"1" + zeros + "e-1000000", 0x1p+0f},
      {"0." + zeros, 0.0f},
  };
  for (const Long& c : cases) {
    for (const std::size_t block_size : {std::size_t{7}, std::size_t{1} << 16}) {
      TestConsole test(c.input + "\nZZ\n", reference, block_size);
      float variable = previous;
      const RunResult run = test.run([&](Console& console) { read_number(console, variable, 21); });
      ASSERT_FALSE(run.status.has_value()) << run.errors;
      expect_stored(c.expected, variable, c.input.substr(0, 40));
      Answer answer{};
      test.run([&](Console& console) { answer = read_answer(console, 1); });
      EXPECT_EQ(std::string_view(answer.data(), 2), "ZZ");
    }
  }
}

// The reader keeps nothing of the text: inputs generated on the fly, far
// longer than the console's fixed buffer, read through it in blocks.
TEST(ReadNumber, StreamsNumbersLongerThanTheBuffer) {
  constexpr std::size_t length = std::size_t{48} << 20;
  struct Generated {
    std::string prefix;
    char fill;
    std::string suffix;
    float expected;
  };
  // clang-format off
  const Generated cases[] = {
      {"", '0', "1.5\n", 0x1.8p+0f},                                  // leading zeros
      {"0.", '0', "15e" + std::to_string(length + 1) + "\n", 0x1.8p+0f},
      {"15", '0', "e-" + std::to_string(length) + "\n", 0x1.ep+3f},  // integer digits
      {"16777217.", '0', "1\n", 0x1.000002p+24f},
      {"1.5 ", ' ', "2.5\n", 0x1.8p+0f},                              // a long rest of line
  };
  // clang-format on
  for (const Generated& c : cases) {
    RepeatSource source(c.prefix, c.fill, length, c.suffix + "ZZ\n");
    TestConsole test(source, reference);
    float variable = previous;
    const RunResult run = test.run([&](Console& console) { read_number(console, variable, 21); });
    ASSERT_FALSE(run.status.has_value()) << run.errors;
    expect_stored(c.expected, variable, c.prefix + c.fill + "..." + c.suffix);
    Answer answer{};
    test.run([&](Console& console) { answer = read_answer(console, 1); });
    EXPECT_EQ(std::string_view(answer.data(), 2), "ZZ");
  }
}

// Opt-in (--gtest_also_run_disabled_tests): digit runs beyond 2^32 bytes.
TEST(ReadNumber, DISABLED_StreamsNumbersBeyondFourGigabytes) {
  constexpr std::size_t length = (std::size_t{9} << 29) + 5;  // 4.5 GiB
  RepeatSource leading("", '0', length, "1.5\n");
  TestConsole leading_test(leading, reference);
  float variable = previous;
  leading_test.run([&](Console& console) { read_number(console, variable, 21); });
  expect_stored(0x1.8p+0f, variable, "leading zeros");

  RepeatSource integer("1", '0', length, "e-" + std::to_string(length) + "\n");
  TestConsole integer_test(integer, reference);
  integer_test.run([&](Console& console) { read_number(console, variable, 21); });
  expect_stored(0x1p+0f, variable, "integer digits");
}

// The exact decimal expansion of a double, in scientific form with
// `digits` digits after the point. glibc prints it exactly.
std::string exact_decimal(double value, int digits) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*e", digits, value);
  return text;
}

// Random decimal texts in the form that strtof also reads, of every length
// and exponent that matters, and texts at, just below and just above the
// half-way points between adjacent singles.
std::vector<std::string> random_decimal_texts() {
  std::mt19937_64 random(20240611);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    if (uniform(0, 1) == 1) text += uniform(0, 1) == 1 ? '-' : '+';
    const int length = uniform(0, 3) == 0 ? uniform(100, 400) : uniform(1, 30);
    const int point = uniform(-1, length);
    for (int d = 0; d < length; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + uniform(0, 9));
    }
    if (point == length) text += '.';
    const int exponent = uniform(0, 5) == 0 ? uniform(-400, 400) : uniform(-60, 45);
    text += uniform(0, 1) == 1 ? 'e' : 'E';
    text += std::to_string(exponent);
    texts.push_back(text);
  }
  for (int i = 0; i < 6000; ++i) {
    // A random finite single and the next one up; their midpoint is exact
    // in double.
    std::uint32_t pattern = static_cast<std::uint32_t>(random()) & 0x7fffffffu;
    if (pattern >= 0x7f7fffffu) pattern = static_cast<std::uint32_t>(uniform(0, 0x7fffff));
    const float low = std::bit_cast<float>(pattern);
    const float high = std::bit_cast<float>(pattern + 1);
    const double midpoint = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    const std::string exact = exact_decimal(midpoint, 125);
    const std::size_t e = exact.find('e');
    const std::string mantissa = exact.substr(0, e);
    const std::string exponent = exact.substr(e);
    texts.push_back(exact);                                           // the tie itself
    texts.push_back(mantissa + "0000000001" + exponent);              // just above
    texts.push_back(mantissa + repeated('0', 500) + "1" + exponent);  // far beyond the kept digits
    // Just below: the tie lowered by one unit in its 120th digit and
    // followed by nines, or simply cut short.
    std::string below = mantissa;
    std::size_t last = below.size() - 1;
    while (below[last] == '0') below[last--] = '9';
    if (below[last] != '.') {
      --below[last];
      texts.push_back(below + "999" + exponent);
    }
    texts.push_back(exact_decimal(midpoint, uniform(1, 12)));
  }
  return texts;
}

TEST(ReadNumber, AgreesWithCorrectlyRoundedReferenceOnRandomTexts) {
  const std::vector<std::string> texts = random_decimal_texts();
  std::string input;
  for (const std::string& text : texts) input += text + (input.size() % 3 == 0 ? "\r\n" : "\n");
  TestConsole test(input, reference, 7);
  std::size_t index = 0;
  float variable = previous;
  const RunResult run = test.run([&](Console& console) {
    for (; index < texts.size(); ++index) {
      read_number(console, variable, 21);
      const float expected = std::strtof(texts[index].c_str(), nullptr);
      expect_stored(expected, variable, texts[index]);
      if (bits(expected) != bits(variable)) break;
    }
  });
  EXPECT_EQ(index, texts.size()) << run.errors;
}

// A slow reference for the DOS overflow rule: whether the plain decimal text
// (sign, digits, point, exponent) lies above the largest single, decided by
// comparing its significant digits with the largest single's, both written
// as a digit string at one fixed scale.
bool exceeds_largest_single(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  if (!mantissa.empty() && (mantissa[0] == '-' || mantissa[0] == '+')) mantissa.remove_prefix(1);
  long exponent = e == std::string_view::npos ? 0 : std::stol(std::string(text.substr(e + 1)));
  std::string digits;
  for (const char c : mantissa) {
    if (c == '.') {
      exponent -= static_cast<long>(mantissa.size() - 1 - mantissa.find('.'));
    } else {
      digits += c;
    }
  }
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return false;
  const long order = static_cast<long>(digits.size()) + exponent;
  if (order != 39) return order > 39;
  const std::string bound = "340282346638528859811704183484516925440";
  digits.resize(std::max(digits.size(), bound.size()), '0');
  return digits > bound + std::string(digits.size() - bound.size(), '0');
}

TEST(ReadNumber, DosAgreesWithDoubleRoundingOnRandomTexts) {
  const std::vector<std::string> texts = random_decimal_texts();
  for (const std::size_t block_size : {std::size_t{7}, std::size_t{1} << 16}) {
    for (std::size_t i = 0; i < texts.size(); i += 3) {
      const std::string& text = texts[i];
      TestConsole test(text + "\n", dos, block_size);
      float variable = previous;
      const RunResult run = test.run([&](Console& console) { read_number(console, variable, 21); });
      const double wide = std::strtod(text.c_str(), nullptr);
      if (exceeds_largest_single(text)) {
        expect_failure(run, dos_overflow, true, text);
      } else {
        ASSERT_FALSE(run.status.has_value()) << text << "\n" << run.errors;
        // Without a nonzero digit the value is plus zero whatever its sign.
        const std::string_view mantissa =
            std::string_view(text).substr(0, text.find_first_of("eE"));
        const bool nonzero = mantissa.find_first_of("123456789") != std::string_view::npos;
        const float expected = nonzero ? static_cast<float>(wide) : 0.0f;
        expect_stored(expected, variable, text);
      }
    }
  }
}

}  // namespace
}  // namespace talvore

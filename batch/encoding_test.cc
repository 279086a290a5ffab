// The UTF-16 decoder as a byte source of its own: the text it hands out
// into buffers of any size (a character split over reads), the faults it
// names with their raw offsets, and the end of its raw source.
#include "batch/encoding.h"
#include "console/test_console.h"

#include "batch/test_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

// The bytes of UTF-16 code units, without a mark.
std::string units(std::u16string_view text, bool little_endian) {
  return testing::utf16_units(text, little_endian);
}

struct Decoded {
  std::string text;
  std::string problem;  // "offset: problem", or empty
  int error = 0;
};

// Everything `source` hands out, read into buffers of `buffer_size` bytes.
Decoded read_all(Utf16Source& source, std::size_t buffer_size) {
  Decoded decoded;
  std::vector<char> buffer(buffer_size);
  for (;;) {
    const ReadResult got = source.read(buffer);
    decoded.text.append(buffer.data(), got.count);
    if (got.count == 0) {
      decoded.error = got.error;
      break;
    }
  }
  if (!source.problem().empty()) {
    decoded.problem =
        std::to_string(source.problem_offset()) + ": " + std::string(source.problem());
  }
  return decoded;
}

TEST(Utf16Source, HandsOutUtf8InBuffersOfAnySize) {
  struct Case {
    const char* name;
    std::u16string text;  // as code units
    std::string utf8;     // what comes out before the end
    std::string problem;  // "offset: problem" (offsets count the mark's two bytes)
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ascii", u"a,b\r\n", "a,b\r\n", ""},
      {"two_three_and_four_bytes", u"\u00e9\u20ac\U0001F600.",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.", ""},
      {"empty", u"", "", ""},
      {"lone_low_surrogate", u"ab\xDC00z", "ab",
       "6: invalid UTF-16: a low surrogate without a high surrogate before it"},
      {"high_surrogate_then_letter", u"\u00e9\xD800x", "\xC3\xA9",
       "4: invalid UTF-16: a high surrogate without a low surrogate after it"},
      {"high_surrogate_at_the_end", u"a\xD83D", "a",
       "4: invalid UTF-16: the input ends after a high surrogate"},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const bool little : {true, false}) {
      for (const std::size_t buffer : std::array<std::size_t, 6>{1, 2, 3, 4, 5, 1 << 16}) {
        for (const std::size_t block : std::array<std::size_t, 3>{1, 3, 1 << 16}) {
          for (const std::size_t ahead : std::array<std::size_t, 3>{0, 1, 3}) {
            SCOPED_TRACE(std::string(c.name) + (little ? " LE" : " BE") + ", buffer " +
                         std::to_string(buffer) + ", raw blocks of " + std::to_string(block) +
                         ", " + std::to_string(ahead) + " bytes read ahead");
            const std::string raw = units(c.text, little);
            const std::string_view read_ahead = std::string_view(raw).substr(0, ahead);
            MemorySource rest(std::string_view(raw).substr(read_ahead.size()), block);
            Utf16Source source(rest, little ? Encoding::utf16le : Encoding::utf16be, read_ahead,
                               std::nullopt);
            const Decoded decoded = read_all(source, buffer);
            EXPECT_EQ(decoded.text, c.utf8);
            EXPECT_EQ(decoded.problem, c.problem);
            EXPECT_EQ(decoded.error, 0);
            if (c.problem.empty()) {
              EXPECT_EQ(source.consumed(), 2 + raw.size());
            }
          }
        }
      }
    }
  }
}

// Hands out its bytes, then refuses with EIO.
class RefusingSource final : public ByteSource {
 public:
  explicit RefusingSource(std::string_view bytes) : bytes_(bytes) {}
  ReadResult read(std::span<char> buffer) override {
    if (bytes_.empty()) return {0, EIO};
    const std::size_t count = std::min(bytes_.size(), buffer.size());
    std::copy_n(bytes_.data(), count, buffer.data());
    bytes_.remove_prefix(count);
    return {count, 0};
  }

 private:
  std::string_view bytes_;
};

// A source that has ended: reading it again would wait for a terminal's
// next end of input, or fail.
class SpentSource final : public ByteSource {
 public:
  ReadResult read(std::span<char>) override {
    ADD_FAILURE() << "an ended source is read again";
    return {};
  }
};

TEST(Utf16Source, EndsWithTheRawSource) {
  // A refused read ends the text after what was decoded before it, with
  // its errno; the odd byte before it is no fault of the encoding.
  const std::string raw = units(u"ab", true) + "c";
  RefusingSource refusing(raw);
  Utf16Source after_refusal(refusing, Encoding::utf16le, {}, std::nullopt);
  const Decoded refused = read_all(after_refusal, 64);
  EXPECT_EQ(refused.text, "ab");
  EXPECT_EQ(refused.error, EIO);
  EXPECT_EQ(refused.problem, "");

  // The same when the source had ended, or refused, before the decoder was
  // stacked in front of it; it is not read again.
  for (const int error : {0, EIO}) {
    SCOPED_TRACE(error);
    SpentSource spent;
    Utf16Source source(spent, Encoding::utf16be, units(u"xy", false) + "z", error);
    const Decoded decoded = read_all(source, 3);
    EXPECT_EQ(decoded.text, "xy");
    EXPECT_EQ(decoded.error, error);
    EXPECT_EQ(decoded.problem,
              error == 0
                  ? "6: the input ends in the middle of a UTF-16 code unit (an odd number of bytes)"
                  : "");
  }
}

TEST(EncodingMark, TellsTheEncodingFromTheFirstBytes) {
  struct Case {
    std::string first_bytes;
    Encoding encoding;
    std::size_t length;
    bool problem;
  };
  const std::vector<Case> cases = {
      {"a,b\n", Encoding::utf8, 0, false},
      {"\xEF\xBB\xBF"
       "a,b\n",
       Encoding::utf8, 3, false},
      {"\xFF\xFE"
       "a\0",
       Encoding::utf16le, 2, false},
      {"\xFE\xFF\0a", Encoding::utf16be, 2, false},
      {std::string("a\0,\0", 4), Encoding::utf8, 0, true},
      {std::string("\0a\0,", 4), Encoding::utf8, 0, true},
      {std::string("a\0,", 3), Encoding::utf8, 0, false},  // too short to tell
      {"", Encoding::utf8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_bytes);
    const EncodingMark mark = read_encoding_mark(c.first_bytes);
    EXPECT_EQ(mark.encoding, c.encoding);
    EXPECT_EQ(mark.length, c.length);
    EXPECT_EQ(!mark.problem.empty(), c.problem);
  }
}

}  // namespace
}  // namespace talvore::batch

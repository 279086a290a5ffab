// How a table's bytes encode its text: the byte-order mark at its
// beginning, and UTF-16 input decoded into UTF-8 by a byte source stacked in
// front of the CSV reader, so that the reader only ever sees UTF-8.
#pragma once

#include "console/io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace talvore::batch {

// How the input's bytes encode its text, told by its byte-order mark.
enum class Encoding { utf8, utf16le, utf16be };

// What the input's first bytes (up to its first line end, or all of them
// when shorter) say about its encoding: the encoding and the length of its
// byte-order mark, or a problem when they look like UTF-16 without one.
struct EncodingMark {
  Encoding encoding = Encoding::utf8;
  std::size_t length = 0;
  std::string_view problem;
};
EncodingMark read_encoding_mark(std::string_view first_bytes);

// Whether the input's first bytes (at least four of them) look like UTF-16
// without a byte-order mark: ASCII characters with a zero byte after (or
// before) each.
bool looks_like_utf16(std::string_view first_bytes);

// Hands out the UTF-16 text of `raw`, which follows a byte-order mark, as
// UTF-8. A fault of the encoding (an unpaired surrogate, an odd byte at the
// end) ends the text: the text before it is handed out first, then the end,
// and `problem()` names the fault with its byte offset in the raw input. A
// read that `raw` refused ends the text too, with its errno, after the text
// decoded before it.
class Utf16Source final : public ByteSource {
 public:
  // Raw input is read in blocks of this size (whose UTF-8 is at most one and
  // a half times as long).
  static constexpr std::size_t block_size = std::size_t{1} << 16;

  // `read_ahead` are the bytes after the mark that have already been read
  // from `raw`, and `raw_end` tells whether `raw` has ended, with the errno
  // of a refused read or 0; nothing more is read from an ended source. The
  // mark counts in the offsets.
  Utf16Source(ByteSource& raw, Encoding byte_order, std::string_view read_ahead,
              std::optional<int> raw_end);

  ReadResult read(std::span<char> buffer) override;

  std::string_view problem() const { return problem_; }
  std::uint64_t problem_offset() const { return problem_offset_; }
  // How many bytes have been read from `raw`, the mark included.
  std::uint64_t consumed() const { return offset_ + (end_ - begin_); }

 private:
  char* decode(char* out, char* end);
  bool read_raw();
  void fail(std::string_view problem, std::uint64_t offset);

  ByteSource& raw_;
  bool little_endian_;
  std::vector<char> bytes_;  // raw bytes read and not yet decoded: [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_;              // the raw input's offset of bytes_[begin_]
  std::uint32_t high_surrogate_ = 0;  // waiting for its low surrogate
  std::optional<int> raw_end_;
  // A character decoded whole that did not fit a small buffer: handed out
  // by the next reads.
  std::array<char, 4> carry_{};
  std::size_t carry_begin_ = 0;
  std::size_t carry_end_ = 0;
  std::string_view problem_;
  std::uint64_t problem_offset_ = 0;
};

}  // namespace talvore::batch

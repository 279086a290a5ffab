/*
 * Tells a table's encoding from its first bytes and turns UTF-16 into UTF-8 as the caller asks for
 * it. Each read hands out carried bytes first, then decodes buffered raw bytes, and refills the
 * buffer only when decoding yields nothing. The position, a pending high surrogate and the carry
 * live in members, so a character may straddle raw blocks or reads. A fault or the raw end is
 * remembered, and shows only after the text before it.
 */
#include "batch/encoding.h"

#include <algorithm>
#include <cstring>

namespace talvore::batch {
namespace {

// Writes one to four bytes without a bounds check, so the caller must have made room. U+20AC takes
// the three-byte branch: E2, 82, AC.
char* append_utf8(char* out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | code_point >> 6);
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code_point >> 12);
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code_point >> 18);
    *out++ = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

// The most bytes one character takes in UTF-8.
constexpr std::size_t max_utf8_length = 4;

}  // namespace

EncodingMark read_encoding_mark(std::string_view first_bytes) {
  // Past the end it gives 0x100, which no real byte equals, so a short input cannot match a mark.
  const auto byte = [first_bytes](std::size_t i) {
    return i < first_bytes.size() ? static_cast<unsigned char>(first_bytes[i]) : 0x100u;
  };
  if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return {Encoding::utf8, 3, {}};
  if (byte(0) == 0xFF && byte(1) == 0xFE) return {Encoding::utf16le, 2, {}};
  if (byte(0) == 0xFE && byte(1) == 0xFF) return {Encoding::utf16be, 2, {}};
  if (looks_like_utf16(first_bytes)) {
    return {Encoding::utf8, 0,
            "the input looks like UTF-16 without a byte-order mark (save it as UTF-8, or as UTF-16 "
            "with one)"};
  }
  return {};
}

bool looks_like_utf16(std::string_view first_bytes) {
  if (first_bytes.size() < 4) return false;
  const auto ascii = [&](std::size_t i) {
    const auto b = static_cast<unsigned char>(first_bytes[i]);
    return b != 0 && b < 0x80;
  };
  const auto zero = [&](std::size_t i) { return first_bytes[i] == '\0'; };
  // Two code units decide: "a\0,\0" matches the first pattern, "\0a\0," the second.
  return (ascii(0) && zero(1) && ascii(2) && zero(3)) ||
         (zero(0) && ascii(1) && zero(2) && ascii(3));
}

Utf16Source::Utf16Source(ByteSource& raw, Encoding byte_order, std::string_view read_ahead,
                         std::optional<int> raw_end)
    : raw_(raw),
      little_endian_(byte_order == Encoding::utf16le),
      bytes_(std::max(block_size, read_ahead.size())),
      end_(read_ahead.size()),
      offset_(2),  // the mark's two bytes
      raw_end_(raw_end) {
  // The bytes are copied, so the caller's view need not outlive the constructor; `raw` is kept by
  // reference and must.
  std::copy(read_ahead.begin(), read_ahead.end(), bytes_.begin());
}

// Only a view is stored, so `problem` must outlive the source, as string literals do.
void Utf16Source::fail(std::string_view problem, std::uint64_t offset) {
  problem_ = problem;
  problem_offset_ = offset;
}

// Decodes whole code units into [out, end) while a character still fits
// for certain, up to a fault; returns the end of what it wrote.
char* Utf16Source::decode(char* out, char* const end) {
  while (end_ - begin_ >= 2 && static_cast<std::size_t>(end - out) >= max_utf8_length) {
    const auto first = static_cast<unsigned char>(bytes_[begin_]);
    const auto second = static_cast<unsigned char>(bytes_[begin_ + 1]);
    const std::uint32_t unit = little_endian_ ? (std::uint32_t{second} << 8 | first)
                                              : (std::uint32_t{first} << 8 | second);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high_surrogate_ != 0) {
      if (!low) {
        // The high surrogate was the unit just before, hence two bytes back, even if it came in an
        // earlier block.
        fail("invalid UTF-16: a high surrogate without a low surrogate after it", offset_ - 2);
        return out;
      }
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      out = append_utf8(out, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
      high_surrogate_ = 0;
    } else if (high) {
      // Input is consumed here with nothing written, so a decode that returns no bytes may still
      // have advanced.
      high_surrogate_ = unit;
    } else if (low) {
      fail("invalid UTF-16: a low surrogate without a high surrogate before it", offset_);
      return out;
    } else {
      out = append_utf8(out, unit);
    }
    begin_ += 2;
    offset_ += 2;
  }
  return out;
}

// Reads more raw bytes after the one byte at most that is left undecoded.
// False at the end of the raw input, with a fault named when it ends inside
// a character.
bool Utf16Source::read_raw() {
  if (!raw_end_) {
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(begin_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(end_), bytes_.begin());
    end_ -= begin_;
    begin_ = 0;
    const ReadResult got = raw_.read(std::span<char>(bytes_).subspan(end_));
    end_ += got.count;
    // An error that comes along with bytes is kept until they are decoded; the next call then
    // skips the read.
    if (got.error != 0 || got.count == 0) raw_end_ = got.error;
    if (got.count != 0) return true;
  }
  // Only a clean end makes leftovers a fault: after a refused read, the missing half may simply
  // not have arrived.
  if (*raw_end_ == 0 && end_ - begin_ == 1) {
    fail("the input ends in the middle of a UTF-16 code unit (an odd number of bytes)", offset_);
  } else if (*raw_end_ == 0 && high_surrogate_ != 0) {
    fail("invalid UTF-16: the input ends after a high surrogate", offset_ - 2);
  }
  return false;
}

ReadResult Utf16Source::read(std::span<char> buffer) {
  if (buffer.empty()) return {};
  for (;;) {
    if (carry_begin_ != carry_end_) {
      const std::size_t count = std::min(buffer.size(), carry_end_ - carry_begin_);
      std::memcpy(buffer.data(), carry_.data() + carry_begin_, count);
      carry_begin_ += count;
      return {count, 0};
    }
    // Checked after the carry, so a character decoded before the fault still gets out.
    if (!problem_.empty()) return {};
    if (buffer.size() >= max_utf8_length) {
      char* const out = buffer.data();
      const auto count = static_cast<std::size_t>(decode(out, out + buffer.size()) - out);
      if (count != 0) return {count, 0};
    } else {
      // Too small for every character: one goes into the carry first.
      carry_begin_ = 0;
      // The carry has room for four bytes and decoding needs four free, so it stops after one
      // character. With a one-byte buffer, U+20AC is decoded once and handed out over three reads.
      carry_end_ = static_cast<std::size_t>(decode(carry_.data(), carry_.data() + carry_.size()) -
                                            carry_.data());
      if (carry_end_ != 0) continue;
    }
    if (problem_.empty() && read_raw()) continue;
    // The end of the text: at a fault, or at the end of the raw input.
    return {0, problem_.empty() ? *raw_end_ : 0};
  }
}

}  // namespace talvore::batch

// Reading one free-form number: white space across lines, null values and
// the slash, repeat counts, plain numbers, the infinity and not-a-number
// words, and the discarding of the rest of the line.
//
// The bytes are taken one at a time through the look-ahead of the input
// buffer, except for runs of digits, which go to the decimal scanner straight
// from the buffer a block at a time; nothing of the line or of the number
// text is held, so any length costs the same memory.
#include "console/console.h"
#include "console/decimal.h"
#include "console/input.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace talvore {
namespace {

constexpr std::int64_t repeat_count_limit = 200'000'000;
constexpr std::int64_t dos_repeat_count_limit = 32767;
// A count of more digits than this is at least 10^9, above both limits.
constexpr int repeat_count_digits = 9;

bool is_sign(int byte) { return byte == '+' || byte == '-'; }
bool is_white_space(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}
bool is_separator(int byte) {
  return is_white_space(byte) || byte == ',' || byte == '/' || byte == end_of_input;
}
bool is_exponent_letter(int byte) {
  return byte == 'e' || byte == 'E' || byte == 'd' || byte == 'D';
}
bool is_hex_digit(int byte) {
  return is_digit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}
// `lower` is a lower-case letter; the byte matches it in either case.
bool is_letter(int byte, char lower) { return (byte | 0x20) == lower; }

enum class DigitPart { integer, fraction };

class NumberScanner {
 public:
  NumberScanner(Console& console, int statement_line)
      : console_(console), statement_line_(statement_line), dos_(is_dos(console)) {}

  // Skips blanks, tabs, CRs and line ends, across lines. Returns the first
  // other byte, not consumed.
  int skip_white_space() {
    int byte = peek();
    while (is_white_space(byte)) {
      advance();
      byte = peek();
    }
    if (byte == end_of_input) fail(InputFailure::end_of_file);
    return byte;
  }

  // Scans a repeat count, if any, and the value from the first byte of an
  // item that is neither a comma nor a slash. No result for a null value.
  std::optional<float> scan_item() {
    if (!is_digit(peek())) return scan_value(/*words_allowed=*/true);
    // A run of digits is either the mantissa's integer part or, when an
    // asterisk follows directly, a repeat count.
    Decimal decimal;
    scan_digits(decimal, DigitPart::integer);
    if (peek() != '*') return scan_after_integer(decimal, /*mantissa_present=*/true);
    check_repeat_count(decimal);
    advance();
    const int byte = peek();
    if (is_separator(byte)) {
      // r null values; under the DOS conventions a Ctrl-Z here comes before
      // the item is complete.
      if (byte == end_of_input && console_.in.ended_by_ctrl_z) fail(InputFailure::end_of_file);
      return std::nullopt;
    }
    return scan_value(/*words_allowed=*/false);
  }

 private:
  int peek() { return peek_byte(console_); }
  void advance() { next_byte(console_); }

  [[noreturn]] void fail(InputFailure failure) {
    report_console_error(console_, failure, statement_line_);
  }

  // Fails with `failure` because of `byte`, unless that byte is the Ctrl-Z
  // end of the input of the DOS conventions, which ends an incomplete value
  // as the end of the input.
  [[noreturn]] void fail_at(int byte, InputFailure failure) {
    if (byte == end_of_input && console_.in.ended_by_ctrl_z) fail(InputFailure::end_of_file);
    fail(failure);
  }

  // A value ends at a separator, which stays unread for the discarding of
  // the rest of the line (a line end is consumed there).
  void expect_separator() {
    const int byte = peek();
    if (!is_separator(byte) || (byte == end_of_input && console_.in.ended_by_ctrl_z)) {
      fail_at(byte, InputFailure::bad_real);
    }
  }

  // Feeds a run of digits to the decimal straight from the input buffer,
  // refilling it as often as the run needs. Returns whether there was a digit.
  bool scan_digits(Decimal& decimal, DigitPart part) {
    bool any = false;
    while (is_digit(peek())) {
      InputState& in = console_.in;
      const char* const begin = in.buffer.data() + in.position;
      const char* const end = in.buffer.data() + in.filled;
      const char* const stop = part == DigitPart::integer
                                   ? add_integer_digits(decimal, begin, end)
                                   : add_fraction_digits(decimal, begin, end);
      in.position += static_cast<std::size_t>(stop - begin);
      any = true;
    }
    return any;
  }

  void check_repeat_count(const Decimal& count) {
    // Leading zeros are not kept, so `count` digits (times 10^exponent for
    // digits dropped beyond the kept ones) make the count: more than nine
    // exceed both limits, up to nine are all kept and the exponent is zero.
    const std::int64_t limit = dos_ ? dos_repeat_count_limit : repeat_count_limit;
    if (count.count == 0) fail(InputFailure::zero_repeat_count);
    if (count.count + count.exponent > repeat_count_digits) {
      fail(InputFailure::repeat_count_overflow);
    }
    std::int64_t value = 0;
    for (int i = 0; i < count.count; ++i) {
      value = value * 10 + (count.digits[static_cast<std::size_t>(i)] - '0');
    }
    if (value > limit) fail(InputFailure::repeat_count_overflow);
  }

  // An optional sign, then a plain number or (when allowed, and not under
  // the DOS conventions) one of the words.
  float scan_value(bool words_allowed) {
    Decimal decimal;
    int byte = peek();
    bool signed_value = false;
    if (is_sign(byte)) {
      decimal.negative = byte == '-';
      signed_value = true;
      advance();
      byte = peek();
    }
    if (words_allowed && !dos_) {
      if (is_letter(byte, 'i')) return scan_infinity(decimal.negative);
      if (is_letter(byte, 'n')) return scan_not_a_number(decimal.negative);
    }
    const bool digits = scan_digits(decimal, DigitPart::integer);
    return scan_after_integer(decimal, digits || signed_value);
  }

  // The rest of a plain number after its integer digits: the point and the
  // fraction, the exponent, the separator. `mantissa_present` tells whether
  // digits or a sign came before; a point also makes an empty mantissa valid.
  float scan_after_integer(Decimal& decimal, bool mantissa_present) {
    int byte = peek();
    if (byte == '.') {
      advance();
      scan_digits(decimal, DigitPart::fraction);
      mantissa_present = true;
      byte = peek();
    }
    // Under the DOS conventions the mantissa may be empty whatever comes.
    if (!mantissa_present && !dos_) fail_at(byte, InputFailure::bad_real);
    if (is_exponent_letter(byte)) {
      advance();
      byte = peek();
      if (is_sign(byte))
        scan_exponent(decimal);
      else if (is_digit(byte))
        scan_exponent_digits(decimal, false);
      else
        fail_at(byte, InputFailure::bad_real);
    } else if (is_sign(byte)) {
      scan_exponent(decimal);  // "1.5-1": a sign alone introduces the exponent
    }
    expect_separator();
    return convert(decimal);
  }

  // At the sign of an exponent: the sign and one or more digits.
  void scan_exponent(Decimal& decimal) {
    const bool negative = peek() == '-';
    advance();
    const int byte = peek();
    if (!is_digit(byte)) fail_at(byte, InputFailure::bad_real);
    scan_exponent_digits(decimal, negative);
  }

  void scan_exponent_digits(Decimal& decimal, bool negative) {
    std::int64_t magnitude = 0;
    while (is_digit(peek())) {
      InputState& in = console_.in;
      const char* const begin = in.buffer.data() + in.position;
      const char* const stop = add_exponent_digits(magnitude, begin, in.buffer.data() + in.filled);
      in.position += static_cast<std::size_t>(stop - begin);
    }
    apply_exponent(decimal, negative, magnitude);
  }

  float convert(const Decimal& decimal) {
    if (!dos_) return decimal_to_float(decimal);
    const std::optional<float> value = decimal_to_float_via_double(decimal);
    if (!value) fail(InputFailure::real_overflow);
    return *value;
  }

  // Consumes the bytes of `lower_word` (lower-case letters), matched in any
  // case; false at the first byte that differs, which stays unread.
  bool match_word(std::string_view lower_word) {
    for (const char letter : lower_word) {
      if (!is_letter(peek(), letter)) return false;
      advance();
    }
    return true;
  }

  // "Inf" or "Infinity": once "Inf" is there, only an "i" after it is looked
  // at, and it must go on as "Infinity"; nothing after "Infinity" is.
  float scan_infinity(bool negative) {
    if (!match_word("inf")) fail(InputFailure::bad_infinity);
    if (is_letter(peek(), 'i') && !match_word("inity")) fail(InputFailure::bad_infinity);
    const float infinity = std::numeric_limits<float>::infinity();
    return negative ? -infinity : infinity;
  }

  // "NaN", optionally followed directly by "(", hexadecimal digits and ")";
  // nothing else after it is looked at.
  float scan_not_a_number(bool negative) {
    if (!match_word("nan")) fail(InputFailure::bad_not_a_number);
    if (peek() == '(') {
      advance();
      while (is_hex_digit(peek())) advance();
      if (peek() != ')') fail(InputFailure::bad_not_a_number);
      advance();
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return negative ? -nan : nan;
  }

  Console& console_;
  int statement_line_;
  bool dos_;
};

}  // namespace

void read_number(Console& console, float& variable, int statement_line) {
  begin_read(console, statement_line);
  NumberScanner scanner(console, statement_line);
  const int first = scanner.skip_white_space();
  // A comma (a null value) and a slash both leave the variable as it is.
  if (first != ',' && first != '/') {
    const std::optional<float> value = scanner.scan_item();
    if (value) variable = *value;
  }
  skip_rest_of_line(console);
}

}  // namespace talvore

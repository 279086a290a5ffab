// A decimal number as the number reader scans it, and its correctly rounded
// conversion to single precision.
//
// Scanning keeps only the leading significant digits that can decide the
// rounding, a flag for any nonzero digit beyond them, and a saturating decimal
// exponent, so a number of any length costs the same fixed memory. The digit
// functions take a run of bytes at a time, which lets the console reader feed
// them straight from its input buffer and a caller with a whole text feed
// them from that text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvore {

// Whether a byte (or the console's next byte, or its end of input) is one of
// the decimal digits 0 to 9.
constexpr bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

struct Decimal {
  // Every number half-way between two adjacent single-precision values is an
  // odd multiple m * 2^e with m < 2^25 and e >= -150; its decimal expansion
  // has the significant digits of m * 5^-e, at most those of
  // (2^25 - 1) * 5^150, which has 113 digits. Single-precision values
  // themselves have fewer. So when the first 120 significant digits have been
  // kept, the true value and "kept digits plus a nonzero digit beyond them"
  // lie strictly inside the same gap between two such decision points, and
  // round alike: a kept prefix with a sticky digit decides the rounding,
  // exact ties included.
  static constexpr int max_digits = 120;

  bool negative = false;
  // The kept significant digits as ASCII '0' to '9'. Invariant: `count` lies
  // in 0..max_digits, and when it is not zero `digits[0]` is not '0'.
  // `count == 0` means no nonzero digit was seen: the value is zero.
  std::array<char, max_digits> digits{};
  int count = 0;
  // A nonzero digit was dropped beyond the first `max_digits` significant
  // digits. The scanner only sets it with all `max_digits` kept; with fewer,
  // the kept digits count as padded with zeros to `max_digits`.
  bool dropped_nonzero = false;
  // The value is digits[0..count) as an integer times 10^exponent, plus, when
  // `dropped_nonzero`, some amount below one unit of the `max_digits`-th
  // significant digit. Saturates at the limits of the type, far beyond where
  // the value is zero or infinite.
  std::int64_t exponent = 0;
};

// Adds the run of decimal digits that starts at `begin` as digits before the
// decimal point; stops at the first byte that is not a digit, or at `end`,
// and returns where it stopped. A run may be fed in several pieces.
const char* add_integer_digits(Decimal& decimal, const char* begin, const char* end);

// The same for digits after the decimal point.
const char* add_fraction_digits(Decimal& decimal, const char* begin, const char* end);

// Accumulates the digits of an exponent into `magnitude`, which saturates at
// a bound far beyond any exponent that leaves a finite nonzero single.
// Returns where it stopped, as above.
const char* add_exponent_digits(std::int64_t& magnitude, const char* begin, const char* end);

// Applies an exponent scanned with `add_exponent_digits`.
void apply_exponent(Decimal& decimal, bool negative, std::int64_t magnitude);

// The value rounded once to the nearest single, ties to the even mantissa:
// infinity of the sign beyond the largest finite value, subnormal or zero of
// the sign below the smallest normal one.
float decimal_to_float(const Decimal& decimal);

// The conversion of the DOS conventions: rounded to double first and then
// to single (which can differ from `decimal_to_float` in the last bit close
// to a half-way point between singles). The double is that of the kept
// digits and the sticky digit, which is the double of the whole number
// except within a relative 10^-119 of a half-way point between doubles,
// whose expansions can be far longer. A value without nonzero digits is
// plus zero whatever its sign; one whose exact value lies above the largest
// finite single has no result (the reader reports it as an overflow), also
// when its double or its single would round down to that value.
std::optional<float> decimal_to_float_via_double(const Decimal& decimal);

// The parts of a whole text of the plain decimal form,
//
//   [+-] digits [point [digits]] | [+-] point digits, then optionally
//   e or E, an optional sign and one or more digits,
//
// each a view into that text. The one scan of the form, which the single's
// conversion below and the batch tool's double conversion both follow.
struct PlainDecimal {
  bool negative = false;
  std::string_view magnitude;  // the text after its sign: digits, point and exponent
  std::string_view integer;    // digits before the point (may be empty)
  std::string_view fraction;   // digits after it (may be empty, not with `integer`)
  bool exponent_negative = false;
  std::string_view exponent;  // its digits; empty when there is no exponent
};

// The parts of `text`, or nothing when it is not of the plain form.
// `point` is the decimal point (a comma in a table with semicolons).
std::optional<PlainDecimal> scan_plain_decimal(std::string_view text, char point = '.');

// A whole text of the form [+-] digits [. [digits]] | [+-] . digits,
// optionally followed by e or E, an optional sign and one or more digits,
// converted as by `decimal_to_float`; no result for any other text. Short
// texts of at most eight digits whose whole number is at most 2^24 take an
// exact way of one division instead. `point` is the decimal point: a table
// with semicolons or tabs writes a comma.
std::optional<float> parse_plain_decimal(std::string_view text, char point = '.');

}  // namespace talvore

// The software extended format against the x87's own: every operation on
// the same operands must give the same 64-bit significand and exponent, and
// the same single when stored.
#include "model/soft_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#if LDBL_MANT_DIG == 64

namespace talvore {
namespace {

using Kind = SoftExtended::Kind;

SoftExtended from_long_double(long double x) {
  if (std::isnan(x)) return SoftExtended::nan();
  const bool negative = std::signbit(x);
  if (std::isinf(x)) return SoftExtended::make(Kind::infinity, negative);
  if (x == 0) return SoftExtended::make(Kind::zero, negative);
  int e = 0;
  const long double fraction = std::frexp(std::fabs(x), &e);  // [0.5, 1)
  // The fraction has at most 64 significant bits and stays below 1, so scaling by 2^64 gives a
  // whole number that fits, and the cast drops nothing.
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  // frexp puts the fraction in [0.5, 1), while the top bit of the significand counts as 1, hence e
  // - 1: 1.5 is 0.75 * 2^1, giving significand 0xC000000000000000 and exponent 0.
  return SoftExtended::make(Kind::finite, negative, e - 1, significand);
}

// The inverse of from_long_double, so that results can be compared as x87 values. NaN comes back
// as one quiet NaN, whatever it was before.
long double to_long_double(const SoftExtended& x) {
  switch (x.kind) {
    case Kind::nan: return std::numeric_limits<long double>::quiet_NaN();
    case Kind::infinity: return x.negative ? -HUGE_VALL : HUGE_VALL;
    case Kind::zero: return x.negative ? -0.0L : 0.0L;
    case Kind::finite: break;
  }
  // The top bit weighs 2^exponent, so the integer is scaled by exponent - 63. Its conversion is
  // exact, as both formats hold 64 bits.
  const long double magnitude =
      std::ldexp(static_cast<long double>(x.significand), x.exponent - 63);
  return x.negative ? -magnitude : magnitude;
}

// The same value, sign of zero included, or both NaN.
::testing::AssertionResult same(long double expected, const SoftExtended& actual) {
  const long double got = to_long_double(actual);
  // NaN compares unequal even to itself, so this case has to come before the comparison; any NaN
  // matches any other.
  if (std::isnan(expected) && std::isnan(got)) return ::testing::AssertionSuccess();
  // +0 == -0 is true, so the sign bits are compared as well.
  if (expected == got && std::signbit(expected) == std::signbit(got)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hexfloat << "expected " << expected << ", got " << got;
}

// Random operands: singles (as the formulas start), full 64-bit
// significands (as their intermediates are), over a spread of exponents,
// and pairs that nearly cancel.
struct Operands {
  long double a;
  long double b;
};

std::vector<Operands> random_operands(std::size_t count) {
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::uniform_int_distribution<std::uint64_t> bits;
  const auto full = [&] {
    // Setting the top bit keeps the significand normalised and the operand nonzero, so the
    // arithmetic test never divides by zero.
    const long double significand = static_cast<long double>(bits(random) | (1ull << 63));
    long double x = std::ldexp(significand, exponent(random) - 63);
    return (bits(random) & 1) ? -x : x;
  };
  // Magnitudes run from 2^-40 to about 2^41, so narrowing rounds to 24 bits without overflow or
  // subnormals.
  const auto single = [&] { return static_cast<long double>(static_cast<float>(full())); };
  std::vector<Operands> operands;
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 4) {
      case 0: operands.push_back({single(), single()}); break;
      case 1: operands.push_back({full(), full()}); break;
      case 2: operands.push_back({full(), single()}); break;
      default: {
        const long double a = full();
        // b within a few units of the last place of a, either sign.
        const long double b =
            -a *
            (1 + std::ldexp(static_cast<long double>(static_cast<int>(bits(random) % 9) - 4), -62));
        // b is -a (1 + k 2^-62) with k from -4 to 4, so a + b nearly cancels; with -b the
        // difference does. At k = 0 the cancellation is exact and the sign of the zero is checked
        // too.
        operands.push_back({a, (bits(random) & 1) ? b : -b});
      }
    }
  }
  return operands;
}

TEST(SoftExtended, ArithmeticAgreesWithTheX87) {
  for (const Operands& x : random_operands(400000)) {
    const SoftExtended a = from_long_double(x.a);
    const SoftExtended b = from_long_double(x.b);
    ASSERT_TRUE(same(x.a + x.b, a + b)) << std::hexfloat << x.a << " + " << x.b;
    ASSERT_TRUE(same(x.a - x.b, a - b)) << std::hexfloat << x.a << " - " << x.b;
    ASSERT_TRUE(same(x.a * x.b, a * b)) << std::hexfloat << x.a << " * " << x.b;
    ASSERT_TRUE(same(x.a / x.b, a / b)) << std::hexfloat << x.a << " / " << x.b;
    const long double root = std::sqrt(std::fabs(x.a));
    ASSERT_TRUE(same(root, sqrt(from_long_double(std::fabs(x.a))))) << std::hexfloat << x.a;
    ASSERT_EQ(x.a < x.b, a < b) << std::hexfloat << x.a << " < " << x.b;
  }
}

TEST(SoftExtended, StoredSinglesAgreeWithTheX87) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  // Exponents across the single range and beyond, into the subnormals and
  // past the largest single; significands near a single's halfway points.
  for (int e = -160; e <= 130; ++e) {
    // Values below 2^-150 become 0 as singles, and those from 2^128 up become infinity, so both
    // ends of the exponent range are passed.
    for (int i = 0; i < 2000; ++i) {
      std::uint64_t significand = bits(random) | (1ull << 63);
      // A normal single keeps 24 of the 64 bits and drops 40. Bit 39 alone is half a unit in its
      // last place, which rounds to the even neighbour.
      if (i % 4 == 0) significand = (significand & ~((1ull << 40) - 1)) | (1ull << 39);  // a tie
      // One bit above the tie must round up. A detour through the 53 bits of a double would lose
      // that bit and could round down.
      if (i % 4 == 1) significand = (significand & ~((1ull << 40) - 1)) | ((1ull << 39) + 1);
      const long double x = std::ldexp(static_cast<long double>(significand), e - 63);
      const float expected = static_cast<float>(x);
      const float got = static_cast<float>(from_long_double(x));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(expected), std::bit_cast<std::uint32_t>(got))
          << std::hexfloat << x;
    }
  }
}

// The square root and the quotient where their last unit is hardest to
// settle: the largest significands (whose root rounds up to the next power
// of two, or whose first estimate is clamped below 2^64, and whose
// quotients' digits need the most correction), exact squares and their
// neighbours, and the smallest significand, at both parities of the
// exponent, and every pair of them divided.
TEST(SoftExtended, RootsAndQuotientsAtTheEdgesAgreeWithTheX87) {
  // 0xfffffffe00000001 is (2^32 - 1)^2, 0x9 and 0xc... are 3^2 and 3 * 2^62.
  const std::uint64_t significands[] = {~std::uint64_t{0},      ~std::uint64_t{0} - 1,
                                        std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 1,
                                        0xfffffffe00000001,     0xfffffffe00000000,
                                        0xfffffffe00000002,     0xc000000000000000,
                                        0x9000000000000000,     0xa54ff53a5f1d36f1};
  for (const std::uint64_t significand : significands) {
    for (const int exponent : {-3, 0, 1, 62, 63}) {
      const long double x = std::ldexp(static_cast<long double>(significand), exponent - 63);
      EXPECT_TRUE(same(std::sqrt(x), sqrt(from_long_double(x))))
          << std::hexfloat << x << " (" << std::hex << significand << ")";
    }
    for (const std::uint64_t divisor : significands) {
      const long double a = std::ldexp(static_cast<long double>(significand), -63);
      const long double b = std::ldexp(static_cast<long double>(divisor), -63);
      EXPECT_TRUE(same(a / b, from_long_double(a) / from_long_double(b)))
          << std::hex << significand << " / " << divisor;
    }
  }
}

// The root stored as a single, as the x87 stores its root: random radicands
// from beyond the single's range at both ends, and the squares of a
// single's halfway points and their neighbours, whose roots lie on or
// within a hair of a halfway point, where rounding twice differs from
// rounding once.
TEST(SoftExtended, RootsStoredAsSinglesAgreeWithTheX87) {
  const auto check = [](long double x) {
    const float expected = static_cast<float>(std::sqrt(x));
    const float got = sqrt_to_float(from_long_double(x));
    if (std::isnan(expected)) return std::isnan(got);  // NaNs carry no sign here
    return std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(got);
  };
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int e = -320; e <= 320; ++e) {
    for (int i = 0; i < 500; ++i) {
      const long double x =
          std::ldexp(static_cast<long double>(bits(random) | (1ull << 63)), e - 63);
      ASSERT_TRUE(check(x)) << std::hexfloat << x;
    }
  }
  for (int i = 0; i < 200000; ++i) {
    // A halfway point between two singles near 1, scaled, and its square
    // (exact: 50 bits), moved by a few units of its last place.
    const auto single = static_cast<std::uint64_t>((1u << 23) | (bits(random) & 0x7fffff));
    const long double middle = std::ldexp(static_cast<long double>(2 * single + 1), -24);
    const int scale = static_cast<int>(bits(random) % 200) - 100;
    const long double square = std::ldexp(middle * middle, 2 * scale);
    const int offset = static_cast<int>(bits(random) % 9) - 4;
    const long double x = square + offset * std::ldexp(square, -63);
    ASSERT_TRUE(check(x)) << std::hexfloat << x;
  }
  for (const long double x : {0.0L, -0.0L, -1.0L, HUGE_VALL, 0x1p-300L, 0x1p+300L, 0x1p-252L,
                              0x1.fffffffffffffffep+255L}) {
    EXPECT_TRUE(check(x)) << std::hexfloat << x;
  }
}

TEST(SoftExtended, SinglesConvertExactly) {
  for (const float value : {1.0f, -0.1f, 0x1p-149f, -0x1.fffffep+127f, 0x1p-126f, 3.0f}) {
    // Widening a single is exact even for the smallest subnormal and the largest magnitude, so no
    // rounding is allowed for.
    EXPECT_TRUE(same(static_cast<long double>(value), SoftExtended(value))) << value;
    EXPECT_EQ(static_cast<float>(SoftExtended(value)), value);
  }
}

TEST(SoftExtended, SpecialValuesFollowIeee) {
  const long double inf = HUGE_VALL;
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  // The pairs include inf - inf, 0 * inf, 0 / 0 and inf / inf, which give NaN, and finite values
  // divided by either zero, which give signed infinities.
  const std::vector<long double> values{0.0L, -0.0L, 1.5L, -2.25L, inf, -inf, nan};
  for (const long double a : values) {
    for (const long double b : values) {
      const SoftExtended sa = from_long_double(a);
      const SoftExtended sb = from_long_double(b);
      EXPECT_TRUE(same(a + b, sa + sb)) << a << " + " << b;
      EXPECT_TRUE(same(a - b, sa - sb)) << a << " - " << b;
      EXPECT_TRUE(same(a * b, sa * sb)) << a << " * " << b;
      EXPECT_TRUE(same(a / b, sa / sb)) << a << " / " << b;
      EXPECT_EQ(a == b, sa == sb) << a << " == " << b;
      EXPECT_EQ(a < b, sa < sb) << a << " < " << b;
    }
    EXPECT_TRUE(same(std::sqrt(a), sqrt(from_long_double(a)))) << "sqrt " << a;
    EXPECT_EQ(std::isfinite(a), isfinite(from_long_double(a))) << a;
  }
  // x - x is +0, and the root of -0 is -0.
  EXPECT_TRUE(same(+0.0L, SoftExtended(0.3f) - SoftExtended(0.3f)));
  EXPECT_TRUE(same(-0.0L, sqrt(SoftExtended(-0.0f))));
}

}  // namespace
}  // namespace talvore

#endif

#include "batch/shortest_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace talvore::batch {
namespace {

std::string shortest(float value) {
  char text[shortest_float_buffer_size];
  const char* end = write_shortest_float(text, value);
  EXPECT_LE(static_cast<std::size_t>(end - text), shortest_float_max_length);
  return std::string(text, static_cast<std::size_t>(end - text));
}

std::string standard(float value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Compares both conversions over `bits`, and reports the first few
// differences by their bit patterns.
void expect_as_to_chars(const std::vector<std::uint32_t>& bits) {
  int reported = 0;
  for (const std::uint32_t b : bits) {
    const float value = from_bits(b);
    const std::string ours = shortest(value);
    if (ours == standard(value)) continue;
    ADD_FAILURE() << "bits 0x" << std::hex << b << ": wrote " << ours << ", std::to_chars "
                  << standard(value);
    if (++reported == 10) return;
  }
}

TEST(ShortestFloat, WritesTheseTexts) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {0x1p-149f, "1e-45"},  // the smallest subnormal
      {-0x1p-149f, "-1e-45"},
      {0x1p-126f, "1.1754944e-38"},  // the smallest normal
      {0x1.fffffep+127f, "3.4028235e+38"},
      {-0x1.fffffep+127f, "-3.4028235e+38"},
      {0x1.99999ap-4f, "0.1"},
      {0x1.8p+0f, "1.5"},
      {0x1.9p+6f, "100"},
      {0x1p+24f, "16777216"},
      {0x1.0c8ep+20f, "1100000"},
      // A whole number in fixed notation is exact, not its shortest digits
      // (12345679) padded with a zero; at equal length fixed notation wins.
      {0x1.d6f346p+26f, "123456792"},
      {0x1.2653e6p+30f, "1234499968"},
      // Scientific notation where it is shorter, with two exponent digits.
      {0x1.86ap+16f, "1e+05"},
      {0x1.74876ep+36f, "1e+11"},
      {0x1.d1a94ap+37f, "2.5e+11"},
      {0x1.4f8b58p-17f, "1e-05"},
      {0x1.a36e2ep-14f, "1e-04"},
      {0x1.0624dep-10f, "0.001"},
      {0x1.89374cp-10f, "0.0015"},
      {0x1.02e4b6p-13f, "0.00012345"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest(c.value), c.text) << "value " << std::hexfloat << c.value;
  }
}

// Where the cases of the conversion meet: every binary exponent at and
// around its power of two (the narrower interval below it), the subnormals,
// both ends of the significand range, and the largest values.
TEST(ShortestFloat, AgreesWithToCharsAtBoundaries) {
  std::vector<std::uint32_t> bits;
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (std::uint32_t fraction = 0; fraction < 64; ++fraction) {
      bits.push_back(exponent << 23 | fraction);
      bits.push_back(exponent << 23 | (0x7FFFFF - fraction));
    }
  }
  for (std::uint32_t b = 0; b < 1u << 23; b += 97) bits.push_back(b);  // subnormals
  for (std::uint32_t b = 0x7F7FFFFF - 100000; b <= 0x7F800000; ++b) bits.push_back(b);
  std::vector<std::uint32_t> negative;
  for (const std::uint32_t b : bits) negative.push_back(b | 0x80000000);
  expect_as_to_chars(bits);
  expect_as_to_chars(negative);
}

// Values with few significant digits at every decimal exponent, and their
// neighbours: where the shortest text is much shorter than nine digits, the
// one-digit-shorter candidate matters, ties between fixed and scientific
// notation occur, and the digit count changes.
TEST(ShortestFloat, AgreesWithToCharsOnShortDecimals) {
  std::vector<std::uint32_t> bits;
  for (int exponent = -46; exponent <= 39; ++exponent) {
    for (int digits = 1; digits <= 9999; ++digits) {
      const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
      float value = 0.0f;
      const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
      if (parsed.ec != std::errc() || !std::isfinite(value)) continue;
      const auto b = std::bit_cast<std::uint32_t>(value);
      for (std::uint32_t near = b - 2; near != b + 3; ++near) {
        if (near < 0x7F800000) bits.push_back(near);
      }
    }
  }
  expect_as_to_chars(bits);
}

// Whole numbers around the end of exact integers (2^24) and up to where
// fixed notation stops being chosen, where it is written exactly.
TEST(ShortestFloat, AgreesWithToCharsOnWholeNumbers) {
  std::vector<std::uint32_t> bits;
  for (std::uint32_t i = 0; i < 200000; ++i) {
    bits.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(i)));
    bits.push_back(std::bit_cast<std::uint32_t>(0x1p24f) - 100000 + i);
  }
  // 2^24 to 2^50: every exponent, many significands.
  for (std::uint32_t b = std::bit_cast<std::uint32_t>(0x1p24f);
       b < std::bit_cast<std::uint32_t>(0x1p50f); b += 61) {
    bits.push_back(b);
  }
  expect_as_to_chars(bits);
}

TEST(ShortestFloat, AgreesWithToCharsOnRandomBits) {
  std::mt19937 random(20240611);
  std::vector<std::uint32_t> bits(4000000);
  for (std::uint32_t& b : bits) b = static_cast<std::uint32_t>(random());
  expect_as_to_chars(bits);
}

// Every one of the 2^32 bit patterns, spread over all cores: a few minutes
// of processor time, too long for every build, so it runs on request:
//   batch_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat'
TEST(ShortestFloat, DISABLED_AgreesWithToCharsOnEveryFloat) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> differences{0};
  std::atomic<std::uint64_t> first_difference{~std::uint64_t{0}};
  std::vector<std::thread> workers;
  constexpr std::uint64_t total = std::uint64_t{1} << 32;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const std::uint64_t begin = total * t / threads;
      const std::uint64_t end = total * (t + 1) / threads;
      char ours[shortest_float_buffer_size];
      char theirs[64];
      for (std::uint64_t b = begin; b < end; ++b) {
        const float value = from_bits(static_cast<std::uint32_t>(b));
        const char* ours_end = write_shortest_float(ours, value);
        const char* theirs_end = std::to_chars(theirs, theirs + sizeof theirs, value).ptr;
        if (std::string_view(ours, static_cast<std::size_t>(ours_end - ours)) !=
            std::string_view(theirs, static_cast<std::size_t>(theirs_end - theirs))) {
          ++differences;
          std::uint64_t seen = first_difference.load();
          while (b < seen && !first_difference.compare_exchange_weak(seen, b)) {
          }
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(differences.load(), 0u)
      << "first at bits 0x" << std::hex << first_difference.load() << ": wrote "
      << shortest(from_bits(static_cast<std::uint32_t>(first_difference.load())))
      << ", std::to_chars "
      << standard(from_bits(static_cast<std::uint32_t>(first_difference.load())));
}

}  // namespace
}  // namespace talvore::batch

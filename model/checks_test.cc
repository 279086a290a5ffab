// The two entry checks at their boundaries, and with the values that are not
// numbers, which pass both.
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvore {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

struct C40Case {
  float c40;
  float hoa;
  bool fails;
};

TEST(EntryChecks, C40AboveHoaFailsOnlyWhenStrictlyAbove) {
  const C40Case cases[] = {
      {0x1.99999ap-4f, 0x1.333334p-2f, false},  // 0.1 below 0.3
      {0x1.333334p-2f, 0x1.333334p-2f, false},  // equal passes
      {0x1.333336p-2f, 0x1.333334p-2f, true},   // one ulp above
      {-10.0f, 0.0f, false},                    // a negative c40 of any size passes
      {0.0f, -0.0f, false},                     // the zeros are equal
      {nan, 0.0f, false},
      {0.0f, nan, false},
      {infinity, 1.0f, true},
      {1.0f, -infinity, true},
  };
  for (const C40Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.c40 << " " << c.hoa);
    EXPECT_EQ(c40_above_hoa(WavefrontSummary{c.c40, c.hoa, 5.0f}), c.fails);
  }
}

struct PupilCase {
  float diameter;
  bool fails;
};

TEST(EntryChecks, PupilOutOfRangeFailsOutsideFourToSixMillimetres) {
  const PupilCase cases[] =
      {
          {4.0f, false},          {6.0f, false}, {5.0f, false},
          {0x1.fffffep+1f, true},  // the single below 4
          {0x1.800002p+2f, true},  // the single above 6
          {0.0f, true},           {-5.0f, true}, {infinity, true},
          {-infinity, true},      {nan, false},
      };
  for (const PupilCase& c : cases) {
    SCOPED_TRACE(c.diameter);
    EXPECT_EQ(pupil_out_of_range(c.diameter), c.fails);
  }
}

}  // namespace
}  // namespace talvore

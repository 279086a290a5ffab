#include "model/propagation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace talvore {
namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One expected field: a not-a-number of any sign and payload, or exactly the
// given value, bit for bit (so +0 and -0 differ, and +Inf is +Inf).
struct Field {
  float value;
};

::testing::AssertionResult matches(const char* name, float actual, Field expected) {
  const bool ok = std::isnan(expected.value) ? std::isnan(actual)
                                             : std::bit_cast<std::uint32_t>(actual) ==
                                                   std::bit_cast<std::uint32_t>(expected.value);
  if (ok) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text << name << " is " << std::hexfloat << actual << ", expected " << expected.value;
  return ::testing::AssertionFailure() << text.str();
}

void expect_fields(const PropagatedUncertainty& u, Field hoa_beta_squared, Field sd_hoa_beta,
                   Field sd_alpha, Field sd_beta, Field sd_metric) {
  EXPECT_TRUE(matches("hoa_beta_squared", u.hoa_beta_squared, hoa_beta_squared));
  EXPECT_TRUE(matches("sd_hoa_beta", u.sd_hoa_beta, sd_hoa_beta));
  EXPECT_TRUE(matches("sd_alpha", u.sd_alpha, sd_alpha));
  EXPECT_TRUE(matches("sd_beta", u.sd_beta, sd_beta));
  EXPECT_TRUE(matches("sd_metric", u.sd_metric, sd_metric));
}

struct Case {
  const char* name;
  WavefrontSummary summary;  // c40, hoa, d
  WavefrontUncertainty uncertainty;
  float a1;
  float a2;
  Field hoa_beta_squared, sd_hoa_beta, sd_alpha, sd_beta, sd_metric;
  ArithmeticFault dos_fault;  // the first fault of the DOS arithmetic
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// The worked example at 4 mm: c40 0.1 +- 0.05, HOA 0.3 +- 0.1, a1 = a2 = -1.
constexpr WavefrontSummary worked{0.1f, 0.3f, 4.0f};
constexpr WavefrontUncertainty worked_sd{0.05f, 0.1f};
constexpr float worked_hbs = 0x1.47ae16p-4f;          // 0.08
constexpr float worked_sd_hoa_beta = 0x1.b87066p-4f;  // 0.1075
constexpr float worked_sd_alpha = 0x1.5775c6p-3f;     // 0.1677
constexpr float worked_sd_beta = 0x1.de0d9cp-3f;      // 0.2334

// hoa^2 - c40^2 for c40 = -0.5, hoa = 0.3: negative, -0.16.
constexpr float crossed_hbs = -0x1.47ae14p-3f;

constexpr ArithmeticFault no_fault = ArithmeticFault::none;

// Eyes on which the stored roundings matter: each field of these is the
// single that the propagation must store, worked out with
// tests/exact_model.py (exact fractions, each operation rounded to a 64-bit
// significand and each stored result to single), not with this code. Each
// eye is chosen because one or more of these faults moves a field on it by
// a unit in the last place: a division by hoa_beta_squared unrounded, or
// sd_hoa_beta, sd_alpha or sd_beta used unrounded in a later step, the
// squares of hoa and c40 taken from step 1 in single, d x d or d^4 rounded
// to single, and in the DOS arithmetic the stored roots used instead of the
// run-time ones.
struct Eye {
  WavefrontSummary summary;
  WavefrontUncertainty uncertainty;
  float a1;
  float a2;
};
// White vsmtf_2d_dof. Seen by sd_hoa_beta and sd_alpha unrounded, the
// squares from step 1, d x d and d^4 in single.
constexpr Eye eye_42a{{0.12f, 0.57f, 4.2f}, {0.025f, 0.05f}, 1.6f, 2.13f};
// Monochromatic mt_opt_focus_2. Seen by hoa_beta_squared and sd_hoa_beta
// unrounded, the squares from step 1 and d^4 in single.
constexpr Eye eye_42b{{0.07f, 0.54f, 4.2f}, {0.025f, 0.1f}, -0.783f, -0.08f};
// White max_mt_32. Seen by each stored field unrounded, the squares from
// step 1, d x d and d^4 in single.
constexpr Eye eye_46a{{0.13f, 0.55f, 4.6f}, {0.02f, 0.05f}, -0.148f, -0.183f};
// Monochromatic srmtf_1d. Seen by hoa_beta_squared and sd_beta unrounded
// and d^4 in single; in the DOS arithmetic also by d x d and the roots.
constexpr Eye eye_46b{{0.25f, 0.32f, 4.6f}, {0.02f, 0.01f}, -0.418f, -0.437f};

// clang-format off
const Case cases[] = {
    {"worked_example", worked, worked_sd, -1.0f, -1.0f, {worked_hbs}, {worked_sd_hoa_beta},
     {worked_sd_alpha}, {worked_sd_beta}, {0x1.265234p-2f}, no_fault},
    // The signs of the standard deviations only reach sd_alpha.
    {"negative_standard_deviations", worked, {-0.05f, -0.1f}, -1.0f, -1.0f, {worked_hbs},
     {worked_sd_hoa_beta}, {-worked_sd_alpha}, {worked_sd_beta}, {0x1.265234p-2f}, no_fault},
    {"a2_zero_leaves_the_alpha_term", worked, worked_sd, -1.0f, 0.0f, {worked_hbs},
     {worked_sd_hoa_beta}, {worked_sd_alpha}, {worked_sd_beta}, {worked_sd_alpha}, no_fault},
    {"a1_zero_leaves_the_beta_term", worked, worked_sd, 0.0f, -1.0f, {worked_hbs},
     {worked_sd_hoa_beta}, {worked_sd_alpha}, {worked_sd_beta}, {worked_sd_beta}, no_fault},
    // Monochromatic srmtf_1d row: a1 -0.418, a2 -0.437.
    {"table_row_coefficients", worked, worked_sd, -0.418f, -0.437f, {worked_hbs},
     {worked_sd_hoa_beta}, {worked_sd_alpha}, {worked_sd_beta}, {0x1.faf806p-4f}, no_fault},
    // c40 = 0: sd_hoa_beta is sd_hoa itself.
    {"c40_zero", {0.0f, 0.3f, 5.0f}, worked_sd, -1.0f, -1.0f, {0x1.70a3d8p-4f}, {0.1f},
     {0x1.195cccp-4f}, {0x1.1c880ep-3f}, {0x1.3d6910p-3f}, no_fault},
    {"zero_standard_deviations", worked, {0.0f, 0.0f}, -1.0f, -1.0f, {worked_hbs}, {0.0f},
     {0.0f}, {0.0f}, {0.0f}, no_fault},
    // hoa = c40: hoa_beta_squared is +0, so both quotients are +Inf.
    {"hoa_equals_c40", {0.2f, 0.2f, 4.0f}, worked_sd, -1.0f, -1.0f, {0.0f}, {infinity},
     {worked_sd_alpha}, {infinity}, {infinity}, ArithmeticFault::division_by_zero},
    // ... and a2 = 0 multiplies that infinity by zero.
    {"hoa_equals_c40_a2_zero", {0.2f, 0.2f, 4.0f}, worked_sd, -1.0f, 0.0f, {0.0f}, {infinity},
     {worked_sd_alpha}, {infinity}, {nan}, ArithmeticFault::division_by_zero},
    // A zero dividend over the zero divisor: 0/0 in the HOA quotient.
    {"hoa_equals_c40_sd_hoa_zero", {0.2f, 0.2f, 4.0f}, {0.05f, 0.0f}, -1.0f, -1.0f, {0.0f},
     {nan}, {worked_sd_alpha}, {nan}, {nan}, ArithmeticFault::invalid_operation},
    // The HOA quotient divides by zero before the c(4,0) quotient is 0/0.
    {"hoa_equals_c40_sd_c40_zero", {0.2f, 0.2f, 4.0f}, {0.0f, 0.1f}, -1.0f, -1.0f, {0.0f},
     {nan}, {0.0f}, {nan}, {nan}, ArithmeticFault::division_by_zero},
    {"hoa_and_c40_zero", {0.0f, 0.0f, 4.0f}, worked_sd, -1.0f, -1.0f, {0.0f}, {nan},
     {worked_sd_alpha}, {nan}, {nan}, ArithmeticFault::invalid_operation},
    // c40 = -0.5 passes the dialogue's check against hoa = 0.3; the sum
    // under the root is negative.
    {"negative_c40_beyond_hoa", {-0.5f, 0.3f, 4.0f}, worked_sd, -1.0f, -1.0f, {crossed_hbs},
     {nan}, {worked_sd_alpha}, {nan}, {nan}, ArithmeticFault::negative_square_root},
    {"negative_c40_beyond_hoa_a2_zero", {-0.5f, 0.3f, 4.0f}, worked_sd, -1.0f, 0.0f,
     {crossed_hbs}, {nan}, {worked_sd_alpha}, {nan}, {nan},
     ArithmeticFault::negative_square_root},
    {"negative_c40_beyond_hoa_sd_hoa_only", {-0.5f, 0.3f, 4.0f}, {0.0f, 0.1f}, -1.0f, -1.0f,
     {crossed_hbs}, {nan}, {0.0f}, {nan}, {nan}, ArithmeticFault::negative_square_root},
    // With both standard deviations zero the quotients are -0: the root of
    // -0 is -0, which carries into sd_beta, and sd_metric is the root of +0.
    {"stored_roundings_4_2_mm_a", eye_42a.summary, eye_42a.uncertainty, eye_42a.a1, eye_42a.a2,
     {0x1.3df3b6p-2f}, {0x1.a54e22p-5f}, {0x1.1a90c4p-4f}, {0x1.9ec570p-4f}, {0x1.f03644p-3f},
     no_fault},
    {"stored_roundings_4_2_mm_b", eye_42b.summary, eye_42b.uncertainty, eye_42b.a1, eye_42b.a2,
     {0x1.2594b0p-2f}, {0x1.9d4d64p-4f}, {0x1.1a90c4p-4f}, {0x1.96e47ap-3f}, {0x1.cd41acp-5f},
     no_fault},
    {"stored_roundings_4_6_mm_a", eye_46a.summary, eye_46a.uncertainty, eye_46a.a1, eye_46a.a2,
     {0x1.247454p-2f}, {0x1.a76cacp-5f}, {0x1.3a32f6p-5f}, {0x1.5b8342p-4f}, {0x1.0ed8f8p-6f},
     no_fault},
    {"stored_roundings_4_6_mm_b", eye_46b.summary, eye_46b.uncertainty, eye_46b.a1, eye_46b.a2,
     {0x1.46dc5ap-5f}, {0x1.e6e9c2p-6f}, {0x1.3a32f6p-5f}, {0x1.8f9e7ap-5f}, {0x1.b5042ap-6f},
     no_fault},
    {"negative_c40_beyond_hoa_zero_standard_deviations", {-0.5f, 0.3f, 4.0f}, {0.0f, 0.0f},
     -1.0f, -1.0f, {crossed_hbs}, {-0.0f}, {0.0f}, {-0.0f}, {0.0f}, no_fault},
};
// clang-format on

class Propagation : public ::testing::TestWithParam<Case> {};

TEST_P(Propagation, ReferenceArithmeticGivesEachField) {
  const Case& c = GetParam();
  const PropagationResult result = propagate_uncertainty(c.summary, c.uncertainty, c.a1, c.a2);
  EXPECT_EQ(result.fault, no_fault);
  expect_fields(result.uncertainty, c.hoa_beta_squared, c.sd_hoa_beta, c.sd_alpha, c.sd_beta,
                c.sd_metric);
}

TEST_P(Propagation, DosArithmeticStopsAtTheFirstFault) {
  const Case& c = GetParam();
  const PropagationResult result =
      propagate_uncertainty(c.summary, c.uncertainty, c.a1, c.a2, ArithmeticFlavour::dos);
  EXPECT_EQ(result.fault, c.dos_fault);
}

INSTANTIATE_TEST_SUITE_P(Cases, Propagation, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

// From 4 to 6 mm sd_alpha shrinks by (6/4)^4 and sd_beta by (6/4)^2; the
// terms of the pupil-free steps stay as they were.
TEST(PropagationScaling, LargerPupilDividesByTheFourthAndSecondPowers) {
  const PropagatedUncertainty at_4 = propagate_uncertainty(worked, worked_sd, -1, -1).uncertainty;
  const PropagatedUncertainty at_6 =
      propagate_uncertainty({0.1f, 0.3f, 6.0f}, worked_sd, -1, -1).uncertainty;
  expect_fields(at_6, {worked_hbs}, {worked_sd_hoa_beta}, {0x1.0f6038p-5f}, {0x1.a8efa8p-4f},
                {0x1.be12eep-4f});
  EXPECT_FLOAT_EQ(at_4.sd_alpha / at_6.sd_alpha, 5.0625f);
  EXPECT_FLOAT_EQ(at_4.sd_beta / at_6.sd_beta, 2.25f);
}

// The DOS builds take the roots at run time and multiply them first; here
// that moves sd_beta by one unit in the last place, which the shown metric
// does not see.
TEST(PropagationDos, WorkedExampleWithRunTimeRoots) {
  const PropagationResult result =
      propagate_uncertainty(worked, worked_sd, -1, -1, ArithmeticFlavour::dos);
  EXPECT_EQ(result.fault, no_fault);
  expect_fields(result.uncertainty, {worked_hbs}, {worked_sd_hoa_beta}, {worked_sd_alpha},
                {0x1.de0d9ep-3f}, {0x1.265234p-2f});
}

// The same eyes in the DOS arithmetic, worked out as above with the roots
// of 5 and 4.712385 taken in extended precision and multiplied first.
TEST(PropagationDos, StoredRoundingsWithRunTimeRoots) {
  struct DosCase {
    const char* name;
    Eye eye;
    Field hoa_beta_squared, sd_hoa_beta, sd_alpha, sd_beta, sd_metric;
  };
  // clang-format off
  const DosCase dos_cases[] = {
      {"4.2 mm a", eye_42a, {0x1.3df3b6p-2f}, {0x1.a54e22p-5f}, {0x1.1a90c4p-4f},
       {0x1.9ec572p-4f}, {0x1.f03646p-3f}},
      {"4.2 mm b", eye_42b, {0x1.2594b0p-2f}, {0x1.9d4d64p-4f}, {0x1.1a90c4p-4f},
       {0x1.96e47ap-3f}, {0x1.cd41acp-5f}},
      {"4.6 mm a", eye_46a, {0x1.247454p-2f}, {0x1.a76cacp-5f}, {0x1.3a32f4p-5f},
       {0x1.5b8342p-4f}, {0x1.0ed8f6p-6f}},
      {"4.6 mm b", eye_46b, {0x1.46dc5ap-5f}, {0x1.e6e9c2p-6f}, {0x1.3a32f4p-5f},
       {0x1.8f9e7cp-5f}, {0x1.b5042cp-6f}},
  };
  // clang-format on
  for (const DosCase& c : dos_cases) {
    SCOPED_TRACE(c.name);
    const PropagationResult result = propagate_uncertainty(
        c.eye.summary, c.eye.uncertainty, c.eye.a1, c.eye.a2, ArithmeticFlavour::dos);
    EXPECT_EQ(result.fault, no_fault);
    expect_fields(result.uncertainty, c.hoa_beta_squared, c.sd_hoa_beta, c.sd_alpha, c.sd_beta,
                  c.sd_metric);
  }
}

// Inputs are finite singles under the DOS conventions; a stored result can
// still leave the single range.
TEST(PropagationDos, StoredResultBeyondTheSingleRangeOverflows) {
  const WavefrontSummary huge_hoa{0.0f, 1e20f, 4.0f};
  EXPECT_EQ(propagate_uncertainty(huge_hoa, worked_sd, -1, -1, ArithmeticFlavour::dos).fault,
            ArithmeticFault::overflow);
  const WavefrontUncertainty huge_sd_c40{3e38f, 0.1f};
  EXPECT_EQ(propagate_uncertainty(worked, huge_sd_c40, -1, -1, ArithmeticFlavour::dos).fault,
            ArithmeticFault::overflow);
  // The reference arithmetic goes on with the infinity.
  EXPECT_EQ(propagate_uncertainty(huge_hoa, worked_sd, -1, -1).uncertainty.hoa_beta_squared,
            infinity);
}

}  // namespace
}  // namespace talvore

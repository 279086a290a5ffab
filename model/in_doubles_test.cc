// The formulas in doubles against the x87's extended format, whose stored
// single they must give whenever they give one: on the metric table's rows
// with terms across the model's range, where they must decide nearly every
// value; on inputs whose double result alone would round to the other
// single, where they must leave the value to the extended format; and at
// the edges of the singles' range.
#include "model/in_doubles.h"

#include "model/model.h"
#include "model/propagation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#if LDBL_MANT_DIG == 64

namespace talvore {
namespace {

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The formulas as the reference build evaluates them, in long double.
float metric_x87(float alpha, float a1, float a0, float beta, float a2, float d, float a3) {
  return evaluate_metric({a0, a1, a2, a3}, ModelTerms{0.0f, alpha, beta}, d);
}

float metric_sd_x87(float a1, float a2, float sd_alpha, float sd_beta) {
  PropagatedUncertainty terms;
  terms.sd_alpha = sd_alpha;
  terms.sd_beta = sd_beta;
  return propagate_to_metric(terms, a1, a2);
}

// Nothing, or the reference's single.
::testing::AssertionResult agrees(std::optional<float> got, float expected) {
  if (!got || bits(*got) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hexfloat << "expected " << expected << ", got " << *got;
}

// A few of the double's units on either side of the halfway point between 1
// and the next single, 1 + 2^-24, with a bound of three units: within the
// bound, its end included (a value there could be the tie itself), nothing;
// beyond it the single on that side.
TEST(InDoubles, OnlyValuesFartherThanTheBoundFromAHalfwayPointAreDecided) {
  struct Case {
    int units;  // of 2^-52 from 1 + 2^-24
    std::optional<float> expected;
  };
  const Case cases[] = {{-5, 1.0f},         {-4, 1.0f},        {-3, std::nullopt},
                        {-1, std::nullopt}, {0, std::nullopt}, {3, std::nullopt},
                        {4, 0x1.000002p+0f}};
  for (const Case& c : cases) {
    const double value = 1.0 + 0x1p-24 + c.units * 0x1p-52;
    EXPECT_EQ(single_clear_of_halfway(value, 3 * 0x1p-52), c.expected) << c.units;
    EXPECT_EQ(single_clear_of_halfway(-value, 3 * 0x1p-52),
              c.expected ? std::optional<float>(-*c.expected) : std::nullopt)
        << c.units;
  }
}

TEST(InDoubles, MetricsOfTheTablesAgreeWithTheX87) {
  std::mt19937_64 random(20270103);
  std::uniform_real_distribution<float> hoa(0.01f, 1.5f);
  std::uniform_real_distribution<float> share(-1.0f, 1.0f);
  std::uniform_real_distribution<float> pupil(3.0f, 7.0f);
  std::uniform_real_distribution<float> sd(0.0f, 0.3f);
  long values = 0;
  long decided = 0;
  long deviations_decided = 0;
  for (int i = 0; i < 20000; ++i) {
    // c(4,0) within HOA, so that HOA_beta is a number.
    const float h = hoa(random);
    const WavefrontSummary summary{h * share(random), h, pupil(random)};
    const ModelTerms terms = compute_model_terms(summary);
    const PropagatedUncertainty u =
        propagate_to_model_terms(summary, WavefrontUncertainty{sd(random), sd(random)});
    for (const LightCondition light : {LightCondition::white, LightCondition::monochromatic}) {
      for (const MetricCoefficients& row : coefficient_table(light)) {
        const std::optional<float> value = metric_in_doubles(
            terms.alpha, row.a1, row.a0, terms.beta, row.a2, summary.pupil_diameter, row.a3);
        ASSERT_TRUE(agrees(value, evaluate_metric(row, terms, summary.pupil_diameter)))
            << std::hexfloat << summary.c40 << " " << summary.hoa << " " << summary.pupil_diameter;
        const std::optional<float> deviation =
            metric_sd_in_doubles(row.a1, row.a2, u.sd_alpha, u.sd_beta);
        ASSERT_TRUE(agrees(deviation, propagate_to_metric(u, row.a1, row.a2)))
            << std::hexfloat << row.a1 << " " << row.a2 << " " << u.sd_alpha << " " << u.sd_beta;
        ++values;
        decided += value ? 1 : 0;
        deviations_decided += deviation ? 1 : 0;
      }
    }
  }
  // What they are for: the extended format is left hardly anything.
  EXPECT_GT(decided, values - values / 10000);
  EXPECT_GT(deviations_decided, values - values / 10000);
}

// Any singles, over a wide spread of exponents and both signs: sums that
// cancel, products far apart, results near the ends of the single range.
TEST(InDoubles, AnySinglesAgreeWithTheX87) {
  std::mt19937_64 random(3);
  std::uniform_int_distribution<std::uint32_t> any;
  std::uniform_int_distribution<int> exponent(-70, 70);
  const auto single = [&] {
    const float value =
        std::ldexp(1.0f + static_cast<float>(any(random) >> 9) * 0x1p-23f, exponent(random));
    return (any(random) & 1) != 0 ? -value : value;
  };
  for (int i = 0; i < 300000; ++i) {
    const float alpha = single(), a1 = single(), a0 = single(), beta = single(), a2 = single(),
                d = single(), a3 = single();
    ASSERT_TRUE(agrees(metric_in_doubles(alpha, a1, a0, beta, a2, d, a3),
                       metric_x87(alpha, a1, a0, beta, a2, d, a3)))
        << std::hexfloat << alpha << " " << a1 << " " << a0 << " " << beta << " " << a2 << " " << d
        << " " << a3;
    ASSERT_TRUE(
        agrees(metric_sd_in_doubles(a1, a2, alpha, beta), metric_sd_x87(a1, a2, alpha, beta)))
        << std::hexfloat << a1 << " " << a2 << " " << alpha << " " << beta;
  }
}

// Inputs found by a search, whose double result rounds to the single beside
// the extended format's (each within a unit or two of the double's of a
// halfway point between two singles): the formulas must decline them. The
// last value is the x87's single.
struct MetricCase {
  float alpha, a1, a0, beta, a2, d, a3;
  float expected;
};

TEST(InDoubles, MetricsThatTheDoubleWouldRoundAwayAreLeftToTheExtendedFormat) {
  const MetricCase cases[] = {
      // The double on a halfway point, which it rounds to the even single.
      {-0x1.9b7d38p-13f, -0x1.d0dce8p-1f, 0x1.349ac4p-29f, 0x1.1b91bp+0f, 0x1.42748p+0f,
       0x1.7165cep+2f, -0x1.fddb8ep-12f, 0x1.64820ap+0f},
      {0x1.8d204p-1f, -0x1.5c9c4ap+0f, -0x1.9d4d6cp-19f, 0x1.d21e5p-7f, 0x1.a8cdap-3f,
       0x1.155596p+2f, -0x1.5dbe7ap+3f, -0x1.835126p+5f},
      {0x1.70c83p-8f, 0x1.75d4ccp+0f, -0x1.ee40f2p-24f, 0x1.73ef08p-1f, -0x1.b6a194p+0f,
       0x1.227152p+2f, -0x1.c3cdeep-10f, -0x1.3e88eep+0f},
      {-0x1.3fb9e4p-10f, -0x1.2998cp-4f, -0x1.c5a63ep-22f, 0x1.33909cp+3f, -0x1.50bcep+0f,
       0x1.4585fap+2f, 0x1.8c89cp-16f, -0x1.948f02p+3f},
      {0x1.6ffa88p-13f, 0x1.9163fp-1f, 0x1.fcc7a2p-28f, 0x1.6adfd4p+2f, 0x1.14d3cp-3f,
       0x1.542458p+2f, 0x1.27d254p-3f, 0x1.88c26ap+0f},
      {-0x1.c53ec2p-12f, 0x1.648e4cp+0f, 0x1.1ba232p-23f, -0x1.aae07p+2f, -0x1.5cf73p-1f,
       0x1.176ce2p+2f, 0x1.01604p+1f, 0x1.aa61c2p+3f},
      // The double within a unit or two of a halfway point, on its other side.
      {0x1.82631p+1f, 0x1.d675bcp+0f, 0x1.4350e6p-28f, -0x1.b039ecp+0f, 0x1.7900c4p+0f,
       0x1.193898p+2f, -0x1.00942p-13f, 0x1.87bea8p+1f},
      {-0x1.6c2098p+1f, -0x1.f98bb4p-1f, -0x1.6cb528p-32f, -0x1.0845f8p+1f, 0x1.5d28fp+0f,
       0x1.76d324p+2f, 0x1.430fdp-13f, -0x1.95299p-8f},
      {-0x1.e1cbep+1f, -0x1.55e224p+0f, -0x1.56bf8cp-30f, 0x1.8d7f1cp+1f, -0x1.e4e834p+0f,
       0x1.6589f2p+2f, 0x1.c81a8p-16f, -0x1.b5e6dep-1f},
      {0x1.0b103p+4f, 0x1.17edfcp+0f, 0x1.10203ep-26f, -0x1.f56e5p+2f, 0x1.8b2b5p+0f,
       0x1.6ac26ap+2f, -0x1.32527cp-11f, 0x1.89df56p+2f},
      {-0x1.d8c244p+4f, -0x1.cfd1p-5f, 0x1.5f09f6p-31f, 0x1.5a2cccp+1f, 0x1.a94a1p-2f,
       0x1.4f663ep+2f, 0x1.35a56cp-11f, 0x1.664dep+1f},
      {-0x1.f243dcp+3f, -0x1.e6c2f4p-1f, 0x1.d111f6p-27f, 0x1.8744p-15f, -0x1.2b7086p+0f,
       0x1.408808p+2f, 0x1.246f18p-11f, 0x1.d9ca92p+3f},
      {-0x1.2571d8p+3f, 0x1.30ead4p+0f, -0x1.aeaa96p-27f, -0x1.8dceap+2f, -0x1.b0f538p+0f,
       0x1.35e3e8p+2f, 0x1.3d80dp-14f, -0x1.a38fep-2f},
      {-0x1.e9ac32p+4f, -0x1.e22accp+0f, 0x1.bd4cd4p-27f, 0x1.19f59p-13f, 0x1.39135p-2f,
       0x1.518876p+2f, -0x1.7581cp-11f, 0x1.cd1c6ep+5f},
      {-0x1.2a772ep+3f, -0x1.0229b8p-2f, 0x1.45aadap-30f, -0x1.9dbb1p+0f, 0x1.543194p+0f,
       0x1.6b7a96p+2f, 0x1.f8ed9p-12f, 0x1.a7014cp-3f},
      {0x1.023184p+3f, 0x1.8d6f04p+0f, -0x1.0e3224p-28f, -0x1.630d74p+3f, 0x1.4bcde4p+0f,
       0x1.054124p+2f, 0x1.659c2cp-10f, -0x1.d95c9cp+0f},
      // 2^-140 + 2^-150 + 2^-200: the double drops the last term and lands
      // on a halfway point between two subnormal singles, which its
      // rounding (to the even one) takes down; the extended format keeps it.
      {0x1p-75f, 0x1p-75f, 0x1p-140f, 0x1p-100f, 0x1p-100f, 1.0f, 0.0f, 0x1.008p-140f},
      // 1 + 2^-24 + 2^-60, the product 4097 * 16773121 * 2^-60 = (2^36 + 1)
      // * 2^-60: the double lands on the halfway point, the extended format
      // just above it.
      {0x1.001p-24f, 0x1.ffe002p-1f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0x1.000002p+0f},
  };
  for (const MetricCase& c : cases) {
    ASSERT_EQ(bits(metric_x87(c.alpha, c.a1, c.a0, c.beta, c.a2, c.d, c.a3)), bits(c.expected))
        << std::hexfloat << c.expected;
    EXPECT_EQ(metric_in_doubles(c.alpha, c.a1, c.a0, c.beta, c.a2, c.d, c.a3), std::nullopt)
        << std::hexfloat << c.expected;
  }
}

struct DeviationCase {
  float a1, a2, sd_alpha, sd_beta;
  float expected;
};

TEST(InDoubles, DeviationsThatTheDoubleWouldRoundAwayAreLeftToTheExtendedFormat) {
  const DeviationCase cases[] = {
      // The double's root on a halfway point, which it rounds to the even
      // single.
      {-0x1.ed032cp-1f, -0x1.a0b1cp+0f, 0x1.77211cp+0f, 0x1.749efep-5f, 0x1.69b6eap+0f},
      {0x1.2677dp+0f, -0x1.537c46p+0f, 0x1.d8b642p+0f, 0x1.8a40ap-7f, 0x1.0fe13ep+1f},
      {0x1.c1fb88p-1f, -0x1.b621d8p+0f, 0x1.b6909p-1f, 0x1.9ff5fp-10f, 0x1.8171dep-1f},
      {-0x1.295a74p-1f, -0x1.c101f4p-1f, 0x1.d08d5cp+0f, 0x1.aa508ap-8f, 0x1.0dcd16p+0f},
      // The double's root a unit below a halfway point, the extended root
      // above it.
      {-0x1.d14e5ap-2f, -0x1.4ed448p+2f, -0x1.6cb334p-4f, 0x1.3dba1p-1f, 0x1.9f987cp+1f},
  };
  for (const DeviationCase& c : cases) {
    ASSERT_EQ(bits(metric_sd_x87(c.a1, c.a2, c.sd_alpha, c.sd_beta)), bits(c.expected))
        << std::hexfloat << c.expected;
    EXPECT_EQ(metric_sd_in_doubles(c.a1, c.a2, c.sd_alpha, c.sd_beta), std::nullopt)
        << std::hexfloat << c.expected;
  }
}

// Zeros, infinities, NaNs, results beyond the single range or in its
// subnormals: left to the extended format, which gives IEEE's answers.
TEST(InDoubles, ValuesOutsideTheSinglesNormalRangeAreLeftToTheExtendedFormat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(metric_in_doubles(0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f), std::nullopt);
  EXPECT_EQ(metric_in_doubles(inf, 1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 1.0f), std::nullopt);
  EXPECT_EQ(metric_in_doubles(nan, 1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 1.0f), std::nullopt);
  EXPECT_EQ(metric_in_doubles(0x1p+100f, 0x1p+100f, 0.0f, 0.0f, 1.0f, 5.0f, 1.0f), std::nullopt);
  EXPECT_EQ(metric_in_doubles(0.0f, 1.0f, 0x1p-130f, 0.0f, 1.0f, 0.0f, 1.0f), std::nullopt);
  EXPECT_EQ(metric_sd_in_doubles(1.0f, 1.0f, 0.0f, 0.0f), std::nullopt);
  EXPECT_EQ(metric_sd_in_doubles(1.0f, 1.0f, inf, 0.0f), std::nullopt);
  EXPECT_EQ(metric_sd_in_doubles(1.0f, 1.0f, nan, 0.0f), std::nullopt);
  EXPECT_EQ(metric_sd_in_doubles(0x1p+100f, 1.0f, 0x1p+100f, 0.0f), std::nullopt);
  EXPECT_EQ(metric_sd_in_doubles(0x1p-70f, 1.0f, 0x1p-70f, 0.0f), std::nullopt);
  // Just inside: decided, as the x87 rounds them.
  EXPECT_EQ(metric_in_doubles(0.0f, 1.0f, 0x1.8p-125f, 0.0f, 1.0f, 0.0f, 1.0f), 0x1.8p-125f);
  EXPECT_EQ(metric_sd_in_doubles(0x1p+63f, 1.0f, 0x1.8p+63f, 0.0f), 0x1.8p+126f);
}

}  // namespace
}  // namespace talvore

#endif

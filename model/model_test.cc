#include "model/model.h"

#include "console/console.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace talvore {
namespace {

std::string field(float value, ConsoleFlavour flavour = ConsoleFlavour::reference) {
  const ValueField f = format_value_field(value, flavour);
  return std::string(f.data(), f.size());
}

std::vector<std::string> printed_metrics(const MetricValues& values,
                                         ConsoleFlavour flavour = ConsoleFlavour::reference) {
  std::vector<std::string> printed;
  for (const float value : values) printed.push_back(field(value, flavour));
  return printed;
}

// The steps from one single to the next between `a` and `b` (0 when they are
// equal); both must be finite and of the same sign.
std::uint32_t units_in_the_last_place_apart(float a, float b) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(a);
  const std::uint32_t y = std::bit_cast<std::uint32_t>(b);
  EXPECT_EQ(x >> 31, y >> 31) << a << " and " << b << " differ in sign";
  return x > y ? x - y : y - x;
}

const WavefrontSummary worked_example{0.1f, 0.3f, 5.0f};

TEST(WorkedExample, ModelTermsPrintAsPublished) {
  const ModelTerms terms = compute_model_terms(worked_example);
  EXPECT_EQ(field(terms.hoa_beta), " 0.28");
  EXPECT_EQ(field(terms.alpha), " 0.14");
  EXPECT_EQ(field(terms.beta), " 0.39");
}

TEST(WorkedExample, WhiteLightMetricsPrintAsPublished) {
  const MetricsResult result = evaluate_metrics(worked_example, LightCondition::white);
  const std::vector<std::string> expected{
      " 0.97", " 0.90", " 0.72", " 0.45", " 0.24", " 0.12",  // max_mt
      "-0.71", "-0.69", "-0.59", "-0.43", "-0.33", "-0.29",  // focus_max_mt
      " 0.95", " 0.82", " 0.62", " 0.39", " 0.22", " 0.11",  // mt_opt_focus
      " 1.38", " 0.72",                                      // dof_8cpd, lsf_hwhh
      " 0.26", "-0.36", " 1.60",                             // srmtf_1d
      " 0.27", "-0.36", " 1.39",                             // vsmtf_2d
  };
  EXPECT_EQ(printed_metrics(result.values), expected);
  EXPECT_EQ(result.fault, ArithmeticFault::none);
}

TEST(WorkedExample, MonochromaticMetricsPrintAsPublished) {
  const MetricsResult result = evaluate_metrics(worked_example, LightCondition::monochromatic);
  const std::vector<std::string> expected{
      " 0.98", " 0.92", " 0.77", " 0.51", " 0.29", " 0.15", "-0.55", "-0.53", "-0.45",
      "-0.32", "-0.21", "-0.18", " 0.95", " 0.84", " 0.65", " 0.43", " 0.25", " 0.13",
      " 1.26", " 0.70", " 0.29", "-0.20", " 1.44", " 0.32", "-0.24", " 1.23",
  };
  EXPECT_EQ(printed_metrics(result.values), expected);
  // The light condition selects the table and nothing else.
  const ModelTerms white = evaluate_metrics(worked_example, LightCondition::white).terms;
  EXPECT_EQ(result.terms.hoa_beta, white.hoa_beta);
  EXPECT_EQ(result.terms.alpha, white.alpha);
  EXPECT_EQ(result.terms.beta, white.beta);
}

TEST(ModelTerms, ZeroC40GivesZeroAlphaAndTheWholeRms) {
  const ModelTerms terms = compute_model_terms({0.0f, 0.3f, 5.0f});
  EXPECT_EQ(terms.alpha, 0.0f);
  EXPECT_FALSE(std::signbit(terms.alpha));
  EXPECT_EQ(terms.hoa_beta, 0.3f);
}

TEST(ModelTerms, RmsEqualToC40LeavesNoBetaTerm) {
  for (const float c40 : {0.2f, -0.2f}) {
    SCOPED_TRACE(c40);
    const WavefrontSummary summary{c40, 0.2f, 5.0f};
    const MetricsResult result = evaluate_metrics(summary, LightCondition::white);
    EXPECT_EQ(result.terms.hoa_beta, 0.0f);
    EXPECT_EQ(result.terms.beta, 0.0f);
    // Each metric is then (alpha a1 + a0) + d a3, the beta product adding zero.
    const ModelTerms no_beta{0.0f, result.terms.alpha, 0.0f};
    for (std::size_t i = 0; i < metric_count; ++i) {
      EXPECT_EQ(result.values.values[i],
                evaluate_metric(coefficient_table(LightCondition::white)[i], no_beta, 5.0f));
    }
  }
}

TEST(ModelTerms, SignOfC40FlipsOnlyAlpha) {
  const ModelTerms plus = compute_model_terms({0.1f, 0.3f, 5.0f});
  const ModelTerms minus = compute_model_terms({-0.1f, 0.3f, 5.0f});
  EXPECT_EQ(plus.hoa_beta, minus.hoa_beta);
  EXPECT_EQ(plus.beta, minus.beta);
  EXPECT_EQ(plus.alpha, -minus.alpha);
}

TEST(Metrics, ValuesAboveOneAreNotClamped) {
  // With both terms zero each metric is a0 + d a3: max_mt_1 = 1.06 - 4 x 0.0119.
  EXPECT_EQ(
      field(
          evaluate_metrics({0.0f, 0.0f, 4.0f}, LightCondition::white).values[MetricKey::max_mt_1]),
      " 1.01");
  EXPECT_EQ(
      field(
          evaluate_metrics({0.0f, 0.0f, 6.0f}, LightCondition::white).values[MetricKey::max_mt_1]),
      " 0.99");
}

TEST(Metrics, NegativeC40BeyondTheRmsGivesNotANumberButAFiniteAlpha) {
  for (const WavefrontSummary summary :
       {WavefrontSummary{-0.4f, 0.3f, 5.0f}, WavefrontSummary{-0.5f, -0.3f, 4.0f}}) {
    const MetricsResult result = evaluate_metrics(summary, LightCondition::monochromatic);
    EXPECT_TRUE(std::isnan(result.terms.hoa_beta));
    EXPECT_TRUE(std::isnan(result.terms.beta));
    EXPECT_TRUE(std::isfinite(result.terms.alpha));
    EXPECT_LT(result.terms.alpha, 0.0f);
    for (const float value : result.values) EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(result.fault, ArithmeticFault::none);
  }
}

TEST(Metrics, InfiniteInputsPassThroughAsIeeeArithmeticGivesThem) {
  const float inf = std::numeric_limits<float>::infinity();
  // inf - inf under the root: not-a-number terms, no trap.
  const ModelTerms terms = compute_model_terms({inf, inf, 5.0f});
  EXPECT_TRUE(std::isnan(terms.hoa_beta));
  EXPECT_EQ(terms.alpha, inf);
}

// Names are unique lower-case identifiers, each key's own; a metric with a
// spatial frequency carries it in its key and in its report name.
TEST(MetricNames, AreEachKeysOwnAndCarryTheFrequency) {
  std::set<std::string_view> names;
  std::set<std::string_view> report_names;
  for (const MetricInfo& metric : metric_table) {
    SCOPED_TRACE(metric.name);
    EXPECT_EQ(metric_name(metric.key), metric.name);
    EXPECT_EQ(&metric_info(metric.key), &metric);
    EXPECT_EQ(metric_number(metric.key), static_cast<int>(&metric - metric_table.data()) + 1);
    EXPECT_TRUE(names.insert(metric.name).second);
    EXPECT_TRUE(report_names.insert(metric.report_name).second);
    for (const char c : metric.name) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << c;
    }
    if (metric.cpd != 0) {
      const std::string cpd = std::to_string(metric.cpd);
      const std::string_view name = metric.name;
      EXPECT_TRUE(name.ends_with("_" + cpd) || name.ends_with("_" + cpd + "cpd"));
      EXPECT_NE(std::string_view(metric.report_name).find("at " + cpd + " cpd"),
                std::string_view::npos);
    }
    const bool dimensionless = metric.unit == "none";
    EXPECT_EQ(dimensionless, metric.kind == MetricKind::modulation);
  }
}

// The DOS arithmetic: same formulas, run-time roots, other operation orders,
// faults end the evaluation.
TEST(DosArithmetic, WorkedExamplePrintsTheSameInBothLights) {
  for (const LightCondition light : {LightCondition::white, LightCondition::monochromatic}) {
    const MetricsResult reference = evaluate_metrics(worked_example, light);
    const MetricsResult dos = evaluate_metrics(worked_example, light, ArithmeticFlavour::dos);
    EXPECT_EQ(dos.fault, ArithmeticFault::none);
    EXPECT_EQ(printed_metrics(dos.values), printed_metrics(reference.values));
    for (std::size_t i = 0; i < metric_count; ++i) {
      // The two orders and roots may differ in the last bits only: at most
      // 4 units in the last place (2 for the worked example on this build).
      SCOPED_TRACE(i);
      EXPECT_LE(units_in_the_last_place_apart(dos.values.values[i], reference.values.values[i]),
                4u);
    }
  }
}

// The model terms bit for bit, in both arithmetics, on eyes whose pupil
// makes d x d and d^4 inexact in single precision (a 5 mm pupil makes them
// exact, and hides the faults that round them early). Each eye is chosen
// because one of these faults moves a term on it by a unit in the last
// place: d x d or d^4 rounded to single before the division, HOA_beta used
// unrounded in beta, or the stored roots used where the DOS arithmetic takes
// them at run time. The expected singles were worked out with
// tests/exact_model.py (exact fractions, each operation rounded to a 64-bit
// significand and each stored result to single), not with this code.
struct StoredTerms {
  const char* eye;
  WavefrontSummary summary;
  ModelTerms reference;
  ModelTerms dos;
};

// clang-format off
const StoredTerms stored_terms[] = {
    {"worked example: the run-time roots move alpha and beta",
     worked_example, {0x1.21a186p-2f, 0x1.195cccp-3f, 0x1.926366p-2f},
     {0x1.21a186p-2f, 0x1.195ccap-3f, 0x1.926368p-2f}},
    // d^4 rounded moves alpha in both; HOA_beta unrounded moves beta in
    // both; d x d rounded and the stored roots move the DOS beta.
    {"4.6 mm", {0.12f, 0.28f, 4.6f}, {0x1.030dc6p-2f, 0x1.d74c70p-3f, 0x1.a93892p-2f},
     {0x1.030dc6p-2f, 0x1.d74c70p-3f, 0x1.a93894p-2f}},
    // d x d rounded and HOA_beta unrounded move the reference beta; d^4
    // rounded moves the DOS alpha, the stored roots its alpha and beta.
    {"4.8 mm", {0.14f, 0.30f, 4.8f}, {0x1.0fb2aap-2f, 0x1.cfc6eap-3f, 0x1.9995c8p-2f},
     {0x1.0fb2aap-2f, 0x1.cfc6e8p-3f, 0x1.9995cap-2f}},
    // d x d rounded moves beta in both, d^4 rounded the reference alpha;
    // HOA_beta unrounded moves the DOS beta, the stored roots its alpha.
    {"5.2 mm", {0.13f, 0.32f, 5.2f}, {0x1.2b6be8p-2f, 0x1.38a9aep-3f, 0x1.809b48p-2f},
     {0x1.2b6be8p-2f, 0x1.38a9acp-3f, 0x1.809b48p-2f}},
};
// clang-format on

std::string hex(float value) {
  std::ostringstream out;
  out << std::hexfloat << value;
  return out.str();
}

::testing::AssertionResult same_terms(const ModelTerms& actual, const ModelTerms& expected) {
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  if (same(actual.hoa_beta, expected.hoa_beta) && same(actual.alpha, expected.alpha) &&
      same(actual.beta, expected.beta)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "terms " << hex(actual.hoa_beta) << ", " << hex(actual.alpha) << ", "
         << hex(actual.beta) << "; expected " << hex(expected.hoa_beta) << ", "
         << hex(expected.alpha) << ", " << hex(expected.beta);
}

TEST(StoredTerms, BitForBitInBothArithmetics) {
  for (const StoredTerms& c : stored_terms) {
    SCOPED_TRACE(c.eye);
    EXPECT_TRUE(same_terms(compute_model_terms(c.summary), c.reference));
    for (const LightCondition light : {LightCondition::white, LightCondition::monochromatic}) {
      EXPECT_TRUE(same_terms(evaluate_metrics(c.summary, light).terms, c.reference));
      const MetricsResult dos = evaluate_metrics(c.summary, light, ArithmeticFlavour::dos);
      EXPECT_EQ(dos.fault, ArithmeticFault::none);
      EXPECT_TRUE(same_terms(dos.terms, c.dos));
    }
  }
}

// A metric bit for bit in both arithmetics, on the eyes above, each chosen
// because its value moves when a term enters it unrounded, or, in the DOS
// arithmetic, when the stored roots stand for the run-time ones. Worked out
// as the terms above, from the coefficients' decimals.
TEST(StoredTerms, MetricsReadTheStoredTerms) {
  struct Case {
    WavefrontSummary summary;
    LightCondition light;
    MetricKey key;
    float reference;
    float dos;
  };
  constexpr auto white = LightCondition::white;
  constexpr auto monochromatic = LightCondition::monochromatic;
  // clang-format off
  const Case cases[] = {
      {{0.12f, 0.28f, 4.6f}, white, MetricKey::dof_8cpd, 0x1.83d688p+0f, 0x1.83d68ap+0f},
      {{0.12f, 0.28f, 4.6f}, monochromatic, MetricKey::focus_max_mt_8, -0x1.f69d08p-2f,
       -0x1.f69d06p-2f},
      {{0.14f, 0.30f, 4.8f}, white, MetricKey::focus_max_mt_4, -0x1.ae1666p-1f, -0x1.ae1664p-1f},
      {{0.13f, 0.32f, 5.2f}, monochromatic, MetricKey::srmtf_1d_focus, -0x1.bf3396p-3f,
       -0x1.bf3394p-3f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(metric_name(c.key)) + " at " +
                 std::to_string(c.summary.pupil_diameter));
    const float reference = evaluate_metrics(c.summary, c.light).values[c.key];
    const float dos = evaluate_metrics(c.summary, c.light, ArithmeticFlavour::dos).values[c.key];
    EXPECT_EQ(hex(reference), hex(c.reference));
    EXPECT_EQ(hex(dos), hex(c.dos));
  }
}

TEST(DosArithmetic, FaultsInEvaluationOrder) {
  struct Case {
    const char* what;
    WavefrontSummary summary;
    ArithmeticFault fault;
  };
  // clang-format off
  const Case cases[] = {
      {"negative c40 beyond the rms: root of a negative", {-0.5f, 0.3f, 5.0f},
       ArithmeticFault::negative_square_root},
      {"huge c40 makes alpha overflow", {-3e38f, 3.4e38f, 4.0f}, ArithmeticFault::overflow},
      {"c40 near the top of the range still fits alpha", {1e37f, 1e38f, 6.0f},
       ArithmeticFault::none},
      {"huge rms makes beta overflow", {0.0f, 3e38f, 4.0f}, ArithmeticFault::overflow},
      {"rms equal to c40", {0.2f, 0.2f, 4.0f}, ArithmeticFault::none},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(evaluate_metrics(c.summary, LightCondition::white, ArithmeticFlavour::dos).fault,
              c.fault);
  }
}

TEST(DosArithmetic, StoredRootsAreTheExtendedRootsRounded) {
  // The constants of the reference arithmetic are the roots that the DOS
  // arithmetic takes in extended precision, rounded to single precision.
  EXPECT_EQ(static_cast<float>(std::sqrt(5.0L)), root_of_5);
  EXPECT_EQ(static_cast<float>(std::sqrt(static_cast<long double>(beta_radicand))),
            root_of_beta_radicand);
}

}  // namespace
}  // namespace talvore

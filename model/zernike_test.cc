#include "model/zernike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace talvore::zernike {
namespace {

// ---- An independent evaluation of the basis, in long double, from the
// power sum of the radial polynomials (exact enough up to order 10, where
// its terms stay below 300).

long double factorial(int k) {
  long double f = 1;
  // 0! and 1! come out as 1 because the loop does not run; the first and last terms of the power
  // sum need that.
  for (int i = 2; i <= k; ++i) f *= i;
  return f;
}

// Needs 0 <= m <= n with n - m even, or the halves in the factorials are wrong. For n = 4, m = 0
// the coefficients are 4!/(0! 2! 2!) = 6, 3!/(1! 1! 1!) = 6 and 2!/(2! 0! 0!) = 1, giving 6 rho^4
// - 6 rho^2 + 1.
long double power_sum_radial(int n, int m, long double rho) {
  long double sum = 0;
  for (int s = 0; s <= (n - m) / 2; ++s) {
    const long double c =
        factorial(n - s) / (factorial(s) * factorial((n + m) / 2 - s) * factorial((n - m) / 2 - s));
    // The signs alternate with s. At rho = 0 the constant term of an m = 0 polynomial survives,
    // since pow(0, 0) is 1.
    sum += (s % 2 == 0 ? c : -c) * std::pow(rho, n - 2 * s);
  }
  return sum;
}

// Z(n,m) written out from its definition: the OSA sign of the sine terms and
// the normalisation that makes the mean square over the disk 1.
long double basis(int n, int m, long double rho, long double theta) {
  const int a = m < 0 ? -m : m;
  // cos^2 and sin^2 average 1/2 over a turn, while the m = 0 terms have no angular factor, hence
  // the extra 2 for m != 0: N(2,0) = sqrt(3) but N(2,2) = sqrt(6).
  const long double norm = std::sqrt(static_cast<long double>(m == 0 ? n + 1 : 2 * (n + 1)));
  const long double angular = m < 0 ? std::sin(a * theta) : std::cos(a * theta);
  return norm * power_sum_radial(n, a, rho) * angular;
}

// The terms in single-index order, listed order by order from m = -n.
std::vector<Term> terms_in_order(std::size_t count) {
  // Counts the terms out without the index formula, so it can serve as a check on `index` and
  // `nm`. Both loops stop at `count`, so a count inside an order gives a partial last order: 4
  // ends at (2,-2).
  std::vector<Term> terms;
  for (int n = 0; terms.size() < count; ++n) {
    for (int m = -n; m <= n && terms.size() < count; m += 2) terms.push_back({n, m});
  }
  return terms;
}

long double reference_wavefront(const std::vector<double>& c, long double rho, long double theta) {
  const std::vector<Term> terms = terms_in_order(c.size());
  long double sum = 0;
  for (std::size_t j = 0; j < c.size(); ++j) {
    sum += c[j] * basis(terms[j].n, terms[j].m, rho, theta);
  }
  return sum;
}

// Gauss-Legendre nodes and weights on [0, 1], by Newton's method on the
// Legendre polynomial: `points` nodes integrate polynomials of degree up to
// 2 points - 1 exactly.
struct Quadrature {
  std::vector<long double> nodes;
  std::vector<long double> weights;
};

// Each pass finds one root of the Legendre polynomial of degree `points` on [-1, 1], then maps it
// and its weight to [0, 1]. With one point the start is cos(pi/2) = 0 and the derivative 1, so the
// node is 0.5 and the weight 1, the midpoint rule.
Quadrature gauss_legendre(int points) {
  Quadrature q;
  for (int i = 0; i < points; ++i) {
    // This start lies close to the i-th root counted down from 1, so each pass settles on a
    // different root.
    long double x = std::cos(std::numbers::pi_v<long double> * (i + 0.75L) / (points + 0.5L));
    long double derivative = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      long double p0 = 1;
      long double p1 = x;
      for (int k = 2; k <= points; ++k) {
        // Bonnet's recurrence. After the loop p1 holds the polynomial of degree `points` and p0
        // the one below it, which the derivative needs.
        const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = points * (x * p1 - p0) / (x * x - 1);
      const long double step = p1 / derivative;
      x -= step;
      // The threshold is near the rounding unit of a 64-bit significand; the cap of 100 passes
      // ends the loop if rounding keeps the step above it.
      if (std::fabs(step) < 1e-19L) break;
    }
    q.nodes.push_back((1 + x) / 2);
    q.weights.push_back(1 / ((1 - x * x) * derivative * derivative));  // 2/(...) halved for [0,1]
  }
  return q;
}

// The coefficients of W(epsilon rho, theta) by projection onto the basis:
// c'(j) = (1/pi) * integral over the disk of W(epsilon rho, theta) Z(j).
// The integrand is a polynomial of degree at most 2 order + 1 in rho and a
// trigonometric polynomial of degree at most 2 order in theta, which
// `radial_points` Gauss-Legendre nodes and `angles` equally spaced angles
// integrate exactly.
std::vector<double> projected(const std::vector<double>& c, double epsilon) {
  // back() needs at least one coefficient, so `c` must not be empty.
  const int order = terms_in_order(c.size()).back().n;
  // order + 2 nodes are exact to degree 2 order + 3, above the 2 order + 1 required: for order 4,
  // 6 nodes reach degree 11 where 9 is needed.
  const Quadrature q = gauss_legendre(order + 2);
  // Equally spaced angles integrate degrees below their number exactly, so there must be more than
  // 2 order of them.
  const int angles = 2 * order + 2;
  const std::vector<Term> terms = terms_in_order(c.size());
  std::vector<long double> sums(c.size(), 0);
  for (std::size_t i = 0; i < q.nodes.size(); ++i) {
    for (int l = 0; l < angles; ++l) {
      const long double theta = 2 * std::numbers::pi_v<long double> * l / angles;
      const long double rho = q.nodes[i];
      // The wave front is read at epsilon rho but projected onto the basis at rho; this difference
      // is the whole rescaling.
      const long double w = reference_wavefront(c, epsilon * rho, theta);
      // The factor rho is the area element of polar coordinates.
      const long double weight = q.weights[i] * rho * 2 / angles;  // (1/pi) (2 pi / angles)
      for (std::size_t j = 0; j < c.size(); ++j) {
        sums[j] += weight * w * basis(terms[j].n, terms[j].m, rho, theta);
      }
    }
  }
  return std::vector<double>(sums.begin(), sums.end());
}

// Scales the tolerances, since the rounding error of a rescaled coefficient grows with the size of
// the inputs.
double largest_magnitude(const std::vector<double>& c) {
  double largest = 0;
  for (const double x : c) largest = std::max(largest, std::fabs(x));
  return largest;
}

std::vector<double> random_vector(std::mt19937_64& random, std::size_t count) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> c(count);
  for (double& x : c) x = value(random);
  return c;
}

// For inputs that should be accepted: a refusal is recorded as a failure, and the vector returned
// is then empty.
std::vector<double> rescaled(const std::vector<double>& c, double measured, double analysis) {
  const Rescaled result = rescale(c, measured, analysis);
  EXPECT_TRUE(result.error.empty()) << result.error;
  return result.coefficients;
}

// ---- Index conversions

TEST(ZernikeIndex, NamedTermsHaveTheirSingleIndex) {
  struct Case {
    int n, m;
    std::size_t j;
  };
  // The expected values follow (n (n + 2) + m) / 2, for example (4 * 6 + 0) / 2 = 12 and (20 * 22
  // - 20) / 2 = 210, where the last order starts.
  const Case cases[] = {
      {0, 0, 0},  {1, -1, 1}, {1, 1, 2},   {2, -2, 3},    {2, 0, 4},
      {2, 2, 5},  {3, -3, 6}, {3, 3, 9},   {4, 0, 12},    {5, -5, 15},
      {6, 0, 24}, {6, 6, 27}, {10, 0, 60}, {20, 20, 230}, {20, -20, 210},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index(c.n, c.m), c.j) << c.n << "," << c.m;
    EXPECT_EQ(nm(c.j), (Term{c.n, c.m})) << c.j;
  }
}

TEST(ZernikeIndex, EverySingleIndexRoundTripsInOrder) {
  const std::vector<Term> terms = terms_in_order(max_terms);
  for (std::size_t j = 0; j < max_terms; ++j) {
    ASSERT_EQ(nm(j), terms[j]) << j;
    ASSERT_EQ(index(terms[j].n, terms[j].m), j) << j;
  }
  // The first index past the last term of order 20.
  EXPECT_EQ(nm(max_terms), std::nullopt);
}

TEST(ZernikeIndex, ImpossiblePairsAreRefused) {
  // The formula alone would give some of these the index of a real term: (2,1) divides down to 4,
  // which is (2,0), and (2,4) gives 6, which is (3,-3). (21,1) has a valid shape but lies beyond
  // `max_order`.
  const Term impossible[] = {{-1, 0}, {-2, 0}, {0, 1},  {2, 1}, {2, -1},
                             {2, 4},  {3, 5},  {3, -5}, {4, 3}, {21, 1}};
  for (const Term& t : impossible) EXPECT_EQ(index(t.n, t.m), std::nullopt) << t.n << "," << t.m;
}

// ---- The radial polynomials

TEST(ZernikeRadial, RecurrenceMatchesThePowerSum) {
  for (int n = 0; n <= 12; ++n) {
    for (int m = n % 2; m <= n; m += 2) {
      for (const double rho : {0.0, 0.1, 0.37, 0.5, 0.77, 0.99, 1.0}) {
        // The coefficients of R(12,0) reach 10!/(2! 4! 4!) = 3150, so cancellation in an x87 long
        // double costs around 1e-16 or so, well inside the tolerance.
        EXPECT_NEAR(radial(n, m, rho), static_cast<double>(power_sum_radial(n, m, rho)), 1e-14)
            << n << "," << m << " at " << rho;
      }
    }
  }
}

TEST(ZernikeRadial, EveryOrderIsOneAtTheRimAndBoundedInside) {
  // Up to order 20, where a power sum would cancel terms of 7e5.
  for (int n = 0; n <= max_order; ++n) {
    for (int m = n % 2; m <= n; m += 2) {
      EXPECT_NEAR(radial(n, m, 1.0), 1.0, 1e-13) << n << "," << m;
      for (int i = 0; i < 50; ++i) {
        // A recurrence that amplified its rounding errors would break this bound at the higher
        // orders. The points run from 0 to 0.98, the rim having its own check.
        EXPECT_LE(std::fabs(radial(n, m, i / 50.0)), 1.0 + 1e-13) << n << "," << m;
      }
    }
  }
  // Exact zeros are expected, as both pairs are turned away before the recurrence runs: the first
  // for its parity, the second for its order.
  EXPECT_EQ(radial(2, 1, 0.5), 0.0);
  EXPECT_EQ(radial(21, 1, 0.5), 0.0);
}

// ---- Rescaling

TEST(ZernikeRescale, AgreesWithProjectionOfTheScaledWavefront) {
  std::mt19937_64 random(20260101);
  // The range starts above 0 because an analysis diameter of 0 is refused.
  std::uniform_real_distribution<double> epsilon(0.05, 1.0);
  // Every length accepted up to the 10th order.
  for (int order = 4; order <= 10; ++order) {
    const std::size_t count = terms_through(order);
    for (int trial = 0; trial < 3; ++trial) {
      const std::vector<double> c = random_vector(random, count);
      const double e = epsilon(random);
      // With a measured diameter of 1, the ratio the library forms is exactly `e`, the same value
      // that the projection gets.
      const std::vector<double> closed = rescaled(c, 1.0, e);
      const std::vector<double> numeric = projected(c, e);
      const double tolerance = 1e-12 * largest_magnitude(c);
      // Stops the test before the loop indexes a vector of the wrong size.
      ASSERT_EQ(closed.size(), count);
      for (std::size_t j = 0; j < count; ++j) {
        EXPECT_NEAR(closed[j], numeric[j], tolerance) << "z" << j << " of " << count << ", e=" << e;
      }
    }
  }
}

// Single terms at epsilon = 1/2, their expansions worked by hand from the
// radial polynomials: e.g. sqrt(5) (6 r^4 - 6 r^2 + 1) at r = rho / 2 is
// sqrt(5) (1/16) (6 rho^4 - 6 rho^2) + sqrt(5) = 1/16 c40-term
// + sqrt(15) (1/16 - 1/4) c20-term + sqrt(5) (1/8 - 3/4 + 1) piston.
TEST(ZernikeRescale, SingleTermsAtHalfThePupilAsWorkedByHand) {
  struct Case {
    const char* name;
    std::size_t term;
    std::vector<std::pair<std::size_t, double>> expected;  // the others are 0
  };
  const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0), r5 = std::sqrt(5.0), r15 = std::sqrt(15.0);
  // Defocus, for example: sqrt(3) (2 r^2 - 1) at r = rho / 2 is sqrt(3) (rho^2 / 2 - 1), which is
  // 1/4 of the defocus term plus sqrt(3) (1/4 - 1) of piston.
  const Case cases[] = {
      {"piston", 0, {{0, 1.0}}},
      {"tilt", 1, {{1, 0.5}}},
      {"defocus", 4, {{4, 0.25}, {0, r3 * (0.25 - 1)}}},
      {"astigmatism", 5, {{5, 0.25}}},
      {"vertical coma", 7, {{7, 0.125}, {1, 2 * r2 * (0.125 - 0.5)}}},
      {"horizontal coma", 8, {{8, 0.125}, {2, 2 * r2 * (0.125 - 0.5)}}},
      {"trefoil", 9, {{9, 0.125}}},
      {"spherical", 12, {{12, 0.0625}, {4, r15 * (0.0625 - 0.25)}, {0, r5 * (0.125 - 0.75 + 1)}}},
  };
  for (const Case& c : cases) {
    // 15 values are the shortest vector that `rescale` accepts, and they reach the spherical term
    // at 12.
    std::vector<double> input(15, 0.0);
    input[c.term] = 1.0;
    std::vector<double> expected(15, 0.0);
    for (const auto& [j, value] : c.expected) expected[j] = value;
    const std::vector<double> out = rescaled(input, 6.0, 3.0);
    // Every output is compared, so a term leaking into one of another m shows up too.
    for (std::size_t j = 0; j < 15; ++j)
      EXPECT_NEAR(out[j], expected[j], 1e-15) << c.name << " z" << j;
  }
}

TEST(ZernikeRescale, EqualPupilsGiveTheInputBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values that arithmetic would disturb. Running the formula at a ratio of 1 would multiply the
  // infinity at z4 by a weight of 0 and put NaN into z0, so equal diameters must take the copy.
  const std::vector<double> c = {0.1,  -0.0, 1e-300, nan,  inf,   -inf,   0.3,  0.7,
                                 -2.5, 0.0,  1e300,  0.25, 0.125, 5e-324, -1e-7};
  const std::vector<double> out = rescaled(c, 6.5, 6.5);
  ASSERT_EQ(out.size(), c.size());
  for (std::size_t j = 0; j < c.size(); ++j) {
    // Bits are compared because NaN == NaN is false and -0.0 == 0.0 is true.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[j]), std::bit_cast<std::uint64_t>(c[j])) << j;
  }
}

TEST(ZernikeRescale, TwoStepsEqualOneByTheProductOfTheRatios) {
  std::mt19937_64 random(7);
  for (const int order : {4, 6, 10, 20}) {
    const std::vector<double> c = random_vector(random, terms_through(order));
    const std::vector<double> direct = rescaled(c, 7.0, 4.2);
    // The ratios multiply to the direct one: 6/7 * 4.2/6 = 0.6 = 4.2/7. Order 20 takes this check
    // to the largest vector accepted.
    const std::vector<double> steps = rescaled(rescaled(c, 7.0, 6.0), 6.0, 4.2);
    const double tolerance = 1e-12 * largest_magnitude(c);
    for (std::size_t j = 0; j < c.size(); ++j) {
      EXPECT_NEAR(steps[j], direct[j], tolerance) << "order " << order << " z" << j;
    }
  }
}

TEST(ZernikeRescale, WavefrontIsUnchangedOnTheSmallerDisk) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const int order : {4, 6, 10}) {
    const std::vector<double> c = random_vector(random, terms_through(order));
    const double measured = 6.0, analysis = 4.5, epsilon = analysis / measured;
    const std::vector<double> out = rescaled(c, measured, analysis);
    for (int point = 0; point < 200; ++point) {
      // The square root spreads the points evenly over the area of the disk; a uniform rho would
      // crowd them at the centre.
      const double rho = std::sqrt(unit(random));
      const double theta = 2 * std::numbers::pi * unit(random);
      // Both calls read the same physical point: rho = 0.8 on the smaller radius of 2.25 is 1.8,
      // and so is 0.75 * 0.8 = 0.6 on the radius of 3.
      const long double before = reference_wavefront(c, epsilon * rho, theta);
      const long double after = reference_wavefront(out, rho, theta);
      EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before), 1e-12)
          << "order " << order << " at " << rho << "," << theta;
      // The library's own evaluation of the wave front agrees.
      EXPECT_NEAR(wavefront(out, rho, theta), static_cast<double>(after), 1e-12);
    }
  }
}

TEST(ZernikeRescale, RefusalsLeaveTheOutputAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double measured, analysis;
    std::size_t count;
    std::string_view error;
  };
  // Several rows have two grounds for refusal and so fix the order of the checks: diameters of 0
  // and 0 are equal but not positive, and an unacceptable length is refused before the copy for
  // equal pupils.
  const Case cases[] = {
      {6.0, 6.000000001, 28, pupil_larger_than_measured},
      {4.0, 6.0, 28, pupil_larger_than_measured},
      {0.0, 0.0, 28, pupil_not_positive},
      {6.0, 0.0, 28, pupil_not_positive},
      {-6.0, -4.0, 28, pupil_not_positive},
      {6.0, -4.0, 28, pupil_not_positive},
      {nan, 4.0, 28, pupil_not_positive},
      {6.0, nan, 28, pupil_not_positive},
      {inf, 4.0, 28, pupil_not_positive},
      {6.0, 4.0, max_terms + 1, too_many_terms},
      {6.0, 4.0, max_terms, ""},
      {6.0, 4.0, 0, ends_before_c40},
      {6.0, 4.0, 10, ends_before_c40},
      {6.0, 4.0, 14, not_whole_orders},
      {6.0, 6.0, 20, not_whole_orders},  // even where the rescaling would be a copy
      {6.0, 6.0, 12, ends_before_c40},
      {4.0, 6.0, 12, pupil_larger_than_measured},  // the pupils are checked first
  };
  for (const Case& c : cases) {
    const std::vector<double> input(c.count, 0.5);
    // -7 differs from every input value, so a write before the refusal would be noticed.
    std::vector<double> out(c.count, -7.0);
    EXPECT_EQ(rescale(input, c.measured, c.analysis, out), c.error)
        << c.measured << " to " << c.analysis << ", " << c.count << " terms";
    if (!c.error.empty()) {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) { return x == -7.0; }));
      EXPECT_TRUE(rescale(input, c.measured, c.analysis).coefficients.empty());
    }
  }
}

// ---- What the model reads

TEST(ZernikeSummary, SphericalTermAndHigherOrderRms) {
  struct Case {
    const char* name;
    std::vector<double> c;
    double c40, hoa;
  };
  // The values are chosen so that the squares sum to 25 and the root is exactly 5, which lets the
  // results be compared without a tolerance.
  std::vector<double> third_order(15, 0.0);
  third_order[7] = 3;
  third_order[9] = 4;
  std::vector<double> spherical_and_trefoil(15, 0.0);
  spherical_and_trefoil[12] = -4;
  spherical_and_trefoil[6] = 3;
  std::vector<double> with_low_orders = spherical_and_trefoil;
  // z0 to z5 are the orders 0 to 2; even at 100 each they must leave the RMS at 5.
  for (std::size_t j = 0; j < 6; ++j) with_low_orders[j] = 100;
  std::vector<double> last_of_the_fourth(15, 0.0);
  last_of_the_fourth[14] = -5;
  // Spans the last term of the sixth order, z27, and the first of the fifth, z15: 4 + 1 + 4 + 16 =
  // 25.
  std::vector<double> sixth_order(28, 0.0);
  sixth_order[12] = 2;
  sixth_order[27] = 1;
  sixth_order[24] = 2;
  sixth_order[15] = 4;
  const Case cases[] = {
      {"third-order terms", third_order, 0, 5},
      {"spherical and trefoil", spherical_and_trefoil, -4, 5},
      {"low orders do not count", with_low_orders, -4, 5},
      {"the last term of the fourth order counts", last_of_the_fourth, 0, 5},
      {"up to the sixth order", sixth_order, 2, 5},
  };
  for (const Case& c : cases) {
    const Summary s = summary(c.c);
    EXPECT_EQ(s.error, "") << c.name;
    EXPECT_EQ(s.c40, c.c40) << c.name;
    EXPECT_EQ(s.hoa, c.hoa) << c.name;
  }
}

TEST(ZernikeModelInputs, RescaledSummaryRoundedOnceToSingle) {
  // c(4,0) 0.2 and c(6,0) 0.1 over 6 mm, at 3 mm: c(4,0) = 0.2/16 +
  // sqrt(35) (1/64 - 1/16) 0.1 and c(6,0) = 0.1/64.
  std::vector<double> c(28, 0.0);
  c[12] = 0.2;
  c[24] = 0.1;
  std::vector<double> work(28);
  const ModelInputs at_3 = model_inputs(c, 6.0, 3.0, work);
  EXPECT_EQ(at_3.error, "");
  const double c40 = 0.2 / 16 + std::sqrt(35.0) * (1.0 / 64 - 1.0 / 16) * 0.1;
  EXPECT_EQ(at_3.c40, static_cast<float>(c40));
  EXPECT_EQ(at_3.hoa, static_cast<float>(std::sqrt(c40 * c40 + (0.1 / 64) * (0.1 / 64))));
  const ModelInputs at_6 = model_inputs(c, 6.0, 6.0, work);
  EXPECT_EQ(at_6.c40, 0.2f);
  EXPECT_EQ(at_6.hoa, static_cast<float>(std::sqrt(0.2 * 0.2 + 0.1 * 0.1)));
  // A refusal leaves both values 0, as the front ends' messages expect.
  for (const auto& [measured, analysis, length, error] :
       {std::tuple{6.0, 6.5, std::size_t{28}, pupil_larger_than_measured},
        std::tuple{6.0, 3.0, std::size_t{12}, ends_before_c40},
        std::tuple{-1.0, 3.0, std::size_t{28}, pupil_not_positive}}) {
    const ModelInputs refused =
        model_inputs(std::span(c).first(length), measured, analysis, std::span(work).first(length));
    EXPECT_EQ(refused.error, error);
    EXPECT_EQ(refused.c40, 0.0f);
    EXPECT_EQ(refused.hoa, 0.0f);
  }
}

// ---- Noll's order

// Noll's first 22 terms as his table lists them: (n, |m|) and whether the
// term is the cosine one.
struct NollTerm {
  int n, magnitude;
  bool cosine;
};
constexpr NollTerm noll_table[] = {
    {0, 0, true},  {1, 1, true}, {1, 1, false}, {2, 0, true}, {2, 2, false}, {2, 2, true},
    {3, 1, false}, {3, 1, true}, {3, 3, false}, {3, 3, true}, {4, 0, true},  {4, 2, true},
    {4, 2, false}, {4, 4, true}, {4, 4, false}, {5, 1, true}, {5, 1, false}, {5, 3, true},
    {5, 3, false}, {5, 5, true}, {5, 5, false}, {6, 0, true},
};

// Noll's Z(j) from its definition: sqrt(n + 1) R for m = 0, sqrt(2 (n + 1))
// R cos(m theta) or R sin(m theta) otherwise.
long double noll_basis(const NollTerm& t, long double rho, long double theta) {
  const long double radial_part = power_sum_radial(t.n, t.magnitude, rho);
  if (t.magnitude == 0) return std::sqrt(static_cast<long double>(t.n + 1)) * radial_part;
  const long double angular =
      t.cosine ? std::cos(t.magnitude * theta) : std::sin(t.magnitude * theta);
  return std::sqrt(static_cast<long double>(2 * (t.n + 1))) * radial_part * angular;
}

TEST(ZernikeNoll, EachOfTheFirstTermsIsItsDefinedPolynomial) {
  const std::size_t length = terms_through(6);
  for (std::size_t j = 1; j <= std::size(noll_table); ++j) {
    const NollTerm& t = noll_table[j - 1];
    const int m = t.magnitude == 0 || t.cosine ? t.magnitude : -t.magnitude;
    EXPECT_EQ(noll_nm(j), (Term{t.n, m})) << j;
    EXPECT_EQ(noll_index(t.n, m), j) << j;
    // The single term at its Noll place, once in the single-index order,
    // draws Noll's polynomial.
    std::vector<double> noll(length, 0.0);
    noll[j - 1] = 1.0;
    std::vector<double> ansi(length, 7.0);
    ASSERT_EQ(to_ansi(noll, Order::noll, ansi), "");
    for (const double rho : {0.3, 0.8, 1.0}) {
      for (const double theta : {0.4, 1.9, 4.4}) {
        EXPECT_NEAR(wavefront(ansi, rho, theta), static_cast<double>(noll_basis(t, rho, theta)),
                    1e-12)
            << j << " at " << rho << "," << theta;
      }
    }
  }
}

TEST(ZernikeNoll, EveryIndexRoundTripsAndNamesEveryTermOnce) {
  std::vector<bool> seen(max_terms, false);
  for (std::size_t j = 1; j <= max_terms; ++j) {
    const auto term = noll_nm(j);
    ASSERT_TRUE(term) << j;
    ASSERT_EQ(noll_index(term->n, term->m), j) << j;
    const std::size_t ansi = *ansi_index(Order::noll, j);
    // Both orders count the terms order by order.
    ASSERT_EQ(nm(ansi)->n, term->n) << j;
    ASSERT_FALSE(seen[ansi]) << j;
    seen[ansi] = true;
  }
  for (const std::size_t j : {std::size_t{0}, max_terms + 1}) {
    EXPECT_EQ(noll_nm(j), std::nullopt) << j;
    EXPECT_EQ(ansi_index(Order::noll, j), std::nullopt) << j;
  }
  EXPECT_EQ(ansi_index(Order::ansi, 0), 0u);
  EXPECT_EQ(ansi_index(Order::ansi, max_terms), std::nullopt);
  EXPECT_EQ(noll_index(2, 1), std::nullopt);
}

TEST(ZernikeNoll, OrdersAreReadByName) {
  EXPECT_EQ(parse_order("ansi"), Order::ansi);
  EXPECT_EQ(parse_order("NOLL"), Order::noll);
  for (const std::string_view word : {"", "osa", "noll ", "1"}) {
    EXPECT_EQ(parse_order(word), std::nullopt) << word;
  }
}

TEST(ZernikeNoll, TheSameEyeInEitherOrderGivesTheSameSingles) {
  std::mt19937_64 random(36);
  const std::vector<double> ansi = random_vector(random, terms_through(7));
  std::vector<double> noll(ansi.size());
  for (std::size_t j = 0; j < ansi.size(); ++j) noll[*noll_index(nm(j)->n, nm(j)->m) - 1] = ansi[j];
  std::vector<double> work(ansi.size());
  const ModelInputs from_ansi = model_inputs(ansi, 6.5, 5.0, work);
  const ModelInputs from_noll = model_inputs(noll, 6.5, 5.0, work, Order::noll);
  EXPECT_EQ(from_noll.error, "");
  EXPECT_EQ(std::bit_cast<std::uint32_t>(from_noll.c40),
            std::bit_cast<std::uint32_t>(from_ansi.c40));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(from_noll.hoa),
            std::bit_cast<std::uint32_t>(from_ansi.hoa));
  // c(4,0) is Noll's z11, the eleventh value; read as ANSI it would be z10.
  EXPECT_EQ(noll[10], ansi[12]);
  // A Noll vector that stops inside an order is refused as any other.
  const ModelInputs short_one =
      model_inputs(std::span(noll).first(20), 6.5, 5.0, std::span(work).first(20), Order::noll);
  EXPECT_EQ(short_one.error, not_whole_orders);
}

// ---- The lengths that are read

// A vector that ends before c(4,0), or inside an order, would give a c(4,0)
// of 0 or an HOA short of the terms it left out: both are refused, by
// `summary` (NaN and why) and by `rescale`, with the message the page and
// talvore-batch show for a pasted vector.
TEST(ZernikeLength, OnlyWholeOrdersFromTheFourthAreRead) {
  const std::string orders =
      "; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, to the 7th "
      "36, to the 8th 45";
  struct Case {
    std::size_t count;
    std::string_view refusal;
    std::string message;
  };
  // 12 and 13 lie on either side of a boundary: 12 values end at z11, while 13 include z12 but
  // stop inside the fourth order, so the reason changes. 230 is one short of the full 231.
  const Case cases[] = {
      {0, ends_before_c40, "the vector holds 0 values, ending before c(4,0) (z12)" + orders},
      {1, ends_before_c40, "the vector holds 1 value, ending before c(4,0) (z12)" + orders},
      {10, ends_before_c40, "the vector holds 10 values, ending before c(4,0) (z12)" + orders},
      {12, ends_before_c40, "the vector holds 12 values, ending before c(4,0) (z12)" + orders},
      {13, not_whole_orders, "the vector holds 13 values, not whole orders" + orders},
      {14, not_whole_orders, "the vector holds 14 values, not whole orders" + orders},
      {15, "", ""},
      {20, not_whole_orders, "the vector holds 20 values, not whole orders" + orders},
      {21, "", ""},
      {27, not_whole_orders, "the vector holds 27 values, not whole orders" + orders},
      {28, "", ""},
      {230, not_whole_orders, "the vector holds 230 values, not whole orders" + orders},
      {max_terms, "", ""},
      {max_terms + 1, too_many_terms,
       "the vector holds 232 values, more than the 231 values of the orders 0 to 20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(length_refusal(c.count), c.refusal) << c.count;
    EXPECT_EQ(length_message(c.count), c.message) << c.count;
    std::vector<double> input(c.count, 0.25);
    const Summary s = summary(input);
    EXPECT_EQ(s.error, c.refusal) << c.count;
    // These diameters are acceptable in themselves, so the length alone decides the outcome.
    EXPECT_EQ(rescale(input, 6.0, 4.0).error, c.refusal) << c.count;
    if (c.refusal.empty()) {
      // Every input is 0.25, so c(4,0) has to be 0.25 at each accepted length.
      EXPECT_EQ(s.c40, 0.25) << c.count;
    } else {
      EXPECT_TRUE(std::isnan(s.c40) && std::isnan(s.hoa)) << c.count;
    }
  }
}

}  // namespace
}  // namespace talvore::zernike

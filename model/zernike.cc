#include "model/zernike.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace talvore::zernike {
namespace {

constexpr std::size_t table_side = static_cast<std::size_t>(max_order) + 1;

// R(n,m) at one rho for every 0 <= m <= n <= order, at [n][m]; 0 where
// n - m is odd.
using RadialTable = std::array<std::array<double, table_side>, table_side>;

// The radial polynomials by the three-term recurrence
//
//   R(n,m)(rho) = rho (R(n-1,|m-1|)(rho) + R(n-1,m+1)(rho)) - R(n-2,m)(rho),
//
// with R(n,n) = rho^n. Every step adds values of at most 1 in magnitude on
// the pupil, where the power sum of R(20,0) would cancel terms of up to 7e5
// and lose six digits.
void fill_radial_table(int order, double rho, RadialTable& table) {
  for (std::size_t n = 0; n <= static_cast<std::size_t>(order); ++n) table[n].fill(0.0);
  table[0][0] = 1.0;
  for (std::size_t n = 1; n <= static_cast<std::size_t>(order); ++n) {
    table[n][n] = rho * table[n - 1][n - 1];
    for (std::size_t m = n % 2; m + 2 <= n; m += 2) {
      const double below = m == 0 ? table[n - 1][1] : table[n - 1][m - 1];
      table[n][m] = rho * (below + table[n - 1][m + 1]) - table[n - 2][m];
    }
  }
}

int order_of(std::size_t j) { return nm(j)->n; }

// sqrt(i) for i = 0 to max_order + 1: the normalisations' ratio
// sqrt((n+1)/(k+1)) is root[n+1] / root[k+1].
const std::array<double, table_side + 1>& roots() {
  static const std::array<double, table_side + 1> table = [] {
    std::array<double, table_side + 1> built{};
    for (std::size_t i = 0; i < built.size(); ++i) built[i] = std::sqrt(static_cast<double>(i));
    return built;
  }();
  return table;
}

double normalisation(int n, int m) {
  return std::sqrt(static_cast<double>(m == 0 ? n + 1 : 2 * (n + 1)));
}

bool positive_finite(double diameter) { return diameter > 0 && std::isfinite(diameter); }

// The order that `count` terms complete, or nothing when they stop inside
// one or go beyond `max_order`.
std::optional<int> whole_orders(std::size_t count) {
  for (int order = 0; order <= max_order; ++order) {
    if (terms_through(order) == count) return order;
  }
  return std::nullopt;
}

}  // namespace

std::string_view length_refusal(std::size_t count) {
  if (count > max_terms) return too_many_terms;
  if (count <= c40_index) return ends_before_c40;
  if (!whole_orders(count)) return not_whole_orders;
  return {};
}

std::string length_message(std::size_t count) {
  const std::string_view refusal = length_refusal(count);
  if (refusal.empty()) return {};
  std::string text =
      "the vector holds " + std::to_string(count) + (count == 1 ? " value" : " values");
  if (refusal == too_many_terms) {
    return text + ", more than the " + std::to_string(max_terms) + " values of the orders 0 to " +
           std::to_string(max_order);
  }
  text += refusal == ends_before_c40 ? ", ending before c(4,0) (z12)" : ", not whole orders";
  return text +
         "; from z0, the orders to the 4th hold 15 values, to the 5th 21, to the 6th 28, "
         "to the 7th 36, to the 8th 45";
}

std::optional<std::size_t> index(int n, int m) {
  const int magnitude = m < 0 ? -m : m;
  if (n < 0 || n > max_order || magnitude > n || (n - magnitude) % 2 != 0) return std::nullopt;
  return static_cast<std::size_t>((n * (n + 2) + m) / 2);
}

std::optional<Term> nm(std::size_t j) {
  if (j >= max_terms) return std::nullopt;
  int n = 0;
  while (terms_through(n) <= j) ++n;
  // The terms of order n start at terms_through(n - 1), with m = -n, and step
  // m by 2.
  const std::size_t first = n == 0 ? 0 : terms_through(n - 1);
  return Term{n, 2 * static_cast<int>(j - first) - n};
}

std::optional<Order> parse_order(std::string_view word) {
  const auto is = [word](std::string_view name) {
    if (word.size() != name.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c =
          word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
      if (c != name[i]) return false;
    }
    return true;
  };
  if (is("ansi")) return Order::ansi;
  if (is("noll")) return Order::noll;
  return std::nullopt;
}

std::optional<Term> noll_nm(std::size_t j) {
  if (j == 0 || j > max_terms) return std::nullopt;
  // Order n holds Noll's indices terms_through(n - 1) + 1 to terms_through(n).
  int n = 0;
  while (terms_through(n) < j) ++n;
  const std::size_t k = j - 1 - (n == 0 ? 0 : terms_through(n - 1));  // place within the order
  // |m| rises by order's parity: 0, 2, 2, 4, 4, ... for even n and 1, 1, 3,
  // 3, ... for odd n.
  const int magnitude =
      n % 2 == 0 ? 2 * static_cast<int>((k + 1) / 2) : 2 * static_cast<int>(k / 2) + 1;
  if (magnitude == 0) return Term{n, 0};
  return Term{n, j % 2 == 0 ? magnitude : -magnitude};
}

std::optional<std::size_t> noll_index(int n, int m) {
  if (!index(n, m)) return std::nullopt;
  const int magnitude = m < 0 ? -m : m;
  // The order's first index, the place of the first term of |m| within it
  // (|m| - 1 for both parities, 0 for m = 0), then the parity of the sign.
  const std::size_t first = (n == 0 ? 0 : terms_through(n - 1)) + 1;
  std::size_t j = first + static_cast<std::size_t>(magnitude == 0 ? 0 : magnitude - 1);
  if (m != 0 && (j % 2 == 0) != (m > 0)) ++j;
  return j;
}

std::optional<std::size_t> ansi_index(Order order, std::size_t j) {
  if (order == Order::ansi) return j < max_terms ? std::optional<std::size_t>(j) : std::nullopt;
  const auto term = noll_nm(j);
  if (!term) return std::nullopt;
  return index(term->n, term->m);
}

std::string_view to_ansi(std::span<const double> coefficients, Order order,
                         std::span<double> ansi) {
  const std::string_view refusal = length_refusal(coefficients.size());
  if (!refusal.empty()) return refusal;
  const std::size_t first = order == Order::noll ? 1 : 0;
  for (std::size_t p = 0; p < coefficients.size(); ++p) {
    ansi[*ansi_index(order, p + first)] = coefficients[p];
  }
  return {};
}

double radial(int n, int m, double rho) {
  if (n < 0 || n > max_order || m < 0 || m > n || (n - m) % 2 != 0) return 0.0;
  RadialTable table;
  fill_radial_table(n, rho, table);
  return table[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)];
}

double wavefront(std::span<const double> coefficients, double rho, double theta) {
  const std::size_t count = std::min(coefficients.size(), max_terms);
  if (count == 0) return 0.0;
  RadialTable table;
  fill_radial_table(order_of(count - 1), rho, table);
  double sum = 0.0;
  for (std::size_t j = 0; j < count; ++j) {
    const Term term = *nm(j);
    const int magnitude = term.m < 0 ? -term.m : term.m;
    const double angular = term.m < 0 ? std::sin(magnitude * theta) : std::cos(magnitude * theta);
    sum += coefficients[j] * normalisation(term.n, term.m) *
           table[static_cast<std::size_t>(term.n)][static_cast<std::size_t>(magnitude)] * angular;
  }
  return sum;
}

// W(epsilon rho, theta) keeps each term's azimuthal part cos(m theta) or
// sin(|m| theta), so only terms of the same m mix, and only through the
// radial polynomials. Substituting epsilon rho into the power sum of R(n,m)
// and expanding each power of rho back in the R(k,m)(rho) gives
//
//   R(n,m)(epsilon rho) = sum over k = m, m+2, ..., n of
//                         (R(n,k)(epsilon) - R(n,k+2)(epsilon)) R(k,m)(rho),
//
// with R(n,n+2) = 0: the weight of R(k,m) does not depend on m, and at
// rho = 1 the sum telescopes to R(n,m)(epsilon). With the normalisations, the
// rescaled coefficient of the term (k,m) is
//
//   c'(k,m) = sum over n = k, k+2, ... of
//             c(n,m) sqrt((n+1)/(k+1)) (R(n,k)(epsilon) - R(n,k+2)(epsilon)),
//
// (computed as the sum of c(n,m) sqrt(n+1) (...), divided by sqrt(k+1)),
// the ratio N(n,m)/N(k,m) being the same for m = 0 and m != 0. Only orders at
// or above a term feed it, so a term keeps its own part scaled by epsilon^k
// (the k = n weight is epsilon^n), and absent higher terms count as 0.
std::string_view rescale(std::span<const double> coefficients, double measured_diameter,
                         double analysis_diameter, std::span<double> rescaled) {
  if (!positive_finite(measured_diameter) || !positive_finite(analysis_diameter)) {
    return pupil_not_positive;
  }
  if (analysis_diameter > measured_diameter) return pupil_larger_than_measured;
  if (const std::string_view refusal = length_refusal(coefficients.size()); !refusal.empty()) {
    return refusal;
  }
  if (analysis_diameter == measured_diameter) {
    std::copy(coefficients.begin(), coefficients.end(), rescaled.begin());
    return {};
  }

  const double epsilon = analysis_diameter / measured_diameter;
  const std::size_t count = coefficients.size();
  const int order = order_of(count - 1);
  RadialTable at_epsilon;
  fill_radial_table(order, epsilon, at_epsilon);
  const auto& root = roots();

  // Term by term in single-index order: order k, then m from -k up.
  for (int k = 0; k <= order; ++k) {
    const auto column = static_cast<std::size_t>(k);
    for (int m = -k; m <= k; m += 2) {
      const auto j = static_cast<std::size_t>((k * (k + 2) + m) / 2);
      if (j >= count) break;
      double sum = 0.0;
      for (int n = k; n <= order; n += 2) {
        const auto source = static_cast<std::size_t>((n * (n + 2) + m) / 2);
        if (source >= count) break;
        const auto row = static_cast<std::size_t>(n);
        const double weight =
            at_epsilon[row][column] - (n >= k + 2 ? at_epsilon[row][column + 2] : 0.0);
        sum += coefficients[source] * root[row + 1] * weight;
      }
      rescaled[j] = sum / root[column + 1];
    }
  }
  return {};
}

Rescaled rescale(std::span<const double> coefficients, double measured_diameter,
                 double analysis_diameter) {
  Rescaled result;
  result.coefficients.resize(std::min(coefficients.size(), max_terms));
  result.error = rescale(coefficients, measured_diameter, analysis_diameter, result.coefficients);
  if (!result.error.empty()) result.coefficients.clear();
  return result;
}

Summary summary(std::span<const double> coefficients) {
  Summary result;
  result.error = length_refusal(coefficients.size());
  if (!result.error.empty()) {
    result.c40 = result.hoa = std::numeric_limits<double>::quiet_NaN();
    return result;
  }
  result.c40 = coefficients[c40_index];
  double squares = 0.0;
  for (std::size_t j = first_hoa_index; j < coefficients.size(); ++j) {
    squares += coefficients[j] * coefficients[j];
  }
  result.hoa = std::sqrt(squares);
  return result;
}

ModelInputs model_inputs(std::span<const double> coefficients, double measured_diameter,
                         double analysis_diameter, std::span<double> work, Order order) {
  ModelInputs inputs;
  std::array<double, max_terms> reordered{};
  if (order != Order::ansi) {
    inputs.error = to_ansi(coefficients, order, reordered);
    if (!inputs.error.empty()) return inputs;
    coefficients = std::span<const double>(reordered.data(), coefficients.size());
  }
  inputs.error = rescale(coefficients, measured_diameter, analysis_diameter, work);
  if (!inputs.error.empty()) return inputs;
  const Summary at_analysis = summary(work);
  inputs.c40 = static_cast<float>(at_analysis.c40);
  inputs.hoa = static_cast<float>(at_analysis.hoa);
  return inputs;
}

}  // namespace talvore::zernike

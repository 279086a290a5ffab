// Wave fronts as Zernike coefficient vectors, in the convention for reporting
// the aberrations of eyes: normalised polynomials Z(n,m) over the unit pupil,
//
//   Z(n,m)(rho, theta) = N(n,m) R(n,|m|)(rho) cos(m theta)     for m >= 0,
//   Z(n,m)(rho, theta) = N(n,m) R(n,|m|)(rho) sin(|m| theta)   for m < 0,
//   N(n,m) = sqrt(2 (n + 1)) for m != 0 and sqrt(n + 1) for m == 0,
//
// so that the mean of Z(n,m)^2 over the disk is 1 and the RMS of a wave front
// is the root of the sum of its squared coefficients. Coefficients are in
// micrometres and stored in the single index j = (n (n + 2) + m) / 2 from
// j = 0 (piston): z0 = c(0,0), z1 = c(1,-1), z2 = c(1,1), ..., z12 = c(4,0).
//
// Everything here is double precision and pure; nothing throws. Orders 0 to
// `max_order` are handled. `rescale` and `summary` read whole orders from 0
// to the 4th or more (15, 21, 28, ... coefficients): a shorter vector has no
// c(4,0), and one that stops inside an order has a rescaled c(4,0) and an
// HOA that miss the rest of that order, both of them plausible and wrong.
// `wavefront` evaluates any vector, a short one holding the first terms.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvore::zernike {

inline constexpr int max_order = 20;

// The number of terms of the orders 0 to `order`.
constexpr std::size_t terms_through(int order) {
  return static_cast<std::size_t>((order + 1) * (order + 2) / 2);
}
inline constexpr std::size_t max_terms = terms_through(max_order);  // 231

// A term's radial order n (0 to max_order) and azimuthal frequency m, with
// |m| <= n and n - |m| even.
struct Term {
  int n = 0;
  int m = 0;
  friend bool operator==(const Term&, const Term&) = default;
};

// The single index of c(n,m), or nothing for a pair that names no term
// (n < 0, |m| > n, n - |m| odd) or one beyond `max_order`.
std::optional<std::size_t> index(int n, int m);
// The term at single index `j`, or nothing when j >= max_terms.
std::optional<Term> nm(std::size_t j);

// The two single-index orders that exports use. `ansi` (OSA/ANSI) numbers
// the terms from j = 0 (piston) by order and, within an order, by m from -n
// to n: j = (n (n + 2) + m) / 2. `noll` numbers them from j = 1 (piston) by
// order and, within an order, by |m| rising, the two terms of one |m| > 0
// taking the even j for the cosine term (m > 0) and the odd j for the sine
// term (m < 0): z4 is c(2,0), z5 c(2,-2), z6 c(2,2), z11 c(4,0). Both
// normalise the polynomials alike and measure theta alike, so a term's
// coefficient is the same number in either; only its place differs.
enum class Order { ansi, noll };

// "ansi" or "noll", in any case; nothing for another word.
std::optional<Order> parse_order(std::string_view word);

// Noll's index of c(n,m), or nothing for a pair that names no term.
std::optional<std::size_t> noll_index(int n, int m);
// The term at Noll's index `j`, or nothing for j = 0 or j > max_terms.
std::optional<Term> noll_nm(std::size_t j);
// The single index (as `index` gives it) of the term that `order` numbers
// `j`, or nothing when it numbers none so.
std::optional<std::size_t> ansi_index(Order order, std::size_t j);

// The single indices of the two terms that the model reads.
inline constexpr std::size_t c40_index = 12;       // c(4,0), primary spherical aberration
inline constexpr std::size_t first_hoa_index = 6;  // c(3,-3), the first third-order term

// The radial polynomial R(n,m)(rho), 0 <= m <= n, n - m even, n <= max_order;
// 0 for any other pair.
double radial(int n, int m, double rho);

// The wave front of `coefficients` at polar pupil coordinates (rho, theta),
// rho in units of the pupil radius; terms beyond `max_terms` are ignored.
double wavefront(std::span<const double> coefficients, double rho, double theta);

// Why a rescaling was refused.
inline constexpr std::string_view pupil_not_positive =
    "a pupil diameter is not a positive finite number";
inline constexpr std::string_view pupil_larger_than_measured =
    "the analysis pupil is larger than the measured pupil";
inline constexpr std::string_view too_many_terms = "more coefficients than the 20th order holds";
inline constexpr std::string_view ends_before_c40 = "the vector ends before c(4,0) (z12)";
inline constexpr std::string_view not_whole_orders = "the vector stops inside an order";

// Why `rescale` and `summary` refuse a vector of `count` coefficients
// (too_many_terms, ends_before_c40 or not_whole_orders), or an empty text
// when it holds the orders 0 to n in full for some n from 4 to `max_order`.
std::string_view length_refusal(std::size_t count);

// The same for showing, with the vector's length and the lengths that would
// do, as the calculator page and talvore-batch say it: "the vector holds 10
// values, ending before c(4,0) (z12); from z0, the orders to the 4th hold 15
// values, to the 5th 21, ...". Empty when the length is accepted.
std::string length_message(std::size_t count);

// The coefficients of the same wave front over the concentric pupil of
// `analysis_diameter`, from those over `measured_diameter`: W'(rho, theta) =
// W(epsilon rho, theta) with epsilon = analysis / measured. Writes as many
// coefficients as `coefficients` holds into `rescaled` (of that size, not
// overlapping it) and returns an empty text, or returns why not and leaves
// `rescaled` as it was: a diameter that is not a positive finite number, an
// analysis pupil larger than the measured one (that would extrapolate the
// measurement), a length that `length_refusal` refuses. Equal diameters copy
// the coefficients unchanged.
std::string_view rescale(std::span<const double> coefficients, double measured_diameter,
                         double analysis_diameter, std::span<double> rescaled);

// The same into a new vector, or `error` saying why not.
struct Rescaled {
  std::vector<double> coefficients;
  std::string_view error;  // empty when the coefficients were rescaled
};
Rescaled rescale(std::span<const double> coefficients, double measured_diameter,
                 double analysis_diameter);

// What the model reads from a vector: c(4,0), and the RMS of the orders 3 and
// up (the root of the sum of the squares of z6 onwards); or, for a length
// that `length_refusal` refuses, `error` saying why and both values NaN.
struct Summary {
  double c40 = 0;
  double hoa = 0;
  std::string_view error;  // empty when the vector was read
};
Summary summary(std::span<const double> coefficients);

// The model's inputs from a vector measured over `measured_diameter` mm, at
// the analysis pupil of `analysis_diameter` mm: the vector rescaled there in
// double precision (into `work`, of the vector's size), its summary, and
// c(4,0) and HOA each rounded once to single. Or `error` saying why not, as
// `rescale` refuses, and both values 0. Every front end derives a vector's
// eye through this one step, so that all of them give the same singles.
// A vector in Noll's order (`order`, its first value z1) is put into the
// single-index order first; its length is refused as any other's.
struct ModelInputs {
  float c40 = 0;
  float hoa = 0;
  std::string_view error;  // empty when the inputs were derived
};
ModelInputs model_inputs(std::span<const double> coefficients, double measured_diameter,
                         double analysis_diameter, std::span<double> work,
                         Order order = Order::ansi);

// The vector `coefficients`, numbered in `order` from its first index (z0
// for ansi, z1 for noll), in the single-index order into `ansi` (of its
// size, not overlapping it); or why not, a length that `length_refusal`
// refuses (whole orders keep every term of a vector inside it).
std::string_view to_ansi(std::span<const double> coefficients, Order order, std::span<double> ansi);

}  // namespace talvore::zernike

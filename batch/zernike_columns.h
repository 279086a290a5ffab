// Tables of Zernike vectors: which term a header name names, the numbers of
// the coefficient cells, the measured pupil of a row, and where a table
// holds what the rescaling reads.
#pragma once

#include "batch/csv.h"
#include "batch/settings.h"
#include "model/zernike.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvore::batch {

// What a header name says: nothing of Zernike coefficients, the column of a
// term (`j`, its single index in the OSA/ANSI order), a name of the form of
// a term that names none (`why`), a term in another unit than micrometres,
// or a name that could be either of two terms (`reason`, what follows the
// quoted name in a message).
//
// The forms, in any case, with blanks around the name and its numbers:
// the double index c(n,m), z(n,m), c[n,m], z[n,m], z4_0 (n_m), z_4^0 and
// z_4^{-2} (n^m), and "z 4 0" (n and m apart by blanks); the single index
// z12 or z_12, numbered in `order` (z12 is c(4,0) in OSA/ANSI order, z11 in
// Noll's). Blanks never join digits: "z 1 2" is c(1,2), which names no
// term. A unit in brackets may follow, "z12 (um)" or "z(4,0) [\u00b5m]",
// micrometres in any of their spellings. A name that begins like c(, z( or
// z4_ and is not a term is a mistake, not another column. c with a single
// number (c12: c(1,2) or z12?) is ambiguous, but c40 is the summary's
// column.
struct CoefficientName {
  enum class Kind { other, term, impossible, refused, ambiguous };
  Kind kind = Kind::other;
  std::size_t j = 0;
  std::string_view why;  // impossible
  std::string reason;    // refused and ambiguous
  // The single index as written, for a term named by one.
  std::optional<std::size_t> single = std::nullopt;
};
CoefficientName coefficient_name(std::string_view name,
                                 zernike::Order order = zernike::Order::ansi);

// The coefficient columns of a header: the field of each term of the
// orders 0 to `order`, `no_field` for the terms below the third order that
// it lacks. Empty when the header names no term.
struct CoefficientColumns {
  static constexpr std::size_t no_field = static_cast<std::size_t>(-1);
  std::vector<std::size_t> field_of_term;  // by single index
  int order = 0;                           // the highest order named, 4 at least
  bool empty() const { return field_of_term.empty(); }
};

// Why a header's coefficient columns cannot be used, and where.
struct CoefficientProblem {
  std::string reason;
  Position at;
};

// The coefficient columns of `header`, its single indices numbered in
// `order`, or the first problem with them: single indices that look
// numbered from 1 (z1 to z28) in the OSA/ANSI order (named with what reads
// Noll's numbering, in `wording`'s words), a name of the form of
// a term that names none, one in another unit, an ambiguous name beside the
// terms, two columns of one term (z12 and c(4,0)), or a term of the orders 3
// to the highest one named (the 4th at least) that none names.
std::variant<CoefficientColumns, CoefficientProblem> map_coefficients(
    const CsvRecord& header, zernike::Order order = zernike::Order::ansi,
    Wording wording = Wording::command_line);

// The first name of `header` that could be either of two terms (C12), as
// a problem; for a table without terms, which such names were most likely
// meant to give.
std::optional<CoefficientProblem> ambiguous_coefficient(const CsvRecord& header,
                                                        zernike::Order order);

// Reads the coefficient cells of `record` into `coefficients` (of
// field_of_term's size; 0 for a term without a column), or says which cell
// is empty or not a number, named as the header names it.
std::optional<CoefficientProblem> read_coefficients(const CoefficientColumns& columns,
                                                    const CsvRecord& header,
                                                    const CsvRecord& record, bool decimal_comma,
                                                    std::span<double> coefficients);

// The measured pupil of a row: its cell in `field` when the table has that
// column (`field` < the record's fields) and the cell is not empty, else
// `fallback` (--measured-pupil); or what is wrong with the cell, or that
// there is none.
std::variant<MeasuredPupil, CoefficientProblem> read_measured_pupil(
    const CsvRecord& record, std::size_t field, bool decimal_comma,
    const std::optional<MeasuredPupil>& fallback, Wording wording = Wording::command_line,
    std::string_view column = "measured_pupil_diameter");

// Why a row cannot be evaluated at an analysis pupil larger than its
// measured one, or nothing when it is not larger.
std::optional<std::string> larger_than_measured(const MeasuredPupil& measured, double analysis,
                                                std::string_view analysis_text);

// "c(4,0)" for j = 12.
std::string term_name(std::size_t j);

// What the command line says of a Zernike table: the measured pupil of rows
// without one (--measured-pupil) and the analysis pupils (--pupil), each
// eye evaluated at every one in turn.
struct ZernikeOptions {
  std::optional<MeasuredPupil> measured_pupil;
  std::vector<AnalysisPupil> pupils;
  // The order of the single indices z<j> (--zernike-order).
  zernike::Order order = zernike::Order::ansi;
};

// Where a Zernike table holds what the rescaling reads: its coefficient
// columns and its measured pupil column (`no_field` when it has none).
struct ZernikeLayout {
  CoefficientColumns coefficients;
  std::size_t measured_field = CoefficientColumns::no_field;
  // The analysis pupils come from --pupil, and each row of the output says
  // which it was evaluated at.
  bool pupil_from_list = false;
  // Whose words the row's messages use, and the measured pupil column's
  // name in them.
  Wording wording = Wording::command_line;
  std::string measured_column = "measured_pupil_diameter";
  bool active() const { return !coefficients.empty(); }
};

// The positions of the columns of a table of summaries that matter to a
// Zernike table (`no_field` for each one absent).
struct SummaryFields {
  std::size_t c40 = CoefficientColumns::no_field;
  std::size_t hoa = CoefficientColumns::no_field;
  std::size_t pupil_diameter = CoefficientColumns::no_field;
};

// The Zernike layout of `header` (inactive for a table of summaries), or
// the first problem with it: a problem of its coefficient columns (see
// map_coefficients), c40 or hoa beside them, two measured_pupil_diameter
// columns, none and no --measured-pupil, both a pupil_diameter column and
// --pupil, neither, or --pupil or --measured-pupil for a table without
// coefficients.
// The measured pupil's column is the one named `measured_name`.
std::variant<ZernikeLayout, CoefficientProblem> map_zernike(
    const CsvRecord& header, const SummaryFields& summary, const ZernikeOptions& options,
    std::string_view measured_name = "measured_pupil_diameter",
    Wording wording = Wording::command_line);

}  // namespace talvore::batch

// One eye per row: which input columns the model reads, and the checks that
// the dialogue programs apply to a row's values before the eye is evaluated.
#pragma once

#include "batch/cells.h"
#include "batch/csv.h"
#include "batch/zernike_columns.h"
#include "model/eye.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvore::batch {

inline constexpr std::size_t no_column = static_cast<std::size_t>(-1);

// The positions of the recognised columns in the header; `no_column` for an
// optional column that is absent. sd_c40 and sd_hoa are both present or both
// absent.
struct Columns {
  std::size_t count = 0;  // fields in the header
  std::size_t c40 = no_column;
  std::size_t hoa = no_column;
  std::size_t pupil_diameter = no_column;
  std::size_t light = no_column;
  std::size_t sd_c40 = no_column;
  std::size_t sd_hoa = no_column;
  std::size_t id = no_column;
  // With a delimiter other than the comma, a comma in a number is its
  // decimal point.
  bool decimal_comma = false;
  // A table of Zernike vectors instead of c40 and hoa (and, with --pupil,
  // of pupil_diameter): where its coefficients and measured pupil are.
  ZernikeLayout zernike;

  bool with_uncertainty() const { return sd_c40 != no_column; }
};

// Why the header cannot be used, and where (the header's start for a column
// that is missing).
struct HeaderProblem {
  std::string reason;
  Position at;
};

// wide: one row per eye; long: one row per eye and metric.
enum class Layout { wide, long_rows };

// The output's format: CSV, or JSON lines (one object per output row).
enum class OutputFormat { csv, jsonl };

// The columns of the long layout after the input ones, and with standard
// deviations the one after those.
inline constexpr std::array<std::string_view, 5> long_columns{"metric", "name", "unit",
                                                              "frequency_cpd", "value"};
inline constexpr std::string_view long_sd_column = "sd";

// The input columns that a table's header is searched for, each by its own
// name unless --column ROLE=NAME (or a front end's own mapping) names
// another. id is the column that names the eyes where a front end names
// them (the figures); the batch run carries it through as any other.
enum class Role { id, c40, hoa, pupil_diameter, measured_pupil_diameter, light, sd_c40, sd_hoa };
inline constexpr std::array<std::string_view, 8> role_names{
    "id", "c40", "hoa", "pupil_diameter", "measured_pupil_diameter", "light", "sd_c40", "sd_hoa"};

// The header names mapped to roles; a role not mapped keeps its own name.
struct ColumnNames {
  std::array<std::string, role_names.size()> mapped;  // empty: not mapped
  // How the messages spell a mapping and the default light: the batch
  // tool's "--column ROLE=NAME" and --light, or the Python package's
  // "columns={'ROLE': 'NAME'}" and light=.
  Wording words = Wording::command_line;

  bool is_mapped(Role role) const { return !mapped[static_cast<std::size_t>(role)].empty(); }
  // The name that the header is searched for.
  std::string_view of(Role role) const {
    return is_mapped(role) ? std::string_view(mapped[static_cast<std::size_t>(role)])
                           : role_names[static_cast<std::size_t>(role)];
  }
  // "--column pupil_diameter=Pupil_mm", as the command line or the call said it.
  std::string spelled(Role role) const;
};

// The role that `name` names, in any case, or nothing.
std::optional<Role> parse_role(std::string_view name);

// Maps the role of `mapping` ("ROLE=NAME") to its name, or says why not: no
// '=', a role that is none of role_names, an empty name, a role mapped
// already (both mappings named) or a name mapped to another role already.
std::optional<std::string> add_column_mapping(ColumnNames& names, std::string_view mapping);
// The same for a role and a name given apart.
std::optional<std::string> add_column_mapping(ColumnNames& names, std::string_view role,
                                              std::string_view name);

// Finds the columns by name, ignoring case and blanks around the names. A
// missing column is named with the columns that the header does hold (and
// `delimiter` when it holds only one). A missing c40, hoa or pupil_diameter, a light
// column that is missing while there is no default, one of sd_c40 and sd_hoa
// without the other, a recognised column named twice and input columns
// named like columns of the output in `layout` (all of them named) are
// problems. A header with Zernike coefficient columns needs neither c40 nor
// hoa, and with --pupil (in `zernike`) no pupil_diameter; see map_zernike
// for its problems. A role mapped in `names` is found by its mapped name
// alone (a column of the role's own name is then carried through), and a
// mapped name that the header does not hold is a problem naming the
// mapping.
std::variant<Columns, HeaderProblem> map_header(const CsvRecord& header, bool have_default_light,
                                                Layout layout = Layout::wide, char delimiter = ',',
                                                const ZernikeOptions& zernike = {},
                                                const ColumnNames& names = {});

// Why a row is rejected, and where: the field at fault, or the row's start
// when the fault is the row's as a whole.
struct RowProblem {
  std::string reason;
  Position at;
};

// One cell of a column that the model reads: its text, as a CSV field holds
// it, or the number that a front end's own table holds already (NaN for an
// empty cell).
using Cell = std::variant<std::string_view, float>;

// The cells of one row in the columns that the model reads, whichever table
// holds them: read_eye takes them from a CSV record, the Python package from
// the columns of a data frame. A Zernike table has no c40 and hoa cells (they
// are derived from its vector), and with --pupil no pupil_diameter cell.
struct EyeCells {
  std::optional<Cell> c40;
  std::optional<Cell> hoa;
  std::optional<Cell> pupil_diameter;
  std::optional<std::string_view> light = std::nullopt;  // none: the table has no light column
  // None: the table has no sd columns (it has both or neither).
  std::optional<Cell> sd_c40 = std::nullopt;
  std::optional<Cell> sd_hoa = std::nullopt;
};

// The cell in which a row's problem lies.
enum class CellName { c40, hoa, pupil_diameter, light, sd_c40, sd_hoa };

struct CellProblem {
  std::string reason;
  CellName cell;
};

// The eye in `cells`, or the first thing wrong with them: a missing or
// malformed number or light value, c40 above hoa, a pupil diameter outside
// 4 to 6 mm, each with the batch tool's text ("hoa is not a number:
// \"0.3o\""). An empty light cell takes `default_light` when there is one;
// empty sd cells mark the eye as one without standard deviations.
std::variant<EyeInput, CellProblem> read_eye_cells(const EyeCells& cells, bool decimal_comma,
                                                   std::optional<LightCondition> default_light);

// The values of `record` under `columns` (a table of summaries), or the
// first thing wrong with it: a CSV fault, the wrong number of fields, or
// what read_eye_cells finds in its cells.
std::variant<EyeInput, RowProblem> read_eye(const Columns& columns, const CsvRecord& record,
                                            std::optional<LightCondition> default_light);

// The rows of a Zernike table, read one at a time: `read` takes a row's own
// cells (light, standard deviations and, without --pupil, its pupil), its
// coefficients and its measured pupil; `at` then gives its eye at each
// analysis pupil in turn, with c40 and hoa derived from the vector there
// (zernike::model_inputs). The vectors' storage is kept from row to row.
class VectorRowReader {
 public:
  VectorRowReader(const Columns& columns, const CsvRecord& header, const ZernikeOptions& options,
                  std::optional<LightCondition> default_light);

  // Reads `record`, or says the first thing wrong with it as a whole: what
  // read_eye would say of its shape and cells, then a coefficient cell or
  // the measured pupil (see read_coefficients and read_measured_pupil).
  std::optional<RowProblem> read(const CsvRecord& record);

  // The number of analysis pupils of each row: those of --pupil, or 1 (the
  // row's own pupil_diameter).
  std::size_t pupils() const;

  // The eye of the row that `read` passed at its analysis pupil `i`, or why
  // not (a pupil larger than the measured one, a vector that the rescaling
  // refuses), at the pupil's cell or, with --pupil, at the row's start.
  std::variant<EyeInput, RowProblem> at(std::size_t i);

 private:
  const Columns& columns_;
  const CsvRecord& header_;
  const ZernikeOptions& options_;
  std::optional<LightCondition> default_light_;
  EyeInput eye_;  // its light and standard deviations, and its own pupil
  MeasuredPupil measured_;
  std::vector<double> coefficients_;
  std::vector<double> work_;  // the coefficients rescaled to one pupil
  // Without --pupil: the row's pupil_diameter cell as the rescaling reads
  // it, as written, and where it is.
  double own_diameter_ = 0;
  std::string_view own_text_;
  Position own_at_;
  Position start_;  // of the row
};

inline constexpr std::string_view error_column = "error";
inline constexpr std::string_view flags_column = "flags";
inline constexpr std::string_view warning_column = "warning";
// The flags key of a JSON line whose carried text was not valid UTF-8.
inline constexpr std::string_view not_utf8_key = "not_utf8";

}  // namespace talvore::batch

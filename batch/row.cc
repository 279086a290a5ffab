#include "batch/row.h"

#include "batch/json.h"
#include "console/decimal.h"
#include "model/plausibility.h"
#include "model/zernike.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

namespace talvore::batch {
namespace {

// Whether an input column's name is that of an output column, compared as
// the model's columns are found: in any case, blanks around it ignored. A
// script that finds columns so, as talvore-batch itself does, would take
// the one for the other.
bool is_output_name(std::string_view name, Layout layout, bool with_uncertainty) {
  name = trim(name);
  const auto is = [name](std::string_view output) { return equal_ignoring_case(name, output); };
  if (is(error_column) || is(flags_column) || is(warning_column)) return true;
  if (layout == Layout::long_rows) {
    return std::any_of(long_columns.begin(), long_columns.end(), is) ||
           (with_uncertainty && is(long_sd_column));
  }
  for (std::size_t i = 0; i < result_count; ++i) {
    if (is(result_name(i)) || (with_uncertainty && is(sd_result_name(i)))) return true;
  }
  return false;
}

// The input columns named like output columns, all of them: one message
// saves a round of renaming per column.
std::optional<HeaderProblem> output_name_clash(const CsvRecord& header, Layout layout,
                                               bool with_uncertainty) {
  std::string names;
  std::size_t count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    if (!is_output_name(header.field(i), layout, with_uncertainty)) continue;
    // The comparison sees the count before the increment, so first keeps the earliest clash, whose
    // position the problem carries.
    if (count++ == 0) first = i;
    if (!names.empty()) names += ", ";
    names += shown(header.field(i));
  }
  if (count == 0) return std::nullopt;
  return HeaderProblem{count == 1
                           ? "the input column " + names + " has the name of an output column"
                           : "the input columns " + names + " have the names of output columns",
                       header.positions[first]};
}

// An index beyond the row's positions falls back to the start of the record, so a problem still
// has a place to point at.
Position position_of(const CsvRecord& record, std::size_t field) {
  return field < record.positions.size() ? record.positions[field] : record.start();
}

// A cell of a number column is empty: blank text, or a NaN number.
bool is_empty(const Cell& cell) {
  if (const auto* text = std::get_if<std::string_view>(&cell)) return trim(*text).empty();
  return std::isnan(std::get<float>(cell));
}

// Reads the number in the cell named `name` into `value`, or says what is
// wrong with it. (The number goes out through `value`, not as an optional:
// an optional float is written as two parts and read back whole, which
// waits for both writes, at every cell.)
void read_number_cell(const Cell& cell, CellName name, bool decimal_comma, float& value,
                      std::optional<CellProblem>& problem) {
  const auto* text = std::get_if<std::string_view>(&cell);
  if (text == nullptr) {
    if (const float number = std::get<float>(cell); !std::isnan(number)) {
      value = number;
      return;
    }
  } else if (const auto number = parse_number(*text, decimal_comma)) {
    value = *number;
    return;
  }
  static constexpr std::array<std::string_view, 6> names{"c40",   "hoa",    "pupil_diameter",
                                                         "light", "sd_c40", "sd_hoa"};
  std::string reason(names[static_cast<std::size_t>(name)]);
  if (text == nullptr || trim(*text).empty()) {
    reason += " is empty";
  } else {
    reason += " is not a number: " + quoted(*text);
  }
  problem = CellProblem{std::move(reason), name};
}

}  // namespace

namespace {

// "no column c40 (the columns found: id, C40x, hoa)".
// A missing light column is told with the front end's name for the default
// light (the batch tool's --light, the Python package's light=, the
// page's control), and a header of one column with what chooses another
// delimiter, if anything does.
std::string missing_column(std::string_view name, const CsvRecord& header, char delimiter,
                           Wording wording) {
  const SettingWords words = setting_words(wording);
  std::string text = "no column " + std::string(name);
  if (name == "light") text += " (and no " + std::string(words.light) + ")";
  if (header.field_count() == 1) {
    const std::string shown = delimiter == '\t' ? "tab" : std::string(1, delimiter);
    text += "; the header holds one column, " + quoted(header.field(0)) + ", with the delimiter " +
            shown;
    if (!words.delimiter.empty()) text += " (" + std::string(words.delimiter) + " names another)";
    return text;
  }
  text += "; the columns found: ";
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    if (i > 0) text += ", ";
    text += shown(header.field(i));
  }
  return text;
}

}  // namespace

std::optional<Role> parse_role(std::string_view name) {
  for (std::size_t r = 0; r < role_names.size(); ++r) {
    if (equal_ignoring_case(name, role_names[r])) return static_cast<Role>(r);
  }
  return std::nullopt;
}

std::string ColumnNames::spelled(Role role) const {
  const std::string_view role_name = role_names[static_cast<std::size_t>(role)];
  const std::string& name = mapped[static_cast<std::size_t>(role)];
  if (words == Wording::python) {
    return "columns={'" + std::string(role_name) + "': " + quoted(name) + "}";
  }
  if (words == Wording::page)
    return "the column " + quoted(name) + " chosen as " + std::string(role_name);
  return "--column " + std::string(role_name) + "=" + name;
}

namespace {

std::string roles_listed() {
  std::string text;
  for (const std::string_view role : role_names) {
    if (!text.empty()) text += ", ";
    text += role;
  }
  return text;
}

}  // namespace

std::optional<std::string> add_column_mapping(ColumnNames& names, std::string_view role_text,
                                              std::string_view name_text) {
  const bool python = names.words == Wording::python;
  const std::string_view option = python ? "columns" : "--column";
  const std::string given =
      python ? "columns={" + quoted(role_text) + ": " + quoted(name_text) + "}"
             : "--column " + std::string(role_text) + "=" + std::string(name_text);
  const auto role = parse_role(trim(role_text));
  if (!role) {
    return std::string(option) + " maps one of " + roles_listed() + " to a column, not " +
           quoted(trim(role_text)) + " (" + given + ")";
  }
  const std::string_view name = trim(name_text);
  if (name.empty()) return given + ": the column's name is empty";
  if (names.is_mapped(*role)) {
    return names.spelled(*role) + " and " + given + " map " +
           std::string(role_names[static_cast<std::size_t>(*role)]) + " twice";
  }
  for (std::size_t r = 0; r < role_names.size(); ++r) {
    if (names.mapped[r].empty() || !equal_ignoring_case(names.mapped[r], name)) continue;
    return names.spelled(static_cast<Role>(r)) + " and " + given + " map two roles to one column";
  }
  names.mapped[static_cast<std::size_t>(*role)] = std::string(name);
  return std::nullopt;
}

std::optional<std::string> add_column_mapping(ColumnNames& names, std::string_view mapping) {
  const std::size_t equals = mapping.find('=');
  if (equals == std::string_view::npos) {
    return "--column is ROLE=NAME (as in --column pupil_diameter=Pupil_mm), not '" +
           std::string(mapping) + "'";
  }
  return add_column_mapping(names, mapping.substr(0, equals), mapping.substr(equals + 1));
}

namespace {

// A mapped name that the header lacks: "--column pupil_diameter=Pupil: no
// column Pupil; the columns found: ...".
std::optional<HeaderProblem> unmapped_name(const CsvRecord& header, const ColumnNames& names,
                                           char delimiter) {
  for (std::size_t r = 0; r < role_names.size(); ++r) {
    const Role role = static_cast<Role>(r);
    if (!names.is_mapped(role)) continue;
    bool found = false;
    for (std::size_t i = 0; i < header.field_count() && !found; ++i) {
      found = equal_ignoring_case(trim(header.field(i)), names.of(role));
    }
    if (found) continue;
    return HeaderProblem{
        names.spelled(role) + ": " + missing_column(names.of(role), header, delimiter, names.words),
        header.start()};
  }
  return std::nullopt;
}

}  // namespace

std::variant<Columns, HeaderProblem> map_header(const CsvRecord& header, bool have_default_light,
                                                Layout layout, char delimiter,
                                                const ZernikeOptions& zernike,
                                                const ColumnNames& names) {
  if (!header.problem.empty()) return HeaderProblem{std::string(header.problem), header.problem_at};
  if (auto problem = unmapped_name(header, names, delimiter)) return *std::move(problem);
  Columns columns;
  columns.count = header.field_count();
  struct Wanted {
    Role role;
    std::size_t Columns::*slot;
  };
  static constexpr std::array<Wanted, 7> wanted{{
      {Role::c40, &Columns::c40},
      {Role::hoa, &Columns::hoa},
      {Role::pupil_diameter, &Columns::pupil_diameter},
      {Role::light, &Columns::light},
      {Role::sd_c40, &Columns::sd_c40},
      {Role::sd_hoa, &Columns::sd_hoa},
      {Role::id, &Columns::id},
  }};
  // A column that a mapping names is no other role's, even one of that
  // role's own name (--column c40=hoa).
  const auto claimed = [&names](std::string_view field) {
    return std::any_of(names.mapped.begin(), names.mapped.end(), [field](const std::string& name) {
      return !name.empty() && equal_ignoring_case(field, name);
    });
  };
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    for (const Wanted& w : wanted) {
      if (!equal_ignoring_case(trim(header.field(i)), names.of(w.role))) continue;
      if (!names.is_mapped(w.role) && claimed(trim(header.field(i)))) continue;
      if (columns.*w.slot != no_column) {
        return HeaderProblem{"the column " + std::string(names.of(w.role)) + " is named twice",
                             header.positions[i]};
      }
      columns.*w.slot = i;
    }
  }
  auto layout_of_vectors =
      map_zernike(header, {columns.c40, columns.hoa, columns.pupil_diameter}, zernike,
                  names.of(Role::measured_pupil_diameter), names.words);
  if (auto* problem = std::get_if<CoefficientProblem>(&layout_of_vectors)) {
    return HeaderProblem{std::move(problem->reason), problem->at};
  }
  columns.zernike = std::get<ZernikeLayout>(std::move(layout_of_vectors));
  const bool derived = columns.zernike.active();
  // The first four are required; light only when there is no default; c40
  // and hoa not when they are derived, and pupil_diameter not when --pupil
  // gives the pupils.
  for (const Wanted& w : std::span(wanted).first(4)) {
    if (w.role == Role::light && have_default_light) continue;
    if ((w.role == Role::c40 || w.role == Role::hoa) && derived) continue;
    if (w.role == Role::pupil_diameter && columns.zernike.pupil_from_list) continue;
    if (columns.*w.slot != no_column) continue;
    // Without c40 and hoa, names like C12 were most likely meant as terms.
    if (w.role == Role::c40 || w.role == Role::hoa) {
      if (auto ambiguous = ambiguous_coefficient(header, zernike.order)) {
        return HeaderProblem{std::move(ambiguous->reason), ambiguous->at};
      }
    }
    return HeaderProblem{missing_column(names.of(w.role), header, delimiter, names.words),
                         header.start()};
  }
  if ((columns.sd_c40 == no_column) != (columns.sd_hoa == no_column)) {
    const bool has_c40 = columns.sd_c40 != no_column;
    return HeaderProblem{
        has_c40 ? "a column sd_c40 but no column sd_hoa" : "a column sd_hoa but no column sd_c40",
        header.positions[has_c40 ? columns.sd_c40 : columns.sd_hoa]};
  }
  if (auto clash = output_name_clash(header, layout, columns.with_uncertainty())) {
    return *std::move(clash);
  }
  return columns;
}

std::variant<EyeInput, CellProblem> read_eye_cells(const EyeCells& cells, bool decimal_comma,
                                                   std::optional<LightCondition> default_light) {
  // The eye is read into the result itself: an eye read apart and copied
  // in is read back in wider pieces than its fields were written in, which
  // waits for the writes, at every row.
  std::variant<EyeInput, CellProblem> result(std::in_place_index<0>);
  EyeInput& eye = std::get<0>(result);
  // (Every return is of `result`, so that it is made in place.)
  const auto fail = [&result](CellProblem problem) { result.emplace<1>(std::move(problem)); };
  std::optional<CellProblem> problem;
  const auto number = [&](const std::optional<Cell>& cell, CellName name, float& slot) {
    if (problem || !cell) return;
    read_number_cell(*cell, name, decimal_comma, slot, problem);
  };
  number(cells.c40, CellName::c40, eye.summary.c40);
  number(cells.hoa, CellName::hoa, eye.summary.hoa);
  number(cells.pupil_diameter, CellName::pupil_diameter, eye.summary.pupil_diameter);
  if (problem) {
    fail(*std::move(problem));
    return result;
  }

  if (!cells.light) {
    eye.light = *default_light;
  } else {
    const std::string_view text = *cells.light;
    if (const auto light = parse_light(text)) {
      eye.light = *light;
    } else if (trim(text).empty() && default_light) {
      eye.light = *default_light;
    } else {
      fail({trim(text).empty() ? std::string("light is empty")
                               : "light is not white, monochromatic, 1 or 2: " + quoted(text),
            CellName::light});
      return result;
    }
  }

  if (cells.sd_c40 && cells.sd_hoa) {
    // An empty sd cell leaves that row without standard deviations; its
    // metrics need none.
    eye.sd_c40_empty = is_empty(*cells.sd_c40);
    eye.sd_hoa_empty = is_empty(*cells.sd_hoa);
    eye.sd_missing = eye.sd_c40_empty || eye.sd_hoa_empty;
    if (!eye.sd_c40_empty) number(cells.sd_c40, CellName::sd_c40, eye.uncertainty.sd_c40);
    if (!eye.sd_hoa_empty) number(cells.sd_hoa, CellName::sd_hoa, eye.uncertainty.sd_hoa);
    if (problem) {
      fail(*std::move(problem));
      return result;
    }
  }

  // The entry checks of the dialogue programs: a row passes unless the check
  // holds, so NaN passes as it does there. Derived values are not checked
  // here: a vector's c40 never exceeds its HOA, and --pupil's pupils are
  // checked when the command line is read.
  if (cells.c40 && cells.hoa && c40_above_hoa(eye.summary)) {
    fail({"c40 is greater than hoa", CellName::c40});
    return result;
  }
  if (cells.pupil_diameter && pupil_out_of_range(eye.summary.pupil_diameter)) {
    fail({"pupil_diameter is not between 4 and 6 mm", CellName::pupil_diameter});
    return result;
  }
  return result;
}

namespace {

// What is wrong with the shape of `record` under `columns`, if anything: a
// CSV fault, or the wrong number of fields.
std::optional<RowProblem> shape_problem(const Columns& columns, const CsvRecord& record) {
  if (!record.problem.empty()) return RowProblem{std::string(record.problem), record.problem_at};
  if (record.field_count() != columns.count) {
    return RowProblem{"the row has " + std::to_string(record.field_count()) +
                          (record.field_count() == 1 ? " field" : " fields") + ", the header " +
                          std::to_string(columns.count),
                      record.start()};
  }
  return std::nullopt;
}

// The eye in the cells of `record` (which has the header's fields) that
// `columns` holds, or the problem, at its cell.
std::variant<EyeInput, RowProblem> eye_of_cells(const Columns& columns, const CsvRecord& record,
                                                std::optional<LightCondition> default_light) {
  EyeCells cells;
  if (!columns.zernike.active()) {
    cells.c40 = record.field(columns.c40);
    cells.hoa = record.field(columns.hoa);
  }
  if (!columns.zernike.pupil_from_list) cells.pupil_diameter = record.field(columns.pupil_diameter);
  if (columns.light != no_column) cells.light = record.field(columns.light);
  if (columns.with_uncertainty()) {
    cells.sd_c40 = record.field(columns.sd_c40);
    cells.sd_hoa = record.field(columns.sd_hoa);
  }
  auto eye = read_eye_cells(cells, columns.decimal_comma, default_light);
  if (auto* problem = std::get_if<CellProblem>(&eye)) {
    const std::array<std::size_t, 6> fields{columns.c40,   columns.hoa,    columns.pupil_diameter,
                                            columns.light, columns.sd_c40, columns.sd_hoa};
    return RowProblem{std::move(problem->reason),
                      position_of(record, fields[static_cast<std::size_t>(problem->cell)])};
  }
  return std::get<EyeInput>(std::move(eye));
}

}  // namespace

std::variant<EyeInput, RowProblem> read_eye(const Columns& columns, const CsvRecord& record,
                                            std::optional<LightCondition> default_light) {
  if (auto problem = shape_problem(columns, record)) return *std::move(problem);
  return eye_of_cells(columns, record, default_light);
}

VectorRowReader::VectorRowReader(const Columns& columns, const CsvRecord& header,
                                 const ZernikeOptions& options,
                                 std::optional<LightCondition> default_light)
    : columns_(columns),
      header_(header),
      options_(options),
      default_light_(default_light),
      coefficients_(columns.zernike.coefficients.field_of_term.size()),
      work_(coefficients_.size()) {}

std::optional<RowProblem> VectorRowReader::read(const CsvRecord& record) {
  if (auto problem = shape_problem(columns_, record)) return problem;
  auto eye = eye_of_cells(columns_, record, default_light_);
  if (auto* problem = std::get_if<RowProblem>(&eye)) return std::move(*problem);
  eye_ = std::get<EyeInput>(eye);
  if (auto problem = read_coefficients(columns_.zernike.coefficients, header_, record,
                                       columns_.decimal_comma, coefficients_)) {
    return RowProblem{std::move(problem->reason), problem->at};
  }
  auto measured = read_measured_pupil(record, columns_.zernike.measured_field,
                                      columns_.decimal_comma, options_.measured_pupil,
                                      columns_.zernike.wording, columns_.zernike.measured_column);
  if (auto* problem = std::get_if<CoefficientProblem>(&measured)) {
    return RowProblem{std::move(problem->reason), problem->at};
  }
  measured_ = std::get<MeasuredPupil>(std::move(measured));
  start_ = record.start();
  if (!columns_.zernike.pupil_from_list) {
    // The cell passed as the model's single, so it reads as a double too.
    own_text_ = trim(record.field(columns_.pupil_diameter));
    own_diameter_ = *parse_double(own_text_, columns_.decimal_comma);
    own_at_ = record.positions[columns_.pupil_diameter];
  }
  return std::nullopt;
}

std::size_t VectorRowReader::pupils() const {
  return columns_.zernike.pupil_from_list ? options_.pupils.size() : 1;
}

std::variant<EyeInput, RowProblem> VectorRowReader::at(std::size_t i) {
  const bool listed = columns_.zernike.pupil_from_list;
  const double diameter = listed ? options_.pupils[i].diameter : own_diameter_;
  const std::string_view text = listed ? std::string_view(options_.pupils[i].text) : own_text_;
  const Position where = listed ? start_ : own_at_;
  if (auto larger = larger_than_measured(measured_, diameter, text)) {
    return RowProblem{*std::move(larger), where};
  }
  const zernike::ModelInputs inputs =
      zernike::model_inputs(coefficients_, measured_.diameter, diameter, work_);
  if (!inputs.error.empty()) return RowProblem{std::string(inputs.error), where};
  EyeInput eye = eye_;
  eye.summary.c40 = inputs.c40;
  eye.summary.hoa = inputs.hoa;
  if (listed) eye.summary.pupil_diameter = options_.pupils[i].single;
  return eye;
}

}  // namespace talvore::batch

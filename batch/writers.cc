#include "batch/writers.h"

#include "batch/json.h"
#include "batch/shortest_float.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace talvore::batch {
namespace {

// The results of a row in output order.
struct ResultValues {
  ResultRow values;
  ResultRow sd_values;
};

ResultValues row_values(const EyeResult& result) {
  return {result_values(result.metrics), sd_result_values(result)};
}

// The names of a Zernike table's derived columns.
constexpr std::string_view pupil_diameter_name = "pupil_diameter";
constexpr std::string_view c40_name = "c40";
constexpr std::string_view hoa_name = "hoa";

bool is_number_column(const Columns& columns, std::size_t i) {
  return i == columns.c40 || i == columns.hoa || i == columns.pupil_diameter ||
         i == columns.sd_c40 || i == columns.sd_hoa;
}

// The parts that every CSV writer shares.
class CsvParts {
 public:
  CsvParts(const CsvRecord& header, const Columns& columns, const Dialect& dialect)
      : header_(header), columns_(columns), dialect_(dialect) {}

  void header_fields(std::string& out) const {
    for (std::size_t i = 0; i < header_.field_count(); ++i) {
      append_csv_field(out, header_.field(i), dialect_.delimiter);
      out.push_back(dialect_.delimiter);
    }
  }

  // A Zernike table's columns after the input ones: the analysis pupil
  // with --pupil, and the derived c40 and hoa.
  void derived_names(std::string& out) const {
    if (!columns_.zernike.active()) return;
    if (columns_.zernike.pupil_from_list) {
      out.append(pupil_diameter_name);
      out.push_back(dialect_.delimiter);
    }
    out.append(c40_name);
    out.push_back(dialect_.delimiter);
    out.append(hoa_name);
    out.push_back(dialect_.delimiter);
  }

  // Their cells: those of the computed row's `eye`, or of a rejected row
  // only its pupil from --pupil, if it has one.
  void derived(std::string& out, const EyeInput* eye, std::optional<float> pupil) const {
    if (!columns_.zernike.active()) return;
    const char d = dialect_.delimiter;
    if (columns_.zernike.pupil_from_list) {
      if (eye != nullptr) pupil = eye->summary.pupil_diameter;
      if (pupil) {
        value(out, *pupil);
      } else {
        out.push_back(d);
      }
    }
    if (eye == nullptr) {
      out.append(2, d);
      return;
    }
    const std::array<float, 2> inputs{eye->summary.c40, eye->summary.hoa};
    values<2>(out, inputs);
  }

  // The columns that end every header: the error, the flags and the warning.
  void header_end(std::string& out) const {
    out.append(error_column);
    out.push_back(dialect_.delimiter);
    out.append(flags_column);
    out.push_back(dialect_.delimiter);
    out.append(warning_column);
    out.push_back('\n');
  }

  // The input fields of a row, as many as the header has (empty ones for
  // any that the row lacks), each followed by the delimiter. `eye` is the
  // row's values when it was computed, null for a rejected row.
  void inputs(std::string& out, const CsvRecord& record, const EyeInput* eye) const {
    const char d = dialect_.delimiter;
    const std::size_t count = columns_.count;
    const std::size_t present = std::min(count, record.field_count());
    for (std::size_t i = 0; i < present; ++i) {
      const std::string_view field = record.field(i);
      if (dialect_.recode_inputs) {
        recoded_field(out, field, i, eye != nullptr);
      } else if (record.quoted) {
        append_csv_field(out, field, d);
      } else {
        out.append(field);  // nothing in it needs quotes
      }
      out.push_back(d);
    }
    out.append(count - present, d);
  }

  // Appends the values, each followed by the delimiter, written into a
  // buffer on the stack and appended in one piece.
  template <std::size_t count>
  void values(std::string& out, std::span<const float, count> values) const {
    constexpr std::size_t room = shortest_float_max_length + 1;  // a value and its delimiter
    std::array<char, count * room + (shortest_float_buffer_size - room)> text;
    char* const begin = text.data();
    char* at = begin;
    for (const float v : values) {
      at = write_number(at, v);
      *at++ = dialect_.delimiter;
    }
    if (dialect_.decimal_comma) std::replace(begin, at, '.', ',');
    out.append(begin, static_cast<std::size_t>(at - begin));
  }

  void value(std::string& out, float v) const { values<1>(out, std::span<const float, 1>(&v, 1)); }

  void text(std::string& out, std::string_view field) const {
    append_csv_field(out, field, dialect_.delimiter);
  }

  // The end of a computed row, after its result cells: the empty error,
  // the flags and the warning.
  void computed_end(std::string& out, const EyeResult& result) const {
    out.push_back(dialect_.delimiter);
    text(out, result.flags);
    out.push_back(dialect_.delimiter);
    text(out, result.warning);
    out.push_back('\n');
  }

  // A rejected row: its inputs, its derived cells, `empty` result cells,
  // the reason in error and no flags, no warning.
  void rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil, std::size_t empty) const {
    inputs(out, record, nullptr);
    derived(out, nullptr, pupil);
    out.append(empty, dialect_.delimiter);
    text(out, reason);
    out.append(2, dialect_.delimiter);
    out.push_back('\n');
  }

  char delimiter() const { return dialect_.delimiter; }

 private:
  // A decimal comma made a point. A computed row's number cells were read
  // as numbers, so only a rejected row's need reading here.
  void recoded_field(std::string& out, std::string_view field, std::size_t i,
                     bool numbers_read) const {
    if (columns_.decimal_comma && holds_number(columns_, i) &&
        field.find(',') != std::string_view::npos && (numbers_read || parse_number(field, true))) {
      std::string point(field);
      std::replace(point.begin(), point.end(), ',', '.');
      append_csv_field(out, point, dialect_.delimiter);
      return;
    }
    append_csv_field(out, field, dialect_.delimiter);
  }

  const CsvRecord& header_;
  const Columns& columns_;
  const Dialect& dialect_;
};

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A text member, null when the text is empty.
void text_or_null(JsonObject& object, std::string_view name, std::string_view text) {
  if (text.empty()) {
    object.null(name);
  } else {
    object.text(name, text);
  }
}

// The flags and warning members, null when there is nothing to say: the
// results' (none for a rejected row), then the carried columns whose text
// was not valid UTF-8 (`invalid`, their names). Returns whether they say
// anything.
bool warning_members(JsonObject& object, std::string_view flags, std::string_view warning,
                     std::string_view invalid) {
  if (invalid.empty()) {
    text_or_null(object, flags_column, flags);
    text_or_null(object, warning_column, warning);
    return !warning.empty();
  }
  std::string keys(flags);
  if (!keys.empty()) keys.push_back(';');
  keys.append(not_utf8_key);
  object.text(flags_column, keys);
  std::string text(warning);
  const bool several = invalid.find(", ") != std::string_view::npos;
  add_warning(text, std::string(invalid) + (several ? " are" : " is") +
                        " not valid UTF-8 (written with U+FFFD)");
  object.text(warning_column, text);
  return true;
}

// The members that end a computed row: no error, then the flags and the
// warning.
bool ending(JsonObject& object, const EyeResult& result, std::string_view invalid) {
  object.null(error_column);
  const bool warned = warning_members(object, result.flags, result.warning, invalid);
  object.close();
  return warned;
}

// Appends again the `length` bytes of `out` from `begin` on: the start of
// a long layout's row, the same in each of an eye's rows, is written once
// and copied into the others.
void repeat_in(std::string& out, std::size_t begin, std::size_t length) {
  // (With the room made first, the bytes copied stay where they are.)
  out.reserve(out.size() + length);
  out.append(out.data() + begin, length);
}

// The parts that every JSON-lines writer shares.
class JsonParts {
 public:
  JsonParts(const CsvRecord& header, const Columns& columns) : header_(header), columns_(columns) {}

  // The input fields as members; the numbers that the model reads as JSON
  // numbers when they are numbers, and null when their cells are empty, so
  // that a column holds numbers and nulls alone. `eye` is the row's values
  // when it was computed, null for a rejected row. The names of the columns
  // whose text was not valid UTF-8 go into `invalid`.
  void inputs(JsonObject& object, const CsvRecord& record, const EyeInput* eye,
              std::string& invalid) const {
    const std::size_t count = std::min(header_.field_count(), record.field_count());
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view field = record.field(i);
      const auto number = number_in(i, field, eye);
      if (!number && is_number_column(columns_, i) && is_blank(field)) {
        object.null(header_.field(i));
      } else if (number && std::isfinite(*number)) {
        object.number(header_.field(i), *number);
      } else if (object.text(header_.field(i), field)) {
        if (!invalid.empty()) invalid += ", ";
        invalid += header_.field(i);
      }
    }
  }

  // A Zernike table's members after the input ones (see CsvParts::derived).
  void derived(JsonObject& object, const EyeInput* eye, std::optional<float> pupil) const {
    if (!columns_.zernike.active()) return;
    if (columns_.zernike.pupil_from_list) {
      if (eye != nullptr) pupil = eye->summary.pupil_diameter;
      if (pupil) {
        object.number(pupil_diameter_name, *pupil);
      } else {
        object.null(pupil_diameter_name);
      }
    }
    if (eye == nullptr) {
      object.null(c40_name);
      object.null(hoa_name);
      return;
    }
    object.number(c40_name, eye->summary.c40);
    object.number(hoa_name, eye->summary.hoa);
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const {
    JsonObject object(out);
    std::string invalid;
    inputs(object, record, nullptr, invalid);
    derived(object, nullptr, pupil);
    object.text(error_column, reason);
    const bool warned = warning_members(object, {}, {}, invalid);
    object.close();
    out.push_back('\n');
    return warned;
  }

 private:
  // The number in input column i, if it is one the model reads and holds
  // one: as the computed row's eye has it, or read from a rejected row.
  std::optional<float> number_in(std::size_t i, std::string_view field, const EyeInput* eye) const {
    if (!is_number_column(columns_, i)) return std::nullopt;
    if (eye == nullptr) return parse_number(field, columns_.decimal_comma);
    if (i == columns_.c40) return eye->summary.c40;
    if (i == columns_.hoa) return eye->summary.hoa;
    if (i == columns_.pupil_diameter) return eye->summary.pupil_diameter;
    if (i == columns_.sd_c40) {
      return eye->sd_c40_empty ? std::nullopt : std::optional(eye->uncertainty.sd_c40);
    }
    return eye->sd_hoa_empty ? std::nullopt : std::optional(eye->uncertainty.sd_hoa);
  }

  const CsvRecord& header_;
  const Columns& columns_;
};

void append_names(std::string& out, std::span<const std::string_view> names, char delimiter) {
  for (const std::string_view name : names) {
    out.append(name);
    out.push_back(delimiter);
  }
}

class WideCsvWriter final : public RowWriter {
 public:
  WideCsvWriter(const CsvRecord& header, const Columns& columns, const Dialect& dialect)
      : parts_(header, columns, dialect), with_uncertainty_(columns.with_uncertainty()) {}

  void header(std::string& out) const override {
    const char d = parts_.delimiter();
    parts_.header_fields(out);
    parts_.derived_names(out);
    for (std::size_t i = 0; i < result_count; ++i) {
      out.append(result_name(i));
      out.push_back(d);
    }
    if (with_uncertainty_) {
      for (std::size_t i = 0; i < result_count; ++i) {
        out.append(sd_result_name(i));
        out.push_back(d);
      }
    }
    parts_.header_end(out);
  }

  bool row(std::string& out, const CsvRecord& record, const EyeInput& eye,
           const EyeResult& result) const override {
    parts_.inputs(out, record, &eye);
    parts_.derived(out, &eye, std::nullopt);
    const ResultValues values = row_values(result);
    parts_.values<result_count>(out, values.values);
    if (result.with_uncertainty) {
      parts_.values<result_count>(out, values.sd_values);
    } else if (with_uncertainty_) {
      out.append(result_count, parts_.delimiter());  // empty sd cells
    }
    parts_.computed_end(out, result);
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    parts_.rejected(out, record, reason, pupil,
                    with_uncertainty_ ? 2 * result_count : result_count);
    return false;
  }

 private:
  CsvParts parts_;
  bool with_uncertainty_;
};

class WideJsonWriter final : public RowWriter {
 public:
  WideJsonWriter(const CsvRecord& header, const Columns& columns)
      : parts_(header, columns), with_uncertainty_(columns.with_uncertainty()) {}

  void header(std::string&) const override {}

  bool row(std::string& out, const CsvRecord& record, const EyeInput& eye,
           const EyeResult& result) const override {
    JsonObject object(out);
    std::string invalid;
    parts_.inputs(object, record, &eye, invalid);
    parts_.derived(object, &eye, std::nullopt);
    const ResultValues values = row_values(result);
    for (std::size_t i = 0; i < result_count; ++i) {
      object.number(result_name(i), values.values[i]);
    }
    if (with_uncertainty_) {
      for (std::size_t i = 0; i < result_count; ++i) {
        if (result.with_uncertainty) {
          object.number(sd_result_name(i), values.sd_values[i]);
        } else {
          object.null(sd_result_name(i));
        }
      }
    }
    const bool warned = ending(object, result, invalid);
    out.push_back('\n');
    return warned;
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    return parts_.rejected(out, record, reason, pupil);
  }

 private:
  JsonParts parts_;
  bool with_uncertainty_;
};

class LongCsvWriter final : public RowWriter {
 public:
  LongCsvWriter(const CsvRecord& header, const Columns& columns, const Dialect& dialect)
      : parts_(header, columns, dialect), with_uncertainty_(columns.with_uncertainty()) {}

  void header(std::string& out) const override {
    const char d = parts_.delimiter();
    parts_.header_fields(out);
    parts_.derived_names(out);
    append_names(out, long_columns, d);
    if (with_uncertainty_) {
      out.append(long_sd_column);
      out.push_back(d);
    }
    parts_.header_end(out);
  }

  bool row(std::string& out, const CsvRecord& record, const EyeInput& eye,
           const EyeResult& result) const override {
    const char d = parts_.delimiter();
    // The input and derived fields, the same in each metric's row.
    const std::size_t start = out.size();
    parts_.inputs(out, record, &eye);
    parts_.derived(out, &eye, std::nullopt);
    const std::size_t fields = out.size() - start;
    for (std::size_t k = 0; k < metric_count; ++k) {
      const MetricInfo& info = metric_table[k];
      if (k > 0) repeat_in(out, start, fields);
      out.append(info.name);
      out.push_back(d);
      parts_.text(out, info.report_name);
      out.push_back(d);
      out.append(info.unit);
      out.push_back(d);
      if (info.cpd > 0) out.append(std::to_string(info.cpd));
      out.push_back(d);
      parts_.value(out, result.metrics.values[info.key]);
      if (result.with_uncertainty) {
        parts_.value(out, result.sd_metrics[k]);
      } else if (with_uncertainty_) {
        out.push_back(d);
      }
      parts_.computed_end(out, result);
    }
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    parts_.rejected(out, record, reason, pupil, long_columns.size() + (with_uncertainty_ ? 1 : 0));
    return false;
  }

 private:
  CsvParts parts_;
  bool with_uncertainty_;
};

class LongJsonWriter final : public RowWriter {
 public:
  LongJsonWriter(const CsvRecord& header, const Columns& columns)
      : parts_(header, columns), with_uncertainty_(columns.with_uncertainty()) {}

  void header(std::string&) const override {}

  bool row(std::string& out, const CsvRecord& record, const EyeInput& eye,
           const EyeResult& result) const override {
    bool warned = false;
    // The input and derived members, the same in each metric's row.
    const std::size_t start = out.size();
    std::string invalid;
    JsonObject first(out);
    parts_.inputs(first, record, &eye, invalid);
    parts_.derived(first, &eye, std::nullopt);
    const std::size_t members = out.size() - start;
    for (std::size_t k = 0; k < metric_count; ++k) {
      const MetricInfo& info = metric_table[k];
      if (k > 0) repeat_in(out, start, members);
      JsonObject object = JsonObject::resumed(out, first.empty());
      object.text(long_columns[0], info.name);
      object.text(long_columns[1], info.report_name);
      object.text(long_columns[2], info.unit);
      if (info.cpd > 0) {
        object.integer(long_columns[3], info.cpd);
      } else {
        object.null(long_columns[3]);
      }
      object.number(long_columns[4], result.metrics.values[info.key]);
      if (result.with_uncertainty) {
        object.number(long_sd_column, result.sd_metrics[k]);
      } else if (with_uncertainty_) {
        object.null(long_sd_column);
      }
      warned = ending(object, result, invalid);
      out.push_back('\n');
    }
    return warned;
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    return parts_.rejected(out, record, reason, pupil);
  }

 private:
  JsonParts parts_;
  bool with_uncertainty_;
};

}  // namespace

bool holds_number(const Columns& columns, std::size_t i) {
  if (is_number_column(columns, i)) return true;
  const ZernikeLayout& zernike = columns.zernike;
  if (!zernike.active()) return false;
  if (i == zernike.measured_field) return true;
  const auto& fields = zernike.coefficients.field_of_term;
  return std::find(fields.begin(), fields.end(), i) != fields.end();
}

std::unique_ptr<RowWriter> make_writer(OutputFormat format, Layout layout, const CsvRecord& header,
                                       const Columns& columns, const Dialect& dialect) {
  const bool csv = format == OutputFormat::csv;
  if (layout == Layout::wide) {
    if (csv) return std::make_unique<WideCsvWriter>(header, columns, dialect);
    return std::make_unique<WideJsonWriter>(header, columns);
  }
  if (csv) return std::make_unique<LongCsvWriter>(header, columns, dialect);
  return std::make_unique<LongJsonWriter>(header, columns);
}

}  // namespace talvore::batch

#include "batch/batch.h"

#include "batch/json.h"
#include "batch/messages.h"
#include "batch/record_ends.h"
#include "batch/row.h"
#include "batch/shortest_float.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace talvore::batch {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t output_block = 1 << 16;
// Rows between two progress updates.
constexpr std::uint64_t progress_interval = 4096;
// With worker threads, a chunk of the input holds whole records: at most
// this many, or about this many bytes of them (a record of up to the
// reader's bound may come on top), and fewer where a record writes much: as
// many as write about three quarters of a chunk's share of output below, by
// what the records written so far wrote (a --pupil list and the long layout
// write many rows a record; one short row writes about half a KiB, 0.8 KiB
// with standard deviations, twice that in JSON). The input is read in
// blocks of the reader's size.
constexpr std::size_t default_chunk_rows = 1024;
constexpr std::size_t chunk_bytes = std::size_t{1} << 17;
constexpr std::size_t read_block = std::size_t{1} << 16;
// The output a chunk may hold. A worker stops before the rows of a record's
// pupil (a row, or in the long layout one for each metric) that might take
// its chunk beyond it, and at a record that begins beyond it: the writing
// thread computes the rest of the chunk when its turn comes, one record at
// a time as the serial loop does. So a record whose own output is larger
// than the share (a record of a MiB in the long layout, a --pupil list of a
// thousand pupils in the long layout) is held once, as on one thread, not
// once a thread.
//
// At most 2 jobs + 1 chunks are in flight (enough that a worker finds the
// next chunk waiting while the oldest is written), their texts' storage
// together within a MiB a job. So the chunks hold at most about 2 MiB of
// output and 1 MiB of text a job, each worker the record it reads (up to
// the reader's bound), and the writing thread what the serial loop holds:
// a run stays within 16 MiB and 4 MiB a thread above what one thread needs
// for the same table.
constexpr std::size_t chunk_output_share = std::size_t{1} << 20;
constexpr std::size_t text_in_flight_per_job = std::size_t{1} << 20;
// A written chunk keeps its storage for the next one, up to these sizes
// (beyond them, the storage of an outsized record goes back).
constexpr std::size_t kept_text_bytes = 2 * chunk_bytes;
constexpr std::size_t kept_output_bytes = 2 * chunk_output_share;

// The results of a row in output order.
struct ResultValues {
  ResultRow values;
  ResultRow sd_values;
};

ResultValues result_values(const EyeResult& result) {
  return {talvore::result_values(result.metrics), sd_result_values(result)};
}

// Writes a value at `out` (room for shortest_float_buffer_size bytes) and
// returns the end of its text.
char* write_number(char* out, float value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);  // whatever its sign
    return out + 3;
  }
  return write_shortest_float(out, value);
}

// The names of a Zernike table's derived columns.
constexpr std::string_view pupil_diameter_name = "pupil_diameter";
constexpr std::string_view c40_name = "c40";
constexpr std::string_view hoa_name = "hoa";

bool is_number_column(const Columns& columns, std::size_t i) {
  return i == columns.c40 || i == columns.hoa || i == columns.pupil_diameter ||
         i == columns.sd_c40 || i == columns.sd_hoa;
}

// The same, or a column of a Zernike table's coefficients or measured pupil:
// the columns whose decimal mark the output keeps or recodes.
bool holds_number(const Columns& columns, std::size_t i) {
  if (is_number_column(columns, i)) return true;
  const ZernikeLayout& zernike = columns.zernike;
  if (!zernike.active()) return false;
  if (i == zernike.measured_field) return true;
  const auto& fields = zernike.coefficients.field_of_term;
  return std::find(fields.begin(), fields.end(), i) != fields.end();
}

// The dialect of the CSV output.
struct Dialect {
  char delimiter = ',';
  bool decimal_comma = false;
  // The input's delimiter differs, so its fields are quoted anew and its
  // numbers' decimal commas become points.
  bool recode_inputs = false;
};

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

// One output format and layout, chosen once per run.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void header(std::string& out) const = 0;
  // A computed row: its record, the values read from it and its results.
  // Both return whether the row was written with a warning.
  virtual bool row(std::string& out, const CsvRecord& record, const EyeInput& eye,
                   const EyeResult& result) const = 0;
  // A rejected row; `pupil`, in a Zernike table with --pupil, the analysis
  // pupil of that output row.
  virtual bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                        std::optional<float> pupil) const = 0;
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
    const ResultValues values = result_values(result);
    parts_.values<result_count>(out, values.values);
    if (result.with_uncertainty) {
      parts_.values<result_count>(out, values.sd_values);
    } else if (with_uncertainty_) {
      out.append(result_count, parts_.delimiter());  // empty sd cells
    }
    out.push_back(parts_.delimiter());
    parts_.text(out, result.flags);
    out.push_back(parts_.delimiter());
    parts_.text(out, result.warning);
    out.push_back('\n');
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    parts_.inputs(out, record, nullptr);
    parts_.derived(out, nullptr, pupil);
    out.append(with_uncertainty_ ? 2 * result_count : result_count, parts_.delimiter());
    parts_.text(out, reason);
    out.append(2, parts_.delimiter());  // no flags, no warning
    out.push_back('\n');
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
    const ResultValues values = result_values(result);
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
    for (std::size_t k = 0; k < metric_count; ++k) {
      const MetricInfo& info = metric_table[k];
      parts_.inputs(out, record, &eye);
      parts_.derived(out, &eye, std::nullopt);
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
      out.push_back(d);
      parts_.text(out, result.flags);
      out.push_back(d);
      parts_.text(out, result.warning);
      out.push_back('\n');
    }
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason,
                std::optional<float> pupil) const override {
    parts_.inputs(out, record, nullptr);
    parts_.derived(out, nullptr, pupil);
    out.append(long_columns.size() + (with_uncertainty_ ? 1 : 0), parts_.delimiter());
    parts_.text(out, reason);
    out.append(2, parts_.delimiter());  // no flags, no warning
    out.push_back('\n');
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
    std::string invalid;
    for (std::size_t k = 0; k < metric_count; ++k) {
      const MetricInfo& info = metric_table[k];
      JsonObject object(out);
      invalid.clear();
      parts_.inputs(object, record, &eye, invalid);
      parts_.derived(object, &eye, std::nullopt);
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

// The reader's source: the table's input, with the pending output written
// before each read that would wait (before every read when that cannot be
// told), so that each row leaves as soon as its line is complete. After a
// refused write it reads no further.
class FlushBeforeWait final : public ByteSource {
 public:
  FlushBeforeWait(ByteSource& input, const std::function<bool()>& would_block, std::string& pending,
                  ByteSink& output)
      : input_(input), would_block_(would_block), pending_(pending), output_(output) {}

  ReadResult read(std::span<char> buffer) override {
    if (!pending_.empty() && !refused_ && (!would_block_ || would_block_())) refused_ = !flush();
    return refused_ ? ReadResult{} : input_.read(buffer);
  }
  // Writes the pending output; false when the output refused it.
  bool flush() {
    const bool taken = pending_.empty() || output_.write(pending_);
    pending_.clear();
    return taken;
  }
  bool refused() const { return refused_; }

 private:
  ByteSource& input_;
  const std::function<bool()>& would_block_;
  std::string& pending_;
  ByteSink& output_;
  bool refused_ = false;
};

// The most that a record's rows for one pupil can write beyond its own
// bytes: 29 values and their deviations, the flags, the warning, a long
// row's metric names (measured: under 3 KiB).
constexpr std::size_t row_text_bound = std::size_t{8} << 10;

// What a record gives, beside its output: whether it was rejected (with
// its message) and whether its output carries a warning.
struct RowOutcome {
  bool rejected = false;
  bool warning = false;
  std::string message;  // without its line end; empty unless rejected
};

// Turns one record into its output. Each thread of a run has its own, for
// the storage its results keep from row to row; the header, the columns, the
// dialect (settled by the first row, before any worker starts) and the
// writer are shared and only read.
class RowProcessor {
 public:
  RowProcessor(const BatchOptions& options, const CsvRecord& header, const Columns& columns,
               const Dialect& dialect, const RowWriter& writer)
      : options_(options),
        header_(header),
        columns_(columns),
        dialect_(dialect),
        writer_(writer),
        header_bytes_(header.text.size() + header.field_count()),
        rows_per_pupil_(options.layout == Layout::long_rows ? metric_count : 1),
        coefficients_(columns.zernike.coefficients.field_of_term.size()),
        work_(coefficients_.size()) {}

  // Appends the record's rows to `out`. Returns false, leaving them
  // unfinished, where the rows for the next pupil (a row, or in the long
  // layout a row for each metric) might take `out` beyond `limit` bytes.
  bool process(const CsvRecord& record, std::string& out, RowOutcome& outcome,
               std::size_t limit = static_cast<std::size_t>(-1)) {
    // Each byte of a cell (or of a header's name, which a JSON member
    // repeats) writes at most six in JSON (\u0001), and twice more covers
    // the quotes, the delimiters and the names in a warning about invalid
    // UTF-8; the values, flags, warning and a long row's names come on top.
    const std::size_t cells = record.text.size() + record.field_count() + header_bytes_;
    const std::size_t most = rows_per_pupil_ * (12 * cells + row_text_bound);
    const Room room{limit, most};
    if (columns_.zernike.active()) return process_vector(record, out, outcome, room);
    if (!room.fits(out)) return false;
    auto eye = read_eye(columns_, record, options_.default_light);
    if (const auto* problem = std::get_if<RowProblem>(&eye)) {
      const std::string reason = rejected_reason(header_, record, *problem);
      outcome.rejected = true;
      outcome.message = located(options_.input_name, problem->at) + reason;
      outcome.warning = writer_.rejected(out, record, reason, std::nullopt);
      return true;
    }
    const EyeInput& input = std::get<EyeInput>(eye);
    evaluate(input);
    outcome.rejected = false;
    outcome.message.clear();
    outcome.warning = writer_.row(out, record, input, result_);
    return true;
  }

 private:
  // Whether `out` has room for rows of at most `most` bytes within `limit`.
  struct Room {
    std::size_t limit;
    std::size_t most;
    bool fits(const std::string& out) const { return most <= limit && out.size() <= limit - most; }
  };

  void evaluate(const EyeInput& input) {
    // The warning's numbers take the output's decimal mark.
    evaluate_eye(input, columns_.with_uncertainty(), result_,
                 dialect_.decimal_comma ? DecimalMark::comma : DecimalMark::point);
  }

  // A row of a Zernike table: an output row for each analysis pupil (its
  // cell's, or each of --pupil in turn), each rejected on its own when the
  // pupil is larger than the measured one, and all of them when the row's
  // cells are at fault.
  bool process_vector(const CsvRecord& record, std::string& out, RowOutcome& outcome, Room room) {
    outcome.rejected = false;
    outcome.warning = false;
    outcome.message.clear();
    const bool listed = columns_.zernike.pupil_from_list;
    const std::size_t pupils = listed ? options_.zernike.pupils.size() : 1;
    const auto pupil_at = [&](std::size_t i) -> std::optional<float> {
      if (!listed) return std::nullopt;
      return options_.zernike.pupils[i].single;
    };
    const auto reject = [&](std::optional<float> pupil, Position at, const std::string& reason) {
      if (outcome.rejected) outcome.message += '\n';
      outcome.rejected = true;
      outcome.message += located(options_.input_name, at) + reason;
      if (!room.fits(out)) return false;
      outcome.warning = writer_.rejected(out, record, reason, pupil) || outcome.warning;
      return true;
    };

    auto eye = read_eye(columns_, record, options_.default_light);
    std::variant<MeasuredPupil, RowProblem> measured = RowProblem{};
    if (std::holds_alternative<EyeInput>(eye)) {
      measured = read_measurement(columns_, header_, record, options_.zernike.measured_pupil,
                                  coefficients_);
    }
    const RowProblem* problem = std::get_if<RowProblem>(&eye);
    if (problem == nullptr) problem = std::get_if<RowProblem>(&measured);
    if (problem != nullptr) {
      const std::string reason = rejected_reason(header_, record, *problem);
      outcome.rejected = true;
      outcome.message = located(options_.input_name, problem->at) + reason;
      for (std::size_t i = 0; i < pupils; ++i) {
        if (!room.fits(out)) return false;
        outcome.warning = writer_.rejected(out, record, reason, pupil_at(i)) || outcome.warning;
      }
      return true;
    }
    EyeInput& input = std::get<EyeInput>(eye);
    const MeasuredPupil& of_measurement = std::get<MeasuredPupil>(measured);
    for (std::size_t i = 0; i < pupils; ++i) {
      PupilOfRow pupil;
      if (listed) {
        const AnalysisPupil& given = options_.zernike.pupils[i];
        pupil = {given.diameter, given.single, given.text};
      } else {
        pupil = *pupil_of_row(columns_, record, input);
      }
      if (auto why = eye_at_pupil(coefficients_, of_measurement, pupil, work_, input)) {
        const Position at = listed ? record.start() : record.positions[columns_.pupil_diameter];
        if (!reject(pupil_at(i), at, *why)) return false;
        continue;
      }
      evaluate(input);
      if (!room.fits(out)) return false;
      outcome.warning = writer_.row(out, record, input, result_) || outcome.warning;
    }
    return true;
  }

  const BatchOptions& options_;
  const CsvRecord& header_;
  const Columns& columns_;
  const Dialect& dialect_;
  const RowWriter& writer_;
  const std::size_t header_bytes_;
  const std::size_t rows_per_pupil_;
  EyeResult result_;  // kept from row to row for its texts' storage
  // A Zernike row's coefficients, and them rescaled to one pupil.
  std::vector<double> coefficients_;
  std::vector<double> work_;
};

// Whole records of the table that one worker reads and turns into output:
// their text as the input holds it, then their output, where each record's
// output ends, and the rejected records' messages. Where the output of the
// next record might take the chunk beyond its share, the worker stops: the
// rest of the text is the writing thread's, from `rest` on.
struct Chunk {
  std::string text;
  Position start;  // of `text`, in the input
  // The bytes read from the input when the ends of the chunk's records were
  // found: {records found so far, bytes read then}, in the order found, as
  // the serial loop's progress tells them.
  std::vector<std::pair<std::size_t, std::uint64_t>> reads;
  std::string out;
  std::vector<std::size_t> ends;                              // of record i's output in `out`
  std::vector<std::pair<std::size_t, std::string>> messages;  // {record, text}
  std::uint64_t rejected = 0;
  std::uint64_t warnings = 0;
  // Where the records the worker left begin in `text` (npos: none left),
  // and their position in the input.
  std::size_t rest = std::string::npos;
  Position rest_start;
  bool done = false;

  void clear_results() {
    reads.clear();
    out.clear();
    ends.clear();
    messages.clear();
    rejected = 0;
    warnings = 0;
    rest = std::string::npos;
    done = false;
  }
};

// Hands out a text held in memory, then what `rest` holds when there is one:
// the text of a chunk for a worker's reader, and the text that one reader
// left unread before the rest of the input, where the serial loop reads on.
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text, ByteSource* rest = nullptr)
      : text_(text), rest_(rest) {}
  ReadResult read(std::span<char> buffer) override {
    if (used_ == text_.size()) return rest_ != nullptr ? rest_->read(buffer) : ReadResult{0, 0};
    const std::size_t count = std::min(buffer.size(), text_.size() - used_);
    std::copy_n(text_.data() + used_, count, buffer.data());
    used_ += count;
    return {count, 0};
  }

 private:
  std::string_view text_;  // the caller's
  std::size_t used_ = 0;
  ByteSource* rest_;
};

// Worker threads that read chunks and turn them into output, each with a
// processor of its own. Chunks are taken back in the order they were handed
// over, so the output is that of one thread whatever the threads do.
class ChunkWorkers {
 public:
  ChunkWorkers(unsigned count, char delimiter, const BatchOptions& options, const CsvRecord& header,
               const Columns& columns, const Dialect& dialect, const RowWriter& writer,
               std::size_t share) {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back(
          [this, delimiter, share, &options, &header, &columns, &dialect, &writer] {
            RowProcessor processor(options, header, columns, dialect, writer);
            work(processor, delimiter, share);
          });
    }
  }

  ~ChunkWorkers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  void submit(Chunk& chunk) {
    {
      const std::lock_guard lock(mutex_);
      pending_.push_back(&chunk);
    }
    wanted_.notify_one();
  }

  void wait(const Chunk& chunk) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return chunk.done; });
  }

 private:
  void work(RowProcessor& processor, char delimiter, std::size_t share) {
    CsvRecord record;
    RowOutcome outcome;
    for (;;) {
      Chunk* chunk = nullptr;
      {
        std::unique_lock lock(mutex_);
        wanted_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;
        chunk = pending_.front();
        pending_.pop_front();
      }
      fill(*chunk, processor, delimiter, share, record, outcome);
      // (An outsized record's storage goes back.)
      if (record.text.capacity() > kept_text_bytes) record = CsvRecord();
      {
        const std::lock_guard lock(mutex_);
        chunk->done = true;
      }
      finished_.notify_all();
    }
  }

  static void fill(Chunk& chunk, RowProcessor& processor, char delimiter, std::size_t share,
                   CsvRecord& record, RowOutcome& outcome) {
    TextSource text(chunk.text);
    CsvReader reader(text, delimiter, chunk.start);
    for (;;) {
      // The reader counts from the chunk's own text, which is in memory.
      const auto begin = static_cast<std::size_t>(reader.consumed() - reader.unread().size());
      const Position start = reader.position();
      // Text in memory ends only at its end: the records are whole, the
      // last one of the table's last chunk ended by the end of the input.
      if (reader.read(record) != ReadStatus::record) return;
      const std::size_t written = chunk.out.size();
      if (written >= share || !processor.process(record, chunk.out, outcome, share)) {
        chunk.out.resize(written);
        chunk.rest = begin;
        chunk.rest_start = start;
        return;
      }
      chunk.ends.push_back(chunk.out.size());
      if (outcome.rejected) {
        chunk.messages.emplace_back(chunk.ends.size() - 1, std::move(outcome.message));
        ++chunk.rejected;
      }
      if (outcome.warning) ++chunk.warnings;
    }
  }

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable finished_;
  std::deque<Chunk*> pending_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Run final {
 public:
  Run(const BatchOptions& options, ByteSource& input, ByteSink& output, LineSink& errors,
      ProgressDisplay* progress, const std::function<bool()>& input_would_block)
      : options_(options),
        source_(input, input_would_block, out_, output),
        reader_(source_, options.delimiter),
        output_(output),
        errors_(errors),
        progress_(progress),
        input_(input),
        input_would_block_(input_would_block) {
    out_.reserve(2 * output_block);
  }

  BatchSummary run() {
    summary_.status = read_rows();
    return summary_;
  }

 private:
  // Returns the exit status.
  int read_rows() {
    const ReadStatus first = reader_.read(header_);
    if (first != ReadStatus::record) {
      if (first == ReadStatus::end) message(options_.input_name + ": no header row");
      return stop_reading(reader_, first);
    }
    const char delimiter = reader_.delimiter();
    const auto mapped = map_header(header_, options_.default_light.has_value(), options_.layout,
                                   delimiter, options_.zernike, options_.columns);
    if (const auto* problem = std::get_if<HeaderProblem>(&mapped)) {
      message(located(options_.input_name, problem->at) + problem->reason);
      return exit_failure;
    }
    columns_ = std::get<Columns>(mapped);
    columns_.decimal_comma = delimiter != ',';
    dialect_.delimiter = options_.plain_csv_output ? ',' : delimiter;
    summary_.delimiter = dialect_.delimiter;
    dialect_.recode_inputs = dialect_.delimiter != delimiter;
    choose_writer();
    if (writes_byte_order_mark()) out_.append("\xEF\xBB\xBF");
    writer_->header(out_);

    processor_.emplace(options_, header_, columns_, dialect_, *writer_);
    return read_serially(reader_);
  }

  // Reads the rows one by one, each written before the next is read (in
  // blocks, and before a read that would wait). With worker threads, only
  // until the first row has decided the decimal mark: the rest of a UTF-8
  // table goes to them in chunks.
  int read_serially(CsvReader& reader) {
    for (;;) {
      const ReadStatus status = reader.read(record_);
      if (source_.refused()) return write_failed();
      if (status == ReadStatus::end) break;
      if (status != ReadStatus::record) {
        if (!flush()) return write_failed();
        return stop_reading(reader, status);
      }
      if (summary_.rows++ == 0) choose_decimal_mark();
      process_row();
      if (out_.size() >= output_block && !flush()) return write_failed();
      if (progress_ != nullptr && summary_.rows % progress_rows() == 0) {
        progress_->update(summary_.rows, bytes_read_ + reader.consumed());
      }
      if (options_.jobs > 1 && &reader == &reader_ && reader.encoding() == Encoding::utf8 &&
          !reader.source_ended()) {
        return read_in_chunks();
      }
    }
    if (!flush()) return write_failed();
    if (progress_ != nullptr) progress_->clear();
    return summary_.rejected > 0 ? exit_rejected_rows : exit_all_rows;
  }

  // The rest of the table on worker threads. This thread only finds where
  // records end and cuts the text into chunks of whole records, which the
  // workers split into fields, compute and write into buffers of their own;
  // it writes the buffers back in input order, each record's message before
  // its rows, as the serial loop does. A record beyond the reader's bound is
  // not held: from its start on, the serial loop reads the rest.
  int read_in_chunks() {
    workers_ = std::make_unique<ChunkWorkers>(options_.jobs, reader_.delimiter(), options_, header_,
                                              columns_, dialect_, *writer_, output_share());
    RecordEnds ends(reader_.delimiter());
    filling_ = fresh_chunk(reader_.position());
    filling_->text.assign(reader_.unread());
    bytes_read_ = reader_.consumed();
    bool at_end = false;
    int read_error = 0;
    for (;;) {
      // A chunk ends at its chunk_rows()-th record or at the record that
      // reaches chunk_bytes, not at the end of the text read so far, so
      // that the chunks in flight stay small; the rest is cut the same
      // way before more is read.
      const std::size_t rows = chunk_rows();
      ends.scan(filling_->text, at_end, rows, chunk_bytes);
      note_read(ends);
      const bool full = ends.records() >= rows || ends.last_end() >= chunk_bytes;
      if (full || at_end) {
        if (!cut_chunk(ends)) return write_failed();
        if (full) continue;
      }
      if (at_end) break;
      if (ends.open_length(filling_->text.size()) > CsvReader::max_record_bytes) {
        return read_on_serially(ends);
      }
      // Every row read so far leaves before a read that would wait, as in
      // the serial loop; a read that comes at once waits for no worker.
      const bool pending = ends.last_end() > 0 || !in_flight_.empty() || !out_.empty();
      if (pending && (!input_would_block_ || input_would_block_())) {
        if (!cut_chunk(ends) || !drain()) return write_failed();
      }
      const std::size_t old_size = filling_->text.size();
      filling_->text.resize(old_size + read_block);
      const ReadResult got = input_.read(std::span(filling_->text).subspan(old_size));
      filling_->text.resize(old_size + got.count);
      bytes_read_ += got.count;
      if (got.error != 0) {
        // As in the serial loop: the whole records before the failure are
        // rows, the one it cut short is not.
        read_error = got.error;
        ends.scan(filling_->text, false);
        note_read(ends);
        filling_->text.resize(ends.last_end());
        if (!cut_chunk(ends)) return write_failed();
        break;
      }
      at_end = got.count == 0;
    }
    if (!drain()) return write_failed();
    if (read_error != 0) {
      message(options_.input_name + ": cannot read: " + system_error_text(read_error));
      return exit_failure;
    }
    if (progress_ != nullptr) progress_->clear();
    return summary_.rejected > 0 ? exit_rejected_rows : exit_all_rows;
  }

  // Hands the whole records of the chunk being filled to the workers, after
  // writing the oldest chunks while as many are in flight as the memory
  // bound allows (two for each worker, their texts within a MiB for each);
  // the rest of its text starts the next chunk.
  bool cut_chunk(RecordEnds& ends) {
    const std::size_t cut = ends.last_end();
    if (cut == 0) return true;
    Position next = filling_->start;
    next.line += static_cast<std::int64_t>(ends.lines());
    next.column = 1;
    std::unique_ptr<Chunk> rest = fresh_chunk(next);
    rest->text.assign(filling_->text, cut);
    filling_->text.resize(cut);
    ends.drop(cut);
    const std::size_t jobs = options_.jobs;
    while (!in_flight_.empty() &&
           (in_flight_.size() > 2 * jobs ||
            text_in_flight_ + filling_->text.capacity() > jobs * text_in_flight_per_job)) {
      if (!write_oldest()) return false;
    }
    workers_->submit(*filling_);
    text_in_flight_ += filling_->text.capacity();
    in_flight_.push_back(std::move(filling_));
    filling_ = std::move(rest);
    return true;
  }

  // From the start of a record too long to hold: every chunk before it is
  // written, then the serial loop reads on from there.
  int read_on_serially(RecordEnds& ends) {
    if (!cut_chunk(ends) || !drain()) return write_failed();
    workers_.reset();
    const Position start = filling_->start;
    // The serial reader counts again the bytes it is handed from here.
    bytes_read_ -= filling_->text.size();
    const std::string unread = std::move(filling_->text);
    TextSource rest(unread, &source_);
    CsvReader reader(rest, reader_.delimiter(), start);
    return read_serially(reader);
  }

  // Notes the bytes read so far for the records of the chunk being filled
  // that the last scan found.
  void note_read(const RecordEnds& ends) {
    auto& reads = filling_->reads;
    const std::size_t found = ends.records();
    if (found == 0 || (!reads.empty() && reads.back().first == found)) return;
    if (!reads.empty() && reads.back().second == bytes_read_) {
      reads.back().first = found;
    } else {
      reads.emplace_back(found, bytes_read_);
    }
  }

  std::unique_ptr<Chunk> fresh_chunk(Position start) {
    std::unique_ptr<Chunk> chunk;
    if (spare_.empty()) {
      chunk = std::make_unique<Chunk>();
    } else {
      chunk = std::move(spare_.back());
      spare_.pop_back();
    }
    chunk->text.clear();
    chunk->start = start;
    chunk->clear_results();
    return chunk;
  }

  // A written chunk, kept for the next one with the storage of a usual one.
  void keep(std::unique_ptr<Chunk> chunk) {
    if (chunk->text.capacity() > kept_text_bytes) std::string().swap(chunk->text);
    if (chunk->out.capacity() > kept_output_bytes) std::string().swap(chunk->out);
    spare_.push_back(std::move(chunk));
  }

  // The records of a chunk: as many as write about three quarters of the
  // share, by what the records written so far wrote.
  std::size_t chunk_rows() const {
    if (options_.chunk_rows > 0) return options_.chunk_rows;
    const std::uint64_t target = output_share() / 4 * 3;
    const std::uint64_t each = std::max<std::uint64_t>(output_per_record_, 1);
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(target / each, 1, default_chunk_rows));
  }

  std::size_t output_share() const {
    return options_.chunk_output_bytes > 0 ? options_.chunk_output_bytes : chunk_output_share;
  }

  std::uint64_t progress_rows() const {
    return options_.progress_rows > 0 ? options_.progress_rows : progress_interval;
  }

  // Waits for the oldest chunk in flight and writes its rows, each record's
  // message first, with the serial loop's progress and its writes: one at
  // each row where the output not yet written reaches a block. The rows go
  // out of the chunk's own buffer; only what ends a block begun in an
  // earlier chunk, and what is left after the chunk's last block, pass
  // through out_. (Copying every row through out_ took the writing thread
  // about as long as a worker takes for its rows at fifteen jobs.) The
  // records that the worker left, this thread computes as the serial loop
  // does.
  bool write_oldest() {
    std::unique_ptr<Chunk> chunk = std::move(in_flight_.front());
    in_flight_.pop_front();
    text_in_flight_ -= chunk->text.capacity();
    workers_->wait(*chunk);
    const std::string_view rows = chunk->out;
    std::size_t begin = 0;  // of the rows not yet written
    std::size_t next_message = 0;
    std::size_t next_read = 0;
    for (std::size_t i = 0; i < chunk->ends.size(); ++i) {
      if (next_message < chunk->messages.size() && chunk->messages[next_message].first == i) {
        message(chunk->messages[next_message++].second);
      }
      ++summary_.rows;
      const std::size_t end = chunk->ends[i];
      if (out_.size() + (end - begin) >= output_block) {
        if (!write_block(rows.substr(begin, end - begin))) return false;
        begin = end;
      }
      tell_progress(*chunk, i, next_read);
    }
    out_.append(rows.substr(begin));
    summary_.rejected += chunk->rejected;
    summary_.warnings += chunk->warnings;
    if (!chunk->ends.empty()) output_per_record_ = chunk->out.size() / chunk->ends.size();
    if (chunk->rest != std::string::npos && !compute_rest(*chunk, next_read)) return false;
    keep(std::move(chunk));
    return true;
  }

  // The records of a chunk from where its worker left them, one by one as
  // the serial loop reads them.
  bool compute_rest(const Chunk& chunk, std::size_t& next_read) {
    TextSource text(std::string_view(chunk.text).substr(chunk.rest));
    CsvReader reader(text, reader_.delimiter(), chunk.rest_start);
    for (std::size_t i = chunk.ends.size(); reader.read(record_) == ReadStatus::record; ++i) {
      ++summary_.rows;
      process_row();
      if (out_.size() >= output_block && !flush()) return false;
      tell_progress(chunk, i, next_read);
    }
    return true;
  }

  // The serial loop's progress after record i of a chunk, with the bytes
  // read when its end was found.
  void tell_progress(const Chunk& chunk, std::size_t i, std::size_t& next_read) {
    if (progress_ == nullptr || summary_.rows % progress_rows() != 0) return;
    // (The last read noted counts every record of the chunk.)
    const auto& reads = chunk.reads;
    while (next_read + 1 < reads.size() && reads[next_read].first <= i) ++next_read;
    const bool noted = next_read < reads.size();
    progress_->update(summary_.rows, noted ? reads[next_read].second : bytes_read_);
  }

  // Writes out_ and then `rows` as the serial loop's one write of them.
  bool write_block(std::string_view rows) {
    if (out_.empty()) return output_.write(rows);
    out_.append(rows);
    return flush();
  }

  // Writes every row of the chunks in flight.
  bool drain() {
    while (!in_flight_.empty()) {
      if (!write_oldest()) return false;
    }
    return flush();
  }

  void choose_writer() {
    const bool csv = options_.format == OutputFormat::csv;
    if (options_.layout == Layout::wide) {
      if (csv) {
        writer_ = std::make_unique<WideCsvWriter>(header_, columns_, dialect_);
      } else {
        writer_ = std::make_unique<WideJsonWriter>(header_, columns_);
      }
    } else if (csv) {
      writer_ = std::make_unique<LongCsvWriter>(header_, columns_, dialect_);
    } else {
      writer_ = std::make_unique<LongJsonWriter>(header_, columns_);
    }
  }

  // As the options force it, else for CSV output of an input that began with
  // one, as UTF-8 with a mark and UTF-16 do, so that a spreadsheet reads the
  // output as UTF-8 too. JSON text never needs one.
  bool writes_byte_order_mark() const {
    if (options_.byte_order_mark) return *options_.byte_order_mark;
    return options_.format == OutputFormat::csv && reader_.byte_order_mark();
  }

  // The output keeps the input's decimal mark: with a semicolon or a tab,
  // a comma when the first row writes one in a number that the model reads.
  void choose_decimal_mark() {
    if (!columns_.decimal_comma || dialect_.recode_inputs) return;
    for (std::size_t i = 0; i < record_.field_count(); ++i) {
      if (holds_number(columns_, i) && record_.field(i).find(',') != std::string_view::npos) {
        dialect_.decimal_comma = true;
        return;
      }
    }
  }

  void process_row() {
    const std::size_t before = out_.size();
    processor_->process(record_, out_, outcome_);
    output_per_record_ = out_.size() - before;
    if (outcome_.rejected) {
      message(outcome_.message);
      ++summary_.rejected;
    }
    if (outcome_.warning) ++summary_.warnings;
  }

  void message(const std::string& text) {
    if (progress_ != nullptr) progress_->clear();
    errors_.write_line(text + "\n");
  }

  int stop_reading(const CsvReader& reader, ReadStatus status) {
    if (status == ReadStatus::failed || status == ReadStatus::bad_encoding) {
      message(unreadable_input(options_.input_name, reader, status));
    }
    return exit_failure;
  }

  bool flush() { return source_.flush(); }

  int write_failed() {
    // A reader that has gone away (`| head`) needs no message.
    if (output_.error() != EPIPE) {
      message("talvore-batch: cannot write the output: " + system_error_text(output_.error()));
    }
    return exit_failure;
  }

  const BatchOptions& options_;
  std::string out_;         // output not yet written
  FlushBeforeWait source_;  // the reader's, which writes `out_` before a read that would wait
  CsvReader reader_;
  ByteSink& output_;
  LineSink& errors_;
  ProgressDisplay* progress_;
  CsvRecord header_;
  CsvRecord record_;
  Columns columns_;
  Dialect dialect_;
  std::unique_ptr<RowWriter> writer_;
  std::optional<RowProcessor> processor_;
  RowOutcome outcome_;
  BatchSummary summary_;
  // With worker threads: the input itself, the bytes read before the reader
  // that reads now, the chunk being filled, the chunks handed over in input
  // order, and written ones kept for their storage. The workers go first
  // when the run ends, before the chunks they may still be reading.
  ByteSource& input_;
  const std::function<bool()>& input_would_block_;
  std::uint64_t bytes_read_ = 0;
  // The output of a record, as the last row or chunk written wrote it, for
  // the size of the next chunks; and the text of the chunks in flight.
  std::uint64_t output_per_record_ = 0;
  std::size_t text_in_flight_ = 0;
  std::unique_ptr<Chunk> filling_;
  std::deque<std::unique_ptr<Chunk>> in_flight_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  std::unique_ptr<ChunkWorkers> workers_;
};

}  // namespace

void append_number(std::string& out, float value) {
  std::array<char, shortest_float_buffer_size> text;
  const char* end = write_number(text.data(), value);
  out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

BatchSummary run_batch(const BatchOptions& options, ByteSource& input, ByteSink& output,
                       LineSink& errors, ProgressDisplay* progress,
                       const std::function<bool()>& input_would_block) {
  return Run(options, input, output, errors, progress, input_would_block).run();
}

}  // namespace talvore::batch

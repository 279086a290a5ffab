#include "talvore/batch/batch.h"

#include "talvore/batch/json.h"
#include "talvore/batch/row.h"
#include "talvore/batch/shortest_float.h"
#include "talvore/batch/table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <variant>

namespace talvore::batch {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t output_block = 1 << 16;
// Rows between two progress updates.
constexpr std::uint64_t progress_interval = 4096;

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

bool is_number_column(const Columns& columns, std::size_t i) {
  return i == columns.c40 || i == columns.hoa || i == columns.pupil_diameter ||
         i == columns.sd_c40 || i == columns.sd_hoa;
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

  // The two columns that end every header: the error and the warning.
  void header_end(std::string& out) const {
    out.append(error_column);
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
    if (columns_.decimal_comma && is_number_column(columns_, i) &&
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

// The warning member, null when there is nothing to say: the results'
// warning (none for a rejected row), then the carried columns whose text
// was not valid UTF-8 (`invalid`, their names). Returns whether it says
// anything.
bool warning_member(JsonObject& object, std::string_view warning, std::string_view invalid) {
  if (invalid.empty()) {
    if (warning.empty()) {
      object.null(warning_column);
      return false;
    }
    object.text(warning_column, warning);
    return true;
  }
  std::string text(warning);
  add_warning(text, std::string(invalid) + " not valid UTF-8 (written with U+FFFD)");
  object.text(warning_column, text);
  return true;
}

// The members that end a computed row: no error, and the warning.
bool ending(JsonObject& object, std::string_view warning, std::string_view invalid) {
  object.null(error_column);
  const bool warned = warning_member(object, warning, invalid);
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

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason) const {
    JsonObject object(out);
    std::string invalid;
    inputs(object, record, nullptr, invalid);
    object.text(error_column, reason);
    const bool warned = warning_member(object, {}, invalid);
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
  virtual bool rejected(std::string& out, const CsvRecord& record,
                        std::string_view reason) const = 0;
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
    const ResultValues values = result_values(result);
    parts_.values<result_count>(out, values.values);
    if (result.with_uncertainty) {
      parts_.values<result_count>(out, values.sd_values);
    } else if (with_uncertainty_) {
      out.append(result_count, parts_.delimiter());  // empty sd cells
    }
    out.push_back(parts_.delimiter());
    parts_.text(out, result.warning);
    out.push_back('\n');
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason) const override {
    parts_.inputs(out, record, nullptr);
    out.append(with_uncertainty_ ? 2 * result_count : result_count, parts_.delimiter());
    parts_.text(out, reason);
    out.push_back(parts_.delimiter());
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
    const bool warned = ending(object, result.warning, invalid);
    out.push_back('\n');
    return warned;
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason) const override {
    return parts_.rejected(out, record, reason);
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
      parts_.text(out, result.warning);
      out.push_back('\n');
    }
    return !result.warning.empty();
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason) const override {
    parts_.inputs(out, record, nullptr);
    out.append(long_columns.size() + (with_uncertainty_ ? 1 : 0), parts_.delimiter());
    parts_.text(out, reason);
    out.push_back(parts_.delimiter());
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
      warned = ending(object, result.warning, invalid);
      out.push_back('\n');
    }
    return warned;
  }

  bool rejected(std::string& out, const CsvRecord& record, std::string_view reason) const override {
    return parts_.rejected(out, record, reason);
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

class Run final {
 public:
  Run(const BatchOptions& options, ByteSource& input, ByteSink& output, LineSink& errors,
      ProgressDisplay* progress, const std::function<bool()>& input_would_block)
      : options_(options),
        source_(input, input_would_block, out_, output),
        reader_(source_, options.delimiter),
        output_(output),
        errors_(errors),
        progress_(progress) {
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
      return stop_reading(first);
    }
    const char delimiter = reader_.delimiter();
    const auto mapped =
        map_header(header_, options_.default_light.has_value(), options_.layout, delimiter);
    if (const auto* problem = std::get_if<HeaderProblem>(&mapped)) {
      message(located(options_.input_name, problem->at) + problem->reason);
      return exit_failure;
    }
    columns_ = std::get<Columns>(mapped);
    columns_.decimal_comma = delimiter != ',';
    dialect_.delimiter = options_.plain_csv_output ? ',' : delimiter;
    dialect_.recode_inputs = dialect_.delimiter != delimiter;
    choose_writer();
    if (writes_byte_order_mark()) out_.append("\xEF\xBB\xBF");
    writer_->header(out_);

    for (;;) {
      const ReadStatus status = reader_.read(record_);
      if (source_.refused()) return write_failed();
      if (status == ReadStatus::end) break;
      if (status != ReadStatus::record) {
        if (!flush()) return write_failed();
        return stop_reading(status);
      }
      if (summary_.rows++ == 0) choose_decimal_mark();
      process_row();
      if (out_.size() >= output_block && !flush()) return write_failed();
      if (progress_ != nullptr && summary_.rows % progress_interval == 0) {
        progress_->update(summary_.rows, reader_.consumed());
      }
    }
    if (!flush()) return write_failed();
    if (progress_ != nullptr) progress_->clear();
    return summary_.rejected > 0 ? exit_rejected_rows : exit_all_rows;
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
      if (is_number_column(columns_, i) && record_.field(i).find(',') != std::string_view::npos) {
        dialect_.decimal_comma = true;
        return;
      }
    }
  }

  void process_row() {
    auto eye = read_eye(columns_, record_, options_.default_light);
    if (const auto* problem = std::get_if<RowProblem>(&eye)) {
      const std::string reason = rejected_reason(header_, record_, *problem);
      message(located(options_.input_name, problem->at) + reason);
      if (writer_->rejected(out_, record_, reason)) ++summary_.warnings;
      ++summary_.rejected;
      return;
    }
    const EyeInput& input = std::get<EyeInput>(eye);
    evaluate_eye(input, columns_.with_uncertainty(), result_);
    if (writer_->row(out_, record_, input, result_)) ++summary_.warnings;
  }

  void message(const std::string& text) {
    if (progress_ != nullptr) progress_->clear();
    errors_.write_line(text + "\n");
  }

  int stop_reading(ReadStatus status) {
    if (status == ReadStatus::failed || status == ReadStatus::bad_encoding) {
      message(unreadable_input(options_.input_name, reader_, status));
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
  EyeResult result_;  // kept from row to row for its warning's storage
  BatchSummary summary_;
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

#include "batch/batch.h"

#include "batch/row.h"
#include "batch/shortest_float.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <variant>

namespace talvore::batch {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t output_block = 1 << 16;
// Rows between two progress updates.
constexpr std::uint64_t progress_interval = 4096;

void append_csv_header(std::string& out, const CsvRecord& header, bool with_uncertainty) {
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    append_csv_field(out, header.field(i));
    out.push_back(',');
  }
  for (std::size_t i = 0; i < result_count; ++i) {
    out.append(result_name(i));
    out.push_back(',');
  }
  if (with_uncertainty) {
    for (std::size_t i = 0; i < result_count; ++i) {
      out.append(sd_result_name(i));
      out.push_back(',');
    }
  }
  out.append(error_column);
  out.push_back(',');
  out.append(warning_column);
  out.push_back('\n');
}

// The results of a row in output order.
struct ResultValues {
  std::array<float, result_count> values;
  std::array<float, result_count> sd_values;
};

ResultValues result_values(const EyeResult& result) {
  ResultValues out;
  const ModelTerms& terms = result.metrics.terms;
  out.values[0] = terms.hoa_beta;
  out.values[1] = terms.alpha;
  out.values[2] = terms.beta;
  std::copy(result.metrics.values.values.begin(), result.metrics.values.values.end(),
            out.values.begin() + 3);
  const PropagatedUncertainty& u = result.terms_uncertainty;
  out.sd_values[0] = u.sd_hoa_beta;
  out.sd_values[1] = u.sd_alpha;
  out.sd_values[2] = u.sd_beta;
  std::copy(result.sd_metrics.begin(), result.sd_metrics.end(), out.sd_values.begin() + 3);
  return out;
}

// The input fields of a row, as many as the header has (empty ones for any
// that the row lacks).
void append_csv_inputs(std::string& out, const CsvRecord& record, std::size_t count) {
  const std::size_t present = std::min(count, record.field_count());
  for (std::size_t i = 0; i < present; ++i) {
    if (record.quoted) {
      append_csv_field(out, record.field(i));
    } else {
      out.append(record.field(i));  // nothing in it needs quotes
    }
    out.push_back(',');
  }
  out.append(count - present, ',');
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

// Appends the values, each followed by a comma. They are written into a
// buffer on the stack and appended in one piece: the string's own appends
// per value cost more than the formatting itself, and making room in the
// string first (a resize) would fill that room with zeros on every row.
void append_csv_values(std::string& out, std::span<const float, result_count> values) {
  constexpr std::size_t room = shortest_float_max_length + 1;  // a value and its comma
  std::array<char, result_count * room + (shortest_float_buffer_size - room)> text;
  char* const begin = text.data();
  char* at = begin;
  for (const float v : values) {
    at = write_number(at, v);
    *at++ = ',';
  }
  out.append(begin, static_cast<std::size_t>(at - begin));
}

void append_csv_row(std::string& out, const CsvRecord& record, const Columns& columns,
                    const EyeResult& result) {
  append_csv_inputs(out, record, columns.count);
  const ResultValues values = result_values(result);
  append_csv_values(out, values.values);
  if (columns.with_uncertainty()) append_csv_values(out, values.sd_values);
  out.push_back(',');
  append_csv_field(out, result.warning);
  out.push_back('\n');
}

void append_csv_rejected(std::string& out, const CsvRecord& record, const Columns& columns,
                         std::string_view reason) {
  append_csv_inputs(out, record, columns.count);
  const std::size_t empty = columns.with_uncertainty() ? 2 * result_count : result_count;
  out.append(empty, ',');
  append_csv_field(out, reason);
  out.append(",\n");
}

void append_json_inputs(std::string& out, const CsvRecord& header, const CsvRecord& record) {
  const std::size_t count = std::min(header.field_count(), record.field_count());
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, header.field(i));
    out.push_back(':');
    append_json_string(out, record.field(i));
  }
}

void append_json_member(std::string& out, std::string_view name, float value) {
  out.push_back(',');
  append_json_string(out, name);
  out.push_back(':');
  if (std::isfinite(value)) {
    append_number(out, value);
  } else {
    out.append("null");  // JSON has no infinities and no not-a-numbers
  }
}

void append_json_row(std::string& out, const CsvRecord& header, const CsvRecord& record,
                     const Columns& columns, const EyeResult& result) {
  out.push_back('{');
  append_json_inputs(out, header, record);
  const ResultValues values = result_values(result);
  for (std::size_t i = 0; i < result_count; ++i) {
    append_json_member(out, result_name(i), values.values[i]);
  }
  if (columns.with_uncertainty()) {
    for (std::size_t i = 0; i < result_count; ++i) {
      append_json_member(out, sd_result_name(i), values.sd_values[i]);
    }
  }
  if (!result.warning.empty()) {
    out.push_back(',');
    append_json_string(out, warning_column);
    out.push_back(':');
    append_json_string(out, result.warning);
  }
  out.append("}\n");
}

void append_json_rejected(std::string& out, const CsvRecord& header, const CsvRecord& record,
                          std::string_view reason) {
  out.push_back('{');
  append_json_inputs(out, header, record);
  if (header.field_count() > 0 && record.field_count() > 0) out.push_back(',');
  append_json_string(out, error_column);
  out.push_back(':');
  append_json_string(out, reason);
  out.append("}\n");
}

// For a record cut at the reader's bounds: the header's names of the cells
// that were not kept.
std::string cut_cells(const CsvRecord& header, std::size_t kept) {
  constexpr std::size_t named = 8;
  std::string out;
  for (std::size_t i = kept; i < header.field_count() && i < kept + named; ++i) {
    out += out.empty() ? "; cells cut: " : ", ";
    out.append(header.field(i));
  }
  if (header.field_count() > kept + named) {
    out += " and " + std::to_string(header.field_count() - kept - named) + " more";
  }
  return out;
}

std::string located(std::string_view name, Position at) {
  return std::string(name) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": ";
}

class Run {
 public:
  Run(const BatchOptions& options, ByteSource& input, ByteSink& output, LineSink& errors,
      ProgressDisplay* progress)
      : options_(options), reader_(input), output_(output), errors_(errors), progress_(progress) {
    out_.reserve(2 * output_block);
  }

  int run() {
    const ReadStatus first = reader_.read(header_);
    if (first != ReadStatus::record) {
      if (first == ReadStatus::end) message(options_.input_name + ": no header row");
      return stop_reading(first);
    }
    const auto mapped = map_header(header_, options_.default_light.has_value());
    if (const auto* problem = std::get_if<HeaderProblem>(&mapped)) {
      message(located(options_.input_name, problem->at) + problem->reason);
      return exit_failure;
    }
    columns_ = std::get<Columns>(mapped);
    if (options_.format == OutputFormat::csv) {
      append_csv_header(out_, header_, columns_.with_uncertainty());
    }

    bool rejected = false;
    std::uint64_t rows = 0;
    for (;;) {
      const ReadStatus status = reader_.read(record_);
      if (status == ReadStatus::end) break;
      if (status != ReadStatus::record) {
        if (!flush()) return write_failed();
        return stop_reading(status);
      }
      rejected = !process_row() || rejected;
      if (out_.size() >= output_block && !flush()) return write_failed();
      if (progress_ != nullptr && ++rows % progress_interval == 0) {
        progress_->update(rows, reader_.consumed());
      }
    }
    if (!flush()) return write_failed();
    if (progress_ != nullptr) progress_->clear();
    return rejected ? exit_rejected_rows : exit_all_rows;
  }

 private:
  // Returns false for a rejected row.
  bool process_row() {
    auto eye = read_eye(columns_, record_, options_.default_light);
    if (auto* problem = std::get_if<RowProblem>(&eye)) {
      if (record_.overlong) problem->reason += cut_cells(header_, record_.field_count());
      message(located(options_.input_name, problem->at) + problem->reason);
      if (options_.format == OutputFormat::csv) {
        append_csv_rejected(out_, record_, columns_, problem->reason);
      } else {
        append_json_rejected(out_, header_, record_, problem->reason);
      }
      return false;
    }
    const EyeResult result = evaluate_eye(std::get<EyeInput>(eye), columns_.with_uncertainty());
    if (options_.format == OutputFormat::csv) {
      append_csv_row(out_, record_, columns_, result);
    } else {
      append_json_row(out_, header_, record_, columns_, result);
    }
    return true;
  }

  void message(const std::string& text) {
    if (progress_ != nullptr) progress_->clear();
    errors_.write_line(text + "\n");
  }

  int stop_reading(ReadStatus status) {
    if (status == ReadStatus::failed) {
      message(options_.input_name + ": cannot read: " + system_error_text(reader_.system_error()));
    } else if (status == ReadStatus::bad_encoding) {
      message(options_.input_name + ": byte " +
              std::to_string(reader_.encoding_problem_offset()) + ": " +
              std::string(reader_.encoding_problem()));
    }
    return exit_failure;
  }

  bool flush() {
    const bool taken = out_.empty() || output_.write(out_);
    out_.clear();
    return taken;
  }

  int write_failed() {
    // A reader that has gone away (`| head`) needs no message.
    if (output_.error() != EPIPE) message("talvore-batch: cannot write the output: " + system_error_text(output_.error()));
    return exit_failure;
  }

  const BatchOptions& options_;
  CsvReader reader_;
  ByteSink& output_;
  LineSink& errors_;
  ProgressDisplay* progress_;
  CsvRecord header_;
  CsvRecord record_;
  Columns columns_;
  std::string out_;
};

}  // namespace

void append_number(std::string& out, float value) {
  std::array<char, shortest_float_buffer_size> text;
  const char* end = write_number(text.data(), value);
  out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

int run_batch(const BatchOptions& options, ByteSource& input, ByteSink& output, LineSink& errors,
              ProgressDisplay* progress) {
  return Run(options, input, output, errors, progress).run();
}

}  // namespace talvore::batch

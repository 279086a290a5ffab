// The bindings over tables: a data frame's columns through the batch tool's
// header mapping, row checks and evaluation, and a table file read into the
// eyes' arrays.
#include "bindings.h"
#include "talvore/batch/batch.h"
#include "talvore/batch/row.h"
#include "talvore/batch/table.h"
#include "talvore/console/io.h"
#include "talvore/model/eye.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace talvore::python {
namespace {

using batch::Cell;

// A header record of the frame's column names, for map_header.
batch::CsvRecord header_of(const std::vector<std::string>& names) {
  batch::CsvRecord header;
  for (const std::string& name : names) {
    header.text += name;
    header.ends.push_back(header.text.size());
    header.positions.push_back({1, static_cast<std::int64_t>(header.positions.size()) + 1});
  }
  return header;
}

// The frame's columns that the batch tool reads, by their names there
// ("c40", "light", ...), as positions among `names`; a header the batch
// tool refuses is a ValueError with its text.
py::dict frame_columns(const std::vector<std::string>& names, bool have_default_light) {
  const auto mapped = batch::map_header(header_of(names), have_default_light);
  if (const auto* problem = std::get_if<batch::HeaderProblem>(&mapped)) {
    throw py::value_error(problem->reason);
  }
  const auto& columns = std::get<batch::Columns>(mapped);
  if (columns.zernike.active()) {
    throw py::value_error(
        "the frame holds Zernike coefficients: talvore.from_zernike evaluates vectors");
  }
  py::dict found;
  const auto add = [&](const char* name, std::size_t column) {
    if (column != batch::no_column) found[name] = column;
  };
  add("c40", columns.c40);
  add("hoa", columns.hoa);
  add("pupil_diameter", columns.pupil_diameter);
  add("light", columns.light);
  add("sd_c40", columns.sd_c40);
  add("sd_hoa", columns.sd_hoa);
  return found;
}

// One column of a frame as the package hands it over: float32 numbers (NaN
// in an empty cell), or (codes, texts) for a column of texts, each cell the
// int64 code of its text among the texts, -1 for an empty cell (what
// pandas.factorize gives).
class FrameColumn {
 public:
  FrameColumn(const py::handle& column, py::ssize_t count) {
    if (py::isinstance<py::tuple>(column)) {
      const auto pair = column.cast<py::tuple>();
      codes_ = pair[0].cast<Codes>();
      texts_ = pair[1].cast<std::vector<std::string>>();
      const auto known = static_cast<std::int64_t>(texts_.size());
      for (py::ssize_t i = 0; i < codes_->size(); ++i) {
        if (codes_->data()[i] < -1 || codes_->data()[i] >= known) {
          throw py::value_error("a text code is outside the column's texts");
        }
      }
      if (codes_->size() != count) throw py::value_error("the columns must have one length");
    } else {
      numbers_ = column.cast<FloatArray>();
      if (numbers_->size() != count) throw py::value_error("the columns must have one length");
    }
  }

  Cell cell(std::size_t row) const {
    if (numbers_) return numbers_->data()[row];
    return text(row);
  }

  // For a column of texts.
  std::string_view text(std::size_t row) const {
    const std::int64_t code = codes_->data()[row];
    return code < 0 ? std::string_view() : std::string_view(texts_[static_cast<std::size_t>(code)]);
  }

  bool is_texts() const { return codes_.has_value(); }

 private:
  using Codes = py::array_t<std::int64_t, py::array::c_style>;
  std::optional<FloatArray> numbers_;
  std::optional<Codes> codes_;
  std::vector<std::string> texts_;
};

// The texts of some rows, one after the other in one buffer (a text per
// row would be an allocation per row).
struct RowTexts {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> ends;  // (row, end of its text)

  void add(std::size_t row, std::string_view text) {
    bytes.append(text);
    ends.emplace_back(row, bytes.size());
  }
};

// The kinds of a row's texts, one row each of the binding's text array.
inline constexpr std::size_t text_kinds = 3;  // the error, the flags, the warning

// The errors (row 0), the flags (row 1) and the warnings (row 2) of `count`
// rows, from the texts of the blocks of rows, as an object array, ""
// (one shared object) where a row has none. A text cut short in a message may end inside a
// character: its bytes are decoded with a replacement character for what is
// not UTF-8.
py::array texts_of(std::size_t count, const std::vector<std::array<RowTexts, text_kinds>>& blocks) {
  py::array out(py::dtype("O"),
                {static_cast<py::ssize_t>(text_kinds), static_cast<py::ssize_t>(count)});
  // A new object array holds null pointers: each slot is set once.
  auto** slots = static_cast<PyObject**>(out.mutable_data());
  const py::str empty("");
  for (std::size_t i = 0; i < text_kinds * count; ++i) slots[i] = empty.inc_ref().ptr();
  for (const auto& texts : blocks) {
    for (std::size_t kind = 0; kind < text_kinds; ++kind) {
      std::size_t begin = 0;
      for (const auto& [row, end] : texts[kind].ends) {
        PyObject* decoded = PyUnicode_DecodeUTF8(texts[kind].bytes.data() + begin,
                                                 static_cast<py::ssize_t>(end - begin), "replace");
        if (decoded == nullptr) throw py::error_already_set();
        Py_DECREF(slots[kind * count + row]);
        slots[kind * count + row] = decoded;
        begin = end;
      }
    }
  }
  return out;
}

// Threads for `rows` rows: one per core, each with a block of rows that
// outweighs starting it.
std::size_t block_count(std::size_t rows) {
  constexpr std::size_t smallest_block = 1 << 15;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(rows / smallest_block, 1, cores);
}

void write_row(float* rows, std::size_t count, std::size_t row, const ResultRow& values) {
  for (std::size_t r = 0; r < result_count; ++r) rows[r * count + row] = values[r];
}

// Each row of the frame's columns as the batch tool reads a row, checks it
// and evaluates it: (the result rows, the sd result rows or None, the rows
// of the errors, of the flags and of the warnings). A rejected row has NaN
// results and its error; a row without sd cells NaN standard deviations.
py::tuple evaluate_frame(const py::dict& columns, py::ssize_t count,
                         std::optional<int> default_light, bool with_uncertainty) {
  const auto column = [&](const char* name) -> std::optional<FrameColumn> {
    if (!columns.contains(name)) return std::nullopt;
    return FrameColumn(columns[name], count);
  };
  const FrameColumn c40 = *column("c40");
  const FrameColumn hoa = *column("hoa");
  const FrameColumn pupil_diameter = *column("pupil_diameter");
  const std::optional<FrameColumn> light = column("light");
  const std::optional<FrameColumn> sd_c40 = with_uncertainty ? column("sd_c40") : std::nullopt;
  const std::optional<FrameColumn> sd_hoa = with_uncertainty ? column("sd_hoa") : std::nullopt;
  if (light && !light->is_texts()) throw py::value_error("the light column must be texts");
  if (default_light && *default_light != 1 && *default_light != 2) {
    throw py::value_error("the default light must be 1 or 2");
  }
  const std::optional<LightCondition> fallback =
      default_light ? std::optional(static_cast<LightCondition>(*default_light)) : std::nullopt;
  with_uncertainty = sd_c40 && sd_hoa;

  FloatArray values = result_rows(count);
  FloatArray sd_values = result_rows(with_uncertainty ? count : 0);
  const auto n = static_cast<std::size_t>(count);
  float* value_rows = values.mutable_data();
  float* sd_rows = sd_values.mutable_data();
  ResultRow none;
  none.fill(std::numeric_limits<float>::quiet_NaN());
  // The rows from `begin` to `end`, their errors, flags and warnings into
  // `texts`.
  const auto evaluate_rows = [&](std::size_t begin, std::size_t end,
                                 std::array<RowTexts, text_kinds>& texts) {
    EyeResult result;
    for (std::size_t i = begin; i < end; ++i) {
      batch::EyeCells cells{c40.cell(i), hoa.cell(i), pupil_diameter.cell(i)};
      if (light) cells.light = light->text(i);
      if (with_uncertainty) {
        cells.sd_c40 = sd_c40->cell(i);
        cells.sd_hoa = sd_hoa->cell(i);
      }
      auto eye = batch::read_eye_cells(cells, false, fallback);
      if (auto* problem = std::get_if<batch::CellProblem>(&eye)) {
        texts[0].add(i, problem->reason);
        write_row(value_rows, n, i, none);
        if (with_uncertainty) write_row(sd_rows, n, i, none);
        continue;
      }
      evaluate_eye(std::get<EyeInput>(eye), with_uncertainty, result);
      write_row(value_rows, n, i, result_values(result.metrics));
      if (with_uncertainty) {
        write_row(sd_rows, n, i, result.with_uncertainty ? sd_result_values(result) : none);
      }
      if (!result.warning.empty()) {
        texts[1].add(i, result.flags);
        texts[2].add(i, result.warning);
      }
    }
  };
  // The rows are independent of each other: blocks of them go to threads
  // of their own, with the interpreter's lock released.
  const std::size_t blocks = block_count(n);
  std::vector<std::array<RowTexts, text_kinds>> texts(blocks);
  {
    py::gil_scoped_release unlocked;
    std::vector<std::jthread> workers;
    for (std::size_t b = 1; b < blocks; ++b) {
      workers.emplace_back(evaluate_rows, b * n / blocks, (b + 1) * n / blocks, std::ref(texts[b]));
    }
    evaluate_rows(0, n / blocks, texts[0]);
  }
  return py::make_tuple(values, with_uncertainty ? py::object(sd_values) : py::none(),
                        texts_of(n, texts));
}

// Collects the eyes of a table and the label of each: the cell of the label
// column, or "row N" when the table has no such column (a problem when the
// column is required).
class EyeArrays final : public batch::TableVisitor {
 public:
  EyeArrays(std::string label_column, bool required)
      : label_column_(std::move(label_column)), required_(required) {}

  std::string header(const batch::CsvRecord& header) override {
    for (std::size_t i = 0; i < header.field_count(); ++i) {
      if (header.field(i) == label_column_) {
        label_ = i;
        return {};
      }
    }
    return required_ ? "no column " + label_column_ + " to name the eyes by" : std::string();
  }

  void eye(const batch::CsvRecord& record, std::uint64_t row, const EyeInput& eye) override {
    c40.push_back(eye.summary.c40);
    hoa.push_back(eye.summary.hoa);
    pupil_diameter.push_back(eye.summary.pupil_diameter);
    light.push_back(static_cast<std::uint8_t>(eye.light));
    labels.push_back(label_ ? std::string(record.field(*label_)) : "row " + std::to_string(row));
  }

  std::vector<std::string> labels;
  std::vector<float> c40, hoa, pupil_diameter;
  std::vector<std::uint8_t> light;

 private:
  std::string label_column_;
  bool required_;
  std::optional<std::size_t> label_;
};

template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The batch tool's reading of the table on the descriptor `input`, its
// messages written to the descriptor `errors`: (its exit status, the label
// of each eye that passes the checks, and their c40, hoa, pupil diameter
// and light code arrays).
py::tuple read_table(const batch::BatchOptions& options, int input, int errors,
                     std::string label_column, bool label_required) {
  DescriptorSource source(input);
  DescriptorSink messages(errors);
  EyeArrays eyes(std::move(label_column), label_required);
  int status = 0;
  {
    py::gil_scoped_release unlocked;
    status = batch::read_table(options, source, eyes, messages);
  }
  return py::make_tuple(status, eyes.labels, array_of(eyes.c40), array_of(eyes.hoa),
                        array_of(eyes.pupil_diameter), array_of(eyes.light));
}

}  // namespace

void bind_frames(py::module_& m) {
  m.def("frame_columns", &frame_columns,
        "The positions among `names` of the columns that talvore-batch reads, by their names "
        "there; ValueError with its text for a header it refuses.",
        py::arg("names"), py::arg("have_default_light"));
  m.def("evaluate_frame", &evaluate_frame,
        "Each row of the columns checked and evaluated as talvore-batch does: (results, sd "
        "results or None, the rows of the errors and of the warnings).",
        py::arg("columns"), py::arg("count"), py::arg("default_light"),
        py::arg("with_uncertainty"));
  m.def("read_table", &read_table,
        "The eyes of the table on the descriptor `input` that pass talvore-batch's checks, its "
        "messages on `errors`: (status, labels, c40, hoa, pupil_diameter, light); each label the "
        "eye's cell in `label_column`, or \"row N\" without one.",
        py::arg("options"), py::arg("input"), py::arg("errors"), py::arg("label_column"),
        py::arg("label_required"));
}

}  // namespace talvore::python

// The bindings over tables: a data frame's columns through the batch tool's
// header mapping, row checks and evaluation, and a table file read into the
// eyes' arrays.
#include "batch/batch.h"
#include "batch/row.h"
#include "batch/table.h"
#include "console/io.h"
#include "console/platform.h"
#include "model/eye.h"
#include "model/zernike.h"
#include "python/bindings.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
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
// ("c40", "light", ...) or by those that `mapping` gives their roles
// ({"pupil_diameter": "Pupil_mm"}), as positions among `names`; a header the
// batch tool refuses, or a mapping it would refuse, is a ValueError with its
// text.
py::dict frame_columns(const std::vector<std::string>& names, bool have_default_light,
                       const std::vector<std::pair<std::string, std::string>>& mapping,
                       bool have_measured_pupil, bool have_pupils, const std::string& order) {
  batch::ColumnNames roles;
  roles.words = batch::Wording::python;
  for (const auto& [role, name] : mapping) {
    if (auto problem = batch::add_column_mapping(roles, role, name))
      throw py::value_error(*problem);
  }
  // For a frame of Zernike vectors: whether the call gives the measured
  // pupil and the analysis pupils (their values are the caller's to read),
  // and the order of the single indices.
  batch::ZernikeOptions zernike;
  if (have_measured_pupil) zernike.measured_pupil = batch::MeasuredPupil{1.0, "measured_pupil"};
  if (have_pupils) zernike.pupils.push_back({5.0, 5.0f, "5"});
  const auto parsed_order = talvore::zernike::parse_order(order);
  if (!parsed_order) throw py::value_error("order must be 'ansi' or 'noll', not '" + order + "'");
  zernike.order = *parsed_order;
  const auto mapped = batch::map_header(header_of(names), have_default_light, batch::Layout::wide,
                                        ',', zernike, roles);
  if (const auto* problem = std::get_if<batch::HeaderProblem>(&mapped)) {
    throw py::value_error(problem->reason);
  }
  const auto& columns = std::get<batch::Columns>(mapped);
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
  if (columns.zernike.active()) {
    // The column of each term in the single-index order, -1 for a term of
    // the orders 0 to 2 that the frame lacks.
    std::vector<std::int64_t> terms;
    for (const std::size_t field : columns.zernike.coefficients.field_of_term) {
      terms.push_back(
          field == batch::CoefficientColumns::no_field ? -1 : static_cast<std::int64_t>(field));
    }
    found["zernike"] = terms;
    add("measured_pupil_diameter", columns.zernike.measured_field);
  }
  return found;
}

// One column of a frame as the package hands it over: float32 numbers (NaN
// in an empty cell); a numpy array of objects whose cells are each a str or
// missing (None, NaN, pandas.NA: an empty cell); or (codes, texts) for a
// column of other texts, each cell the int64 code of its text among the
// texts, -1 for an empty cell (what pandas.factorize gives).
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
    } else if (py::isinstance<py::array>(column) &&
               column.cast<py::array>().dtype().kind() == 'O') {
      read_strings(column.cast<py::array>(), count);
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
    if (!codes_) return strings_[row];
    const std::int64_t code = codes_->data()[row];
    return code < 0 ? std::string_view() : std::string_view(texts_[static_cast<std::size_t>(code)]);
  }

  bool is_texts() const { return codes_ || objects_; }

 private:
  // The UTF-8 of each str cell, which the str keeps (and the array keeps
  // the str) while the column lives: read here, with the interpreter, so
  // that the rows' threads read plain bytes.
  void read_strings(const py::array& objects, py::ssize_t count) {
    if (objects.ndim() != 1 || objects.size() != count) {
      throw py::value_error("the columns must have one length");
    }
    if (objects.strides(0) != static_cast<py::ssize_t>(sizeof(PyObject*))) {
      throw py::value_error("a column of texts must be contiguous");
    }
    objects_ = objects;
    const auto* cells = static_cast<PyObject* const*>(objects.data());
    strings_.reserve(static_cast<std::size_t>(count));
    for (py::ssize_t i = 0; i < count; ++i) {
      PyObject* cell = cells[i];
      if (cell == nullptr || !PyUnicode_Check(cell)) {
        strings_.emplace_back();
        continue;
      }
      py::ssize_t size = 0;
      const char* utf8 = PyUnicode_AsUTF8AndSize(cell, &size);
      if (utf8 == nullptr) throw py::error_already_set();
      strings_.emplace_back(utf8, static_cast<std::size_t>(size));
    }
  }

  using Codes = py::array_t<std::int64_t, py::array::c_style>;
  std::optional<FloatArray> numbers_;
  std::optional<Codes> codes_;
  std::vector<std::string> texts_;
  std::optional<py::array> objects_;
  std::vector<std::string_view> strings_;
};

// The kinds of a row's texts, one row each of the binding's text array.
inline constexpr std::size_t text_kinds = 3;  // the error, the flags, the warning

// Texts of rows, one after the other in one buffer (a text per row would
// be an allocation per row): each with its hash, the slot of the binding's
// codes it goes to and, once the distinct texts are found (see
// distinct_texts), its index among the distinct texts of its share.
struct SlotTexts {
  std::string bytes;
  std::vector<std::size_t> ends;  // of each text in `bytes`
  std::vector<std::size_t> hashes;
  std::vector<std::size_t> slots;
  std::vector<std::uint32_t> ids;

  void add(std::size_t slot, std::string_view text, std::size_t hash) {
    bytes.append(text);
    ends.push_back(bytes.size());
    hashes.push_back(hash);
    slots.push_back(slot);
  }

  std::string_view text(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
};

// The texts of a block of rows, in shares by their hash: a text is in one
// share whichever row has it, so that the distinct texts of each share can
// be found on a thread of its own.
class BlockTexts {
 public:
  explicit BlockTexts(std::size_t shares) : shares_(shares) {}

  void add(std::size_t slot, std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>()(text);
    shares_[hash % shares_.size()].add(slot, text, hash);
  }

  SlotTexts& share(std::size_t share) { return shares_[share]; }
  const SlotTexts& share(std::size_t share) const { return shares_[share]; }

 private:
  std::vector<SlotTexts> shares_;
};

// A text with its hash, as a key.
struct HashedText {
  std::string_view text;
  std::size_t hash;

  bool operator==(const HashedText& other) const { return text == other.text; }
};

struct HashOf {
  std::size_t operator()(const HashedText& text) const { return text.hash; }
};

// The distinct texts of one share of every block.
struct DistinctTexts {
  std::vector<std::string_view> texts;
};

// The distinct texts of share `share` of every block, each text's index
// among them set in its `ids`.
DistinctTexts distinct_texts(std::vector<BlockTexts>& blocks, std::size_t share) {
  DistinctTexts distinct;
  std::unordered_map<HashedText, std::uint32_t, HashOf> index;
  for (BlockTexts& block : blocks) {
    SlotTexts& texts = block.share(share);
    texts.ids.resize(texts.hashes.size());
    for (std::size_t i = 0; i < texts.hashes.size(); ++i) {
      const std::string_view text = texts.text(i);
      const auto [place, added] = index.try_emplace(
          {text, texts.hashes[i]}, static_cast<std::uint32_t>(distinct.texts.size()));
      if (added) distinct.texts.push_back(text);
      texts.ids[i] = place->second;
    }
  }
  return distinct;
}

// A str of `text`. A text cut short in a message may end inside a
// character: its bytes are decoded with a replacement character for what
// is not UTF-8.
py::object str_of(std::string_view text) {
  auto decoded = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
  if (!decoded) throw py::error_already_set();
  return decoded;
}

// The texts of every share as one object array: "" first, then the
// distinct texts of each share in turn. `first_codes` gets the code of each
// share's first text. Each slot of the new array (empty until then) takes
// the one reference of its new str, with the interpreter's lock held, as
// numpy's own object arrays hold theirs.
py::array text_array(const std::vector<DistinctTexts>& distinct,
                     std::vector<std::uint32_t>& first_codes) {
  std::size_t count = 1;
  for (const DistinctTexts& share : distinct) {
    first_codes.push_back(static_cast<std::uint32_t>(count));
    count += share.texts.size();
  }
  py::array texts(py::dtype("O"), static_cast<py::ssize_t>(count));
  auto** slots = static_cast<PyObject**>(texts.mutable_data());
  std::size_t slot = 0;
  slots[slot++] = str_of("").release().ptr();
  for (const DistinctTexts& share : distinct) {
    for (const std::string_view text : share.texts) slots[slot++] = str_of(text).release().ptr();
  }
  return texts;
}

// The codes of the texts of `block` set in `codes` (see text_array); every
// other slot keeps its 0, the code of "".
void set_codes(std::uint32_t* codes, const BlockTexts& block,
               const std::vector<std::uint32_t>& first_codes) {
  for (std::size_t share = 0; share < first_codes.size(); ++share) {
    const SlotTexts& texts = block.share(share);
    for (std::size_t i = 0; i < texts.slots.size(); ++i) {
      codes[texts.slots[i]] = first_codes[share] + texts.ids[i];
    }
  }
}

// Threads for `rows` rows: one for each core the process may run on (as
// talvore-batch's default jobs), each with a block of rows that outweighs
// starting it.
std::size_t block_count(std::size_t rows) {
  constexpr std::size_t smallest_block = 1 << 15;
  const std::size_t cores = available_cores();
  return std::clamp<std::size_t>(rows / smallest_block, 1, cores);
}

// `work`(0) to `work`(count - 1), each on a thread of its own but the first,
// which runs on this one.
template <typename Work>
void in_parallel(std::size_t count, const Work& work) {
  std::vector<std::jthread> workers;
  for (std::size_t i = 1; i < count; ++i) workers.emplace_back(work, i);
  work(0);
}

void write_row(float* rows, std::size_t count, std::size_t row, const ResultRow& values) {
  for (std::size_t r = 0; r < result_count; ++r) rows[r * count + row] = values[r];
}

// Each row of the frame's columns as the batch tool reads a row, checks it
// and evaluates it: (the result rows, the sd result rows or None, the codes
// of the rows' errors, flags and warnings, their texts). The codes are
// `text_kinds` rows of `count`, the errors (row 0), the flags (row 1) and
// the warnings (row 2), each the index of its text in the array of texts,
// whose first is "" (code 0). A rejected row has NaN results and its error;
// a row without sd cells NaN standard deviations.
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
  py::array_t<std::uint32_t> codes({static_cast<py::ssize_t>(text_kinds), count});
  std::uint32_t* const code_slots = codes.mutable_data();
  // The rows from `begin` to `end`, their errors, flags and warnings into
  // `texts` by their slots in `codes`.
  const auto evaluate_rows = [&](std::size_t begin, std::size_t end, BlockTexts& texts) {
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
        texts.add(i, problem->reason);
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
        texts.add(n + i, result.flags);
        texts.add(2 * n + i, result.warning);
      }
    }
  };
  // The rows are independent of each other: blocks of them go to threads
  // of their own, with the interpreter's lock released, and so do the
  // shares of their texts.
  const std::size_t blocks = block_count(n);
  std::vector<BlockTexts> texts(blocks, BlockTexts(blocks));
  std::vector<DistinctTexts> distinct(blocks);
  {
    py::gil_scoped_release unlocked;
    in_parallel(blocks, [&](std::size_t b) {
      const std::size_t begin = b * n / blocks;
      const std::size_t end = (b + 1) * n / blocks;
      for (std::size_t kind = 0; kind < text_kinds; ++kind) {
        std::fill(code_slots + kind * n + begin, code_slots + kind * n + end, std::uint32_t{0});
      }
      evaluate_rows(begin, end, texts[b]);
    });
    in_parallel(blocks, [&](std::size_t share) { distinct[share] = distinct_texts(texts, share); });
  }
  // The str objects are made with the interpreter; the codes, plain
  // numbers, are set on the threads again.
  std::vector<std::uint32_t> first_codes;
  py::array text_values = text_array(distinct, first_codes);
  {
    py::gil_scoped_release unlocked;
    in_parallel(blocks, [&](std::size_t b) { set_codes(code_slots, texts[b], first_codes); });
  }
  return py::make_tuple(values, with_uncertainty ? py::object(sd_values) : py::none(), codes,
                        text_values);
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

  void eye(const batch::CsvRecord& record, std::uint64_t row, const EyeInput& eye,
           std::string_view pupil) override {
    c40.push_back(eye.summary.c40);
    hoa.push_back(eye.summary.hoa);
    pupil_diameter.push_back(eye.summary.pupil_diameter);
    light.push_back(static_cast<std::uint8_t>(eye.light));
    labels.push_back(label_ ? std::string(record.field(*label_)) : "row " + std::to_string(row));
    pupils.emplace_back(pupil);
  }

  std::vector<std::string> labels;
  std::vector<std::string> pupils;  // each eye's pupil of --pupil, as written, or empty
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
// and light code arrays, and the pupil of --pupil that each eye of a
// Zernike table was derived at, as written, or "").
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
                        array_of(eyes.pupil_diameter), array_of(eyes.light), eyes.pupils);
}

}  // namespace

void bind_frames(py::module_& m) {
  m.def("frame_columns", &frame_columns,
        "The positions among `names` of the columns that talvore-batch reads, by their names "
        "there; ValueError with its text for a header it refuses.",
        py::arg("names"), py::arg("have_default_light"),
        py::arg("mapping") = std::vector<std::pair<std::string, std::string>>{},
        py::arg("have_measured_pupil") = false, py::arg("have_pupils") = false,
        py::arg("order") = "ansi");
  m.def("evaluate_frame", &evaluate_frame,
        "Each row of the columns checked and evaluated as talvore-batch does: (results, sd "
        "results or None, the codes of the rows' errors, flags and warnings, their texts, the "
        "first of which is \"\").",
        py::arg("columns"), py::arg("count"), py::arg("default_light"),
        py::arg("with_uncertainty"));
  m.def("read_table", &read_table,
        "The eyes of the table on the descriptor `input` that pass talvore-batch's checks, its "
        "messages on `errors`: (status, labels, c40, hoa, pupil_diameter, light, pupils); each "
        "label the eye's cell in `label_column`, or \"row N\" without one; each pupil that of "
        "--pupil a Zernike table's eye was derived at, or \"\".",
        py::arg("options"), py::arg("input"), py::arg("errors"), py::arg("label_column"),
        py::arg("label_required"));
}

}  // namespace talvore::python

// The C++ half of the Python package: loops of the model and of the
// propagation over flat float32 arrays, and the batch run on descriptors.
// Everything Python users see (broadcasting, light values, the result class)
// is in talvore/__init__.py; this layer takes arrays that are already
// contiguous, of one length, and of the right types.
#include "batch/batch.h"
#include "batch/coefficients.h"
#include "batch/command.h"
#include "batch/options.h"
#include "batch/row.h"
#include "console/io.h"
#include "model/metric_table.h"
#include "model/model.h"
#include "model/plausibility.h"
#include "model/propagation.h"
#include "model/zernike.h"
#include "python/bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace talvore::python {

FloatArray result_rows(py::ssize_t count) {
  return FloatArray({static_cast<py::ssize_t>(result_count), count});
}

}  // namespace talvore::python

namespace {

using talvore::LightCondition;
using talvore::metric_count;
using talvore::result_count;
using talvore::python::FloatArray;
using talvore::python::LightArray;
using talvore::python::result_rows;

// The light codes of the calls: 1 for white light, 2 for monochromatic.
void check_light_codes(const std::uint8_t* codes, py::ssize_t count) {
  for (py::ssize_t i = 0; i < count; ++i) {
    if (codes[i] != 1 && codes[i] != 2) {
      throw py::value_error("a light code must be 1 (white) or 2 (monochromatic), not " +
                            std::to_string(codes[i]));
    }
  }
}

// The inputs of one call, checked to be one length.
struct Eyes {
  const float* c40;
  const float* hoa;
  const float* pupil_diameter;
  const std::uint8_t* light;
  py::ssize_t count;
};

Eyes eyes_of(const FloatArray& c40, const FloatArray& hoa, const FloatArray& pupil_diameter,
             const LightArray& light) {
  const py::ssize_t count = c40.size();
  if (hoa.size() != count || pupil_diameter.size() != count || light.size() != count) {
    throw py::value_error("the inputs must have one length");
  }
  check_light_codes(light.data(), count);
  return {c40.data(), hoa.data(), pupil_diameter.data(), light.data(), count};
}

// A code that check_light_codes has let pass.
LightCondition light_of(std::uint8_t code) {
  return code == 2 ? LightCondition::monochromatic : LightCondition::white;
}

// The eyes a call refuses, and why each was: what talvore.evaluate,
// propagate and from_zernike give back, for the `error` of their results.
struct Refusals {
  std::vector<std::int64_t> eyes;
  std::vector<std::string_view> reasons;

  void add(py::ssize_t eye, std::string_view reason) {
    eyes.push_back(eye);
    reasons.push_back(reason);
  }

  // The refused eyes as an int64 array.
  py::array_t<std::int64_t> eye_array() const {
    return py::array_t<std::int64_t>(static_cast<py::ssize_t>(eyes.size()), eyes.data());
  }

  // A str of each one's reason.
  py::list texts() const {
    py::list out;
    for (const std::string_view reason : reasons) out.append(py::str(std::string(reason)));
    return out;
  }
};

// Why talvore-batch would refuse a row of this eye, in the words of
// evaluate's parameters, or "" for an eye that computes.
std::string_view summary_refusal(const talvore::WavefrontSummary& eye) {
  if (talvore::c40_above_hoa(eye)) return "c40 is greater than hoa";
  if (talvore::pupil_out_of_range(eye.pupil_diameter)) {
    return "pupil_diameter is not between 4 and 6 mm";
  }
  return {};
}

// A refused eye's results are NaN, each of them.
void refuse(float* rows, std::size_t n, std::size_t eye) {
  for (std::size_t r = 0; r < result_count; ++r) {
    rows[r * n + eye] = std::numeric_limits<float>::quiet_NaN();
  }
}

// Returns (the result rows, the refused eyes, why each was).
py::tuple evaluate(const FloatArray& c40, const FloatArray& hoa, const FloatArray& pupil_diameter,
                   const LightArray& light) {
  const Eyes eyes = eyes_of(c40, hoa, pupil_diameter, light);
  FloatArray out = result_rows(eyes.count);
  float* rows = out.mutable_data();
  const auto n = static_cast<std::size_t>(eyes.count);
  Refusals refusals;
  {
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i) {
      const talvore::WavefrontSummary eye{eyes.c40[i], eyes.hoa[i], eyes.pupil_diameter[i]};
      const talvore::ResultRow values =
          talvore::result_values(talvore::evaluate_metrics(eye, light_of(eyes.light[i])));
      for (std::size_t r = 0; r < result_count; ++r) rows[r * n + i] = values[r];
      if (const std::string_view reason = summary_refusal(eye); !reason.empty()) {
        refusals.add(static_cast<py::ssize_t>(i), reason);
        refuse(rows, n, i);
      }
    }
  }
  return py::make_tuple(out, refusals.eye_array(), refusals.texts());
}

// As the batch tool propagates: the model terms' deviations once per eye,
// then each metric's from its own a1 and a2.
// Returns (the result rows, the refused eyes, why each was), as evaluate.
py::tuple propagate(const FloatArray& c40, const FloatArray& hoa, const FloatArray& pupil_diameter,
                    const LightArray& light, const FloatArray& sd_c40, const FloatArray& sd_hoa) {
  const Eyes eyes = eyes_of(c40, hoa, pupil_diameter, light);
  if (sd_c40.size() != eyes.count || sd_hoa.size() != eyes.count) {
    throw py::value_error("the inputs must have one length");
  }
  FloatArray out = result_rows(eyes.count);
  float* rows = out.mutable_data();
  const float* sd_c40s = sd_c40.data();
  const float* sd_hoas = sd_hoa.data();
  const auto n = static_cast<std::size_t>(eyes.count);
  Refusals refusals;
  {
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i) {
      const talvore::WavefrontSummary eye{eyes.c40[i], eyes.hoa[i], eyes.pupil_diameter[i]};
      const auto terms = talvore::propagate_to_model_terms(eye, {sd_c40s[i], sd_hoas[i]});
      const talvore::ResultRow values = talvore::sd_result_values(terms, light_of(eyes.light[i]));
      for (std::size_t r = 0; r < result_count; ++r) rows[r * n + i] = values[r];
      if (const std::string_view reason = summary_refusal(eye); !reason.empty()) {
        refusals.add(static_cast<py::ssize_t>(i), reason);
        refuse(rows, n, i);
      }
    }
  }
  return py::make_tuple(out, refusals.eye_array(), refusals.texts());
}

// The coefficient table of one light condition as rows (a0, a1, a2, a3).
py::array_t<float> coefficients(std::uint8_t light) {
  check_light_codes(&light, 1);
  const auto table = talvore::coefficient_table(light_of(light));
  py::array_t<float> out({static_cast<py::ssize_t>(metric_count), py::ssize_t{4}});
  auto cells = out.mutable_unchecked<2>();
  for (std::size_t k = 0; k < metric_count; ++k) {
    const auto i = static_cast<py::ssize_t>(k);
    cells(i, 0) = table[k].a0;
    cells(i, 1) = table[k].a1;
    cells(i, 2) = table[k].a2;
    cells(i, 3) = table[k].a3;
  }
  return out;
}

std::string_view kind_name(talvore::MetricKind kind) {
  switch (kind) {
    case talvore::MetricKind::modulation: return "modulation";
    case talvore::MetricKind::focus: return "focus";
    case talvore::MetricKind::width: return "width";
  }
  return "";
}

// The metric table without its coefficients: (key, report name, unit,
// frequency in cpd or 0, kind) per metric, in report order.
std::vector<std::tuple<std::string, std::string, std::string, int, std::string>> metrics() {
  std::vector<std::tuple<std::string, std::string, std::string, int, std::string>> rows;
  for (const talvore::MetricInfo& info : talvore::metric_table) {
    rows.emplace_back(info.name, info.report_name, info.unit, info.cpd, kind_name(info.kind));
  }
  return rows;
}

// The plausibility flags: (name, description, kind, advice) in flag order.
std::vector<std::tuple<std::string, std::string, std::string, std::string>> flags() {
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> rows;
  for (std::size_t i = 0; i < talvore::plausibility_flag_count; ++i) {
    const auto flag = static_cast<talvore::PlausibilityFlag>(i);
    rows.emplace_back(talvore::flag_name(flag), talvore::flag_description(flag),
                      talvore::flag_kind_name(talvore::flag_kind(flag)),
                      talvore::flag_advice(flag));
  }
  return rows;
}

// The assessment of each eye: its flags (bit i for flag i) and, when asked
// for, the texts of the flags that hold and their keys, as the batch tool's
// warning and flags columns write them.
py::tuple assess(const FloatArray& c40, const FloatArray& hoa, const FloatArray& pupil_diameter,
                 const LightArray& light, bool with_texts) {
  const Eyes eyes = eyes_of(c40, hoa, pupil_diameter, light);
  py::array_t<std::uint32_t> flag_bits(eyes.count);
  std::uint32_t* out = flag_bits.mutable_data();
  std::vector<std::string> texts;
  std::vector<std::string> keys;
  const auto n = static_cast<std::size_t>(eyes.count);
  {
    py::gil_scoped_release unlocked;
    if (with_texts) {
      texts.reserve(n);
      keys.reserve(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const talvore::WavefrontSummary summary{eyes.c40[i], eyes.hoa[i], eyes.pupil_diameter[i]};
      const auto result = talvore::evaluate_metrics(summary, light_of(eyes.light[i]));
      const auto plausibility = talvore::assess_plausibility(summary, result.terms, result.values);
      out[i] = plausibility.flags;
      if (with_texts) {
        texts.push_back(talvore::plausibility_text(plausibility));
        keys.push_back(talvore::plausibility_keys(plausibility));
      }
    }
  }
  if (!with_texts) return py::make_tuple(flag_bits, py::none(), py::none());
  return py::make_tuple(flag_bits, py::cast(texts), py::cast(keys));
}

std::vector<std::string> result_names(bool sd) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < result_count; ++i) {
    names.emplace_back(sd ? talvore::sd_result_name(i) : talvore::result_name(i));
  }
  return names;
}

std::optional<int> parse_light(const std::string& text) {
  const auto light = talvore::parse_light(text);
  if (!light) return std::nullopt;
  return static_cast<int>(*light);
}

// The light code of each cell of a one-dimensional object array whose cell
// is a str (exactly, not a subclass) of a light word, 0 for any other cell,
// which the package reads itself. A column of words has few distinct words,
// often as the same few objects (as pandas reads a table or a categorical
// gives its values): an object seen is known again by its address (a slot
// for each of a few addresses), a new str by its UTF-8 bytes among the
// first words seen, so that parse_light runs once per distinct word. The
// array keeps its objects alive while this runs, with the interpreter's
// lock held.
LightArray light_codes_of_objects(const py::array& objects) {
  if (objects.dtype().kind() != 'O' || objects.ndim() != 1) {
    throw py::value_error("light_codes_of_objects takes a one-dimensional array of objects");
  }
  const py::ssize_t count = objects.shape(0);
  const py::ssize_t stride = objects.strides(0);
  const auto* base = static_cast<const char*>(objects.data());
  LightArray codes(count);
  std::uint8_t* out = codes.mutable_data();
  // The objects seen, each in the slot of its address, and the words seen.
  constexpr std::size_t slots = 16;
  struct Seen {
    const PyObject* object = nullptr;
    std::uint8_t code = 0;
  };
  std::array<Seen, slots> objects_seen{};
  struct Word {
    std::string_view text;  // the UTF-8 its str keeps
    std::uint8_t code = 0;
  };
  std::vector<Word> words;
  constexpr std::size_t most_words = 8;
  for (py::ssize_t i = 0; i < count; ++i) {
    PyObject* cell = *reinterpret_cast<PyObject* const*>(base + i * stride);
    Seen& slot = objects_seen[(reinterpret_cast<std::uintptr_t>(cell) >> 4) % slots];
    if (cell != nullptr && slot.object == cell) {
      out[i] = slot.code;
      continue;
    }
    out[i] = 0;
    if (cell == nullptr || !PyUnicode_CheckExact(cell)) continue;
    py::ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(cell, &size);
    if (utf8 == nullptr) {  // not encodable: the package gives its error
      PyErr_Clear();
      continue;
    }
    const std::string_view text(utf8, static_cast<std::size_t>(size));
    const auto word =
        std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    std::uint8_t code = 0;
    if (word != words.end()) {
      code = word->code;
    } else {
      if (const auto light = talvore::parse_light(text)) code = static_cast<std::uint8_t>(*light);
      if (words.size() < most_words) words.push_back({text, code});
    }
    slot = {cell, code};
    out[i] = code;
  }
  return codes;
}

// What the batch tool writes for an action other than a run.
std::string batch_text(const talvore::batch::CommandLine& line) {
  using Action = talvore::batch::CommandLine::Action;
  switch (line.action) {
    case Action::help: return talvore::batch::help_text();
    case Action::version: return talvore::batch::version_text();
    case Action::coefficients: return talvore::batch::coefficients_text(line.options.format);
    case Action::run: break;
  }
  return {};
}

// The batch tool's command line: its usage message; or ("text", TEXT) for
// an action that writes a text and ends (--help, --version,
// --coefficients); or ("run", input path, output path, options).
py::object batch_command(const std::vector<std::string>& args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  auto parsed = talvore::batch::parse_command_line(views);
  if (auto* usage = std::get_if<std::string>(&parsed)) return py::str(*usage);
  auto& line = std::get<talvore::batch::CommandLine>(parsed);
  if (line.action != talvore::batch::CommandLine::Action::run) {
    return py::make_tuple("text", batch_text(line));
  }
  return py::make_tuple("run", line.input_path, line.output_path, line.options);
}

// ---- Zernike vectors: rows of float64 coefficients in the single-index
// order, one row per eye, with one measured and one analysis pupil per eye.

using DoubleArray = py::array_t<double, py::array::c_style>;

// Row `eye` of `coefficients` (eyes x terms).
std::span<const double> coefficient_row(const DoubleArray& coefficients, py::ssize_t eye) {
  const auto terms = static_cast<std::size_t>(coefficients.shape(1));
  return {coefficients.data() + static_cast<std::size_t>(eye) * terms, terms};
}

// One measured and one analysis pupil for each row.
void check_zernike_rows(const DoubleArray& coefficients, const DoubleArray& measured,
                        const DoubleArray& pupil) {
  if (coefficients.ndim() != 2 || measured.size() != coefficients.shape(0) ||
      pupil.size() != coefficients.shape(0)) {
    throw py::value_error("the inputs must have one length");
  }
}

// Each row over its analysis pupil: (rescaled rows, the first eye refused or
// -1, why it was refused).
py::tuple zernike_rescale(const DoubleArray& coefficients, const DoubleArray& measured,
                          const DoubleArray& pupil) {
  check_zernike_rows(coefficients, measured, pupil);
  DoubleArray out({coefficients.shape(0), coefficients.shape(1)});
  const auto terms = static_cast<std::size_t>(coefficients.shape(1));
  double* rows = out.mutable_data();
  py::ssize_t refused = -1;
  std::string_view reason;
  {
    py::gil_scoped_release unlocked;
    for (py::ssize_t i = 0; i < coefficients.shape(0); ++i) {
      const std::span<double> row(rows + static_cast<std::size_t>(i) * terms, terms);
      reason = talvore::zernike::rescale(coefficient_row(coefficients, i), measured.data()[i],
                                         pupil.data()[i], row);
      if (!reason.empty()) {
        refused = i;
        break;
      }
    }
  }
  return py::make_tuple(out, refused, std::string(reason));
}

// c(4,0) and the higher-order RMS of each row.
py::tuple zernike_summary(const DoubleArray& coefficients) {
  if (coefficients.ndim() != 2) throw py::value_error("coefficients must be rows");
  DoubleArray c40(coefficients.shape(0));
  DoubleArray hoa(coefficients.shape(0));
  for (py::ssize_t i = 0; i < coefficients.shape(0); ++i) {
    const auto summary = talvore::zernike::summary(coefficient_row(coefficients, i));
    c40.mutable_data()[i] = summary.c40;
    hoa.mutable_data()[i] = summary.hoa;
  }
  return py::make_tuple(c40, hoa);
}

// The model's c(4,0) and HOA of each eye at its analysis pupil, as every
// front end derives them (zernike::model_inputs), from vectors in the
// single-index order `order` names ("ansi" or "noll"). An eye that cannot be
// derived (a pupil larger than its measured one, or not a positive number),
// or whose analysis pupil is outside 4 to 6 mm, costs only itself: NaN in
// both. Returns (c40, hoa, the eyes refused, why each was).
py::tuple zernike_inputs(const DoubleArray& coefficients, const DoubleArray& measured,
                         const DoubleArray& pupil, const std::string& order_name) {
  check_zernike_rows(coefficients, measured, pupil);
  const auto order = talvore::zernike::parse_order(order_name);
  if (!order) throw py::value_error("order must be 'ansi' or 'noll', not '" + order_name + "'");
  FloatArray c40(coefficients.shape(0));
  FloatArray hoa(coefficients.shape(0));
  std::vector<double> work(static_cast<std::size_t>(coefficients.shape(1)));
  Refusals refusals;
  {
    py::gil_scoped_release unlocked;
    for (py::ssize_t i = 0; i < coefficients.shape(0); ++i) {
      auto inputs = talvore::zernike::model_inputs(
          coefficient_row(coefficients, i), measured.data()[i], pupil.data()[i], work, *order);
      if (inputs.error.empty() &&
          talvore::pupil_out_of_range(static_cast<float>(pupil.data()[i]))) {
        inputs.error = "pupil is not between 4 and 6 mm";
      }
      if (!inputs.error.empty()) {
        refusals.add(i, inputs.error);
        inputs.c40 = inputs.hoa = std::numeric_limits<float>::quiet_NaN();
      }
      c40.mutable_data()[i] = inputs.c40;
      hoa.mutable_data()[i] = inputs.hoa;
    }
  }
  return py::make_tuple(c40, hoa, refusals.eye_array(), refusals.texts());
}

// The single index of each (n, m), or -1 for a pair that names no term.
py::array_t<std::int64_t> zernike_index(const py::array_t<std::int64_t, py::array::c_style>& n,
                                        const py::array_t<std::int64_t, py::array::c_style>& m) {
  if (n.size() != m.size()) throw py::value_error("the inputs must have one length");
  py::array_t<std::int64_t> out(n.size());
  for (py::ssize_t i = 0; i < n.size(); ++i) {
    const std::int64_t order = n.data()[i];
    const std::int64_t frequency = m.data()[i];
    // Within the int range of the library's index; anything beyond names no
    // term either.
    const bool bounded = order >= 0 && order <= talvore::zernike::max_order &&
                         frequency >= -order && frequency <= order;
    const auto j =
        bounded ? talvore::zernike::index(static_cast<int>(order), static_cast<int>(frequency))
                : std::nullopt;
    out.mutable_data()[i] = j ? static_cast<std::int64_t>(*j) : -1;
  }
  return out;
}

// The (n, m) of each single index; (-1, 0) for one beyond the 20th order.
py::tuple zernike_nm(const py::array_t<std::int64_t, py::array::c_style>& j) {
  py::array_t<std::int64_t> n(j.size());
  py::array_t<std::int64_t> m(j.size());
  for (py::ssize_t i = 0; i < j.size(); ++i) {
    const std::int64_t index = j.data()[i];
    const auto term =
        index >= 0 ? talvore::zernike::nm(static_cast<std::size_t>(index)) : std::nullopt;
    n.mutable_data()[i] = term ? term->n : -1;
    m.mutable_data()[i] = term ? term->m : 0;
  }
  return py::make_tuple(n, m);
}

// The batch tool's whole command on descriptors, with its file rules; the
// messages name the program `name`, and a usage error points to
// `help_command`. Returns the batch tool's exit status.
int run_command(const std::vector<std::string>& args, int input, int output, int errors,
                const std::string& name, const std::string& help_command) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  py::gil_scoped_release unlocked;
  return talvore::batch::run_command(views, {name, help_command}, {input, output, errors});
}

}  // namespace

PYBIND11_MODULE(_talvore, m) {
  m.doc() =
      "The model, the propagation and the batch tool's table rules over flat float32 arrays; the "
      "package talvore gives them their Python face.";
  m.attr("__version__") = TALVORE_VERSION;
  m.def("evaluate", &evaluate,
        "The model terms and the 26 metrics of each eye, as rows in the order of result_names(), "
        "NaN for an eye talvore-batch refuses: (rows, the refused eyes, why each was).",
        py::arg("c40"), py::arg("hoa"), py::arg("pupil_diameter"), py::arg("light"));
  m.def("propagate", &propagate,
        "The standard deviations of the model terms and of the 26 metrics of each eye, as rows "
        "in the order of result_names(), NaN for an eye talvore-batch refuses: (rows, the refused "
        "eyes, why each was).",
        py::arg("c40"), py::arg("hoa"), py::arg("pupil_diameter"), py::arg("light"),
        py::arg("sd_c40"), py::arg("sd_hoa"));
  m.def("coefficients", &coefficients,
        "The coefficient table of one light code, a row (a0, a1, a2, a3) per metric.",
        py::arg("light"));
  m.def("assess", &assess,
        "The plausibility flags of each eye (bit i for flag i) and, with with_texts, their texts "
        "(else None).",
        py::arg("c40"), py::arg("hoa"), py::arg("pupil_diameter"), py::arg("light"),
        py::arg("with_texts"));
  m.def("metrics", &metrics,
        "(key, report name, unit, frequency in cpd or 0, kind) of each metric, in report order.");
  m.def("flags", &flags, "(name, description) of each plausibility flag, in flag order.");
  m.def("result_names", &result_names,
        "The result keys: the model terms, then the metrics in report order; with sd, the names "
        "of their standard deviations' columns.",
        py::arg("sd") = false);
  m.def("parse_light", &parse_light,
        "The light code (1 or 2) of a text as talvore-batch reads it, or None.", py::arg("text"));
  m.def("light_codes_of_objects", &light_codes_of_objects,
        "The light code (1 or 2) of each cell of a one-dimensional object array that is a str of "
        "a light word as parse_light reads it, 0 for every other cell.",
        py::arg("objects"));
  py::class_<talvore::batch::BatchOptions>(m, "BatchOptions", "The options of a talvore-batch run.")
      .def(
          "column_of",
          [](const talvore::batch::BatchOptions& options, const std::string& role) {
            const auto parsed = talvore::batch::parse_role(role);
            if (!parsed) throw py::value_error("no role " + role);
            return std::string(options.columns.of(*parsed));
          },
          "The header name that --column maps `role` to, or the role's own.", py::arg("role"));
  m.def("batch_command", &batch_command,
        "talvore-batch's command line: its usage message, (\"text\", TEXT) or (\"run\", input "
        "path, output path, options).",
        py::arg("args"));
  m.def("run_command", &run_command,
        "talvore-batch's whole command on descriptors, with its file rules; the messages name "
        "`name`, a usage error points to `help_command`. Returns its exit status.",
        py::arg("args"), py::arg("input"), py::arg("output"), py::arg("errors"), py::arg("name"),
        py::arg("help_command"));
  m.def("zernike_rescale", &zernike_rescale,
        "Each row of Zernike coefficients over its analysis pupil: (rescaled rows, the first eye "
        "refused or -1, why).",
        py::arg("coefficients"), py::arg("measured_pupil"), py::arg("pupil"));
  m.def("zernike_summary", &zernike_summary,
        "c(4,0) and the higher-order RMS of each row of Zernike coefficients.",
        py::arg("coefficients"));
  m.def("zernike_inputs", &zernike_inputs,
        "The model's c(4,0) and HOA of each eye at its analysis pupil, as talvore-batch derives "
        "them, from vectors in `order` ('ansi' or 'noll'): (c40, hoa, the eyes refused, NaN in "
        "both, and why each was).",
        py::arg("coefficients"), py::arg("measured_pupil"), py::arg("pupil"),
        py::arg("order") = "ansi");
  m.def(
      "zernike_length_message",
      [](std::size_t terms) { return talvore::zernike::length_message(terms); },
      "Why a vector of `terms` coefficients is refused, with its length and the lengths that "
      "would do; empty when it holds whole orders from 0 to the 4th or more.",
      py::arg("terms"));
  m.def("zernike_index", &zernike_index,
        "The single index of each (n, m), or -1 for a pair that names no term.", py::arg("n"),
        py::arg("m"));
  m.def("zernike_nm", &zernike_nm,
        "The (n, m) of each single index; (-1, 0) for one beyond the 20th order.", py::arg("j"));
  m.attr("zernike_max_terms") = talvore::zernike::max_terms;
  talvore::python::bind_frames(m);
}

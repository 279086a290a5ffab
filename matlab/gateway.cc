// The MEX gateway of the package +talvore: the model, the propagation, the
// plausibility assessment and the Zernike vectors of the library over Octave
// and MATLAB arrays.
//
// One source serves every function of the package. The same MEX file is
// installed once under each function's name (+talvore/evaluate.mex,
// +talvore/propagate.mex, ...) and does what its name says; the .m file of
// that name beside it holds the help text. Only the documented MEX C API is
// used, so that Octave's `mkoctfile --mex` and MATLAB's `mex` both build it,
// and it stays one file, so that one mex command builds it against an
// installed library (build_with_mex.m, the Octave package's Makefile).
//
// The file is in five parts, each using only those above it:
//   1. plain values: the arguments and the results as C++ values;
//   2. the functions of the package on plain values, with no host array;
//   3. arguments: the host's arrays read into plain values, and checked;
//   4. results: plain values made into the host's arrays;
//   5. the package's functions: each reads its arguments, computes, and
//      makes its results, called from a table by the name of the MEX file.
//
// Every argument is checked before any result is made. A fault is raised
// with mexErrMsgIdAndTxt from mexFunction itself, once every C++ object of
// the call is gone, so that no destructor is skipped whichever way the host
// leaves the MEX file.
#include "model/eye.h"
#include "model/metric_table.h"
#include "model/model.h"
#include "model/plausibility.h"
#include "model/propagation.h"
#include "model/zernike.h"

#include "mex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using talvore::LightCondition;
using talvore::metric_count;
using talvore::MetricKind;
using talvore::model_term_count;
using talvore::PlausibilityFlag;
using talvore::result_count;

// ---------------------------------------------------------------------------
// 1. Plain values

// What went wrong with a call: an identifier of the form talvore:WHAT and a
// message for the user.
struct Fault {
  const char* id;
  std::string message;
};

// The result of a step that may fail.
using Checked = std::optional<Fault>;

// An argument's size as the host gives it, its length on each axis; and,
// once the results' size is known, for an argument that is broadcast to it
// (a column against a row), the element that each result reads.
struct Size {
  std::vector<std::size_t> dims;
  std::size_t count = 0;
  std::vector<std::size_t> source;  // empty: element i for result i

  bool scalar() const { return count == 1; }
  bool operator==(const Size& other) const { return dims == other.dims; }
  // The element of this argument that result `i` reads.
  std::size_t element(std::size_t i) const {
    if (scalar()) return 0;
    return source.empty() ? i : source[i];
  }
};

// "1x3", "2x2x5".
std::string size_text(const Size& size) {
  std::string text;
  for (const std::size_t d : size.dims) {
    if (!text.empty()) text += 'x';
    text += std::to_string(d);
  }
  return text;
}

// A number as Octave and MATLAB show one: "1.5", "NaN", "-Inf".
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// One argument of the eyes: a value for every eye, or one per eye.
template <typename T>
struct PerEye {
  std::vector<T> values;
  Size size;
  T operator[](std::size_t i) const { return values[size.element(i)]; }
};

// The inputs of the eyes, checked and of one size.
struct Eyes {
  PerEye<float> c40;
  PerEye<float> hoa;
  PerEye<float> pupil_diameter;
  PerEye<LightCondition> light;
  PerEye<float> sd_c40;
  PerEye<float> sd_hoa;
  Size size;  // of the results

  talvore::WavefrontSummary summary(std::size_t i) const {
    return {c40[i], hoa[i], pupil_diameter[i]};
  }
};

// Zernike coefficient vectors: a vector is one eye, a matrix holds an eye
// per row; each row in the single-index order from piston.
struct Vectors {
  std::vector<double> values;  // column by column, as the host stores them
  std::size_t rows = 0;
  std::size_t terms = 0;
  std::array<std::size_t, 2> dims{};  // as given: 1 x terms, terms x 1 or rows x terms
  Size size;                          // as an argument of the eyes: 1x1 for one vector, rows x 1

  // The coefficients of eye `i` (the one vector for every eye).
  void row(std::size_t i, std::vector<double>& out) const {
    const std::size_t r = rows == 1 ? 0 : size.element(i);
    out.resize(terms);
    for (std::size_t t = 0; t < terms; ++t) out[t] = values[t * rows + r];
  }
};

// The pupils of a rescaling, in millimetres, as given.
struct Pupils {
  PerEye<double> measured;
  PerEye<double> analysis;
};

// The eyes a call refuses, in order, each with its reason.
using Refusals = std::vector<std::pair<std::size_t, std::string>>;

// The results that are one single per eye and field, in the caller's
// memory: one column per field, each of the results' count. The functions
// write straight into the arrays the host receives.
using Columns = std::span<float* const>;

// A matrix of doubles, column by column.
struct Matrix {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> values;
};

// The names of the result row (hoa_beta, alpha, beta, then the metrics in
// report order) or of its standard deviations (sd_hoa_beta, ...).
std::vector<const char*> row_keys(std::string_view (*name)(std::size_t)) {
  std::vector<const char*> keys;
  for (std::size_t i = 0; i < result_count; ++i) keys.push_back(name(i).data());
  return keys;
}

const std::vector<const char*>& result_keys() {
  static const std::vector<const char*> keys = row_keys(talvore::result_name);
  return keys;
}

const std::vector<const char*>& sd_result_keys() {
  static const std::vector<const char*> keys = row_keys(talvore::sd_result_name);
  return keys;
}

// The arguments' names and sizes, in order.
using Sizes = std::vector<std::pair<std::string_view, Size*>>;

std::size_t dim_of(const Size& size, std::size_t axis) {
  return axis < size.dims.size() ? size.dims[axis] : 1;
}

// For `argument`, broadcast to `result`, the element that each result reads:
// its subscript on each axis, or 1 where the argument's length is 1.
void map_elements(Size& argument, const Size& result) {
  argument.source.assign(result.count, 0);
  for (std::size_t i = 0; i < result.count; ++i) {
    std::size_t rest = i;
    std::size_t element = 0;
    std::size_t stride = 1;
    for (std::size_t axis = 0; axis < result.dims.size(); ++axis) {
      const std::size_t length = result.dims[axis];
      const std::size_t subscript = rest % length;
      rest /= length;
      const std::size_t own = dim_of(argument, axis);
      if (own != 1) element += subscript * stride;
      stride *= own;
    }
    argument.source[i] = element;
  }
}

// The results' size: on each axis the length of the arguments that are not
// 1 long there, which must agree (a column of eyes against a row of pupils
// gives a matrix); scalars stand for every eye. Each argument broadcast to
// it learns which element each result reads.
Checked common_size(const Sizes& arguments, Size& out) {
  std::size_t axes = 2;
  for (const auto& argument : arguments) axes = std::max(axes, argument.second->dims.size());
  Size result{std::vector<std::size_t>(axes, 1), 1, {}};
  std::vector<const std::pair<std::string_view, Size*>*> setter(axes, nullptr);
  for (const auto& argument : arguments) {
    if (argument.second->scalar()) continue;
    for (std::size_t axis = 0; axis < axes; ++axis) {
      const std::size_t length = dim_of(*argument.second, axis);
      if (length == 1) continue;
      if (setter[axis] == nullptr) {
        setter[axis] = &argument;
        result.dims[axis] = length;
      } else if (result.dims[axis] != length) {
        return Fault{"talvore:size",
                     "the inputs must be of one size, or broadcast together (a column against a "
                     "row), or scalars: " +
                         std::string(setter[axis]->first) + " is " +
                         size_text(*setter[axis]->second) + " but " + std::string(argument.first) +
                         " is " + size_text(*argument.second)};
      }
    }
  }
  for (const std::size_t length : result.dims) result.count *= length;
  // An empty argument makes empty results.
  for (const auto& argument : arguments) {
    if (argument.second->count == 0) result.count = 0;
  }
  // Trailing axes of length 1 beyond the second are not the host's.
  while (result.dims.size() > 2 && result.dims.back() == 1) result.dims.pop_back();
  for (const auto& argument : arguments) {
    Size& size = *argument.second;
    if (!size.scalar() && !(size == result)) map_elements(size, result);
  }
  out = result;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// 2. The functions of the package, on plain values

// Writes the result row of each eye at `out`, one column per result.
void evaluate_into(const Eyes& eyes, Columns out) {
  for (std::size_t i = 0; i < eyes.size.count; ++i) {
    const auto row =
        talvore::result_values(talvore::evaluate_metrics(eyes.summary(i), eyes.light[i]));
    for (std::size_t k = 0; k < result_count; ++k) out[k][i] = row[k];
  }
}

// Writes the standard deviations of each eye's result row at `out`, as the
// batch tool propagates them.
void propagate_into(const Eyes& eyes, Columns out) {
  talvore::EyeResult result;
  for (std::size_t i = 0; i < eyes.size.count; ++i) {
    talvore::EyeInput eye;
    eye.summary = eyes.summary(i);
    eye.light = eyes.light[i];
    eye.uncertainty = {eyes.sd_c40[i], eyes.sd_hoa[i]};
    talvore::evaluate_eye(eye, true, result);
    const auto row = talvore::sd_result_values(result);
    for (std::size_t k = 0; k < result_count; ++k) out[k][i] = row[k];
  }
}

// NaN in each column of `out` for each refused eye.
void refuse(const Refusals& refusals, Columns out) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& refusal : refusals) {
    for (float* column : out) column[refusal.first] = nan;
  }
}

// The eyes talvore-batch would refuse, in the words of evaluate's
// arguments: c40 above hoa, or a pupil outside 4 to 6 mm.
Refusals summary_refusals(const Eyes& eyes) {
  Refusals refusals;
  for (std::size_t i = 0; i < eyes.size.count; ++i) {
    const talvore::WavefrontSummary eye = eyes.summary(i);
    if (talvore::c40_above_hoa(eye)) {
      refusals.emplace_back(i, "c40 is greater than hoa");
    } else if (talvore::pupil_out_of_range(eye.pupil_diameter)) {
      refusals.emplace_back(i, "pupil_diameter is not between 4 and 6 mm");
    }
  }
  return refusals;
}

// evaluate: the result row of each eye at `out`, one column per result. A
// refused eye's results are NaN, those that do not depend on its c(4,0) and
// HOA too; the refusals are returned.
Refusals evaluate(const Eyes& eyes, Columns out) {
  evaluate_into(eyes, out);
  Refusals refusals = summary_refusals(eyes);
  refuse(refusals, out);
  return refusals;
}

// propagate: as evaluate, the standard deviations of the result row.
Refusals propagate(const Eyes& eyes, Columns out) {
  propagate_into(eyes, out);
  Refusals refusals = summary_refusals(eyes);
  refuse(refusals, out);
  return refusals;
}

// assess: the plausibility assessment of each eye.
std::vector<talvore::Plausibility> assess(const Eyes& eyes) {
  std::vector<talvore::Plausibility> assessments;
  assessments.reserve(eyes.size.count);
  for (std::size_t i = 0; i < eyes.size.count; ++i) {
    const talvore::WavefrontSummary summary = eyes.summary(i);
    const auto r = talvore::evaluate_metrics(summary, eyes.light[i]);
    assessments.push_back(talvore::assess_plausibility(summary, r.terms, r.values));
  }
  return assessments;
}

// The text of each assessment as the batch tool writes it in its warning
// column.
std::vector<std::string> assessment_texts(const std::vector<talvore::Plausibility>& assessments) {
  std::vector<std::string> texts(assessments.size());
  for (std::size_t i = 0; i < assessments.size(); ++i) {
    talvore::append_plausibility_text(texts[i], assessments[i]);
  }
  return texts;
}

// Why the vector of eye `i` cannot be rescaled, in the library's words.
Fault refused(std::string_view reason, std::size_t i, const Pupils& pupils) {
  return Fault{"talvore:zernike", std::string(reason) + " (eye " + std::to_string(i + 1) +
                                      ": measured_pupil " + number_text(pupils.measured[i]) +
                                      ", pupil " + number_text(pupils.analysis[i]) + ")"};
}

// zernike_rescale: the vectors of `eyes` eyes over their analysis pupils,
// in the layout of the coefficients given (a row per eye, or one vector of
// its orientation); or why the library refused one.
Checked zernike_rescale(const Vectors& vectors, const Pupils& pupils, std::size_t eyes,
                        Matrix& out) {
  const bool one_vector = eyes == 1 && vectors.rows == 1;
  out.rows = one_vector ? vectors.dims[0] : eyes;
  out.columns = one_vector ? vectors.dims[1] : vectors.terms;
  out.values.assign(eyes * vectors.terms, 0.0);
  std::vector<double> row;
  std::vector<double> rescaled(vectors.terms);
  for (std::size_t i = 0; i < eyes; ++i) {
    vectors.row(i, row);
    const auto reason =
        talvore::zernike::rescale(row, pupils.measured[i], pupils.analysis[i], rescaled);
    if (!reason.empty()) return refused(reason, i, pupils);
    for (std::size_t t = 0; t < vectors.terms; ++t) out.values[t * eyes + i] = rescaled[t];
  }
  return std::nullopt;
}

// The model's inputs of each eye of `eyes.size` from its vector, numbered
// in `order`: the vector rescaled to its analysis pupil in double precision,
// c(4,0) and the HOA RMS taken from it and rounded to single, and the
// pupil. An eye that cannot be derived (a pupil larger than its measured
// one, or not a positive number) or whose pupil is outside 4 to 6 mm has
// NaN for c40 and hoa, and is refused.
Refusals derive_eyes(const Vectors& vectors, const Pupils& pupils, talvore::zernike::Order order,
                     Eyes& eyes) {
  const std::size_t count = eyes.size.count;
  for (PerEye<float>* input : {&eyes.c40, &eyes.hoa, &eyes.pupil_diameter}) {
    input->values.resize(count);
    input->size = eyes.size;
  }
  std::vector<double> row;
  std::vector<double> work(vectors.terms);
  Refusals refusals;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i < count; ++i) {
    vectors.row(i, row);
    auto inputs =
        talvore::zernike::model_inputs(row, pupils.measured[i], pupils.analysis[i], work, order);
    const auto pupil = static_cast<float>(pupils.analysis[i]);
    if (inputs.error.empty() && talvore::pupil_out_of_range(pupil)) {
      inputs.error = "pupil is not between 4 and 6 mm";
    }
    if (!inputs.error.empty()) {
      refusals.emplace_back(i, std::string(inputs.error) + ": measured_pupil " +
                                   number_text(pupils.measured[i]) + " mm, pupil " +
                                   number_text(pupils.analysis[i]) + " mm");
      inputs.c40 = inputs.hoa = nan;
    }
    eyes.c40.values[i] = inputs.c40;
    eyes.hoa.values[i] = inputs.hoa;
    eyes.pupil_diameter.values[i] = pupil;
  }
  return refusals;
}

// The fields of from_zernike's results that come before the result row.
constexpr std::size_t derived_inputs = 3;

// from_zernike: the model's inputs derived from each eye's vector (see
// derive_eyes), then the model at that pupil. `out` holds c40, hoa and
// pupil_diameter, the result row and, with `with_sd`, its standard
// deviations. An eye refused costs only itself: NaN in its results.
Refusals from_zernike(const Vectors& vectors, const Pupils& pupils, talvore::zernike::Order order,
                      bool with_sd, Eyes& eyes, Columns out) {
  Refusals refusals = derive_eyes(vectors, pupils, order, eyes);
  std::copy(eyes.c40.values.begin(), eyes.c40.values.end(), out[0]);
  std::copy(eyes.hoa.values.begin(), eyes.hoa.values.end(), out[1]);
  std::copy(eyes.pupil_diameter.values.begin(), eyes.pupil_diameter.values.end(), out[2]);
  const Columns results = out.subspan(derived_inputs);
  evaluate_into(eyes, results);
  if (with_sd) propagate_into(eyes, results.subspan(result_count));
  refuse(refusals, results);
  return refusals;
}

// ---------------------------------------------------------------------------
// 3. Arguments: the host's arrays read into plain values

Size size_of(const mxArray* array) {
  const auto ndims = static_cast<std::size_t>(mxGetNumberOfDimensions(array));
  const mwSize* dims = mxGetDimensions(array);
  return {std::vector<std::size_t>(dims, dims + ndims),
          static_cast<std::size_t>(mxGetNumberOfElements(array)),
          {}};
}

// The class of an array as the host names it ("char", "cell", "logical").
std::string class_text(const mxArray* array) { return mxGetClassName(array); }

template <typename Out, typename In>
void convert(const mxArray* array, std::vector<Out>& out) {
  const In* in = static_cast<const In*>(mxGetData(array));
  std::transform(in, in + out.size(), out.begin(), [](In v) { return static_cast<Out>(v); });
}

// Every value of a real numeric array converted to `Out` (to a single:
// rounded once to the nearest, as the programs store what they read); false
// for a class that is not numeric.
template <typename Out>
bool convert_numbers(const mxArray* array, std::vector<Out>& out) {
  out.resize(static_cast<std::size_t>(mxGetNumberOfElements(array)));
  switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS: convert<Out, double>(array, out); return true;
    case mxSINGLE_CLASS: convert<Out, float>(array, out); return true;
    case mxINT8_CLASS: convert<Out, std::int8_t>(array, out); return true;
    case mxUINT8_CLASS: convert<Out, std::uint8_t>(array, out); return true;
    case mxINT16_CLASS: convert<Out, std::int16_t>(array, out); return true;
    case mxUINT16_CLASS: convert<Out, std::uint16_t>(array, out); return true;
    case mxINT32_CLASS: convert<Out, std::int32_t>(array, out); return true;
    case mxUINT32_CLASS: convert<Out, std::uint32_t>(array, out); return true;
    case mxINT64_CLASS: convert<Out, std::int64_t>(array, out); return true;
    case mxUINT64_CLASS: convert<Out, std::uint64_t>(array, out); return true;
    default: return false;
  }
}

// Why `array` cannot be read as numbers: sparse, not numeric, or complex.
Checked check_numeric(const mxArray* array, std::string_view name) {
  if (mxIsSparse(array)) {
    return Fault{"talvore:sparse", std::string(name) + " must be a full array, not sparse"};
  }
  if (!mxIsNumeric(array)) {
    return Fault{"talvore:notNumeric",
                 std::string(name) + " must be numeric, not " + class_text(array)};
  }
  if (mxIsComplex(array)) {
    return Fault{"talvore:complex", std::string(name) + " must be real, not complex"};
  }
  return std::nullopt;
}

template <typename T>
Checked read_numbers(const mxArray* array, std::string_view name, PerEye<T>& out) {
  if (auto fault = check_numeric(array, name)) return fault;
  out.size = size_of(array);
  convert_numbers(array, out.values);
  return std::nullopt;
}

constexpr std::string_view light_words = "'white', 'monochromatic', 1 or 2";

Fault bad_light(std::string_view what) {
  return Fault{"talvore:light",
               "light must be " + std::string(light_words) + ", not " + std::string(what)};
}

// The text of a char array that is one row (or empty), else nothing.
std::optional<std::string> text_of(const mxArray* array) {
  if (!mxIsChar(array) || mxGetNumberOfDimensions(array) != 2 || mxGetM(array) > 1) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(mxGetN(array)) + 1, '\0');
  if (mxGetString(array, text.data(), static_cast<mwSize>(text.size())) != 0) return std::nullopt;
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::optional<LightCondition> light_of_number(double value) {
  if (value == 1) return LightCondition::white;
  if (value == 2) return LightCondition::monochromatic;
  return std::nullopt;
}

// One light condition: a word, or 1 or 2 as text or as a real number.
Checked read_light_value(const mxArray* item, LightCondition& out) {
  if (const auto text = text_of(item)) {
    const auto light = talvore::parse_light(*text);
    if (!light) return bad_light("'" + *text + "'");
    out = *light;
    return std::nullopt;
  }
  if (mxIsNumeric(item) && !mxIsComplex(item) && !mxIsSparse(item) &&
      mxGetNumberOfElements(item) == 1) {
    const double value = mxGetScalar(item);
    const auto light = light_of_number(value);
    if (!light) return bad_light(number_text(value));
    out = *light;
    return std::nullopt;
  }
  if (mxIsComplex(item)) return bad_light("complex");
  if (mxIsChar(item)) return bad_light("a char array of " + size_text(size_of(item)));
  if (mxIsCell(item)) return bad_light("a cell array within the cell array");
  return bad_light("a " + size_text(size_of(item)) + " " + class_text(item));
}

// The light argument: one light condition for every eye, or a numeric array
// of 1 and 2, or a cell array of light conditions, one per eye.
Checked read_lights(const mxArray* array, PerEye<LightCondition>& out) {
  out.size = size_of(array);
  if (mxIsCell(array)) {
    out.values.resize(out.size.count);
    for (std::size_t i = 0; i < out.size.count; ++i) {
      const mxArray* item = mxGetCell(array, static_cast<mwIndex>(i));
      if (item == nullptr) return bad_light("an empty cell");
      if (auto fault = read_light_value(item, out.values[i])) return fault;
    }
    return std::nullopt;
  }
  if (mxIsNumeric(array) && !mxIsComplex(array) && !mxIsSparse(array) && !out.size.scalar()) {
    // The codes compared as given, not rounded to single first.
    std::vector<double> codes;
    convert_numbers(array, codes);
    out.values.resize(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const auto light = light_of_number(codes[i]);
      if (!light) return bad_light(number_text(codes[i]));
      out.values[i] = *light;
    }
    return std::nullopt;
  }
  // One light condition: a word is one value, whatever its length.
  out.size = Size{{1, 1}, 1, {}};
  out.values.resize(1);
  return read_light_value(array, out.values[0]);
}

// The light of talvore.coefficients: one light condition.
Checked read_one_light(const mxArray* array, LightCondition& out) {
  PerEye<LightCondition> light;
  if (auto fault = read_lights(array, light)) return fault;
  if (!light.size.scalar()) {
    return Fault{"talvore:light",
                 "light must be one light condition, not " + std::to_string(light.size.count)};
  }
  out = light[0];
  return std::nullopt;
}

// sd_c40 and sd_hoa, the fifth and sixth arguments, whose sizes join
// `sizes`.
Checked read_sds(const mxArray* const* args, Eyes& eyes, Sizes& sizes) {
  if (auto fault = read_numbers(args[4], "sd_c40", eyes.sd_c40)) return fault;
  if (auto fault = read_numbers(args[5], "sd_hoa", eyes.sd_hoa)) return fault;
  sizes.emplace_back("sd_c40", &eyes.sd_c40.size);
  sizes.emplace_back("sd_hoa", &eyes.sd_hoa.size);
  return std::nullopt;
}

// c40, hoa, pupil_diameter, light and, with `with_sd`, sd_c40 and sd_hoa.
Checked read_eyes(const mxArray* const* args, bool with_sd, Eyes& eyes) {
  if (auto fault = read_numbers(args[0], "c40", eyes.c40)) return fault;
  if (auto fault = read_numbers(args[1], "hoa", eyes.hoa)) return fault;
  if (auto fault = read_numbers(args[2], "pupil_diameter", eyes.pupil_diameter)) return fault;
  if (auto fault = read_lights(args[3], eyes.light)) return fault;
  Sizes sizes{{"c40", &eyes.c40.size},
              {"hoa", &eyes.hoa.size},
              {"pupil_diameter", &eyes.pupil_diameter.size},
              {"light", &eyes.light.size}};
  if (with_sd) {
    if (auto fault = read_sds(args, eyes, sizes)) return fault;
  }
  return common_size(sizes, eyes.size);
}

Checked read_vectors(const mxArray* array, Vectors& out) {
  if (auto fault = check_numeric(array, "coefficients")) return fault;
  if (mxGetNumberOfDimensions(array) != 2) {
    return Fault{"talvore:size",
                 "coefficients must be a vector, or a matrix with one eye per row, not " +
                     size_text(size_of(array))};
  }
  convert_numbers(array, out.values);
  const auto m = static_cast<std::size_t>(mxGetM(array));
  const auto n = static_cast<std::size_t>(mxGetN(array));
  const bool vector = m == 1 || n == 1;
  out.rows = vector ? 1 : m;
  out.terms = vector ? m * n : n;
  out.dims = {m, n};
  out.size = vector ? Size{{1, 1}, 1, {}} : Size{{m, 1}, m, {}};
  if (out.terms > talvore::zernike::max_terms) {
    return Fault{"talvore:zernike",
                 "coefficients: " + std::string(talvore::zernike::too_many_terms) + " (" +
                     std::to_string(talvore::zernike::max_terms) + ")"};
  }
  // A vector short of c(4,0) or of the rest of an order would read as a
  // c(4,0) or HOA that leaves those terms out.
  if (const std::string problem = talvore::zernike::length_message(out.terms); !problem.empty()) {
    return Fault{"talvore:zernike", "coefficients: " + problem};
  }
  return std::nullopt;
}

Checked read_pupils(const mxArray* measured, const mxArray* analysis, Pupils& out) {
  if (auto fault = read_numbers(measured, "measured_pupil", out.measured)) return fault;
  return read_numbers(analysis, "pupil", out.analysis);
}

// coefficients, measured_pupil and pupil of zernike_rescale, of one size.
Checked read_rescaling(const mxArray* const* args, Vectors& vectors, Pupils& pupils, Size& size) {
  if (auto fault = read_vectors(args[0], vectors)) return fault;
  if (auto fault = read_pupils(args[1], args[2], pupils)) return fault;
  return common_size({{"coefficients", &vectors.size},
                      {"measured_pupil", &pupils.measured.size},
                      {"pupil", &pupils.analysis.size}},
                     size);
}

// coefficients, measured_pupil, pupil, light and, with `with_sd`, sd_c40
// and sd_hoa of from_zernike, of one size (that of `eyes`).
Checked read_zernike_eyes(const mxArray* const* args, bool with_sd, Vectors& vectors,
                          Pupils& pupils, Eyes& eyes) {
  if (auto fault = read_vectors(args[0], vectors)) return fault;
  if (auto fault = read_pupils(args[1], args[2], pupils)) return fault;
  if (auto fault = read_lights(args[3], eyes.light)) return fault;
  Sizes sizes{{"coefficients", &vectors.size},
              {"measured_pupil", &pupils.measured.size},
              {"pupil", &pupils.analysis.size},
              {"light", &eyes.light.size}};
  if (with_sd) {
    if (auto fault = read_sds(args, eyes, sizes)) return fault;
  }
  return common_size(sizes, eyes.size);
}

// A trailing 'order', ORDER pair of the arguments (of a function that takes
// one): whether there is one.
bool has_order_pair(int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) return false;
  const auto name = text_of(prhs[nrhs - 2]);
  return name && *name == "order";
}

// The numbering of a trailing 'order', ORDER pair, the OSA/ANSI order
// without one; `nrhs` then counts the arguments before it.
Checked read_order(int& nrhs, const mxArray* prhs[], talvore::zernike::Order& out) {
  out = talvore::zernike::Order::ansi;
  if (!has_order_pair(nrhs, prhs)) return std::nullopt;
  const auto word = text_of(prhs[nrhs - 1]);
  const auto parsed = word ? talvore::zernike::parse_order(*word) : std::nullopt;
  if (!parsed) {
    return Fault{"talvore:order", "order must be 'ansi' or 'noll'" +
                                      (word ? ", not '" + *word + "'" : std::string())};
  }
  out = *parsed;
  nrhs -= 2;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// 4. Results: plain values made into the host's arrays

// The lengths of `size` as the host takes them.
std::vector<mwSize> host_dims(const Size& size) {
  return std::vector<mwSize>(size.dims.begin(), size.dims.end());
}

// A struct of `names.size()` fields, each a fresh array made by `make`;
// `data` receives each array's data.
template <typename T, typename Make>
mxArray* struct_of_arrays(const std::vector<const char*>& names, std::vector<T*>& data, Make make) {
  mxArray* out = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()),
                                      const_cast<const char**>(names.data()));
  data.resize(names.size());
  for (std::size_t f = 0; f < names.size(); ++f) {
    mxArray* field = make();
    data[f] = static_cast<T*>(mxGetData(field));
    mxSetFieldByNumber(out, 0, static_cast<int>(f), field);
  }
  return out;
}

mxArray* single_array(const std::vector<mwSize>& dims) {
  return mxCreateUninitNumericArray(static_cast<mwSize>(dims.size()),
                                    const_cast<mwSize*>(dims.data()), mxSINGLE_CLASS, mxREAL);
}

mxArray* logical_array(const std::vector<mwSize>& dims) {
  return mxCreateLogicalArray(static_cast<mwSize>(dims.size()), dims.data());
}

// A struct of single arrays of `size`, one per name, for a function to
// write its results into: `columns` are the arrays' data.
struct SingleStruct {
  mxArray* array = nullptr;
  std::vector<float*> columns;
};

SingleStruct single_struct(const std::vector<const char*>& names, const Size& size) {
  SingleStruct out;
  const std::vector<mwSize> dims = host_dims(size);
  out.array = struct_of_arrays(names, out.columns, [&] { return single_array(dims); });
  return out;
}

// The one result of the host's built-in function `name` on `args`, which
// are destroyed. It is called through `builtin`, so that a function of the
// same name that the user has on the path (a reshape.m of their own) is not
// the one called.
mxArray* host_call(const char* name, std::vector<mxArray*> args) {
  args.insert(args.begin(), mxCreateString(name));
  mxArray* result = nullptr;
  mexCallMATLAB(1, &result, static_cast<int>(args.size()), args.data(), "builtin");
  for (mxArray* arg : args) mxDestroyArray(arg);
  return result;
}

// The subscript of A(index) as subsref takes it: struct('type', '()',
// 'subs', {{index}}).
mxArray* paren_index(mxArray* index) {
  const char* fields[] = {"type", "subs"};
  mxArray* subscript = mxCreateStructMatrix(1, 1, 2, fields);
  mxSetField(subscript, 0, "type", mxCreateString("()"));
  mxArray* subs = mxCreateCellMatrix(1, 1);
  mxSetCell(subs, 0, index);
  mxSetField(subscript, 0, "subs", subs);
  return subscript;
}

// A cell array of `size` whose element i is the text `text(i)`, as
// mxCreateString makes it ('' is 0x0). Each distinct text is made once, in
// one cell of the distinct texts, and the host indexes that cell with each
// element's number, so that the elements share the host's few texts: an
// array made for each element costs the host more than the model's whole
// computation (about 650 ms for a million '' in Octave 7, where the
// indexing takes about 20).
template <typename Text>
mxArray* text_cells(const Size& size, Text text) {
  const std::vector<mwSize> dims = host_dims(size);
  std::vector<const char*> distinct{""};
  std::unordered_map<std::string_view, double> numbers;
  mxArray* index = mxCreateUninitNumericArray(
      static_cast<mwSize>(dims.size()), const_cast<mwSize*>(dims.data()), mxDOUBLE_CLASS, mxREAL);
  double* number = static_cast<double*>(mxGetData(index));
  for (std::size_t i = 0; i < size.count; ++i) {
    const char* element = text(i);
    if (*element == '\0') {
      number[i] = 1;
      continue;
    }
    const auto [known, added] =
        numbers.try_emplace(element, static_cast<double>(distinct.size() + 1));
    if (added) distinct.push_back(element);
    number[i] = known->second;
  }
  mxArray* texts = mxCreateCellMatrix(static_cast<mwSize>(distinct.size()), 1);
  for (std::size_t t = 0; t < distinct.size(); ++t) {
    mxSetCell(texts, static_cast<mwIndex>(t), mxCreateString(distinct[t]));
  }
  // texts(index) has the orientation of texts when index is a vector, so
  // it is given the results' size after.
  mxArray* shape = mxCreateDoubleMatrix(1, static_cast<mwSize>(dims.size()), mxREAL);
  std::copy(dims.begin(), dims.end(), static_cast<double*>(mxGetData(shape)));
  return host_call("reshape", {host_call("subsref", {texts, paren_index(index)}), shape});
}

// Adds to `out` the field error: a cell of texts of `size`, the reason of
// each refused eye, '' for each eye computed.
void add_errors(mxArray* out, const Size& size, const Refusals& refusals) {
  std::size_t next = 0;
  mxArray* errors = text_cells(size, [&](std::size_t i) {
    const bool refused_eye = next < refusals.size() && refusals[next].first == i;
    return refused_eye ? refusals[next++].second.c_str() : "";
  });
  mxAddField(out, "error");
  mxSetField(out, 0, "error", errors);
}

// The results of `set`, by their index in `result_keys`.
std::vector<std::size_t> results_of(talvore::ResultSet set) {
  std::vector<std::size_t> results;
  for (std::size_t i = 0; i < result_count; ++i) {
    if ((set >> i) & 1u) results.push_back(i);
  }
  return results;
}

const char* flag_key(std::size_t f) {
  return talvore::flag_name(static_cast<PlausibilityFlag>(f)).data();
}

// The assessments of eyes of `size`: each flag's logical array, `plausible`
// where none holds, and in `which` the results each flag concerns.
mxArray* assessment_struct(const std::vector<talvore::Plausibility>& assessments,
                           const Size& size) {
  const std::vector<mwSize> dims = host_dims(size);
  std::vector<const char*> names;
  for (std::size_t f = 0; f < talvore::plausibility_flag_count; ++f) names.push_back(flag_key(f));
  names.push_back("plausible");
  std::vector<mxLogical*> flags;
  mxArray* result = struct_of_arrays(names, flags, [&] { return logical_array(dims); });

  // For each flag, a struct with a logical array for each result it can
  // concern.
  mxArray* which =
      mxCreateStructMatrix(1, 1, static_cast<int>(talvore::plausibility_flag_count), names.data());
  std::vector<std::vector<std::size_t>> possible;
  std::vector<std::vector<mxLogical*>> named;
  for (std::size_t f = 0; f < talvore::plausibility_flag_count; ++f) {
    possible.push_back(results_of(talvore::possible_results(static_cast<PlausibilityFlag>(f))));
    std::vector<const char*> keys;
    for (const std::size_t i : possible.back()) keys.push_back(result_keys()[i]);
    named.emplace_back();
    mxSetFieldByNumber(which, 0, static_cast<int>(f),
                       struct_of_arrays(keys, named.back(), [&] { return logical_array(dims); }));
  }
  mxAddField(result, "which");
  mxSetField(result, 0, "which", which);

  for (std::size_t i = 0; i < assessments.size(); ++i) {
    const talvore::Plausibility& p = assessments[i];
    for (std::size_t f = 0; f < talvore::plausibility_flag_count; ++f) {
      const auto flag = static_cast<PlausibilityFlag>(f);
      flags[f][i] = p.has(flag);
      const talvore::ResultSet concerned = talvore::concerned_results(p, flag);
      for (std::size_t j = 0; j < possible[f].size(); ++j) {
        named[f][j][i] = ((concerned >> possible[f][j]) & 1u) != 0;
      }
    }
    flags[talvore::plausibility_flag_count][i] = p.plausible();
  }
  return result;
}

mxArray* double_matrix(const Matrix& matrix) {
  mxArray* out = mxCreateDoubleMatrix(static_cast<mwSize>(matrix.rows),
                                      static_cast<mwSize>(matrix.columns), mxREAL);
  std::copy(matrix.values.begin(), matrix.values.end(), mxGetPr(out));
  return out;
}

mxArray* text_array(std::string_view text) { return mxCreateString(std::string(text).c_str()); }

mxArray* single_scalar(float value) {
  mxArray* out = mxCreateNumericMatrix(1, 1, mxSINGLE_CLASS, mxREAL);
  *static_cast<float*>(mxGetData(out)) = value;
  return out;
}

// A column of structs, one per row of `rows`, with the fields `names`.
mxArray* struct_column(std::size_t rows, const std::vector<const char*>& names) {
  return mxCreateStructMatrix(static_cast<mwSize>(rows), 1, static_cast<int>(names.size()),
                              const_cast<const char**>(names.data()));
}

// A metric's key, its name as the report prints it, and its unit, into
// element `i` of `out`.
void set_metric_names(mxArray* out, mwIndex i, const talvore::MetricInfo& info) {
  mxSetField(out, i, "key", text_array(info.name));
  mxSetField(out, i, "name", text_array(info.report_name));
  mxSetField(out, i, "unit", text_array(info.unit));
}

// The library's coefficient table of one light condition.
mxArray* coefficient_structs(LightCondition light) {
  mxArray* out = struct_column(metric_count, {"key", "name", "unit", "a0", "a1", "a2", "a3"});
  const auto table = talvore::coefficient_table(light);
  for (std::size_t k = 0; k < metric_count; ++k) {
    const auto i = static_cast<mwIndex>(k);
    set_metric_names(out, i, talvore::metric_table[k]);
    mxSetField(out, i, "a0", single_scalar(table[k].a0));
    mxSetField(out, i, "a1", single_scalar(table[k].a1));
    mxSetField(out, i, "a2", single_scalar(table[k].a2));
    mxSetField(out, i, "a3", single_scalar(table[k].a3));
  }
  return out;
}

std::string_view kind_name(MetricKind kind) {
  switch (kind) {
    case MetricKind::modulation: return "modulation";
    case MetricKind::focus: return "focus";
    case MetricKind::width: return "width";
  }
  return "";
}

// The library's metric table without its coefficients; a metric without a
// spatial frequency has NaN.
mxArray* metric_structs() {
  mxArray* out = struct_column(metric_count, {"key", "name", "unit", "frequency", "kind"});
  for (std::size_t k = 0; k < metric_count; ++k) {
    const auto i = static_cast<mwIndex>(k);
    const talvore::MetricInfo& info = talvore::metric_table[k];
    set_metric_names(out, i, info);
    mxSetField(out, i, "frequency", mxCreateDoubleScalar(info.cpd != 0 ? info.cpd : mxGetNaN()));
    mxSetField(out, i, "kind", text_array(kind_name(info.kind)));
  }
  return out;
}

// The library's flags of the assessment, in its order.
mxArray* flag_structs() {
  mxArray* out =
      struct_column(talvore::plausibility_flag_count, {"key", "description", "kind", "advice"});
  for (std::size_t f = 0; f < talvore::plausibility_flag_count; ++f) {
    const auto flag = static_cast<PlausibilityFlag>(f);
    const auto i = static_cast<mwIndex>(f);
    mxSetField(out, i, "key", text_array(talvore::flag_name(flag)));
    mxSetField(out, i, "description", text_array(talvore::flag_description(flag)));
    mxSetField(out, i, "kind", text_array(talvore::flag_kind_name(talvore::flag_kind(flag))));
    mxSetField(out, i, "advice", text_array(talvore::flag_advice(flag)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// 5. The package's functions: arguments in, results out

// The calls of the package's functions, each with its arguments counted
// already (see `run`).
using Call = Checked (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

Checked call_metrics(int, mxArray* plhs[], int, const mxArray*[]) {
  plhs[0] = metric_structs();
  return std::nullopt;
}

Checked call_flags(int, mxArray* plhs[], int, const mxArray*[]) {
  plhs[0] = flag_structs();
  return std::nullopt;
}

Checked call_coefficients(int, mxArray* plhs[], int, const mxArray* prhs[]) {
  LightCondition light{};
  if (auto fault = read_one_light(prhs[0], light)) return fault;
  plhs[0] = coefficient_structs(light);
  return std::nullopt;
}

// evaluate(c40, hoa, pupil_diameter, light) and propagate(..., sd_c40,
// sd_hoa): a struct of the result row's single arrays, and error.
template <Refusals (*compute)(const Eyes&, Columns)>
Checked call_rows(mxArray* plhs[], const mxArray* prhs[], bool with_sd) {
  Eyes eyes;
  if (auto fault = read_eyes(prhs, with_sd, eyes)) return fault;
  SingleStruct out = single_struct(result_keys(), eyes.size);
  add_errors(out.array, eyes.size, compute(eyes, out.columns));
  plhs[0] = out.array;
  return std::nullopt;
}

Checked call_evaluate(int, mxArray* plhs[], int, const mxArray* prhs[]) {
  return call_rows<evaluate>(plhs, prhs, false);
}

Checked call_propagate(int, mxArray* plhs[], int, const mxArray* prhs[]) {
  return call_rows<propagate>(plhs, prhs, true);
}

// assess(c40, hoa, pupil_diameter, light): the flags' struct and, asked for
// a second output, the text of each eye's assessment.
Checked call_assess(int nlhs, mxArray* plhs[], int, const mxArray* prhs[]) {
  Eyes eyes;
  if (auto fault = read_eyes(prhs, false, eyes)) return fault;
  const std::vector<talvore::Plausibility> assessments = assess(eyes);
  plhs[0] = assessment_struct(assessments, eyes.size);
  if (nlhs > 1) {
    const std::vector<std::string> texts = assessment_texts(assessments);
    plhs[1] = text_cells(eyes.size, [&](std::size_t i) { return texts[i].c_str(); });
  }
  return std::nullopt;
}

// from_zernike(coefficients, measured_pupil, pupil, light[, sd_c40,
// sd_hoa][, 'order', ORDER]): a struct of c40, hoa and pupil_diameter (the
// model's inputs), the result row and, with standard deviations, sd_ and
// each key of the row, then error: a cell of texts, '' for each eye
// computed.
Checked call_from_zernike(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  talvore::zernike::Order order{};
  if (auto fault = read_order(nrhs, prhs, order)) return fault;
  const bool with_sd = nrhs == 6;
  Vectors vectors;
  Pupils pupils;
  Eyes eyes;
  if (auto fault = read_zernike_eyes(prhs, with_sd, vectors, pupils, eyes)) return fault;
  std::vector<const char*> names{"c40", "hoa", "pupil_diameter"};
  names.insert(names.end(), result_keys().begin(), result_keys().end());
  if (with_sd) names.insert(names.end(), sd_result_keys().begin(), sd_result_keys().end());
  SingleStruct out = single_struct(names, eyes.size);
  add_errors(out.array, eyes.size,
             from_zernike(vectors, pupils, order, with_sd, eyes, out.columns));
  plhs[0] = out.array;
  return std::nullopt;
}

// zernike_rescale(coefficients, measured_pupil, pupil): the vectors over the
// analysis pupil, as doubles.
Checked call_zernike_rescale(int, mxArray* plhs[], int, const mxArray* prhs[]) {
  Vectors vectors;
  Pupils pupils;
  Size size;
  if (auto fault = read_rescaling(prhs, vectors, pupils, size)) return fault;
  Matrix rescaled;
  if (auto fault = zernike_rescale(vectors, pupils, size.count, rescaled)) return fault;
  plhs[0] = double_matrix(rescaled);
  return std::nullopt;
}

// The functions of the package, by the name of their MEX file: what each
// takes and gives, and its call.
struct Function {
  std::string_view name;
  int inputs;
  int more_inputs;  // the count with the optional ones, or `inputs`
  int outputs;      // at most
  std::string_view arguments;
  Call call;
  bool takes_order = false;  // and a trailing 'order', ORDER pair
};
constexpr std::array<Function, 8> functions{{
    {"evaluate", 4, 4, 1, "c40, hoa, pupil_diameter, light", call_evaluate},
    {"propagate", 6, 6, 1, "c40, hoa, pupil_diameter, light, sd_c40, sd_hoa", call_propagate},
    {"assess", 4, 4, 2, "c40, hoa, pupil_diameter, light", call_assess},
    {"coefficients", 1, 1, 1, "light", call_coefficients},
    {"metrics", 0, 0, 1, "", call_metrics},
    {"flags", 0, 0, 1, "", call_flags},
    {"from_zernike", 4, 6, 1,
     "coefficients, measured_pupil, pupil, light[, sd_c40, sd_hoa][, 'order', ORDER]",
     call_from_zernike, true},
    {"zernike_rescale", 3, 3, 1, "coefficients, measured_pupil, pupil", call_zernike_rescale},
}};

std::string count_text(int count, std::string_view one) {
  return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
}

// The call of `function`, once its arguments and outputs are counted.
Checked run(const Function& function, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int counted = function.takes_order && has_order_pair(nrhs, prhs) ? nrhs - 2 : nrhs;
  if (counted != function.inputs && counted != function.more_inputs) {
    std::string text = "expected ";
    if (function.more_inputs != function.inputs) {
      text += std::to_string(function.inputs) + " or ";
    }
    text += count_text(function.more_inputs, "argument");
    if (!function.arguments.empty()) text += " (" + std::string(function.arguments) + ")";
    return Fault{"talvore:nargin", text + ", not " + std::to_string(nrhs)};
  }
  if (nlhs > function.outputs) {
    return Fault{"talvore:nargout", "expected at most " + count_text(function.outputs, "output") +
                                        ", not " + std::to_string(nlhs)};
  }
  return function.call(nlhs, plhs, nrhs, prhs);
}

// The function of this MEX file: its name, without the package's prefix
// that a host may give with it.
const Function* this_function() {
  std::string_view name = mexFunctionName();
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  for (const Function& function : functions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

Checked call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Function* function = this_function();
  if (function == nullptr) {
    std::string names;
    for (const Function& f : functions) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return Fault{"talvore:gateway", "this MEX file is named " + std::string(mexFunctionName()) +
                                        "; it must be named after one of " + names};
  }
  try {
    return run(*function, nlhs, plhs, nrhs, prhs);
  } catch (const std::bad_alloc&) {
    return Fault{"talvore:outOfMemory", "out of memory"};
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The fault is copied out of the C++ objects, which are gone before the
  // host takes over.
  std::array<char, 64> id{};
  std::array<char, 1024> message{};
  if (auto fault = call(nlhs, plhs, nrhs, prhs)) {
    std::snprintf(id.data(), id.size(), "%s", fault->id);
    std::snprintf(message.data(), message.size(), "%s", fault->message.c_str());
  }
  if (id[0] != '\0') mexErrMsgIdAndTxt(id.data(), "%s", message.data());
}

// What the files of the Python module share: the array types it takes and
// gives, and the bindings that module.cc adds from the other files.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

namespace talvore::python {

namespace py = pybind11;

// Float32 arrays in C order (a strided one is copied into that order); an
// array of another type is refused rather than converted, so that the Python
// side decides every conversion.
using FloatArray = py::array_t<float, py::array::c_style>;
using LightArray = py::array_t<std::uint8_t, py::array::c_style>;

// Rows of results: row r holds result r (the order of `result_name`) of
// `count` eyes.
FloatArray result_rows(py::ssize_t count);

// evaluate_frame's loop, the frame's columns and read_table (frame.cc).
void bind_frames(py::module_& m);

}  // namespace talvore::python

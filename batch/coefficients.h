// The two coefficient tables of the model as data, for `--coefficients`:
// one row per light condition and metric, white light first, each metric
// in report order.
#pragma once

#include "batch/batch.h"

#include <string>

namespace talvore::batch {

// The names of the columns, in order.
inline constexpr std::string_view coefficient_columns[] = {"light", "number", "key", "name", "unit",
                                                           "a0",    "a1",     "a2",  "a3"};

// Both tables in `format`: a CSV header and 52 rows, or 52 JSON objects, one
// per line. Each coefficient is written in the shortest form that reads
// back as the single the model stores.
std::string coefficients_text(OutputFormat format);

}  // namespace talvore::batch

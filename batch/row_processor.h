// Turns one record of a batch run's table into its output rows.
#pragma once

#include "batch/csv.h"
#include "batch/row.h"
#include "batch/writers.h"
#include "batch/zernike_columns.h"
#include "model/eye.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvore::batch {

// What a record's rows depend on beside the record: the table's header and
// columns, the output's dialect (settled by the first row, before any
// worker starts) and writer, and of the run's options the input's name for
// messages, the light of rows without one, the Zernike pupils and the
// layout.
struct RowContext {
  const CsvRecord& header;
  const Columns& columns;
  const Dialect& dialect;
  const RowWriter& writer;
  std::string_view input_name;
  std::optional<LightCondition> default_light;
  const ZernikeOptions& zernike;
  Layout layout;
};

// The most that a record's rows for one pupil can write beyond its own
// bytes: 29 values and their deviations, the flags, the warning, a long
// row's metric names (measured: under 3 KiB).
inline constexpr std::size_t row_text_bound = std::size_t{8} << 10;

// What a record gives, beside its output: whether it was rejected (with
// its message) and whether its output carries a warning.
struct RowOutcome {
  bool rejected = false;
  bool warning = false;
  std::string message;  // without its line end; empty unless rejected
};

// Turns one record into its output. Each thread of a run has its own, for
// the storage its results keep from row to row; what its context names is
// shared and only read.
class RowProcessor {
 public:
  explicit RowProcessor(const RowContext& context);

  // Appends the record's rows to `out`. Returns false, leaving them
  // unfinished, where the rows for the next pupil (a row, or in the long
  // layout a row for each metric) might take `out` beyond `limit` bytes.
  bool process(const CsvRecord& record, std::string& out, RowOutcome& outcome,
               std::size_t limit = static_cast<std::size_t>(-1));

 private:
  // Whether `out` has room for rows of at most `most` bytes within `limit`.
  struct Room {
    std::size_t limit = static_cast<std::size_t>(-1);  // none
    std::size_t most = 0;
    bool fits(const std::string& out) const { return most <= limit && out.size() <= limit - most; }
  };

  void evaluate(const EyeInput& input);

  // A row of a Zernike table: an output row for each analysis pupil (its
  // cell's, or each of --pupil in turn), each rejected on its own when the
  // pupil is larger than the measured one, and all of them when the row's
  // cells are at fault.
  bool process_vector(const CsvRecord& record, std::string& out, RowOutcome& outcome, Room room);

  RowContext context_;
  std::size_t header_bytes_;
  std::size_t rows_per_pupil_;
  EyeResult result_;  // kept from row to row for its texts' storage
  VectorRowReader vectors_;
};

}  // namespace talvore::batch

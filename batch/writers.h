// The writers of a batch run's rows: the header and each row of the output,
// as CSV or JSON lines, in the wide or the long layout, chosen once a run.
#pragma once

#include "batch/csv.h"
#include "batch/row.h"
#include "model/eye.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvore::batch {

// The dialect of the CSV output.
struct Dialect {
  char delimiter = ',';
  bool decimal_comma = false;
  // The input's delimiter differs, so its fields are quoted anew and its
  // numbers' decimal commas become points.
  bool recode_inputs = false;
};

// Whether column i holds a number that the model reads, or a Zernike
// table's coefficient or measured pupil: the columns whose decimal mark the
// output keeps or recodes.
bool holds_number(const Columns& columns, std::size_t i);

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

// The writer of the format and layout, for a table of `header` and
// `columns`, its CSV in `dialect` (which the writer reads as the run
// settles it).
std::unique_ptr<RowWriter> make_writer(OutputFormat format, Layout layout, const CsvRecord& header,
                                       const Columns& columns, const Dialect& dialect);

}  // namespace talvore::batch

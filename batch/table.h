// A table of eyes read for a front end that takes the eyes themselves
// rather than the batch tool's output (the Python package's figures): the
// batch tool's reader, header mapping and row checks, with its messages,
// which the batch run writes through the same helpers (batch/messages.h).
#pragma once

#include "batch/batch.h"
#include "batch/csv.h"
#include "batch/row.h"
#include "console/io.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace talvore::batch {

// What read_table hands over.
class TableVisitor {
 public:
  virtual ~TableVisitor() = default;
  // The header, once the model's columns are found in it; a reason (not
  // empty) ends the reading with that problem, located at the header.
  virtual std::string header(const CsvRecord& header) = 0;
  // Each row that passes the checks, with its number (the table's rows
  // counted from 1 after the header) and its eye; for a Zernike table read
  // at the pupils of --pupil, once for each pupil that the row passes at,
  // with that pupil as written (empty otherwise).
  virtual void eye(const CsvRecord& record, std::uint64_t row, const EyeInput& eye,
                   std::string_view pupil) = 0;
};

// Reads the table from `input` as run_batch does (the options' delimiter,
// default light and input name) and hands each eye that passes the checks
// to `visitor`, writing to `errors` what run_batch writes there: a line per
// rejected row (for a Zernike table, per row and pupil refused) and any
// problem that ends the run. Returns the exit status
// that run_batch would.
int read_table(const BatchOptions& options, ByteSource& input, TableVisitor& visitor,
               LineSink& errors);

}  // namespace talvore::batch

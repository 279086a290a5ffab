/*
 * Reads a delimited table and hands its eyes to a visitor as they are parsed, keeping no rows
 * itself. The header is read and mapped to columns first, and the visitor may veto it before any
 * row is read. Each row then yields one eye, or for a Zernike table one per analysis pupil. A
 * refused row or pupil is reported and skipped, while an unreadable record ends the run.
 */
#include "batch/table.h"

#include "batch/messages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace talvore::batch {

int read_table(const BatchOptions& options, ByteSource& input, TableVisitor& visitor,
               LineSink& errors) {
  const auto message = [&](const std::string& text) { errors.write_line(text + "\n"); };
  CsvReader reader(input, options.delimiter);
  CsvRecord header;
  const ReadStatus first = reader.read(header);
  if (first != ReadStatus::record) {
    message(first == ReadStatus::end ? options.input_name + ": no header row"
                                     : unreadable_input(options.input_name, reader, first));
    return exit_failure;
  }
  const auto mapped = map_header(header, options.default_light.has_value(), options.layout,
                                 reader.delimiter(), options.zernike, options.columns);
  if (const auto* problem = std::get_if<HeaderProblem>(&mapped)) {
    message(located(options.input_name, problem->at) + problem->reason);
    return exit_failure;
  }
  Columns columns = std::get<Columns>(mapped);
  // Taken from the reader rather than the options, and set before any row is parsed: with a
  // semicolon as delimiter, "1,5" can be a number.
  columns.decimal_comma = reader.delimiter() != ',';
  if (const std::string problem = visitor.header(header); !problem.empty()) {
    message(located(options.input_name, header.start()) + problem);
    return exit_failure;
  }

  // A Zernike table's eyes are its rows' vectors at each analysis pupil,
  // each refused at a pupil costing only that eye, as the batch run has it.
  const bool vectors = columns.zernike.active();
  const bool listed = vectors && columns.zernike.pupil_from_list;
  VectorRowReader vector_rows(columns, header, options.zernike, options.default_light);
  bool rejected = false;
  const auto reject = [&](const CsvRecord& record, const RowProblem& problem) {
    message(located(options.input_name, problem.at) + rejected_reason(header, record, problem));
    rejected = true;
  };
  CsvRecord record;
  // The count advances past rejected rows too: if row 2 is refused, the visitor sees rows 1 and 3.
  for (std::uint64_t row = 1;; ++row) {
    const ReadStatus status = reader.read(record);
    if (status == ReadStatus::end) break;
    if (status != ReadStatus::record) {
      message(unreadable_input(options.input_name, reader, status));
      // Eyes from earlier rows have already reached the visitor by now, so it can hold a partial
      // table when this status comes back.
      return exit_failure;
    }
    if (!vectors) {
      const auto eye = read_eye(columns, record, options.default_light);
      if (const auto* problem = std::get_if<RowProblem>(&eye)) {
        // As the batch run words it: the row itself was read whole.
        message(located(options.input_name, problem->at) + problem->reason);
        rejected = true;
      } else {
        visitor.eye(record, row, std::get<EyeInput>(eye), {});
      }
      continue;
    }
    // A problem here refuses the whole row, before any pupil is tried.
    if (const auto problem = vector_rows.read(record)) {
      reject(record, *problem);
      continue;
    }
    // With three pupils and one refused, the visitor gets two eyes under the same row number, and
    // the run still ends with exit_rejected_rows.
    for (std::size_t i = 0; i < vector_rows.pupils(); ++i) {
      const auto eye = vector_rows.at(i);
      if (const auto* problem = std::get_if<RowProblem>(&eye)) {
        // As the batch run words it: the row itself was read whole.
        message(located(options.input_name, problem->at) + problem->reason);
        rejected = true;
      } else {
        visitor.eye(record, row, std::get<EyeInput>(eye),
                    listed ? std::string_view(options.zernike.pupils[i].text) : std::string_view());
      }
    }
  }
  return rejected ? exit_rejected_rows : exit_all_rows;
}

}  // namespace talvore::batch

#include "batch/table.h"

#include "batch/messages.h"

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
  if (columns.zernike.active()) {
    // Its eyes are the rescaled vectors' (one for each pupil), which only
    // the batch run derives.
    message(located(options.input_name, header.start()) +
            "a table of Zernike coefficients: talvore-batch evaluates it");
    return exit_failure;
  }
  columns.decimal_comma = reader.delimiter() != ',';
  if (const std::string problem = visitor.header(header); !problem.empty()) {
    message(located(options.input_name, header.start()) + problem);
    return exit_failure;
  }

  bool rejected = false;
  CsvRecord record;
  for (std::uint64_t row = 1;; ++row) {
    const ReadStatus status = reader.read(record);
    if (status == ReadStatus::end) break;
    if (status != ReadStatus::record) {
      message(unreadable_input(options.input_name, reader, status));
      return exit_failure;
    }
    const auto eye = read_eye(columns, record, options.default_light);
    if (const auto* problem = std::get_if<RowProblem>(&eye)) {
      message(located(options.input_name, problem->at) + rejected_reason(header, record, *problem));
      rejected = true;
    } else {
      visitor.eye(record, row, std::get<EyeInput>(eye));
    }
  }
  return rejected ? exit_rejected_rows : exit_all_rows;
}

}  // namespace talvore::batch

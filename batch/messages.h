// The start and the reasons of the messages about a table's input that the
// batch run and read_table write alike.
#pragma once

#include "batch/csv.h"
#include "batch/row.h"

#include <string>
#include <string_view>

namespace talvore::batch {

// "eyes.csv:11:15: ", the start of a message about a place in the input.
std::string located(std::string_view input_name, Position at);

// What a rejected row's message and error cell say: the problem, and for a
// record cut at the reader's bounds, the header's names of the cells that
// were not kept.
std::string rejected_reason(const CsvRecord& header, const CsvRecord& record,
                            const RowProblem& problem);

// Why the input cannot be read further: `status` is `failed` or
// `bad_encoding`.
std::string unreadable_input(std::string_view input_name, const CsvReader& reader,
                             ReadStatus status);

}  // namespace talvore::batch

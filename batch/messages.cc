/*
 * Words the messages about a table's input: where a problem is, why a row was rejected and why
 * reading stopped.
 */
#include "batch/messages.h"

#include "batch/cells.h"

namespace talvore::batch {

std::string located(std::string_view input_name, Position at) {
  return std::string(input_name) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
         ": ";
}

std::string rejected_reason(const CsvRecord& header, const CsvRecord& record,
                            const RowProblem& problem) {
  std::string reason = problem.reason;
  if (!record.overlong) return reason;
  constexpr std::size_t named = 8;
  const std::size_t kept = record.field_count();
  // Field numbers from kept on are the cells that were cut; at most eight are named. With 3 cells
  // kept under a header of 14, fields 3 to 10 are named and " and 3 more" follows. A header no
  // longer than the record adds nothing.
  for (std::size_t i = kept; i < header.field_count() && i < kept + named; ++i) {
    reason += i == kept ? "; cells cut: " : ", ";
    reason += shown(header.field(i));
  }
  if (header.field_count() > kept + named) {
    reason += " and " + std::to_string(header.field_count() - kept - named) + " more";
  }
  return reason;
}

std::string unreadable_input(std::string_view input_name, const CsvReader& reader,
                             ReadStatus status) {
  if (status == ReadStatus::failed) {
    return std::string(input_name) + ": cannot read: " + system_error_text(reader.system_error());
  }
  return std::string(input_name) + ": byte " + std::to_string(reader.encoding_problem_offset()) +
         ": " + std::string(reader.encoding_problem());
}

}  // namespace talvore::batch

/*
 * Carries one table record to the writer as output rows: its cells become an eye, the eye is
 * evaluated into a result whose storage is reused, and the writer appends the values or a
 * rejection. A Zernike table takes a path of its own that repeats this for each analysis pupil.
 * Room under the limit is checked before anything is appended for a pupil, and a false return
 * tells the caller that the record is unfinished.
 */
#include "batch/row_processor.h"

#include "batch/messages.h"

#include <variant>

namespace talvore::batch {

// header_bytes_ counts one byte per field beside the names, for what separates them. context_ and
// vectors_ refer to the header, columns and options without owning them, so those must outlive the
// processor.
RowProcessor::RowProcessor(const RowContext& context)
    : context_(context),
      header_bytes_(context.header.text.size() + context.header.field_count()),
      rows_per_pupil_(context.layout == Layout::long_rows ? metric_count : 1),
      vectors_(context.columns, context.header, context.zernike, context.default_light) {}

bool RowProcessor::process(const CsvRecord& record, std::string& out, RowOutcome& outcome,
                           std::size_t limit) {
  // Without a limit the default Room, whose `most` is 0, fits whatever `out` holds, and the bound
  // need not be worked out.
  Room room;
  if (limit != room.limit) {
    // Each byte of a cell (or of a header's name, which a JSON member
    // repeats) writes at most six in JSON (\u0001), and twice more covers
    // the quotes, the delimiters and the names in a warning about invalid
    // UTF-8; the values, flags, warning and a long row's names come on top.
    const std::size_t cells = record.text.size() + record.field_count() + header_bytes_;
    // With `cells` at 100, one row is allowed 12 * 100 + 8192 = 9392 bytes; the long layout takes
    // metric_count times that, as its rows are written together.
    room = {limit, rows_per_pupil_ * (12 * cells + row_text_bound)};
  }
  if (context_.columns.zernike.active()) return process_vector(record, out, outcome, room);
  if (!room.fits(out)) return false;
  auto eye = read_eye(context_.columns, record, context_.default_light);
  if (const auto* problem = std::get_if<RowProblem>(&eye)) {
    const std::string reason = rejected_reason(context_.header, record, *problem);
    outcome.rejected = true;
    outcome.message = located(context_.input_name, problem->at) + reason;
    outcome.warning = context_.writer.rejected(out, record, reason, std::nullopt);
    return true;
  }
  const EyeInput& input = std::get<EyeInput>(eye);
  evaluate(input);
  outcome.rejected = false;
  outcome.message.clear();
  outcome.warning = context_.writer.row(out, record, input, result_);
  return true;
}

void RowProcessor::evaluate(const EyeInput& input) {
  // The warning's numbers take the output's decimal mark.
  evaluate_eye(input, context_.columns.with_uncertainty(), result_,
               context_.dialect.decimal_comma ? DecimalMark::comma : DecimalMark::point);
}

bool RowProcessor::process_vector(const CsvRecord& record, std::string& out, RowOutcome& outcome,
                                  Room room) {
  outcome.rejected = false;
  outcome.warning = false;
  outcome.message.clear();
  const bool listed = context_.columns.zernike.pupil_from_list;
  const std::size_t pupils = vectors_.pupils();
  const auto pupil_at = [&](std::size_t i) -> std::optional<float> {
    if (!listed) return std::nullopt;
    return context_.zernike.pupils[i].single;
  };
  // Refuses one pupil and lets the others go on, each message on a line of its own. The message is
  // added before the room is checked, so after a false return `outcome` may already hold it.
  const auto reject = [&](std::optional<float> pupil, Position at, const std::string& reason) {
    if (outcome.rejected) outcome.message += '\n';
    outcome.rejected = true;
    outcome.message += located(context_.input_name, at) + reason;
    if (!room.fits(out)) return false;
    // The writer's call stands left of || because an earlier warning would otherwise skip it, and
    // the row with it.
    outcome.warning = context_.writer.rejected(out, record, reason, pupil) || outcome.warning;
    return true;
  };

  if (const auto problem = vectors_.read(record)) {
    const std::string reason = rejected_reason(context_.header, record, *problem);
    outcome.rejected = true;
    outcome.message = located(context_.input_name, problem->at) + reason;
    // A fault of the whole record gives one message but a rejection for each pupil.
    for (std::size_t i = 0; i < pupils; ++i) {
      if (!room.fits(out)) return false;
      outcome.warning =
          context_.writer.rejected(out, record, reason, pupil_at(i)) || outcome.warning;
    }
    return true;
  }
  for (std::size_t i = 0; i < pupils; ++i) {
    const auto eye = vectors_.at(i);
    if (const auto* problem = std::get_if<RowProblem>(&eye)) {
      if (!reject(pupil_at(i), problem->at, problem->reason)) return false;
      continue;
    }
    const EyeInput& input = std::get<EyeInput>(eye);
    evaluate(input);
    if (!room.fits(out)) return false;
    outcome.warning = context_.writer.row(out, record, input, result_) || outcome.warning;
  }
  return true;
}

}  // namespace talvore::batch

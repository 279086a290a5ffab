// The batch run: every row of a CSV table of eyes through the model (and,
// with standard deviations, the propagation), one output row per input row
// in input order, streamed with memory that does not grow with the rows.
#pragma once

#include "batch/byte_sink.h"
#include "batch/csv.h"
#include "batch/row.h"
#include "console/io.h"
#include "model/model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvore::batch {

struct BatchOptions {
  OutputFormat format = OutputFormat::csv;
  Layout layout = Layout::wide;
  Delimiter delimiter = Delimiter::automatic;
  // CSV output with commas and decimal points whatever the input's dialect
  // (by default the output keeps the input's delimiter and decimal mark).
  bool plain_csv_output = false;
  // The light condition of rows without a light column or with an empty
  // light cell.
  std::optional<LightCondition> default_light;
  // Whether the output starts with a UTF-8 byte-order mark; by default
  // (nullopt) CSV output does when the input started with one or was
  // UTF-16, as spreadsheets then read it as UTF-8.
  std::optional<bool> byte_order_mark;
  // For a table of Zernike vectors: the measured pupil of rows without one,
  // and the analysis pupils at which every eye is evaluated in turn.
  ZernikeOptions zernike;
  // The header names that --column maps to the input columns' roles.
  ColumnNames columns;
  // How messages name the input: its path, or "<stdin>".
  std::string input_name = "<stdin>";
  // Threads that turn rows into output. One runs everything on the calling
  // thread; more read and write on it and compute on that many workers,
  // with the same output.
  unsigned jobs = 1;
  // Records handed to a worker at a time (0: the run's own choice); small
  // values only make tests look at many chunk boundaries.
  std::size_t chunk_rows = 0;
  // The output a chunk may hold before it is the one being written (0: the
  // run's own choice); small values only make tests see many chunks wait
  // and hand their rows over in pieces.
  std::size_t chunk_output_bytes = 0;
  // Rows between two progress updates (0: the run's own choice); small
  // values only make tests see many updates in a short table.
  std::uint64_t progress_rows = 0;
};

// Exit statuses of the batch tool.
inline constexpr int exit_all_rows = 0;       // every row was computed
inline constexpr int exit_rejected_rows = 1;  // some rows were rejected
inline constexpr int exit_failure = 2;        // a usage error or unreadable input

// Told now and then how far the run is; `clear` comes before any message on
// standard error and at the end.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void update(std::uint64_t rows, std::uint64_t bytes_read) = 0;
  virtual void clear() = 0;
};

// What a run did: its exit status, and the rows after the header that it
// read, of them those it rejected, and those written with a warning. A run
// that stops early (exit_failure) counts the rows up to there.
struct BatchSummary {
  int status = exit_failure;
  std::uint64_t rows = 0;
  std::uint64_t rejected = 0;
  std::uint64_t warnings = 0;
  // The delimiter of the CSV output, once the header has been read.
  char delimiter = ',';
};

// Reads the table from `input`, writes the results to `output` and a line
// per rejected row (and any fatal problem) to `errors`. Pending output is written before each read
// of the input that `input_would_block` says would wait (before every read without it), so that
// each row leaves as soon as its line is complete.
BatchSummary run_batch(const BatchOptions& options, ByteSource& input, ByteSink& output,
                       LineSink& errors, ProgressDisplay* progress = nullptr,
                       const std::function<bool()>& input_would_block = {});

// The same into a regular file from its start(). On worker threads each
// chunk's rows are written at their offset by a worker, once the chunks
// before it are computed; the file then holds what the serial run writes,
// after a refused write too: it is cut back to the serial run's last write
// before the refusal, and the run writes in order from there. The rows this
// thread computes, and all of them on one thread, are written in order, in
// the serial run's calls. At the end the file is told where the output ends.
BatchSummary run_batch(const BatchOptions& options, ByteSource& input, OffsetFile& output,
                       LineSink& errors, ProgressDisplay* progress = nullptr,
                       const std::function<bool()>& input_would_block = {});

// One part of a UTF-8 table, run apart from the others so that the parts
// may run at once (the calculator page runs each on a worker of its own):
// `head` holds the table from its start up to the end of its first row
// (what follows there is not read), and `part` the records that follow a
// record's end, which begins at `start` in the table. Of the head the run
// takes what the whole table's run takes from it (the columns, the
// delimiter, the output's decimal mark) and writes and tells nothing; it
// then writes the part's records, their messages and its progress (in the
// part's bytes) as the whole run writes them, so that the whole run's
// output is its header and first row, then the parts' outputs one after
// the other. The summary counts the part's rows; the status is
// exit_failure when the head holds no header and row. The records are read
// on this thread whatever `options.jobs`.
BatchSummary run_batch_part(const BatchOptions& options, ByteSource& head, ByteSource& part,
                            Position start, ByteSink& output, LineSink& errors,
                            ProgressDisplay* progress = nullptr);

}  // namespace talvore::batch

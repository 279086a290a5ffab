// The batch run: every row of a CSV table of eyes through the model (and,
// with standard deviations, the propagation), one output row per input row
// in input order, streamed with memory that does not grow with the rows.
#pragma once

#include "batch/csv.h"
#include "console/io.h"
#include "metrics/model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvore::batch {

enum class OutputFormat { csv, jsonl };

struct BatchOptions {
  OutputFormat format = OutputFormat::csv;
  // The light condition of rows without a light column or with an empty
  // light cell.
  std::optional<LightCondition> default_light;
  // How messages name the input: its path, or "<stdin>".
  std::string input_name = "<stdin>";
};

// Exit statuses of the batch tool.
inline constexpr int exit_all_rows = 0;       // every row was computed
inline constexpr int exit_rejected_rows = 1;  // some rows were rejected
inline constexpr int exit_failure = 2;        // a usage error or unreadable input

// Where the output goes, in blocks. `write` reports whether every byte was
// taken; after a refusal `error()` has the errno.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::string_view bytes) = 0;
  virtual int error() const = 0;
};

class StringSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  int error() const override { return 0; }
  std::string text;
};

// Told now and then how far the run is; `clear` comes before any message on
// standard error and at the end.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void update(std::uint64_t rows, std::uint64_t bytes_read) = 0;
  virtual void clear() = 0;
};

// Reads the table from `input`, writes the results to `output` and a line
// per rejected row (and any fatal problem) to `errors`. Returns the exit
// status.
int run_batch(const BatchOptions& options, ByteSource& input, ByteSink& output, LineSink& errors,
              ProgressDisplay* progress = nullptr);

// A value in the shortest form that reads back as the same single; "nan",
// "inf" and "-inf" for the non-finite ones.
void append_number(std::string& out, float value);

}  // namespace talvore::batch

// The batch tool's input path on any table: the CSV reader (UTF-8 or
// UTF-16, any delimiter), the header mapping, the row checks and every
// writer. The first byte picks the options, the rest is the table. Besides
// not crashing, the run must: end with status 0, 1 or 2; give the same
// output whatever the read block size; write one output row per input
// record in the wide layout, 26 per computed record and one per rejected
// record in the long one, in input order and all with the header's field
// count; name each rejected record on standard error, on exactly one line
// that holds no control character; write JSON lines that are valid UTF-8
// whatever bytes the table holds; and give the same outcome on three
// threads as on one.
#include "batch/batch.h"
#include "batch/csv.h"
#include "batch/test_batch.h"
#include "console/test_console.h"
#include "fuzz/fuzz_console.h"
#include "model/model.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvore::batch::BatchOptions;
using talvore::batch::CsvReader;
using talvore::batch::CsvRecord;
using talvore::batch::Delimiter;
using talvore::batch::Layout;
using talvore::batch::OutputFormat;
using talvore::batch::ReadStatus;
using talvore::fuzz::check;

BatchOptions options_of(std::uint8_t choice) {
  BatchOptions options;
  options.format = (choice & 1) != 0 ? OutputFormat::jsonl : OutputFormat::csv;
  options.layout = (choice & 2) != 0 ? Layout::long_rows : Layout::wide;
  constexpr Delimiter delimiters[] = {Delimiter::automatic, Delimiter::comma, Delimiter::semicolon,
                                      Delimiter::tab};
  options.delimiter = delimiters[(choice >> 2) & 3];
  options.plain_csv_output = (choice & 16) != 0;
  if ((choice & 32) != 0) {
    options.default_light = (choice & 64) != 0 ? talvore::LightCondition::monochromatic
                                               : talvore::LightCondition::white;
  }
  return options;
}

struct Outcome {
  int status = 0;
  std::string output;
  std::string errors;
  std::size_t error_lines = 0;  // line ends on standard error
  std::uint64_t rejected = 0;   // as the run's summary counts them
};

// With `jobs` above 1, the rows are computed on that many threads in chunks
// of two records, so that a few records already cross chunk boundaries.
Outcome run(BatchOptions options, std::string_view table, std::size_t block, unsigned jobs = 1) {
  talvore::MemorySource input(table, block);
  talvore::batch::testing::StringSink output;
  talvore::CaptureSink errors;
  Outcome outcome;
  options.jobs = jobs;
  options.chunk_rows = 2;
  const std::function<bool()> never_waits = [] { return false; };
  const talvore::batch::BatchSummary summary =
      talvore::batch::run_batch(options, input, output, errors, nullptr, never_waits);
  outcome.status = summary.status;
  outcome.rejected = summary.rejected;
  outcome.output = std::move(output.text);
  outcome.errors = std::move(errors.text);
  outcome.error_lines =
      static_cast<std::size_t>(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'));
  return outcome;
}

// Whether `text` is well-formed UTF-8, decoded code point by code point and
// checked against the ranges of the Unicode standard's table of well-formed
// byte sequences: the checker's own decoder, apart from the writer's.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) -> unsigned {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const unsigned b0 = byte(0);
    std::size_t length = 1;
    if (b0 >= 0x80) {
      if (b0 < 0xC0 || b0 > 0xF7) return false;
      length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
      std::uint32_t code = b0 & (0x7Fu >> length);
      for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return false;
        code = code << 6 | (byte(k) & 0x3F);
      }
      constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// The records of a table as the reader gives them (the header first), and
// whether it read to the end.
struct Records {
  std::vector<std::string> first_fields;
  // Records after the header whose third field from the end (error) is not
  // empty.
  std::size_t with_error = 0;
  std::vector<std::size_t> field_counts;
  char delimiter = ',';
  bool complete = false;
};

Records read_all(std::string_view text, Delimiter delimiter) {
  talvore::MemorySource source(text);
  CsvReader reader(source, delimiter);
  CsvRecord record;
  Records records;
  ReadStatus status;
  while ((status = reader.read(record)) == ReadStatus::record) {
    records.first_fields.emplace_back(record.field_count() > 0 ? record.field(0) : "");
    records.field_counts.push_back(record.field_count());
    const std::size_t count = record.field_count();
    const bool header = records.first_fields.size() == 1;
    if (!header && count >= 3 && !record.field(count - 3).empty()) ++records.with_error;
  }
  records.delimiter = reader.delimiter();
  records.complete = status == ReadStatus::end;
  return records;
}

void check_csv_output(const BatchOptions& options, const Records& input, const Outcome& outcome,
                      std::string_view data) {
  const char delimiter = options.plain_csv_output ? ',' : input.delimiter;
  const Delimiter given = delimiter == ','   ? Delimiter::comma
                          : delimiter == ';' ? Delimiter::semicolon
                                             : Delimiter::tab;
  // Output that starts like UTF-16 (an input header of NULs copied through)
  // would not read back as it was written.
  if (talvore::batch::looks_like_utf16(std::string_view(outcome.output).substr(0, 4))) return;
  const Records output = read_all(outcome.output, given);
  check(output.complete, "the output reads back as CSV", data);
  if (output.field_counts.empty()) return;
  for (const std::size_t count : output.field_counts) {
    check(count == output.field_counts.front(), "every output row has the header's fields", data);
  }
  check(output.with_error == outcome.error_lines,
        "every rejected record has its error and is named on standard error, once", data);
  // Rows: the records after the header.
  const std::size_t records = input.first_fields.size() - 1;
  const std::size_t rows = output.first_fields.size() - 1;
  if (options.layout == Layout::wide) {
    check(rows == records, "one output row per input record", data);
  } else {
    const std::size_t rejected = outcome.error_lines;
    check(rows == rejected + talvore::metric_count * (records - rejected),
          "26 long rows per computed record, one per rejected one", data);
  }
  // Order: the first input fields come back in the same order (a long
  // layout repeats each; runs of one value are compared), unless the output
  // dialect rewrites them.
  if (delimiter != input.delimiter) return;
  const auto runs = [](const std::vector<std::string>& fields) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (out.empty() || out.back() != fields[i]) out.push_back(fields[i]);
    }
    return out;
  };
  check(runs(output.first_fields) == runs(input.first_fields), "the rows keep the input's order",
        data);
}

void check_jsonl_output(const BatchOptions& options, const Records& input, const Outcome& outcome,
                        std::string_view data) {
  std::size_t lines = 0;
  std::size_t begin = 0;
  while (begin < outcome.output.size()) {
    const std::size_t end = outcome.output.find('\n', begin);
    check(end != std::string::npos, "every JSON line ends in a line end", data);
    const std::string_view line(outcome.output.data() + begin, end - begin);
    check(line.size() >= 2 && line.front() == '{' && line.back() == '}',
          "every line is one JSON object", data);
    check(is_utf8(line), "every JSON line is valid UTF-8", data);
    ++lines;
    begin = end + 1;
  }
  const std::size_t records = input.first_fields.size() - 1;
  const std::size_t rejected = outcome.error_lines;
  if (options.layout == Layout::wide) {
    check(lines == records, "one JSON line per input record", data);
  } else {
    check(lines == rejected + talvore::metric_count * (records - rejected),
          "26 long JSON lines per computed record, one per rejected one", data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const BatchOptions options = options_of(data[0]);
  const std::string_view table(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Outcome whole = run(options, table, talvore::fuzz::whole_blocks);
  check(whole.status >= 0 && whole.status <= 2, "the status is 0, 1 or 2", table);
  const Outcome small = run(options, table, 7);
  check(
      small.status == whole.status && small.output == whole.output && small.errors == whole.errors,
      "the outcome does not depend on the read block size", table);
  const Outcome threaded = run(options, table, 7, 3);
  check(threaded.status == whole.status && threaded.output == whole.output &&
            threaded.errors == whole.errors && threaded.error_lines == whole.error_lines,
        "the outcome on three threads is the outcome on one", table);
  check(whole.errors.empty() || whole.errors.back() == '\n', "messages end in a line end", table);
  if (whole.status == talvore::batch::exit_failure) return 0;

  // A complete run: every record accounted for.
  const Records input = read_all(table, options.delimiter);
  check(input.complete && !input.first_fields.empty(), "a complete run read a header", table);
  check((whole.status == talvore::batch::exit_rejected_rows) == (whole.error_lines > 0),
        "status 1 exactly when some record was rejected and named", table);
  check(whole.error_lines == whole.rejected,
        "standard error has exactly one line per rejected record", table);
  check(std::none_of(whole.errors.begin(), whole.errors.end(),
                     [](char c) {
                       const auto byte = static_cast<unsigned char>(c);
                       return (byte < 0x20 && c != '\n') || byte == 0x7F;
                     }),
        "no control character reaches standard error from the table", table);
  if (options.format == OutputFormat::csv) {
    check_csv_output(options, input, whole, table);
  } else {
    check_jsonl_output(options, input, whole, table);
  }
  return 0;
}

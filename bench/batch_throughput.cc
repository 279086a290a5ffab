// Throughput of talvore-batch on one core: a generated table of eyes run
// through run_batch from memory into a sink that only counts, best of three
// runs, against the goal of a million rows a second for the metrics without
// standard deviations, and side by side the same rows given as Zernike
// vectors of 28 coefficients (to the 6th order), which should keep at least
// half of that rate; then the CSV reader alone on the same table, in UTF-8
// and in UTF-16, and the record splitter of --jobs alone on it.
//
//   talvore_batch_bench [ROWS]      (default 1000000)
#include "batch/batch.h"
#include "batch/csv.h"
#include "batch/record_ends.h"
#include "console/test_console.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using talvore::batch::BatchOptions;

class CountingSink final : public talvore::batch::ByteSink {
 public:
  bool write(std::string_view bytes) override {
    count += bytes.size();
    return true;
  }
  int error() const override { return 0; }
  std::size_t count = 0;
};

class NullLines final : public talvore::LineSink {
 public:
  void write_line(std::string_view) override {}
};

// Measured-looking values with four decimals, as a clinic's export has them.
std::string table(std::size_t rows, bool with_uncertainty) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> hoa(0.05, 0.6);
  std::uniform_real_distribution<double> share(-1.0, 1.0);
  std::uniform_real_distribution<double> pupil(4.0, 6.0);
  std::string text = with_uncertainty ? "id,c40,sd_c40,hoa,sd_hoa,pupil_diameter,light\n"
                                      : "id,c40,hoa,pupil_diameter,light\n";
  char line[160];
  for (std::size_t i = 0; i < rows; ++i) {
    const double h = hoa(random);
    const double c = share(random) * h;
    const int light = 1 + static_cast<int>(random() % 2);
    const int n = with_uncertainty
                      ? std::snprintf(line, sizeof line, "%zu,%.4f,0.02,%.4f,0.03,%.2f,%d\n", i, c,
                                      h, pupil(random), light)
                      : std::snprintf(line, sizeof line, "%zu,%.4f,%.4f,%.2f,%d\n", i, c, h,
                                      pupil(random), light);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

// Returns the rows a second.
double measure(const char* what, std::size_t rows, const std::string& input) {
  double best = 1e30;
  std::size_t output = 0;
  for (int run = 0; run < 3; ++run) {
    talvore::MemorySource source(input);
    CountingSink sink;
    NullLines errors;
    const auto start = std::chrono::steady_clock::now();
    const int status = talvore::batch::run_batch(BatchOptions{}, source, sink, errors).status;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != talvore::batch::exit_all_rows) std::printf("unexpected exit status %d\n", status);
    best = std::min(best, took.count());
    output = sink.count;
  }
  const double rate = static_cast<double>(rows) / best;
  std::printf(
      "%-28s %9zu rows  %7.3f s  %10.0f rows/s  %5.1f%% of 1000000 rows/s  (%.0f MB/s out)\n", what,
      rows, best, rate, rate / 1e4, static_cast<double>(output) / best / 1e6);
  return rate;
}

// The table's records read and dropped, best of three runs.
void measure_reader(const char* what, const std::string& input, std::size_t text_bytes) {
  double best = 1e30;
  std::size_t records = 0;
  for (int run = 0; run < 3; ++run) {
    talvore::MemorySource source(input);
    talvore::batch::CsvReader reader(source);
    talvore::batch::CsvRecord record;
    std::size_t read = 0;
    const auto start = std::chrono::steady_clock::now();
    while (reader.read(record) == talvore::batch::ReadStatus::record) ++read;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    records = read;
  }
  std::printf("%-28s %9zu records  %7.3f s  %10.0f records/s  (%.0f MB/s of text)\n", what, records,
              best, static_cast<double>(records) / best,
              static_cast<double>(text_bytes) / best / 1e6);
}

// Where the table's records end, found in blocks of 64 KiB as the reading
// thread of --jobs finds them, best of three runs.
void measure_record_ends(const char* what, const std::string& input) {
  constexpr std::size_t block = std::size_t{1} << 16;
  double best = 1e30;
  std::size_t records = 0;
  for (int run = 0; run < 3; ++run) {
    talvore::batch::RecordEnds ends(',');
    std::size_t found = 0;
    std::size_t begin = 0;  // where the text scanned so far begins in `input`
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t end = 0; end < input.size();) {
      end = std::min(input.size(), end + block);
      ends.scan(std::string_view(input).substr(begin, end - begin), end == input.size());
      found += ends.records();
      begin += ends.last_end();
      ends.drop(ends.last_end());
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    records = found;
  }
  std::printf("%-28s %9zu records  %7.3f s  %10.0f records/s  (%.0f MB/s of text)\n", what, records,
              best, static_cast<double>(records) / best,
              static_cast<double>(input.size()) / best / 1e6);
}

// An aberrometer's export: 28 coefficients an eye (orders 0 to 6) measured
// over 6 or 7 mm, with four decimals, each eye at its own analysis pupil.
std::string zernike_table(std::size_t rows) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> low(-0.5, 0.5);
  std::uniform_real_distribution<double> high(-0.08, 0.08);
  std::uniform_real_distribution<double> pupil(4.0, 6.0);
  std::string text = "id,measured_pupil_diameter,pupil_diameter,light";
  for (int j = 0; j < 28; ++j) text += ",z" + std::to_string(j);
  text += '\n';
  char cell[32];
  for (std::size_t i = 0; i < rows; ++i) {
    text += std::to_string(i);
    text += random() % 2 ? ",6," : ",7,";
    std::snprintf(cell, sizeof cell, "%.2f,%d", pupil(random), 1 + static_cast<int>(random() % 2));
    text += cell;
    for (int j = 0; j < 28; ++j) {
      std::snprintf(cell, sizeof cell, ",%.4f", j < 6 ? low(random) : high(random));
      text += cell;
    }
    text += '\n';
  }
  return text;
}

// The text as UTF-16 (little-endian, with its mark); the table is ASCII.
std::string utf16(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const double summaries = measure("metrics", rows, table(rows, false));
  measure("metrics and deviations", rows / 4, table(rows / 4, true));
  // Zernike tables keep at least half the rows a second of summaries.
  const double vectors = measure("metrics from Zernike vectors", rows, zernike_table(rows));
  std::printf("%-28s %5.1f%% of the rows/s of summaries (at least 50%%)\n", "Zernike vectors",
              100.0 * vectors / summaries);
  const std::string text = table(rows, false);
  measure_reader("reader, UTF-8", text, text.size());
  measure_reader("reader, UTF-16", utf16(text), text.size());
  measure_record_ends("record ends", text);
  return 0;
}

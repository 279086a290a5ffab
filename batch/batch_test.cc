#include "batch/batch.h"

#include "batch/test_batch.h"
#include "batch/zernike_columns.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace talvore::batch {
namespace {

// The summary counts the table's rows after the header, in either layout
// and format, whatever their cells hold.
TEST(Summary, CountsRowsRejectionsAndWarnings) {
  struct Case {
    const char* name;
    std::string table;
    Layout layout;
    OutputFormat format;
    BatchSummary summary;
  };
  const std::string header = "id,c40,hoa,pupil_diameter,light\n";
  const std::vector<Case> cases = {
      {"all computed",
       header + "a,0.1,0.3,5,1\nb,0.1,0.3,5,2\n",
       Layout::wide,
       OutputFormat::csv,
       {exit_all_rows, 2, 0, 0}},
      {"a rejection and a warning",
       header + "a,0.1,0.3,5,1\nb,0.5,0.3,5,1\nc,-0.4,0.3,5,1\n",
       Layout::wide,
       OutputFormat::csv,
       {exit_rejected_rows, 3, 1, 1}},
      {"a quoted line break and delimiter are inside one row",
       header + "\"a,\nb\",0.1,0.3,5,1\n\"x\",0.5,0.3,5,1\n",
       Layout::wide,
       OutputFormat::jsonl,
       {exit_rejected_rows, 2, 1, 0}},
      {"long rows count eyes",
       header + "a,0.1,0.3,5,1\nb,x,0.3,5,1\n",
       Layout::long_rows,
       OutputFormat::csv,
       {exit_rejected_rows, 2, 1, 0}},
      {"an empty sd cell warns",
       "c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n0.1,0.3,5,1,,0.1\n0.1,0.3,5,1,0.05,0.1\n",
       Layout::long_rows,
       OutputFormat::jsonl,
       {exit_all_rows, 2, 0, 1}},
      {"a header without c40",
       "id,hoa,pupil_diameter,light\na,0.3,5,1\n",
       Layout::wide,
       OutputFormat::csv,
       {exit_failure, 0, 0, 0}},
      {"no header", "", Layout::wide, OutputFormat::csv, {exit_failure, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BatchOptions options;
    options.layout = c.layout;
    options.format = c.format;
    MemorySource input(c.table);
    testing::StringSink output;
    CaptureSink errors;
    const BatchSummary summary = run_batch(options, input, output, errors);
    EXPECT_EQ(summary.status, c.summary.status) << c.name;
    EXPECT_EQ(summary.rows, c.summary.rows) << c.name;
    EXPECT_EQ(summary.rejected, c.summary.rejected) << c.name;
    EXPECT_EQ(summary.warnings, c.summary.warnings) << c.name;
  }
}

// What a run wrote, to compare one run with another.
struct RunRecord {
  BatchSummary summary;
  std::string output;
  std::string errors;
  std::string progress;  // every update, then "clear"
  // The size of each write: where the writes fall decides what a reader on
  // a pipe sees and the row at which a failing output stops the run. (Into
  // a file written at offsets, none are recorded: the file's bytes are what
  // counts there.)
  std::vector<std::size_t> writes;
  // Where the output ends, as a descriptor's offset would stand.
  std::uint64_t end = 0;
  bool operator==(const RunRecord& other) const {
    return summary.status == other.summary.status && summary.rows == other.summary.rows &&
           summary.rejected == other.summary.rejected &&
           summary.warnings == other.summary.warnings && output == other.output &&
           errors == other.errors && progress == other.progress && writes == other.writes &&
           end == other.end;
  }
};

RunRecord without_writes(RunRecord record) {
  record.writes.clear();
  return record;
}

class RecordedProgress final : public ProgressDisplay {
 public:
  void update(std::uint64_t rows, std::uint64_t bytes_read) override {
    text += std::to_string(rows) + "@" + std::to_string(bytes_read) + " ";
  }
  void clear() override { text += "clear "; }
  std::string text;
};

// A sink that takes `room` bytes and then refuses, as a full disk does.
class FullSink final : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool write(std::string_view bytes) override {
    writes.push_back(bytes.size());
    if (bytes.size() > room_) return false;
    room_ -= bytes.size();
    text.append(bytes);
    return true;
  }
  int error() const override { return ENOSPC; }
  std::string text;
  std::vector<std::size_t> writes;  // the size of each call, taken or refused

 private:
  std::size_t room_;
};

RunRecord run(const std::string& table, BatchOptions options, std::size_t read_size,
              std::size_t room = std::string::npos) {
  MemorySource input(table, read_size);
  FullSink output(room);
  CaptureSink errors;
  RecordedProgress progress;
  // Reads from memory never wait, so rows are written as blocks fill, not
  // before every read.
  const std::function<bool()> never_waits = [] { return false; };
  RunRecord record;
  record.summary = run_batch(options, input, output, errors, &progress, never_waits);
  record.output = output.text;
  record.errors = errors.text;
  record.progress = progress.text;
  record.writes = output.writes;
  record.end = output.text.size();
  return record;
}

// The same into a file written at offsets, which may refuse bytes.
RunRecord run_file(const std::string& table, BatchOptions options, std::size_t read_size,
                   testing::FileLimits limits = {}) {
  testing::MemoryFile output(limits);
  MemorySource input(table, read_size);
  CaptureSink errors;
  RecordedProgress progress;
  const std::function<bool()> never_waits = [] { return false; };
  RunRecord record;
  record.summary = run_batch(options, input, output, errors, &progress, never_waits);
  record.output = output.text();
  record.errors = errors.text;
  record.progress = progress.text;
  record.end = output.ended_at;
  // A file that refuses nothing is never cut back: every chunk's rows were
  // written where they belong.
  if (limits.limit == UINT64_MAX && limits.room == UINT64_MAX) {
    EXPECT_EQ(output.truncations, 0);
  }
  return record;
}

// A table of every kind of row: computed, rejected for each reason, with
// warnings, with quoted cells and line breaks, with an empty sd cell, and a
// record beyond the reader's bound, repeated past several progress updates.
// Each id begins with `id_padding` bytes, which make each row's output as
// much longer: a few rows then pass a block of output.
std::string varied_table(std::size_t repeats, std::size_t id_padding = 0) {
  const std::string pad(id_padding, 'p');
  std::string table = "id,c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n";
  std::string rows;
  rows += pad + "a,0.1,0.3,5,1,0.05,0.1\n";
  rows += pad + "b,0.5,0.3,5,1,0.05,0.1\n";                // c40 above hoa
  rows += "\"" + pad + "c,\nd\",-0.4,0.3,5,2,0.05,0.1\n";  // a quoted line break; warnings
  rows += pad + "e,0.1,0.3,7,1,0.05,0.1\n";                // pupil out of range
  rows += pad + "f,x,0.3,5,1,0.05,0.1\n";                  // not a number
  rows += pad + "g,0.1,0.3,5,1,,0.1\n";                    // an empty sd
  rows += pad + "h,0,0.3,4,white,0.05,0.1\n";              // alpha at 0
  rows += pad + "i,0.1,0.3,5\n";                           // too few fields
  rows += "\n";                                            // an empty line
  for (std::size_t i = 0; i < repeats; ++i) table += rows;
  table += "j," + std::string(CsvReader::max_record_bytes + 10, '1') + ",0.3,5,1,0.05,0.1\n";
  table += rows;
  return table;
}

// Rows computed on worker threads come out as the serial run writes them,
// whatever the number of threads, the chunks' size and the reads' size:
// the rows, the messages, the progress updates, the writes call for call
// and the summary. Each case is a layout and format with chunks of 1 and 7
// records, or the run's own chunks, over the smallest table that takes the
// chunks across every boundary that matters: block ends of the output,
// progress updates at every place of a chunk, reads that end within a
// record and reads of many records, a record beyond the reader's bound.
struct ThreadCase {
  const char* name;
  Layout layout;
  OutputFormat format;
  std::vector<std::size_t> chunk_rows;  // 0: the run's own choice
  std::size_t repeats;
  std::size_t id_padding;
  std::uint64_t progress_rows;
};

// A case shows as its name in the test's name and messages.
void PrintTo(const ThreadCase& c, std::ostream* out) { *out << c.name; }

class WriteWhatTheSerialRunWrites : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(WriteWhatTheSerialRunWrites, Runs) {
  const ThreadCase& c = GetParam();
  const std::string table = varied_table(c.repeats, c.id_padding);
  BatchOptions options;
  options.layout = c.layout;
  options.format = c.format;
  options.progress_rows = c.progress_rows;
  for (const std::size_t read_size : {std::size_t{1000}, std::size_t{1} << 16}) {
    // The progress updates tell the bytes read, which the reads' size
    // decides: the threads are held against the serial run that reads as
    // they do.
    options.jobs = 1;
    options.chunk_rows = 0;
    const RunRecord serial = run(table, options, read_size);
    ASSERT_EQ(serial.summary.status, exit_rejected_rows);
    // The output passes more than one block end.
    ASSERT_GT(serial.writes.size(), 2u);
    // Into a file, whose rows the workers write at their offsets.
    const RunRecord serial_file = without_writes(serial);
    EXPECT_TRUE(run_file(table, options, read_size) == serial_file) << "reads of " << read_size;
    for (const unsigned jobs : {2u, 8u}) {
      for (const std::size_t chunk_rows : c.chunk_rows) {
        options.jobs = jobs;
        options.chunk_rows = chunk_rows;
        EXPECT_TRUE(run(table, options, read_size) == serial)
            << "jobs " << jobs << ", chunks of " << chunk_rows << ", reads of " << read_size;
        EXPECT_TRUE(run_file(table, options, read_size) == serial_file)
            << "into a file, jobs " << jobs << ", chunks of " << chunk_rows << ", reads of "
            << read_size;
      }
    }
  }
}

// Chunks of 1 and 7 records cost the most under a thread checker (each
// chunk is handed to a worker and back), so their tables are short: ids of
// 3,000 bytes make records longer than a read of 1,000 bytes and write a
// block of output every 20 rows; in the long layouts, which write a row for
// each metric, ids of 300 bytes write one every 6 rows and end a few
// records within a read. A progress update every 5 rows falls at every
// place of a chunk of 7 and of the 8 rows that repeat. The run's own chunks
// hold up to 1,024 records in the wide layouts and about 130 to 210 in the
// long ones, so the tables for them hold more than one, with a progress
// update every 11 rows; in the long CSV layout one of them passes its share
// of output, and the writing thread computes its last records.
const std::vector<std::size_t> small_chunks = {1, 7};
const std::vector<std::size_t> own_chunks = {0};
const ThreadCase thread_cases[] = {
    {"wide_csv_small_chunks", Layout::wide, OutputFormat::csv, small_chunks, 5, 3000, 5},
    {"wide_jsonl_small_chunks", Layout::wide, OutputFormat::jsonl, small_chunks, 5, 3000, 5},
    {"long_csv_small_chunks", Layout::long_rows, OutputFormat::csv, small_chunks, 5, 300, 5},
    {"long_jsonl_small_chunks", Layout::long_rows, OutputFormat::jsonl, small_chunks, 5, 300, 5},
    {"wide_csv_own_chunks", Layout::wide, OutputFormat::csv, own_chunks, 150, 0, 11},
    {"wide_jsonl_own_chunks", Layout::wide, OutputFormat::jsonl, own_chunks, 150, 0, 11},
    {"long_csv_own_chunks", Layout::long_rows, OutputFormat::csv, own_chunks, 60, 0, 11},
    {"long_jsonl_own_chunks", Layout::long_rows, OutputFormat::jsonl, own_chunks, 60, 0, 11},
};

INSTANTIATE_TEST_SUITE_P(Threads, WriteWhatTheSerialRunWrites, ::testing::ValuesIn(thread_cases),
                         [](const ::testing::TestParamInfo<ThreadCase>& param) {
                           return std::string(param.param.name);
                         });

// The output is written when 65,536 bytes are pending, at the row that
// brings them there; a table whose rows end exactly there, one after
// another block of rows, shows a write made a row late. On worker threads
// the writes fall where the serial run's do, whatever the chunks' size.
TEST(Threads, WriteAtTheRowThatEndsABlock) {
  constexpr std::size_t block = 65536;
  const std::string header = "id,c40,hoa,pupil_diameter,light\n";
  const auto row = [](std::size_t id_length) {
    return std::string(id_length, 'x') + ",0.1,0.3,5,1\n";
  };
  BatchOptions options;
  // The output's header, and a row's output beyond its id.
  const std::size_t header_output = run(header, options, 1 << 16).output.size();
  const std::size_t row_output =
      run(header + row(0), options, 1 << 16).output.size() - header_output;
  ASSERT_GT(header_output, 0u);
  // Rows of a 10-byte id up to less than one row short of a block, one row
  // whose id fills the block exactly, and again up to the next block end.
  std::string table = header;
  std::size_t pending = header_output;
  std::vector<std::size_t> expected_writes;
  for (int blocks = 0; blocks < 2; ++blocks) {
    while (block - pending >= 2 * (row_output + 10)) {
      table += row(10);
      pending += row_output + 10;
    }
    table += row(block - pending - row_output);
    expected_writes.push_back(block);
    pending = 0;
  }
  table += row(10);
  expected_writes.push_back(row_output + 10);

  const RunRecord serial = run(table, options, 1000);
  ASSERT_EQ(serial.summary.status, exit_all_rows);
  EXPECT_EQ(serial.writes, expected_writes);
  for (const unsigned jobs : {2u, 3u}) {
    for (const std::size_t chunk_rows : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
      options.jobs = jobs;
      options.chunk_rows = chunk_rows;
      const RunRecord threaded = run(table, options, 1000);
      EXPECT_EQ(threaded.writes, expected_writes) << jobs << " jobs, chunks of " << chunk_rows;
      EXPECT_TRUE(threaded == serial) << jobs << " jobs, chunks of " << chunk_rows;
      EXPECT_TRUE(run_file(table, options, 1000) == without_writes(serial))
          << "into a file, " << jobs << " jobs, chunks of " << chunk_rows;
    }
  }
  // An output with room for one block takes the first write and refuses
  // the second: the run stops after the block's last row.
  options.jobs = 1;
  const RunRecord serial_full = run(table, options, 1000, block);
  ASSERT_EQ(serial_full.summary.status, exit_failure);
  EXPECT_EQ(serial_full.output.size(), block);
  options.jobs = 3;
  options.chunk_rows = 7;
  const RunRecord threaded_full = run(table, options, 1000, block);
  EXPECT_EQ(threaded_full.output.size(), block);
  EXPECT_EQ(threaded_full.writes, serial_full.writes);
  EXPECT_EQ(threaded_full.errors, serial_full.errors);
}

// The most threads the command line allows write what one thread does.
TEST(Threads, TheMostJobsWriteWhatTheSerialRunWrites) {
  const std::string table = varied_table(300);
  BatchOptions options;
  options.progress_rows = 100;
  const RunRecord serial = run(table, options, 1000);
  options.jobs = 1024;
  options.chunk_rows = 1;
  EXPECT_TRUE(run(table, options, 1000) == serial);
  EXPECT_TRUE(run_file(table, options, 1000) == without_writes(serial));
}

// A record whose end is still unread when it passes the reader's bound
// (over 5,000 bytes past it, in reads of 1,000) is not held: the chunks
// before it are written, and from its start the serial loop reads the rest
// of the table, in reads of its own, counting again the bytes it is handed.
// So the progress updates after it, one at each row through several reads,
// tell the bytes read as the serial run's do; the rows and messages are the
// same, through a pipe and into a file.
TEST(Threads, HandTheRestToTheSerialLoopAtARecordPastTheBound) {
  std::string table = "id,c40,hoa,pupil_diameter,light\n";
  for (int i = 0; i < 30; ++i) table += "a" + std::to_string(i) + ",0.1,0.3,5,1\n";
  table += "long," + std::string(CsvReader::max_record_bytes + 5000, '1') + ",0.3,5,1\n";
  for (int i = 0; i < 300; ++i) table += "b" + std::to_string(i) + ",0.1,0.3,5,1\n";
  BatchOptions options;
  options.progress_rows = 1;
  const RunRecord serial = run(table, options, 1000);
  ASSERT_EQ(serial.summary.status, exit_rejected_rows);
  for (const unsigned jobs : {2u, 5u}) {
    options.jobs = jobs;
    options.chunk_rows = 4;
    EXPECT_TRUE(run(table, options, 1000) == serial) << jobs << " jobs";
    EXPECT_TRUE(run_file(table, options, 1000) == without_writes(serial))
        << "into a file, " << jobs << " jobs";
  }
}

// A Zernike table of eyes measured over 6 mm, one over 5 mm (whose larger
// analysis pupils are rejected) and one with a cell that is not a number
// (all of its pupils rejected), repeated.
std::string zernike_table(std::size_t repeats) {
  std::string table = "id,measured_pupil_diameter";
  for (int j = 0; j < 28; ++j) table += ",z" + std::to_string(j);
  table += "\n";
  const std::string terms =
      ",0,0,0,-0.112,0.254,0.087,0.041,-0.096,0.052,-0.038,0.017,-0.024,0.136,0.029,-0.012,0.008,"
      "-0.011,0.014,0.019,-0.006,0.004,0.005,-0.007,0.009,-0.021,0.006,-0.004,0.003\n";
  for (std::size_t i = 0; i < repeats; ++i) {
    table += "a" + std::to_string(i) + ",6" + terms;
    table += "b" + std::to_string(i) + ",5" + terms;
    table += "c" + std::to_string(i) + ",x" + terms;
  }
  return table;
}

// Where a chunk's output might pass its share, its worker stops and the
// writing thread computes the rest of the chunk: with shares that stop every
// worker at its first record, after some rows, or between the pupils of a
// record, the run writes what the serial run writes, in the same calls.
// Into a file the workers stop writing at such a chunk, and this thread
// writes its rest in order before they go on. Each case is a table in one
// layout and format. The long layouts write a row for each metric, so a
// block of output every few records and a share of 400,000 bytes within a
// few: 8 repeats of the varied table and 12 of the Zernike one take them
// across the same block ends, progress updates and stops, on the workers
// and on this thread, as longer tables do.
struct NoRoomCase {
  const char* name;
  bool zernike;  // a Zernike table at nine pupils, else the varied table
  Layout layout;
  OutputFormat format;
  std::size_t repeats;
};

void PrintTo(const NoRoomCase& c, std::ostream* out) { *out << c.name; }

class WriteWhatTheSerialRunWritesWhereAChunkHasNoRoom
    : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(WriteWhatTheSerialRunWritesWhereAChunkHasNoRoom, Runs) {
  const NoRoomCase& c = GetParam();
  BatchOptions options;
  if (c.zernike) {
    options.default_light = LightCondition::white;
    options.zernike.pupils = std::get<std::vector<AnalysisPupil>>(parse_pupil_list("4:6:0.25"));
  }
  const std::string table = c.zernike ? zernike_table(c.repeats) : varied_table(c.repeats);
  options.layout = c.layout;
  options.format = c.format;
  options.progress_rows = 7;
  const RunRecord serial = run(table, options, 1000);
  ASSERT_EQ(serial.summary.status, exit_rejected_rows);
  for (const unsigned jobs : {2u, 7u}) {
    for (const std::size_t share : {std::size_t{1}, std::size_t{20000}, std::size_t{400000}}) {
      options.jobs = jobs;
      options.chunk_output_bytes = share;
      EXPECT_TRUE(run(table, options, 1000) == serial) << "jobs " << jobs << ", share " << share;
      if (jobs == 7) {
        EXPECT_TRUE(run_file(table, options, 1000) == without_writes(serial))
            << "into a file, share " << share;
      }
    }
  }
}

const NoRoomCase no_room_cases[] = {
    {"varied_wide_csv", false, Layout::wide, OutputFormat::csv, 40},
    {"varied_wide_jsonl", false, Layout::wide, OutputFormat::jsonl, 40},
    {"varied_long_csv", false, Layout::long_rows, OutputFormat::csv, 8},
    {"varied_long_jsonl", false, Layout::long_rows, OutputFormat::jsonl, 8},
    {"zernike_wide_csv", true, Layout::wide, OutputFormat::csv, 20},
    {"zernike_wide_jsonl", true, Layout::wide, OutputFormat::jsonl, 20},
    {"zernike_long_csv", true, Layout::long_rows, OutputFormat::csv, 12},
    {"zernike_long_jsonl", true, Layout::long_rows, OutputFormat::jsonl, 12},
};

INSTANTIATE_TEST_SUITE_P(Threads, WriteWhatTheSerialRunWritesWhereAChunkHasNoRoom,
                         ::testing::ValuesIn(no_room_cases),
                         [](const ::testing::TestParamInfo<NoRoomCase>& param) {
                           return std::string(param.param.name);
                         });

// A sink that fills up stops the run at the same row, with the same
// message, status and counts, on any number of threads.
TEST(Threads, StopAtTheSameRowWhenTheOutputFails) {
  const std::string table = varied_table(300);
  BatchOptions options;
  for (const std::size_t room : {std::size_t{0}, std::size_t{100000}, std::size_t{300000}}) {
    options.jobs = 1;
    const RunRecord serial = run(table, options, 1 << 16, room);
    ASSERT_EQ(serial.summary.status, exit_failure);
    for (const unsigned jobs : {2u, 5u}) {
      options.jobs = jobs;
      options.chunk_rows = 3;
      const RunRecord threaded = run(table, options, 1 << 16, room);
      EXPECT_EQ(threaded.output, serial.output) << room;
      EXPECT_EQ(threaded.errors, serial.errors) << room;
      EXPECT_EQ(threaded.summary.status, serial.summary.status) << room;
      EXPECT_EQ(threaded.writes, serial.writes) << room;
      // The rows, rejections and warnings counted up to the row it stopped at.
      EXPECT_TRUE(threaded == serial) << room;
    }
  }
}

// A file that refuses a write, as a file size limit or a full disk does,
// after taking the bytes before the refusal or none of the write: the serial
// run leaves the output up to the refusal, or up to its last write that was
// taken whole. On worker threads, which write chunks at their offsets in any
// order, the file holds those bytes too, and the run stops at the same row
// with the same messages, progress and status: wherever the refusal falls,
// before the first write, within the first block, at its end and just past
// it, further on, at the last byte and past the end (no refusal).
TEST(Threads, LeaveAFileAsTheSerialRunDoesWhenAWriteFails) {
  const std::string table = varied_table(40, 300);
  BatchOptions options;
  options.progress_rows = 7;
  const RunRecord complete = run(table, options, 1000);
  ASSERT_GT(complete.writes.size(), 2u);
  const std::uint64_t block_end = complete.writes[0];
  const std::uint64_t size = complete.output.size();
  // The end of the serial run's last write that is within `place`.
  const auto whole_writes_within = [&](std::uint64_t place) {
    std::uint64_t end = 0;
    for (const std::size_t write : complete.writes) {
      if (end + write > place) break;
      end += write;
    }
    return end;
  };
  for (const bool full_disk : {false, true}) {
    for (const bool whole : {false, true}) {
      for (const std::uint64_t place :
           {std::uint64_t{0}, std::uint64_t{100}, block_end - 1, block_end, block_end + 1,
            block_end + 70000, size - 1, size}) {
        testing::FileLimits limits;
        (full_disk ? limits.room : limits.limit) = place;
        limits.whole = whole;
        options.jobs = 1;
        options.chunk_rows = 0;
        const RunRecord serial = run_file(table, options, 1000, limits);
        const std::uint64_t left = whole ? whole_writes_within(place) : std::min(place, size);
        const std::string what = std::string(full_disk ? "a disk full" : "a size limit") +
                                 (whole ? " refusing whole writes" : "") + " at " +
                                 std::to_string(place);
        EXPECT_EQ(serial.output, complete.output.substr(0, left)) << what;
        EXPECT_EQ(serial.end, left) << what;
        EXPECT_EQ(serial.summary.status, place < size ? exit_failure : exit_rejected_rows) << what;
        // Chunks of two records, the run's own, and its own with a share of
        // output that leaves the rest of most chunks to this thread.
        const std::pair<std::size_t, std::size_t> chunks[] = {{2, 0}, {0, 0}, {0, 20000}};
        for (const auto& [chunk_rows, share] : chunks) {
          options.jobs = 3;
          options.chunk_rows = chunk_rows;
          options.chunk_output_bytes = share;
          EXPECT_TRUE(run_file(table, options, 1000, limits) == serial)
              << what << ", chunks of " << chunk_rows << ", share " << share;
        }
        options.chunk_output_bytes = 0;
      }
    }
  }
}

}  // namespace
}  // namespace talvore::batch

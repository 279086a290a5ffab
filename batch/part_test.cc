#include "batch/batch.h"
#include "batch/record_ends.h"
#include "batch/test_batch.h"
#include "batch/zernike_columns.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvore::batch {
namespace {

// Where a part of a table begins: its offset, and its position in the table.
struct Cut {
  std::size_t offset;
  Position start;
};

// The end of the table's first row, and then the end of every record after
// it, as RecordEnds finds them from there on.
struct Ends {
  Cut head;
  std::vector<Cut> records;
};

Ends ends_of(const std::string& table) {
  MemorySource source(table);
  CsvReader reader(source);
  CsvRecord record;
  EXPECT_EQ(reader.read(record), ReadStatus::record);
  EXPECT_EQ(reader.read(record), ReadStatus::record);
  Ends ends;
  ends.head = {static_cast<std::size_t>(reader.consumed() - reader.unread().size()),
               reader.position()};
  RecordEnds finder(reader.delimiter());
  std::string_view rest = std::string_view(table).substr(ends.head.offset);
  Cut at = ends.head;
  for (;;) {
    finder.scan(rest, true, 1);
    if (finder.records() == 0) break;
    const std::size_t cut = finder.last_end();
    at.offset += cut;
    at.start = {at.start.line + static_cast<std::int64_t>(finder.lines()), 1};
    ends.records.push_back(at);
    rest.remove_prefix(cut);
    finder.drop(cut);
  }
  return ends;
}

class RecordedProgress final : public ProgressDisplay {
 public:
  void update(std::uint64_t rows, std::uint64_t bytes_read) override {
    last = std::to_string(rows) + "@" + std::to_string(bytes_read);
  }
  void clear() override {}
  std::string last;
};

// What a run wrote, and the summary of its parts put together as the page
// puts them: the counts added up, the status of the whole.
struct Joined {
  BatchSummary summary;
  std::string output;
  std::string errors;
};

Joined whole_run(const std::string& table, const BatchOptions& options) {
  MemorySource input(table);
  testing::StringSink output;
  CaptureSink errors;
  Joined run;
  run.summary = run_batch(options, input, output, errors);
  run.output = output.text;
  run.errors = errors.text;
  return run;
}

void add(Joined& joined, const BatchSummary& part) {
  joined.summary.rows += part.rows;
  joined.summary.rejected += part.rejected;
  joined.summary.warnings += part.warnings;
  joined.summary.status = joined.summary.rejected > 0 ? exit_rejected_rows : exit_all_rows;
}

// The table up to `cuts[0]` through run_batch, then each part from a cut to
// the next (the last to the table's end) through run_batch_part, with the
// head of the table, each part's progress told in its own bytes.
Joined run_in_parts(const std::string& table, const BatchOptions& options, const Cut& head,
                    const std::vector<Cut>& cuts) {
  Joined joined;
  {
    MemorySource input(std::string_view(table).substr(0, cuts.front().offset));
    testing::StringSink output;
    CaptureSink errors;
    add(joined, run_batch(options, input, output, errors));
    joined.output = output.text;
    joined.errors = errors.text;
  }
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1].offset : table.size();
    MemorySource head_bytes(std::string_view(table).substr(0, head.offset));
    const std::string_view bytes =
        std::string_view(table).substr(cuts[i].offset, end - cuts[i].offset);
    MemorySource part(bytes);
    testing::StringSink output;
    CaptureSink errors;
    RecordedProgress progress;
    BatchOptions told = options;
    told.progress_rows = 1;
    const BatchSummary summary =
        run_batch_part(told, head_bytes, part, cuts[i].start, output, errors, &progress);
    add(joined, summary);
    joined.output += output.text;
    joined.errors += errors.text;
    if (summary.rows > 0) {
      EXPECT_EQ(progress.last, std::to_string(summary.rows) + "@" + std::to_string(bytes.size()))
          << "part at " << cuts[i].offset;
    }
  }
  return joined;
}

// Rows of every kind, each of which a cut may follow or precede: computed,
// rejected (c(4,0) above HOA, a pupil out of range, not a number, too few
// fields), warned of, a quoted line break (LF, and CR LF) and delimiter, a
// quote inside a plain field, an empty sd, an empty line.
std::string rows_of_every_kind() {
  return "a,0.1,0.3,5,1,0.05,0.1\n"
         "b,0.5,0.3,5,1,0.05,0.1\n"
         "\"c,\nd\",-0.4,0.3,5,2,0.05,0.1\n"
         "e,0.1,0.3,7,1,0.05,0.1\n"
         "\"f\r\ng\",x,0.3,5,1,0.05,0.1\n"
         "h,0.1,0.3,5,1,,0.1\n"
         "\n"
         "i\"j,0,0.3,4,white,0.05,0.1\n"
         "k,0.1,0.3,5\n";
}

std::string with_line_ends(std::string text, std::string_view line_end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

// A table cut into parts at record ends, each part run apart with the
// table's head, gives what the whole table's run gives: the same bytes, the
// same messages with the whole table's line numbers, the same counts, and
// each part's progress in its own bytes. The cuts fall after every record
// and after every third one; the tables have LF, CR LF and CR line ends, a
// first row that is rejected, semicolons with decimal commas that the first
// row settles, a record beyond the reader's bound, a Zernike table that
// writes a row for each pupil, and no line end at the end.
TEST(Parts, WriteWhatTheWholeRunWrites) {
  const std::string header = "id,c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n";
  const std::string rows = rows_of_every_kind();
  BatchOptions plain;
  BatchOptions zernike;
  zernike.default_light = LightCondition::white;
  zernike.zernike.pupils = std::get<std::vector<AnalysisPupil>>(parse_pupil_list("4,5,6"));
  std::string zernike_text = "id,measured_pupil_diameter";
  for (int j = 0; j < 15; ++j) zernike_text += ",z" + std::to_string(j);
  zernike_text += "\n";
  for (const char* eye : {"a,6", "b,5", "c,x", "d,6", "e,5", "f,6"}) {
    zernike_text += std::string(eye) +
                    ",0,0,0,-0.11,0.25,0.08,0.04,-0.09,0.05,-0.03,0.01,-0.02,"
                    "0.13,0.02,-0.01\n";
  }
  struct Case {
    const char* name;
    std::string table;
    BatchOptions options;
  };
  const std::vector<Case> cases = {
      {"LF", header + rows + rows + rows, plain},
      {"CR LF", with_line_ends(header + rows + rows, "\r\n"), plain},
      {"CR", with_line_ends(header + rows + rows, "\r"), plain},
      {"first row rejected", header + "z,0.5,0.3,5,1,0.05,0.1\n" + rows, plain},
      {"decimal commas",
       "id;c40;hoa;pupil_diameter;light\na;0,1;0,3;5;1\nb;0.1;0,3;4,5;2\nc;x;0,3;5;1\n"
       "d;-0,4;0,3;5;1\ne;0,2;0,2;6;2\n",
       plain},
      {"a record beyond the bound",
       header + rows + "j," + std::string(CsvReader::max_record_bytes + 10, '1') +
           ",0.3,5,1,0.05,0.1\n" + rows,
       plain},
      {"Zernike pupils", zernike_text, zernike},
      {"no line end at the end", header + rows + "l,0.1,0.3,5,1,0.05,0.1", plain},
  };
  for (const Case& c : cases) {
    const Joined whole = whole_run(c.table, c.options);
    ASSERT_EQ(whole.summary.status, exit_rejected_rows) << c.name;
    const Ends ends = ends_of(c.table);
    ASSERT_GT(ends.records.size(), 2u) << c.name;
    for (const std::size_t every : {std::size_t{1}, std::size_t{3}}) {
      std::vector<Cut> cuts;
      // (The end of the last record is the table's end: no part follows it.)
      for (std::size_t i = every - 1; i + 1 < ends.records.size(); i += every) {
        cuts.push_back(ends.records[i]);
      }
      ASSERT_FALSE(cuts.empty()) << c.name;
      const Joined parts = run_in_parts(c.table, c.options, ends.head, cuts);
      EXPECT_EQ(parts.output, whole.output) << c.name << ", every " << every;
      EXPECT_EQ(parts.errors, whole.errors) << c.name << ", every " << every;
      EXPECT_EQ(parts.summary.status, whole.summary.status) << c.name << ", every " << every;
      EXPECT_EQ(parts.summary.rows, whole.summary.rows) << c.name << ", every " << every;
      EXPECT_EQ(parts.summary.rejected, whole.summary.rejected) << c.name << ", every " << every;
      EXPECT_EQ(parts.summary.warnings, whole.summary.warnings) << c.name << ", every " << every;
    }
  }
}

// A head without a row (or without a header) gives no state to read a part
// from: the part is not read.
TEST(Parts, AHeadWithoutARowFails) {
  for (const std::string_view head : {"c40,hoa,pupil_diameter,light\n", ""}) {
    MemorySource head_bytes(head);
    MemorySource part("0.1,0.3,5,1\n");
    testing::StringSink output;
    CaptureSink errors;
    const BatchSummary summary =
        run_batch_part(BatchOptions{}, head_bytes, part, {3, 1}, output, errors);
    EXPECT_EQ(summary.status, exit_failure) << head;
    EXPECT_EQ(summary.rows, 0u) << head;
    EXPECT_EQ(output.text, "") << head;
    EXPECT_EQ(errors.text, "") << head;
  }
}

}  // namespace
}  // namespace talvore::batch

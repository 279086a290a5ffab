#include "talvore/batch/batch.h"

#include "talvore/batch/test_batch.h"
#include "talvore/console/test_console.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace talvore::batch

// Whole runs of Zernike tables in memory: what the golden cases cannot show
// by their bytes alone.
#include "batch/batch.h"

#include "batch/test_batch.h"
#include "console/test_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvore::batch {
namespace {

struct Output {
  int status = 0;
  std::string out;
  std::string errors;
};

Output run(const std::string& table, const BatchOptions& options = {}) {
  MemorySource input(table);
  testing::StringSink output;
  CaptureSink errors;
  Output result;
  result.status = run_batch(options, input, output, errors).status;
  result.out = output.text;
  result.errors = errors.text;
  return result;
}

std::string without_header(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The names of the terms 0 to 27 in each spelling that a header may use.
std::vector<std::string> names_by(int spelling) {
  std::vector<std::string> names;
  for (int n = 0, j = 0; n <= 6; ++n) {
    for (int m = -n; m <= n; m += 2, ++j) {
      const std::string pair = std::to_string(n) + "," + std::to_string(m);
      switch (spelling) {
        case 0: names.push_back("z" + std::to_string(j)); break;
        case 1: names.push_back("\"c(" + pair + ")\""); break;
        default: names.push_back("\" Z( " + std::to_string(n) + " , " + std::to_string(m) + " )\"");
      }
    }
  }
  return names;
}

TEST(ZernikeRun, EverySpellingOfTheTermsGivesTheSameRows) {
  const std::vector<std::string> rows = {
      "A,6,4.5,white,0,0,0,-0.112,0.254,0.087,0.041,-0.096,0.052,-0.038,0.017,-0.024,0.136,0.029,"
      "-0.012,0.008,-0.011,0.014,0.019,-0.006,0.004,0.005,-0.007,0.009,-0.021,0.006,-0.004,0.003",
      "B,7,6,2,0,0,0,0.094,0.198,-0.061,-0.035,-0.072,-0.047,0.044,-0.015,0.031,0.081,-0.022,0.018,"
      "-0.006,0.009,-0.012,-0.016,0.007,-0.005,-0.004,0.006,-0.008,-0.013,-0.005,0.003,-0.002",
  };
  std::vector<Output> outputs;
  for (int spelling = 0; spelling < 3; ++spelling) {
    std::string table = "id,measured_pupil_diameter,pupil_diameter,light";
    for (const std::string& name : names_by(spelling)) table += "," + name;
    table += "\n";
    for (const std::string& row : rows) table += row + "\n";
    outputs.push_back(run(table));
    EXPECT_EQ(outputs.back().status, exit_all_rows) << outputs.back().errors;
  }
  EXPECT_EQ(without_header(outputs[1].out), without_header(outputs[0].out));
  EXPECT_EQ(without_header(outputs[2].out), without_header(outputs[0].out));
}

}  // namespace
}  // namespace talvore::batch

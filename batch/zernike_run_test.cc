// Whole runs of Zernike tables in memory: what the golden cases cannot show
// by their bytes alone.
#include "batch/batch.h"

#include "batch/test_batch.h"
#include "console/test_console.h"
#include "model/zernike.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvore::batch {
namespace {

// What one run leaves behind, copied out of the sinks so that a test can compare two runs after
// both have ended.
struct Output {
  int status = 0;
  std::string out;
  std::string errors;
};

// Runs the table from memory to its end. The source and both sinks are local, so each call starts
// with empty output, and runs share nothing but what the caller puts in the options.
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

// Cuts through the first newline. If there is none, find returns npos, npos + 1 wraps to 0, and
// the whole text comes back.
std::string without_header(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The names of the terms 0 to 27 in each spelling that a header may use.
std::vector<std::string> names_by(int spelling) {
  std::vector<std::string> names;
  for (int n = 0, j = 0; n <= 6; ++n) {
    // Stepping m by 2 gives n + 1 terms for each n, 1 + 2 + ... + 7 = 28 in all. j counts them in
    // step, so n = 2, m = 0 gets j = 4. The names must come out in this order because the rows
    // list their coefficients by it.
    for (int m = -n; m <= n; m += 2, ++j) {
      const std::string pair = std::to_string(n) + "," + std::to_string(m);
      const std::string n_text = std::to_string(n);
      const std::string m_text = std::to_string(m);
      switch (spelling) {
        case 0: names.push_back("z" + std::to_string(j)); break;
        // The comma inside the pair would split the CSV cell, hence the quotes around the name.
        case 1: names.push_back("\"c(" + pair + ")\""); break;
        case 2: names.push_back("\" Z( " + n_text + " , " + m_text + " )\""); break;
        case 3: names.push_back("Z" + n_text + "_" + m_text); break;
        case 4: names.push_back("Z_" + n_text + "^{" + m_text + "}"); break;
        // The two escaped bytes are the micro sign in UTF-8. The m after them is not a hexadecimal
        // digit, so the second escape ends before it.
        case 5: names.push_back("\"Z[" + pair + "] [\xC2\xB5m]\""); break;
        case 6: names.push_back("Z_" + std::to_string(j) + " (um)"); break;
        case 7: names.push_back("Z " + n_text + " " + m_text); break;
        // Noll's index of the same term, read with --zernike-order=noll.
        default: names.push_back("Z" + std::to_string(*zernike::noll_index(n, m)));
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
  // Has no case of its own in names_by and so takes the default branch there.
  constexpr int noll_spelling = 8;
  std::vector<Output> outputs;
  for (int spelling = 0; spelling <= noll_spelling; ++spelling) {
    std::string table = "id,measured_pupil_diameter,pupil_diameter,light";
    for (const std::string& name : names_by(spelling)) table += "," + name;
    table += "\n";
    for (const std::string& row : rows) table += row + "\n";
    BatchOptions options;
    // A column holds the same term in every table, and only its name changes. Noll's numbers start
    // at 1, so this spelling alone needs an option to be read as the same terms.
    if (spelling == noll_spelling) options.zernike.order = zernike::Order::noll;
    outputs.push_back(run(table, options));
    EXPECT_EQ(outputs.back().status, exit_all_rows) << spelling << ": " << outputs.back().errors;
    EXPECT_EQ(without_header(outputs.back().out), without_header(outputs[0].out)) << spelling;
  }
  // The Noll header read in the OSA/ANSI order is refused: it looks numbered
  // from 1.
  std::string noll = "id,measured_pupil_diameter,pupil_diameter,light";
  for (const std::string& name : names_by(noll_spelling)) noll += "," + name;
  EXPECT_EQ(run(noll + "\n" + rows[0] + "\n").status, exit_failure);
}

// An export's own names mapped to the roles give the rows of the same table
// with the roles' names, for a Zernike table and for one of summaries.
TEST(ZernikeRun, MappedColumnsGiveTheRowsOfTheRenamedTable) {
  std::string vector =
      "0,0.021,-0.013,-0.142,0.311,0.097,0.048,-0.104,0.061,-0.042,0.019,-0.027,"
      "0.152,0.033,-0.014,0.009,-0.012,0.016,0.021,-0.007,0.005,0.006,-0.008,0.010,"
      "-0.024,0.007,-0.005,0.004";
  std::string names;
  for (int j = 0; j < 28; ++j) names += ",Z" + std::to_string(j);
  // P02 was measured over 5.0 but asks for a pupil of 6, while P01 goes from 6.5 down to 5. That
  // is why the run ends with exit_rejected_rows.
  const std::string rows = "P01,6.5,5," + vector + "\nP02,5.0,6," + vector + "\n";
  BatchOptions options;
  // Neither table here has a light column, so the light comes from the options.
  options.default_light = LightCondition::white;
  const Output renamed =
      run("id,measured_pupil_diameter,pupil_diameter" + names + "\n" + rows, options);
  EXPECT_EQ(renamed.status, exit_rejected_rows);
  // The mappings go into the same options only after the renamed table has run, since that table
  // uses the roles' own names.
  ASSERT_EQ(add_column_mapping(options.columns, "measured_pupil_diameter=Pupil_mm"), std::nullopt);
  ASSERT_EQ(add_column_mapping(options.columns, "pupil_diameter=Analysis"), std::nullopt);
  // The column named measured_pupil_diameter is then one carried through.
  const Output mapped = run("PatientID,Pupil_mm,Analysis" + names + ",measured_pupil_diameter\n" +
                                "P01,6.5,5," + vector + ",x\nP02,5.0,6," + vector + ",x\n",
                            options);
  EXPECT_EQ(mapped.status, exit_rejected_rows);
  std::string expected = without_header(renamed.out);
  for (std::size_t at = 0; (at = expected.find("," + vector + ",", at)) != std::string::npos;) {
    // Moves from the comma before the vector to the one after it, so ",V,5" becomes ",V,x,5". The
    // next search starts there and cannot find the same vector again.
    at += vector.size() + 1;
    expected.insert(at, ",x");
  }
  EXPECT_EQ(without_header(mapped.out), expected);
  EXPECT_EQ(mapped.errors, renamed.errors);

  BatchOptions summary;
  ASSERT_EQ(add_column_mapping(summary.columns, "c40=SA"), std::nullopt);
  ASSERT_EQ(add_column_mapping(summary.columns, "hoa=HOA RMS"), std::nullopt);
  ASSERT_EQ(add_column_mapping(summary.columns, "light=Light"), std::nullopt);
  // The third eye has a c40 of 0.4 above its hoa of 0.3, unlike the other two, and accounts for
  // the exit_rejected_rows below.
  const std::string eyes = "0.1,0.3,5,white\n0.05,0.2,4.5,2\n0.4,0.3,5,1\n";
  const Output by_role = run("c40,hoa,pupil_diameter,light\n" + eyes);
  const Output by_name = run("SA,HOA RMS,pupil_diameter,Light\n" + eyes, summary);
  EXPECT_EQ(by_name.status, exit_rejected_rows);
  EXPECT_EQ(without_header(by_name.out), without_header(by_role.out));
  EXPECT_EQ(by_name.errors, by_role.errors);
}

}  // namespace
}  // namespace talvore::batch

// The batch run against the library it wraps: random rows through
// run_batch, every value of the output read back and compared bit for bit
// with evaluate_metrics and propagate_uncertainty on the same inputs.
#include "batch/batch.h"
#include "batch/row.h"
#include "batch/shortest_float.h"
#include "batch/test_batch.h"
#include "console/test_console.h"
#include "model/plausibility.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace talvore::batch {
namespace {

std::string text_of(float value) {
  std::string out;
  append_number(out, value);
  return out;
}

// The fields of an output line. Only the last (the warning) can be quoted.
std::vector<std::string> split(std::string_view line) {
  // A line that ends in a comma gives an empty last field, so the field count holds when the
  // warning is empty.
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    if (line.substr(begin).starts_with('"')) {
      std::string last;
      // Runs to the closing quote, which the bound leaves out. Of a doubled quote the first is
      // kept and the second skipped: "a""b" gives a"b.
      for (std::size_t i = begin + 1; i + 1 < line.size(); ++i) {
        last.push_back(line[i]);
        if (line[i] == '"') ++i;  // a doubled quote
      }
      fields.push_back(last);
      return fields;
    }
    const std::size_t comma = line.find(',', begin);
    // Without a further comma the count is huge, and substr cuts it to the rest of the line.
    fields.emplace_back(line.substr(begin, comma - begin));
    if (comma == std::string_view::npos) return fields;
    begin = comma + 1;
  }
}

// The whole text must be one number: an empty field or trailing characters fail the expectation,
// and the comparison goes on with what was parsed, or 0.
float read_back(const std::string& text) {
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
  return value;
}

// The same single, or both not-a-number.
void expect_same(float got, float want, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    // Comparing bits tells -0 from 0, which == would not.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
        << what << ": " << got << " instead of " << want;
  }
}

struct Row {
  WavefrontSummary summary;
  WavefrontUncertainty uncertainty;
  LightCondition light;
};

// The uncertainties are drawn even for a run that leaves them out. The draws share one generator,
// so adding or reordering one changes every later value.
std::vector<Row> random_rows(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> hoa(0.0f, 1.0f);
  std::uniform_real_distribution<float> share(-1.2f, 1.0f);  // c40 below -hoa now and then
  std::uniform_real_distribution<float> pupil(4.0f, 6.0f);
  // About a third of the draws are negative.
  std::uniform_real_distribution<float> sd(-0.1f, 0.2f);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < count; ++i) {
    Row row;
    row.summary.hoa = hoa(random);
    row.summary.c40 = share(random) * row.summary.hoa;
    if (row.summary.c40 > row.summary.hoa) row.summary.c40 = row.summary.hoa;
    // Rows 0, 97, 194 and so on. The share was drawn already, so the rows between keep their
    // values.
    if (i % 97 == 0) row.summary.c40 = row.summary.hoa;  // the zero radicand
    row.summary.pupil_diameter = pupil(random);
    row.uncertainty = {sd(random), sd(random)};
    row.light = random() % 2 == 0 ? LightCondition::white : LightCondition::monochromatic;
    rows.push_back(row);
  }
  return rows;
}

void check_agreement(bool with_uncertainty, std::uint32_t seed) {
  const std::vector<Row> rows = random_rows(3000, seed);
  // The column order here must match the order in which the loop below appends the fields.
  std::string input = with_uncertainty ? "light,c40,sd_c40,hoa,sd_hoa,pupil_diameter\n"
                                       : "light,c40,hoa,pupil_diameter\n";
  for (const Row& row : rows) {
    // The light is given as a word in some rows and as a number in others, so both spellings are
    // read.
    input += row.light == LightCondition::white ? "white," : "2,";
    input += text_of(row.summary.c40) + ",";
    if (with_uncertainty) input += text_of(row.uncertainty.sd_c40) + ",";
    input += text_of(row.summary.hoa) + ",";
    if (with_uncertainty) input += text_of(row.uncertainty.sd_hoa) + ",";
    input += text_of(row.summary.pupil_diameter) + "\n";
  }
  MemorySource source(input, 4093);
  testing::StringSink output;
  CaptureSink errors;
  // This status also means that no row was rejected, even with a negative standard deviation or
  // c40 below -hoa.
  ASSERT_EQ(run_batch(BatchOptions{}, source, output, errors).status, exit_all_rows) << errors.text;
  EXPECT_EQ(errors.text, "");

  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < output.text.size();) {
    const std::size_t end = output.text.find('\n', begin);
    lines.push_back(output.text.substr(begin, end - begin));
    begin = end + 1;
  }
  ASSERT_EQ(lines.size(), rows.size() + 1);
  const std::size_t inputs = with_uncertainty ? 6 : 4;
  const std::vector<std::string> header = split(lines[0]);
  // A line holds the inputs, the results, their standard deviations if asked for, then error,
  // flags and warning.
  ASSERT_EQ(header.size(), inputs + (with_uncertainty ? 2 : 1) * result_count + 3);
  for (std::size_t i = 0; i < result_count; ++i) {
    EXPECT_EQ(header[inputs + i], result_name(i));
    if (with_uncertainty) {
      EXPECT_EQ(header[inputs + result_count + i], sd_result_name(i));
    }
  }

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const std::vector<std::string> fields = split(lines[r + 1]);
    ASSERT_EQ(fields.size(), header.size()) << lines[r + 1];
    const MetricsResult metrics = evaluate_metrics(row.summary, row.light);
    const std::string where = "row " + std::to_string(r + 1) + " ";
    // Three terms come first among the results, so metric k stands at inputs + 3 + k.
    expect_same(read_back(fields[inputs]), metrics.terms.hoa_beta, where + "hoa_beta");
    expect_same(read_back(fields[inputs + 1]), metrics.terms.alpha, where + "alpha");
    expect_same(read_back(fields[inputs + 2]), metrics.terms.beta, where + "beta");
    for (std::size_t k = 0; k < metric_count; ++k) {
      expect_same(read_back(fields[inputs + 3 + k]), metrics.values.values[k],
                  where + header[inputs + 3 + k]);
    }
    // Gathers what the warning check below needs. alpha, sd_alpha and sd_beta are compared but do
    // not count here.
    bool finite = std::isfinite(metrics.terms.hoa_beta) && std::isfinite(metrics.terms.beta);
    if (with_uncertainty) {
      const auto table = coefficient_table(row.light);
      const std::size_t sd = inputs + result_count;
      for (std::size_t k = 0; k < metric_count; ++k) {
        const PropagatedUncertainty u =
            propagate_uncertainty(row.summary, row.uncertainty, table[k].a1, table[k].a2)
                .uncertainty;
        // The propagation runs once per metric with that metric's coefficients, but the terms'
        // deviations have one column each, so they are compared on the first pass only.
        if (k == 0) {
          expect_same(read_back(fields[sd]), u.sd_hoa_beta, where + "sd_hoa_beta");
          expect_same(read_back(fields[sd + 1]), u.sd_alpha, where + "sd_alpha");
          expect_same(read_back(fields[sd + 2]), u.sd_beta, where + "sd_beta");
        }
        expect_same(read_back(fields[sd + 3 + k]), u.sd_metric, where + header[sd + 3 + k]);
        finite = finite && std::isfinite(u.sd_metric) && std::isfinite(u.sd_hoa_beta);
      }
    }
    EXPECT_EQ(fields[fields.size() - 3], "") << where << "error";
    // The warning and the flags are the model's own assessment first, and
    // appear exactly when that has a doubt or a standard deviation is not
    // finite.
    const Plausibility p = assess_plausibility(row.summary, metrics.terms, metrics.values);
    const std::string& flags = fields[fields.size() - 2];
    EXPECT_EQ(fields.back().empty(), p.plausible() && finite)
        << where << "warning: " << fields.back();
    EXPECT_EQ(flags.empty(), fields.back().empty()) << where << "flags: " << flags;
    // Only the start is compared, as text about a standard deviation may follow the model's own.
    EXPECT_TRUE(fields.back().starts_with(plausibility_text(p)))
        << where << "warning: " << fields.back();
    EXPECT_TRUE(flags.starts_with(plausibility_keys(p))) << where << "flags: " << flags;
  }
}

TEST(Agreement, EveryMetricAsTheModelGivesIt) { check_agreement(false, 20241222); }

// Compares the metrics again too, now with the deviation columns among the inputs.
TEST(Agreement, EveryStandardDeviationAsThePropagationGivesIt) { check_agreement(true, 4711); }

}  // namespace
}  // namespace talvore::batch

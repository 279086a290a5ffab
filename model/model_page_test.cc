// The coefficient tables of the manual page talvore-model(7) against the
// library's: every row's number, key, unit, name and a0 to a3, in both
// light conditions, so that the page cannot drift from the code.
#include "model/eye.h"
#include "model/glossary.h"
#include "model/model.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef TALVORE_MODEL_PAGE
#error "TALVORE_MODEL_PAGE is the path of man/talvore-model.7, defined by the build"
#endif

namespace talvore {
namespace {

// The text of a troff line as it reads: "\-" is a minus, "\e" a backslash.
std::string unescaped(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e')) {
      out.push_back(line[i + 1] == '-' ? '-' : '\\');
      ++i;
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, '|');) fields.push_back(field);
  return fields;
}

float read_back(const std::string& text) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
  return value;
}

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// One table of the page: the rows after its heading, each a line of
// "number|key|unit|a0|a1|a2|a3" and the metric's name in the text block
// below it.
struct PageRow {
  std::vector<std::string> fields;
  std::string name;
};

std::vector<PageRow> page_table(const std::vector<std::string>& lines, std::string_view heading) {
  std::vector<PageRow> rows;
  const std::string start = ".SS \"" + std::string(heading) + "\"";
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != start) ++i;
  EXPECT_LT(i, lines.size()) << "no heading " << start;
  while (i < lines.size() && lines[i] != "_") ++i;  // the rule under the column heads
  for (++i; i < lines.size() && lines[i] != ".TE"; ++i) {
    PageRow row{split(unescaped(lines[i])), ""};
    if (i + 3 < lines.size() && lines[i + 1] == "|T{" && lines[i + 3] == "T}") {
      row.name = unescaped(lines[i + 2]);
      i += 3;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ManualPage, TablesAreTheModels) {
  std::ifstream page(TALVORE_MODEL_PAGE);
  ASSERT_TRUE(page) << TALVORE_MODEL_PAGE;
  std::vector<std::string> lines;
  for (std::string line; std::getline(page, line);) lines.push_back(line);

  for (const LightCondition light : {LightCondition::white, LightCondition::monochromatic}) {
    SCOPED_TRACE(table_heading(light));
    const std::vector<PageRow> rows = page_table(lines, table_heading(light));
    ASSERT_EQ(rows.size(), metric_count);
    const auto table = coefficient_table(light);
    for (std::size_t k = 0; k < metric_count; ++k) {
      const MetricInfo& metric = metric_table[k];
      SCOPED_TRACE(metric.name);
      const std::vector<std::string>& f = rows[k].fields;
      ASSERT_EQ(f.size(), 7u);
      EXPECT_EQ(f[0], std::to_string(metric_number(metric.key)));
      EXPECT_EQ(f[1], metric.name);
      EXPECT_EQ(f[2], metric.unit);
      EXPECT_EQ(bits(read_back(f[3])), bits(table[k].a0)) << f[3];
      EXPECT_EQ(bits(read_back(f[4])), bits(table[k].a1)) << f[4];
      EXPECT_EQ(bits(read_back(f[5])), bits(table[k].a2)) << f[5];
      EXPECT_EQ(bits(read_back(f[6])), bits(table[k].a3)) << f[6];
      EXPECT_EQ(rows[k].name, metric.report_name);
    }
  }
}

// The page's glossary section lists every entry of the library's glossary,
// term and definition as the calculator page shows them.
TEST(ModelPage, GlossaryListsEveryTermWithItsDefinition) {
  std::ifstream file(TALVORE_MODEL_PAGE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(unescaped(line));
  for (const GlossaryEntry& entry : glossary) {
    bool found = false;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == ".B " + std::string(entry.term) && lines[i + 1] == entry.definition) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << entry.term;
  }
}

// The page's flags section lists every key of the flags list with what to
// do about it, the words the library gives the calculator page: the key,
// what it means, and the advice after a line break. What a flag of the
// assessment means ends with its kind, as the warning column's texts do.
TEST(ModelPage, FlagsListEveryKeyWithItsAdvice) {
  std::ifstream file(TALVORE_MODEL_PAGE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(unescaped(line));
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != ".SH FLAGS") ++at;
  ASSERT_LT(at, lines.size()) << "no section FLAGS";
  for (const WarningKey& key : warning_keys) {
    while (at < lines.size() && lines[at] != ".B " + std::string(key.key)) ++at;
    ASSERT_LT(at + 3, lines.size()) << key.key << " missing or out of order";
    EXPECT_EQ(lines[at + 2], ".br") << key.key;
    EXPECT_EQ(lines[at + 3], key.advice) << key.key;
    const std::size_t i = static_cast<std::size_t>(&key - warning_keys.data());
    if (i < plausibility_flag_count) {
      const auto kind = flag_kind(static_cast<PlausibilityFlag>(i));
      EXPECT_TRUE(lines[at + 1].ends_with(": " + std::string(flag_kind_text(kind)) + "."))
          << key.key << ": " << lines[at + 1];
    }
  }
}

}  // namespace
}  // namespace talvore

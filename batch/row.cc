#include "batch/row.h"

#include "console/decimal.h"
#include "metrics/plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

namespace talvore::batch {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text without the blanks (spaces and tabs) at either end.
std::string_view trim(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// A field's text as it may appear in a message: quoted, and cut short when
// long.
std::string quoted(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::string out = "\"";
  out.append(text.substr(0, shown));
  if (text.size() > shown) out.append("...");
  out.push_back('"');
  return out;
}

struct Names {
  std::array<std::string, result_count> results;
  std::array<std::string, result_count> sd_results;
};

const Names& names() {
  static const Names table = [] {
    Names built;
    constexpr std::array<std::string_view, 3> terms{"hoa_beta", "alpha", "beta"};
    for (std::size_t i = 0; i < result_count; ++i) {
      built.results[i] = std::string(i < 3 ? terms[i] : metric_name(static_cast<MetricKey>(i - 3)));
      built.sd_results[i] = "sd_" + built.results[i];
    }
    return built;
  }();
  return table;
}

bool is_output_name(std::string_view name, bool with_uncertainty) {
  const Names& all = names();
  if (name == error_column || name == warning_column) return true;
  if (std::find(all.results.begin(), all.results.end(), name) != all.results.end()) return true;
  return with_uncertainty &&
         std::find(all.sd_results.begin(), all.sd_results.end(), name) != all.sd_results.end();
}

Position position_of(const CsvRecord& record, std::size_t field) {
  return field < record.positions.size() ? record.positions[field] : record.start();
}

// Reads the number in `field` named `name`, or says what is wrong with it.
std::optional<float> read_number_field(const CsvRecord& record, std::size_t field,
                                       std::string_view name, bool decimal_comma,
                                       std::optional<RowProblem>& problem) {
  const std::string_view text = record.field(field);
  if (const auto value = parse_number(text, decimal_comma)) return value;
  std::string reason(name);
  if (trim(text).empty()) {
    reason += " is empty";
  } else {
    reason += " is not a number: " + quoted(text);
  }
  problem = RowProblem{std::move(reason), position_of(record, field)};
  return std::nullopt;
}

bool all_finite(std::span<const float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

std::string_view result_name(std::size_t i) { return names().results[i]; }
std::string_view sd_result_name(std::size_t i) { return names().sd_results[i]; }

namespace {

// "no column c40 (the columns found: id, C40x, hoa)".
std::string missing_column(std::string_view name, const CsvRecord& header, char delimiter) {
  std::string text = "no column " + std::string(name);
  if (name == "light") text += " (and no --light)";
  if (header.field_count() == 1) {
    const std::string shown = delimiter == '\t' ? "tab" : std::string(1, delimiter);
    return text + "; the header holds one column, " + quoted(header.field(0)) +
           ", with the delimiter " + shown + " (--delimiter=,|;|tab names another)";
  }
  text += "; the columns found: ";
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    if (i > 0) text += ", ";
    text.append(header.field(i));
  }
  return text;
}

}  // namespace

std::variant<Columns, HeaderProblem> map_header(const CsvRecord& header, bool have_default_light,
                                                char delimiter) {
  if (!header.problem.empty()) return HeaderProblem{std::string(header.problem), header.problem_at};
  Columns columns;
  columns.count = header.field_count();
  struct Wanted {
    std::string_view name;
    std::size_t Columns::*slot;
  };
  static constexpr std::array<Wanted, 6> wanted{{
      {"c40", &Columns::c40},
      {"hoa", &Columns::hoa},
      {"pupil_diameter", &Columns::pupil_diameter},
      {"light", &Columns::light},
      {"sd_c40", &Columns::sd_c40},
      {"sd_hoa", &Columns::sd_hoa},
  }};
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    for (const Wanted& w : wanted) {
      if (!equal_ignoring_case(trim(header.field(i)), w.name)) continue;
      if (columns.*w.slot != no_column) {
        return HeaderProblem{"the column " + std::string(w.name) + " is named twice",
                             header.positions[i]};
      }
      columns.*w.slot = i;
    }
  }
  // The first four are required; light only when there is no default.
  for (const Wanted& w : std::span(wanted).first(4)) {
    if (w.name == "light" && have_default_light) continue;
    if (columns.*w.slot == no_column) {
      return HeaderProblem{missing_column(w.name, header, delimiter), header.start()};
    }
  }
  if ((columns.sd_c40 == no_column) != (columns.sd_hoa == no_column)) {
    const bool has_c40 = columns.sd_c40 != no_column;
    return HeaderProblem{
        has_c40 ? "a column sd_c40 but no column sd_hoa" : "a column sd_hoa but no column sd_c40",
        header.positions[has_c40 ? columns.sd_c40 : columns.sd_hoa]};
  }
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    if (is_output_name(header.field(i), columns.with_uncertainty())) {
      return HeaderProblem{
          "the input column " + std::string(header.field(i)) + " has the name of an output column",
          header.positions[i]};
    }
  }
  return columns;
}

std::optional<LightCondition> parse_light(std::string_view text) {
  text = trim(text);
  if (text == "1" || equal_ignoring_case(text, "white")) return LightCondition::white;
  if (text == "2" || equal_ignoring_case(text, "monochromatic"))
    return LightCondition::monochromatic;
  return std::nullopt;
}

namespace {}  // namespace

std::optional<float> parse_number(std::string_view text, bool decimal_comma) {
  text = trim(text);
  // The number with its comma made a point, in a copy of a length that no
  // number of a table reaches (a longer one is not a number here).
  std::array<char, 64> copy;
  if (decimal_comma) {
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
      if (text.size() > copy.size() || text.find('.') != std::string_view::npos) {
        return std::nullopt;
      }
      std::copy(text.begin(), text.end(), copy.begin());
      copy[comma] = '.';
      text = std::string_view(copy.data(), text.size());
    }
  }
  return parse_plain_decimal(text);
}

void add_warning(std::string& warning, std::string_view text) {
  if (!warning.empty()) warning += "; ";
  warning += text;
}

std::variant<EyeInput, RowProblem> read_eye(const Columns& columns, const CsvRecord& record,
                                            std::optional<LightCondition> default_light) {
  if (!record.problem.empty()) return RowProblem{std::string(record.problem), record.problem_at};
  if (record.field_count() != columns.count) {
    return RowProblem{"the row has " + std::to_string(record.field_count()) +
                          (record.field_count() == 1 ? " field" : " fields") + ", the header " +
                          std::to_string(columns.count),
                      record.start()};
  }

  EyeInput eye;
  std::optional<RowProblem> problem;
  const auto number = [&](std::size_t field, std::string_view name, float& slot) {
    if (problem) return;
    if (const auto value = read_number_field(record, field, name, columns.decimal_comma, problem)) {
      slot = *value;
    }
  };
  number(columns.c40, "c40", eye.summary.c40);
  number(columns.hoa, "hoa", eye.summary.hoa);
  number(columns.pupil_diameter, "pupil_diameter", eye.summary.pupil_diameter);
  if (problem) return *std::move(problem);

  if (columns.light == no_column) {
    eye.light = *default_light;
  } else {
    const std::string_view text = record.field(columns.light);
    if (const auto light = parse_light(text)) {
      eye.light = *light;
    } else if (trim(text).empty() && default_light) {
      eye.light = *default_light;
    } else {
      return RowProblem{trim(text).empty()
                            ? std::string("light is empty")
                            : "light is not white, monochromatic, 1 or 2: " + quoted(text),
                        position_of(record, columns.light)};
    }
  }

  if (columns.with_uncertainty()) {
    // An empty sd cell leaves that row without standard deviations; its
    // metrics need none.
    eye.sd_c40_empty = trim(record.field(columns.sd_c40)).empty();
    eye.sd_hoa_empty = trim(record.field(columns.sd_hoa)).empty();
    eye.sd_missing = eye.sd_c40_empty || eye.sd_hoa_empty;
    if (!eye.sd_c40_empty) number(columns.sd_c40, "sd_c40", eye.uncertainty.sd_c40);
    if (!eye.sd_hoa_empty) number(columns.sd_hoa, "sd_hoa", eye.uncertainty.sd_hoa);
    if (problem) return *std::move(problem);
  }

  // The entry checks of the dialogue programs: a row passes unless the check
  // holds, so NaN passes as it does there.
  if (c40_above_hoa(eye.summary)) {
    return RowProblem{"c40 is greater than hoa", position_of(record, columns.c40)};
  }
  if (pupil_out_of_range(eye.summary.pupil_diameter)) {
    return RowProblem{"pupil_diameter is not between 4 and 6 mm",
                      position_of(record, columns.pupil_diameter)};
  }
  return eye;
}

EyeResult evaluate_eye(const EyeInput& eye, bool with_uncertainty) {
  EyeResult result;
  evaluate_eye(eye, with_uncertainty, result);
  return result;
}

void evaluate_eye(const EyeInput& eye, bool with_uncertainty, EyeResult& result) {
  result.warning.clear();
  with_uncertainty = with_uncertainty && !eye.sd_missing;
  result.with_uncertainty = with_uncertainty;
  result.metrics = evaluate_metrics(eye.summary, eye.light);
  const Plausibility plausibility =
      assess_plausibility(eye.summary, result.metrics.terms, result.metrics.values);
  bool sd_finite = true;
  if (with_uncertainty) {
    // The model terms' standard deviations are the same for every metric.
    result.terms_uncertainty = propagate_to_model_terms(eye.summary, eye.uncertainty);
    const auto table = coefficient_table(eye.light);
    for (std::size_t k = 0; k < metric_count; ++k) {
      result.sd_metrics[k] =
          propagate_to_metric(result.terms_uncertainty, table[k].a1, table[k].a2);
    }
    const PropagatedUncertainty& u = result.terms_uncertainty;
    sd_finite = std::isfinite(u.sd_hoa_beta) && std::isfinite(u.sd_alpha) &&
                std::isfinite(u.sd_beta) && all_finite(result.sd_metrics);
  }
  // The model's own doubts first, then standard deviations that are not
  // finite while the results they belong to are.
  append_plausibility_text(result.warning, plausibility);
  if (!sd_finite && !plausibility.has(PlausibilityFlag::not_finite)) {
    add_warning(result.warning,
                result.terms_uncertainty.hoa_beta_squared == 0.0f
                    ? "|c40| equals |hoa|: the standard deviations through hoa_beta are not finite"
                    : "some standard deviations are not finite");
  }
  if (eye.sd_missing) {
    add_warning(result.warning, eye.sd_c40_empty && eye.sd_hoa_empty
                                    ? "sd_c40 and sd_hoa are empty: no standard deviations"
                                : eye.sd_c40_empty ? "sd_c40 is empty: no standard deviations"
                                                   : "sd_hoa is empty: no standard deviations");
  }
}

}  // namespace talvore::batch

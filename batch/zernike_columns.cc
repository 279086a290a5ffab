#include "batch/zernike_columns.h"

#include "batch/cells.h"
#include "console/decimal.h"
#include "model/model.h"
#include "model/zernike.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace talvore::batch {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name in lower case without its blanks.
std::string compact(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (!is_blank(c)) out.push_back(lower(c));
  }
  return out;
}

// The leading digits of `text` from `at` as a number, leading zeros aside
// (z0012 is z12), or nothing when there are none or the number has more than
// four digits (it names no term then); moves `at` past all of them.
std::optional<int> small_number(std::string_view text, std::size_t& at) {
  const std::size_t first = at;
  while (at < text.size() && text[at] == '0') ++at;
  const std::size_t significant = at;
  int value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    if (at - significant < 4) value = value * 10 + (text[at] - '0');
  }
  if (at == first || at - significant > 4) return std::nullopt;
  return value;
}

constexpr std::string_view not_a_term = "not of the form c(n,m), z(n,m) or z<j>";

CoefficientName impossible(std::string_view why) {
  return {CoefficientName::Kind::impossible, 0, why};
}

CoefficientName term_of(int n, int m) {
  const int magnitude = m < 0 ? -m : m;
  if (magnitude > n) return impossible("|m| is larger than n");
  if ((n - magnitude) % 2 != 0) return impossible("n - |m| is odd");
  if (n > zernike::max_order) return impossible("beyond the 20th order");
  return {CoefficientName::Kind::term, *zernike::index(n, m), {}};
}

}  // namespace

CoefficientName coefficient_name(std::string_view name) {
  const std::string text = compact(name);
  if (text.size() < 2 || (text[0] != 'c' && text[0] != 'z')) return {};
  const std::string_view t = text;
  if (t[0] == 'z' && is_digit(t[1])) {
    std::size_t at = 1;
    const auto j = small_number(t, at);
    if (j && at != t.size()) return {};  // "z12b" is some other column
    if (!j || static_cast<std::size_t>(*j) >= zernike::max_terms) {
      return impossible("beyond the 20th order (z0 to z230)");
    }
    return {CoefficientName::Kind::term, static_cast<std::size_t>(*j), {}};
  }
  if (t[1] != '(') return {};
  std::size_t at = 2;
  const auto n = small_number(t, at);
  if (!n || at == t.size() || t[at] != ',') return impossible(not_a_term);
  ++at;
  bool negative = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
  const auto m = small_number(t, at);
  if (!m || at + 1 != t.size() || t[at] != ')') return impossible(not_a_term);
  return term_of(*n, negative ? -*m : *m);
}

std::string term_name(std::size_t j) {
  const auto term = zernike::nm(j);
  if (!term) return "z" + std::to_string(j);
  return "c(" + std::to_string(term->n) + "," + std::to_string(term->m) + ")";
}

namespace {

Position field_position(const CsvRecord& record, std::size_t field) {
  return field < record.positions.size() ? record.positions[field] : record.start();
}

}  // namespace

std::variant<CoefficientColumns, CoefficientProblem> map_coefficients(const CsvRecord& header) {
  CoefficientColumns columns;
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    const CoefficientName name = coefficient_name(header.field(i));
    if (name.kind == CoefficientName::Kind::other) continue;
    if (name.kind == CoefficientName::Kind::impossible) {
      return CoefficientProblem{"column " + quoted(trim(header.field(i))) +
                                    " names no Zernike term: " + std::string(name.why),
                                field_position(header, i)};
    }
    if (columns.field_of_term.size() <= name.j) {
      columns.field_of_term.resize(name.j + 1, CoefficientColumns::no_field);
    }
    std::size_t& field = columns.field_of_term[name.j];
    if (field != CoefficientColumns::no_field) {
      return CoefficientProblem{"columns " + quoted(trim(header.field(field))) + " and " +
                                    quoted(trim(header.field(i))) + " both hold " +
                                    term_name(name.j),
                                field_position(header, i)};
    }
    field = i;
  }
  if (columns.empty()) return columns;
  columns.order = std::max(4, zernike::nm(columns.field_of_term.size() - 1)->n);
  const std::size_t terms = zernike::terms_through(columns.order);
  columns.field_of_term.resize(terms, CoefficientColumns::no_field);
  for (std::size_t j = zernike::first_hoa_index; j < terms; ++j) {
    if (columns.field_of_term[j] != CoefficientColumns::no_field) continue;
    return CoefficientProblem{"no column for " + term_name(j) + " (z" + std::to_string(j) +
                                  "): the Zernike columns hold every term of the orders 3 to " +
                                  std::to_string(columns.order),
                              header.start()};
  }
  return columns;
}

std::optional<CoefficientProblem> read_coefficients(const CoefficientColumns& columns,
                                                    const CsvRecord& header,
                                                    const CsvRecord& record, bool decimal_comma,
                                                    std::span<double> coefficients) {
  for (std::size_t j = 0; j < columns.field_of_term.size(); ++j) {
    const std::size_t field = columns.field_of_term[j];
    if (field == CoefficientColumns::no_field) {
      coefficients[j] = 0.0;
      continue;
    }
    const std::string_view text = record.field(field);
    if (const auto value = parse_double(text, decimal_comma)) {
      coefficients[j] = *value;
      continue;
    }
    std::string reason = shown(trim(header.field(field)));
    if (trim(text).empty()) {
      reason += " is empty";
    } else {
      reason += " is not a number: " + quoted(text);
    }
    return CoefficientProblem{std::move(reason), field_position(record, field)};
  }
  return std::nullopt;
}

namespace {

// A pupil of --pupil in fixed point: `units` of 10^-decimals millimetres.
struct Fixed {
  std::int64_t units = 0;
  int decimals = 0;
};

constexpr int max_decimals = 6;

// "5", "4.25": digits with at most one point, at most six digits on either
// side.
std::optional<Fixed> parse_fixed(std::string_view text) {
  Fixed value;
  std::size_t at = 0;
  int whole = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (++whole > 6) return std::nullopt;
    value.units = value.units * 10 + (text[at++] - '0');
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) {
      if (++value.decimals > max_decimals) return std::nullopt;
      value.units = value.units * 10 + (text[at++] - '0');
    }
  }
  if (at != text.size() || whole + value.decimals == 0) return std::nullopt;
  return value;
}

std::int64_t scaled(const Fixed& value, int decimals) {
  std::int64_t units = value.units;
  for (int d = value.decimals; d < decimals; ++d) units *= 10;
  return units;
}

// The decimal text of `units` at `decimals` places, without trailing zeros.
std::string fixed_text(std::int64_t units, int decimals) {
  std::int64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  std::string text = std::to_string(units / scale);
  std::string fraction = std::to_string(units % scale + scale).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string not_a_list(std::string_view text) {
  return "--pupil is a list (4,5,6) or a range (4:6:0.5) of pupils in mm, not '" +
         std::string(text) + "'";
}

}  // namespace

std::variant<std::vector<AnalysisPupil>, std::string> parse_pupil_list(std::string_view text) {
  std::vector<std::string> texts;
  if (text.find(':') != std::string_view::npos) {
    const std::size_t colon = text.find(':');
    const std::size_t second = text.find(':', colon + 1);
    if (second == std::string_view::npos) return not_a_list(text);
    const auto start = parse_fixed(text.substr(0, colon));
    const auto stop = parse_fixed(text.substr(colon + 1, second - colon - 1));
    const auto step = parse_fixed(text.substr(second + 1));
    if (!start || !stop || !step) return not_a_list(text);
    const int decimals = std::max({start->decimals, stop->decimals, step->decimals});
    const std::int64_t first = scaled(*start, decimals);
    const std::int64_t last = scaled(*stop, decimals);
    const std::int64_t by = scaled(*step, decimals);
    if (by == 0 || last < first) return not_a_list(text);
    const std::int64_t count = (last - first) / by + 1;
    if (count > static_cast<std::int64_t>(max_pupils)) {
      return "--pupil lists at most " + std::to_string(max_pupils) + " pupils, not " +
             std::to_string(count);
    }
    for (std::int64_t i = 0; i < count; ++i) texts.push_back(fixed_text(first + i * by, decimals));
  } else {
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = text.find(',', from);
      const std::string_view item =
          text.substr(from, comma == std::string_view::npos ? text.npos : comma - from);
      if (!parse_fixed(item)) return not_a_list(text);
      texts.emplace_back(item);
      if (texts.size() > max_pupils) {
        return "--pupil lists at most " + std::to_string(max_pupils) + " pupils";
      }
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  std::vector<AnalysisPupil> pupils;
  pupils.reserve(texts.size());
  for (std::string& item : texts) {
    AnalysisPupil pupil;
    pupil.diameter = *parse_double(item);
    pupil.single = *parse_number(item);
    if (pupil_out_of_range(pupil.single)) {
      return "--pupil: " + item + " mm is outside 4 to 6 mm";
    }
    pupil.text = std::move(item);
    pupils.push_back(std::move(pupil));
  }
  return pupils;
}

namespace {

constexpr std::string_view measured_name = "measured_pupil_diameter";

bool positive_finite(double value) { return value > 0 && std::isfinite(value); }

}  // namespace

std::variant<MeasuredPupil, std::string> parse_measured_pupil(std::string_view text) {
  const auto value = parse_double(text);
  if (!value || !positive_finite(*value)) {
    return "--measured-pupil is a diameter in mm, not '" + std::string(text) + "'";
  }
  return MeasuredPupil{*value, std::string(trim(text))};
}

std::variant<MeasuredPupil, CoefficientProblem> read_measured_pupil(
    const CsvRecord& record, std::size_t field, bool decimal_comma,
    const std::optional<MeasuredPupil>& fallback) {
  const bool has_cell = field < record.field_count();
  const std::string_view text = has_cell ? trim(record.field(field)) : std::string_view{};
  if (text.empty()) {
    if (fallback) return *fallback;
    return CoefficientProblem{std::string(measured_name) + " is empty (and no --measured-pupil)",
                              field_position(record, field)};
  }
  const auto value = parse_double(text, decimal_comma);
  if (!value) {
    return CoefficientProblem{std::string(measured_name) + " is not a number: " + quoted(text),
                              field_position(record, field)};
  }
  if (!positive_finite(*value)) {
    return CoefficientProblem{
        std::string(measured_name) + " is not a positive diameter: " + quoted(text),
        field_position(record, field)};
  }
  return MeasuredPupil{*value, std::string(text)};
}

std::optional<std::string> larger_than_measured(const MeasuredPupil& measured, double analysis,
                                                std::string_view analysis_text) {
  if (!(analysis > measured.diameter)) return std::nullopt;
  return "the analysis pupil, " + std::string(trim(analysis_text)) +
         " mm, is larger than the measured pupil, " + measured.text + " mm";
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::variant<ZernikeLayout, CoefficientProblem> map_zernike(const CsvRecord& header,
                                                            const SummaryFields& summary,
                                                            const ZernikeOptions& options,
                                                            std::string_view measured_column) {
  auto mapped = map_coefficients(header);
  if (auto* problem = std::get_if<CoefficientProblem>(&mapped)) return std::move(*problem);
  ZernikeLayout layout;
  layout.coefficients = std::move(std::get<CoefficientColumns>(mapped));
  const auto no_field = CoefficientColumns::no_field;
  const bool from_list = !options.pupils.empty();
  if (!layout.active()) {
    if (from_list || options.measured_pupil) {
      return CoefficientProblem{
          std::string(from_list ? "--pupil" : "--measured-pupil") +
              " is for a table of Zernike coefficients (columns c(n,m), z(n,m) or z<j>); c40 "
              "and hoa hold their values at the table's own pupil_diameter",
          header.start()};
    }
    return layout;
  }
  for (const std::size_t field : {summary.c40, summary.hoa}) {
    if (field == no_field) continue;
    return CoefficientProblem{"column " + quoted(trim(header.field(field))) +
                                  " beside Zernike coefficient columns: c40 and hoa are derived "
                                  "from the coefficients",
                              field_position(header, field)};
  }
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    if (!same_name(trim(header.field(i)), measured_column)) continue;
    if (layout.measured_field != no_field) {
      return CoefficientProblem{"column " + std::string(measured_column) + " appears twice",
                                field_position(header, i)};
    }
    layout.measured_field = i;
  }
  if (layout.measured_field == no_field && !options.measured_pupil) {
    return CoefficientProblem{"no column " + std::string(measured_name) +
                                  " (and no --measured-pupil): the coefficients' pupil is needed",
                              header.start()};
  }
  if (from_list && summary.pupil_diameter != no_field) {
    return CoefficientProblem{
        "column pupil_diameter and --pupil: the analysis pupil comes from "
        "one of them",
        field_position(header, summary.pupil_diameter)};
  }
  if (!from_list && summary.pupil_diameter == no_field) {
    return CoefficientProblem{
        "no column pupil_diameter (and no --pupil): the analysis pupil is needed", header.start()};
  }
  layout.pupil_from_list = from_list;
  return layout;
}

}  // namespace talvore::batch

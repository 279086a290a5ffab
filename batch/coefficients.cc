#include "talvore/batch/coefficients.h"

#include "talvore/batch/csv.h"
#include "talvore/model/metric_table.h"

#include <array>

namespace talvore::batch {
namespace {

std::string_view light_word(LightCondition light) {
  return light == LightCondition::monochromatic ? "monochromatic" : "white";
}

void append_csv_row(std::string& out, LightCondition light, const MetricInfo& metric) {
  out.append(light_word(light));
  out.push_back(',');
  out.append(std::to_string(metric_number(metric.key)));
  for (const std::string_view text : {metric.name, metric.report_name, metric.unit}) {
    out.push_back(',');
    append_csv_field(out, text);
  }
  const MetricCoefficients& row = coefficients(metric, light);
  for (const float a : {row.a0, row.a1, row.a2, row.a3}) {
    out.push_back(',');
    append_number(out, a);
  }
  out.push_back('\n');
}

void append_json_row(std::string& out, LightCondition light, const MetricInfo& metric) {
  const auto member = [&out](std::string_view name) {
    if (out.back() != '{') out.push_back(',');
    append_json_string(out, name);
    out.push_back(':');
  };
  out.push_back('{');
  member("light");
  append_json_string(out, light_word(light));
  member("number");
  out.append(std::to_string(metric_number(metric.key)));
  member("key");
  append_json_string(out, metric.name);
  member("name");
  append_json_string(out, metric.report_name);
  member("unit");
  append_json_string(out, metric.unit);
  const MetricCoefficients& row = coefficients(metric, light);
  const std::array<float, 4> a{row.a0, row.a1, row.a2, row.a3};
  for (std::size_t i = 0; i < a.size(); ++i) {
    member(coefficient_columns[5 + i]);
    append_number(out, a[i]);
  }
  out.append("}\n");
}

}  // namespace

std::string coefficients_text(OutputFormat format) {
  std::string out;
  if (format == OutputFormat::csv) {
    for (const std::string_view column : coefficient_columns) {
      if (!out.empty()) out.push_back(',');
      out.append(column);
    }
    out.push_back('\n');
  }
  for (const LightCondition light : {LightCondition::white, LightCondition::monochromatic}) {
    for (const MetricInfo& metric : metric_table) {
      if (format == OutputFormat::csv) {
        append_csv_row(out, light, metric);
      } else {
        append_json_row(out, light, metric);
      }
    }
  }
  return out;
}

}  // namespace talvore::batch

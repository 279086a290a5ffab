/*
 * Builds the coefficient tables as one string, in CSV or JSON Lines. coefficients_text walks the
 * light conditions and, within each, metric_table, and passes each pair to the row function of the
 * chosen format. Both row functions append to the same string and end their own line. The CSV
 * header and the JSON keys share coefficient_columns, so the order of values in both row functions
 * must follow that array.
 */
#include "batch/coefficients.h"

#include "batch/csv.h"
#include "batch/json.h"
#include "batch/shortest_float.h"
#include "model/eye.h"
#include "model/metric_table.h"

#include <array>

namespace talvore::batch {
namespace {

void append_csv_row(std::string& out, LightCondition light, const MetricInfo& metric) {
  out.append(light_name(light));
  out.push_back(',');
  out.append(std::to_string(metric_number(metric.key)));
  // Only these texts go through append_csv_field, which quotes where needed; the light's name and
  // the numbers are written bare.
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
  JsonObject object(out);
  object.text(coefficient_columns[0], light_name(light));
  object.integer(coefficient_columns[1], metric_number(metric.key));
  object.text(coefficient_columns[2], metric.name);
  object.text(coefficient_columns[3], metric.report_name);
  object.text(coefficient_columns[4], metric.unit);
  const MetricCoefficients& row = coefficients(metric, light);
  const std::array<float, 4> a{row.a0, row.a1, row.a2, row.a3};
  // The coefficients follow five other columns: i = 2 writes a2 under coefficient_columns[7].
  for (std::size_t i = 0; i < a.size(); ++i) object.number(coefficient_columns[5 + i], a[i]);
  object.close();
  out.push_back('\n');
}

}  // namespace

std::string coefficients_text(OutputFormat format) {
  std::string out;
  if (format == OutputFormat::csv) {
    for (const std::string_view column : coefficient_columns) {
      // The string is empty only before the first name, so commas fall between names and none
      // leads.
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

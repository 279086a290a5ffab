// The entry points of the calculator page's WebAssembly module. Each one
// hands a request to the code the programs and talvore-batch run (the row
// reader's checks and conversion, the model and the propagation, the
// dialogue's value field, the batch run) and returns its answer as JSON text
// for the page's script; nothing is computed here.
#include "batch/batch.h"
#include "batch/json.h"
#include "batch/row.h"
#include "batch/zernike_columns.h"
#include "console/console.h"
#include "model/glossary.h"
#include "model/messages.h"
#include "model/metric_table.h"
#include "model/model.h"
#include "model/plausibility.h"
#include "model/zernike.h"

#include <emscripten.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace talvore;
using namespace talvore::batch;

// The text handed back to the page; valid until the next call.
std::string reply;

// A result as the page shows it: the dialogue's five-character field, and
// the shortest text of the single as talvore-batch writes it.
void append_result(JsonArray& results, std::string_view key, float value) {
  JsonObject result = results.object();
  const ValueField field = format_value_field(value, ConsoleFlavour::reference);
  result.text("key", key);
  result.text("field", std::string_view(field.data(), field.size()));
  std::string shortest;
  append_number(shortest, value);
  result.text("value", shortest);
  result.close();
}

struct Problem {
  std::string_view field;
  std::string_view message;
};

void append_problem(JsonArray& problems, const Problem& problem) {
  JsonObject object = problems.object();
  object.text("field", problem.field);
  object.text("message", problem.message);
  object.close();
}

constexpr std::string_view not_a_number_message = "not a number";
constexpr std::string_view empty_field_message = "enter a value";
constexpr std::string_view both_deviations_message = "give both standard deviations, or neither";

// The results as the report groups them, with their names and units.
struct Item {
  std::string key;
  std::string name;
  std::string unit;
  int frequency = 0;      // cycles per degree, for the metrics at one frequency
  std::string_view term;  // the glossary entry that defines it
};

// The glossary entry of a metric: its series, or what it measures.
std::string_view term_of(const MetricInfo& metric) {
  const std::string_view name = metric.name;
  if (name.starts_with("max_mt_")) return "max_mt";
  if (name.starts_with("focus_max_mt_")) return "focus_max_mt";
  if (name.starts_with("mt_opt_focus_")) return "mt_opt_focus";
  if (name.ends_with("_dof") || name == "dof_8cpd") return "fwhh";
  if (name.ends_with("_focus")) return "optimal_focus";
  if (name.starts_with("srmtf")) return "srmtf";
  if (name.starts_with("vsmtf")) return "vsmtf";
  return name;  // lsf_hwhh
}

struct Group {
  std::string title;
  std::string series;  // the keys' common stem, for a group at six frequencies
  std::vector<Item> items;
};

// A metric of a series at six frequencies has a report name that ends in
// " at N cpd"; the rest of the name is the series' title.
std::string_view series_title(const MetricInfo& metric) {
  if (metric.cpd == 0) return {};
  const std::string suffix = " at " + std::to_string(metric.cpd) + " cpd";
  const std::string_view name = metric.report_name;
  if (!name.ends_with(suffix)) return {};
  return name.substr(0, name.size() - suffix.size());
}

std::string unit_text(std::string_view unit) { return unit == "none" ? "" : std::string(unit); }

// The model terms as page 1 names them, then the metrics as pages 2 and 3
// group them: a group per series, and the rest in one.
std::vector<Group> make_groups() {
  std::vector<Group> groups;
  groups.push_back({"model terms",
                    "",
                    {{"hoa_beta", "HOA_beta", "µm", 0, "hoa_beta"},
                     {"alpha", "alpha", "D/mm²", 0, "alpha"},
                     {"beta", "beta", "D", 0, "beta"}}});
  for (const MetricInfo& metric : metric_table) {
    const std::string_view title = series_title(metric);
    const std::string name(metric.name);
    if (!title.empty()) {
      if (groups.back().title != title) {
        groups.push_back({std::string(title), name.substr(0, name.rfind('_')), {}});
      }
      groups.back().items.push_back({name, std::to_string(metric.cpd) + " cpd",
                                     unit_text(metric.unit), metric.cpd, term_of(metric)});
    } else {
      if (!groups.back().series.empty()) {
        groups.push_back({"depth of focus, line spread and image quality", "", {}});
      }
      groups.back().items.push_back(
          {name, std::string(metric.report_name), unit_text(metric.unit), 0, term_of(metric)});
    }
  }
  return groups;
}

// Appends the texts as a JSON array of strings.
template <typename Texts>
void append_string_array(std::string& out, const Texts& texts) {
  out.push_back('[');
  bool first = true;
  for (const std::string_view text : texts) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, text);
  }
  out.push_back(']');
}

// The flags that hold, in flag order, each with its name, its kind, its
// text, what it means, what to do about it, its keys in the flags list and
// the results it concerns.
void append_flags(JsonObject& reply_object, const WavefrontSummary& summary,
                  const MetricsResult& result) {
  const Plausibility p = assess_plausibility(summary, result.terms, result.values);
  JsonArray flags(reply_object.key("flags"));
  std::string keys;
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    if (!p.has(flag)) continue;
    JsonObject object = flags.object();
    object.text("key", flag_name(flag));
    object.text("kind", flag_kind_name(flag_kind(flag)));
    object.text("text", flag_text(p, flag));
    object.text("description", flag_description(flag));
    object.text("advice", flag_advice(flag));
    keys.clear();
    append_flag_keys(keys, p, flag);
    object.text("keys", keys);
    const ResultSet results = concerned_results(p, flag);
    std::vector<std::string_view> concerned;
    for (std::size_t r = 0; r < result_count; ++r) {
      if ((results >> r) & 1u) concerned.push_back(result_name(r));
    }
    append_string_array(object.key("results"), concerned);
    object.close();
  }
  flags.close();
}

bool is_empty(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The text without the blanks around it.
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

extern "C" {

// What the page shows around the numbers: the metrics in report order with
// their keys, the names of the result columns, the dialogue's messages.
EMSCRIPTEN_KEEPALIVE const char* talvore_describe() {
  reply.clear();
  JsonObject object(reply);
  JsonArray groups(object.key("groups"));
  for (const Group& group : make_groups()) {
    JsonObject group_object = groups.object();
    group_object.text("title", group.title);
    group_object.text("series", group.series);
    JsonArray items(group_object.key("items"));
    for (const Item& item : group.items) {
      JsonObject item_object = items.object();
      item_object.text("key", item.key);
      item_object.text("name", item.name);
      item_object.text("unit", item.unit);
      item_object.text("term", item.term);
      item_object.integer("frequency", item.frequency);
      item_object.close();
    }
    items.close();
    group_object.close();
  }
  groups.close();
  JsonArray entries(object.key("glossary"));
  for (const GlossaryEntry& entry : glossary) {
    JsonObject entry_object = entries.object();
    entry_object.text("key", entry.key);
    entry_object.text("term", entry.term);
    entry_object.text("definition", entry.definition);
    entry_object.close();
  }
  entries.close();
  // Each flag's key with its kind, by which the table's preview tells a row
  // whose results are only less certain from one with a value not to report.
  JsonArray flag_kinds(object.key("flag_kinds"));
  for (std::size_t i = 0; i < plausibility_flag_count; ++i) {
    const auto flag = static_cast<PlausibilityFlag>(i);
    JsonObject flag_object = flag_kinds.object();
    flag_object.text("key", flag_name(flag));
    flag_object.text("kind", flag_kind_name(flag_kind(flag)));
    flag_object.close();
  }
  flag_kinds.close();
  object.text("version", TALVORE_VERSION);
  append_string_array(object.key("tables"), std::array<std::string_view, 2>{
                                                table_heading(LightCondition::white),
                                                table_heading(LightCondition::monochromatic)});
  object.text("hoa_check", hoa_check_message);
  object.text("pupil_check", pupil_check_message);
  object.text("note",
              std::string(best_performance_note_1) + "\n" + std::string(best_performance_note_2));
  object.close();
  return reply.c_str();
}

// One eye from the texts of the page's fields. `light` is 1 (white) or 2
// (monochromatic); empty standard deviations mean none. The reply is either
// {"problems":[{"field","message"}...]} or {"results":[...],"sd_results":
// [...],"warning":...}.
EMSCRIPTEN_KEEPALIVE const char* talvore_compute(const char* c40, const char* hoa,
                                                 const char* pupil_diameter, int light,
                                                 const char* sd_c40, const char* sd_hoa) {
  EyeInput eye;
  eye.light = light == 2 ? LightCondition::monochromatic : LightCondition::white;
  const bool with_uncertainty = !is_empty(sd_c40) || !is_empty(sd_hoa);

  std::string problems;
  JsonArray problem_list(problems);
  const auto number = [&](std::string_view field, const char* text, float& slot) {
    // A field holds one number, so a comma in it can only be a decimal
    // comma.
    if (const auto value = parse_number(text, true)) {
      slot = *value;
      return true;
    }
    const bool empty = is_empty(text);
    const bool both_missing = field.starts_with("sd_") && empty;
    append_problem(problem_list, {field, both_missing ? both_deviations_message
                                         : empty      ? empty_field_message
                                                      : not_a_number_message});
    return false;
  };
  // Every field is read, so that each one's problem shows at once.
  bool read = number("c40", c40, eye.summary.c40);
  read = number("hoa", hoa, eye.summary.hoa) && read;
  read = number("pupil_diameter", pupil_diameter, eye.summary.pupil_diameter) && read;
  bool read_sd = true;
  if (with_uncertainty) {
    read_sd = number("sd_c40", sd_c40, eye.uncertainty.sd_c40);
    read_sd = number("sd_hoa", sd_hoa, eye.uncertainty.sd_hoa) && read_sd;
  }
  // The dialogue's two checks, each rejecting only when its comparison holds.
  if (read && c40_above_hoa(eye.summary)) append_problem(problem_list, {"hoa", hoa_check_message});
  if (read && pupil_out_of_range(eye.summary.pupil_diameter)) {
    append_problem(problem_list, {"pupil_diameter", pupil_check_message});
  }
  problem_list.close();
  reply.clear();
  JsonObject object(reply);
  if (problems.size() > 2 || !read || !read_sd) {
    object.key("problems").append(problems);
    object.close();
    return reply.c_str();
  }

  const EyeResult result = evaluate_eye(eye, with_uncertainty);
  const ResultRow values = result_values(result.metrics);
  JsonArray results(object.key("results"));
  for (std::size_t i = 0; i < result_count; ++i) append_result(results, result_name(i), values[i]);
  results.close();
  JsonArray sd_results(object.key("sd_results"));
  if (with_uncertainty) {
    const ResultRow sd_values = sd_result_values(result);
    for (std::size_t i = 0; i < result_count; ++i) {
      append_result(sd_results, sd_result_name(i), sd_values[i]);
    }
  }
  sd_results.close();
  object.text("warning", result.warning);
  append_flags(object, eye.summary, result.metrics);
  object.close();
  return reply.c_str();
}

// A Zernike vector pasted into the page, the pupil over which it was
// measured and the form's pupil diameter: the c(4,0) and HOA that the model
// reads at that pupil, derived as talvore-batch derives them from a table,
// as the shortest texts of their singles. The reply is either
// {"problems":[{"field","message"}...]} or {"c40","hoa","note"}, the note
// saying where the two came from.
EMSCRIPTEN_KEEPALIVE const char* talvore_from_zernike(const char* vector,
                                                      const char* measured_pupil,
                                                      const char* pupil_diameter) {
  std::string problems;
  JsonArray problem_list(problems);
  const auto coefficients = parse_vector(vector);
  if (const auto* why = std::get_if<std::string>(&coefficients)) {
    append_problem(problem_list, {"zernike_vector", *why});
  }
  // Each field holds one number, so a comma in it can only be a decimal
  // comma, as in the other fields.
  const auto measured = parse_double(measured_pupil, true);
  if (!measured || !(*measured > 0) || !std::isfinite(*measured)) {
    append_problem(problem_list,
                   {"measured_pupil", is_empty(measured_pupil) ? empty_field_message
                                                               : "not a positive number of mm"});
  }
  const auto analysis = parse_double(pupil_diameter, true);
  const auto single = parse_number(pupil_diameter, true);
  if (!analysis || !single) {
    append_problem(
        problem_list,
        {"pupil_diameter", is_empty(pupil_diameter) ? empty_field_message : not_a_number_message});
  } else if (pupil_out_of_range(*single)) {
    append_problem(problem_list, {"pupil_diameter", pupil_check_message});
  } else if (measured && *analysis > *measured) {
    append_problem(problem_list, {"pupil_diameter", zernike::pupil_larger_than_measured});
  }
  problem_list.close();
  reply.clear();
  JsonObject object(reply);
  if (problems.size() > 2) {
    object.key("problems").append(problems);
    object.close();
    return reply.c_str();
  }

  const auto& values = std::get<std::vector<double>>(coefficients);
  std::vector<double> work(values.size());
  const zernike::ModelInputs inputs = zernike::model_inputs(values, *measured, *analysis, work);
  std::string text;
  append_number(text, inputs.c40);
  object.text("c40", text);
  text.clear();
  append_number(text, inputs.hoa);
  object.text("hoa", text);
  const auto order = zernike::nm(values.size() - 1)->n;
  std::string note = "c(4,0) and HOA at " + trimmed(pupil_diameter) + " mm, from the " +
                     std::to_string(values.size()) + " coefficients (orders 0 to " +
                     std::to_string(order) + ") measured over " + trimmed(measured_pupil) + " mm";
  object.text("note", note);
  object.close();
  return reply.c_str();
}

}  // extern "C"

// The table run: the input, the output, the messages and the progress pass
// through the page's worker, which supplies them as Module.tableInput and
// the like.
EM_JS(int, table_read, (char* buffer, int size), { return Module.tableRead(buffer, size); });
EM_JS(void, table_write, (const char* bytes, int size), { Module.tableWrite(bytes, size); });
EM_JS(void, table_message, (const char* bytes, int size), { Module.tableMessage(bytes, size); });
EM_JS(void, table_progress, (double rows, double bytes), { Module.tableProgress(rows, bytes); });

namespace {

class PageSource final : public ByteSource {
 public:
  ReadResult read(std::span<char> buffer) override {
    const int got = table_read(buffer.data(), static_cast<int>(buffer.size()));
    return ReadResult{static_cast<std::size_t>(got), 0};
  }
};

// Hands each output block to the page.
class PageSink final : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    table_write(bytes.data(), static_cast<int>(bytes.size()));
    return true;
  }
  int error() const override { return 0; }
};

class PageMessages final : public LineSink {
 public:
  void write_line(std::string_view bytes) override {
    table_message(bytes.data(), static_cast<int>(bytes.size()));
  }
};

class PageProgress final : public ProgressDisplay {
 public:
  void update(std::uint64_t rows, std::uint64_t bytes_read) override {
    table_progress(static_cast<double>(rows), static_cast<double>(bytes_read));
  }
  void clear() override {}
};

}  // namespace

extern "C" {

// Runs talvore-batch's CSV output on the page's table. `default_light` is 0
// (none), 1 or 2; `input_name` names the file in messages. The reply is
// {"status","rows","rejected","warnings"}.
EMSCRIPTEN_KEEPALIVE const char* talvore_run_table(int default_light, const char* input_name) {
  BatchOptions options;
  options.format = OutputFormat::csv;
  if (default_light == 1) options.default_light = LightCondition::white;
  if (default_light == 2) options.default_light = LightCondition::monochromatic;
  options.input_name = input_name;
  PageSource input;
  PageSink output;
  PageMessages messages;
  PageProgress progress;
  const BatchSummary summary = run_batch(options, input, output, messages, &progress);
  reply.clear();
  JsonObject object(reply);
  object.integer("status", summary.status);
  object.integer("rows", static_cast<std::int64_t>(summary.rows));
  object.integer("rejected", static_cast<std::int64_t>(summary.rejected));
  object.integer("warnings", static_cast<std::int64_t>(summary.warnings));
  object.text("delimiter", std::string_view(&summary.delimiter, 1));
  object.close();
  return reply.c_str();
}

}  // extern "C"

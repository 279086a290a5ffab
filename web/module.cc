// The entry points of the calculator page's WebAssembly module. Each one
// hands a request to the code the programs and talvore-batch run (the row
// reader's checks and conversion, the model and the propagation, the
// dialogue's value field, the batch run) and returns its answer as JSON text
// for the page's script; nothing is computed here.
#include "batch/batch.h"
#include "batch/cells.h"
#include "batch/chunk_pipeline.h"
#include "batch/csv.h"
#include "batch/json.h"
#include "batch/record_ends.h"
#include "batch/row.h"
#include "batch/settings.h"
#include "batch/shortest_float.h"
#include "batch/zernike_columns.h"
#include "console/console.h"
#include "model/glossary.h"
#include "model/messages.h"
#include "model/metric_table.h"
#include "model/model.h"
#include "model/plausibility.h"
#include "model/zernike.h"
#include "web/vector.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// ---- one eye

// The most characters (code points) that the text of a field may hold; the
// page passes no more than one beyond.
constexpr std::size_t max_field_characters = 100000;

// A problem of an entry: the field it concerns (its element's id) and why.
struct Problem {
  std::string_view field;
  std::string message;
};
using Problems = std::vector<Problem>;

void append_problems(JsonObject& object, const Problems& problems) {
  JsonArray list(object.key("problems"));
  for (const Problem& problem : problems) {
    JsonObject item = list.object();
    item.text("field", problem.field);
    item.text("message", problem.message);
    item.close();
  }
  list.close();
}

// A field's text as the page hands it over: its UTF-8 bytes and how many.
std::string_view text_of(const char* bytes, int size) {
  return {bytes, static_cast<std::size_t>(size)};
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool is_empty(std::string_view text) { return trim(text).empty(); }

// Nothing but blanks and line breaks: a vector field left empty.
bool is_blank_text(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The fields of one eye as the page holds them, by their elements' ids.
struct EyeFields {
  std::string_view c40;
  std::string_view hoa;
  std::string_view pupil_diameter;
  std::string_view sd_c40;
  std::string_view sd_hoa;
  std::string_view zernike_vector;
  std::string_view measured_pupil;
  // The vector's single-index order: "ansi" (or empty) or "noll".
  std::string_view zernike_order;
  int light = 0;

  // An entry from a Zernike vector: c(4,0) and HOA are derived from it.
  bool from_zernike() const { return !is_blank_text(zernike_vector); }
};

// The problems of the fields that the entry reads and that are longer than
// any entry: such a field is read no further. A vector's entry reads no
// c(4,0) and HOA, a typed one no vector and measured pupil.
Problems overlong_fields(const EyeFields& f) {
  Problems problems;
  const bool zernike = f.from_zernike();
  const std::array<std::tuple<std::string_view, std::string_view, bool>, 7> fields{{
      {"c40", f.c40, !zernike},
      {"hoa", f.hoa, !zernike},
      {"pupil_diameter", f.pupil_diameter, true},
      {"sd_c40", f.sd_c40, true},
      {"sd_hoa", f.sd_hoa, true},
      {"zernike_vector", f.zernike_vector, zernike},
      {"measured_pupil", f.measured_pupil, zernike},
  }};
  for (const auto& [field, text, read] : fields) {
    if (!read || characters(text) <= max_field_characters) continue;
    problems.push_back({field, "longer than the " + std::to_string(max_field_characters) +
                                   " characters that a field may hold"});
  }
  return problems;
}

std::optional<LightCondition> light_of_code(int code) {
  if (code == 1) return LightCondition::white;
  if (code == 2) return LightCondition::monochromatic;
  return std::nullopt;
}

std::string light_code_problem(int code) {
  return "a light code must be 1 (white) or 2 (monochromatic), not " + std::to_string(code);
}

// A field holds one number, so a comma in it can only be a decimal comma.
std::optional<float> read_single(std::string_view field, std::string_view text,
                                 Problems& problems) {
  if (const auto value = parse_number(text, true)) return value;
  problems.push_back(
      {field, std::string(is_empty(text) ? empty_field_message : not_a_number_message)});
  return std::nullopt;
}

// c(4,0) and HOA derived from the vector at the analysis pupil, with where
// they came from.
struct Derived {
  float c40 = 0;
  float hoa = 0;
  std::string note;
  std::vector<std::string> coefficients;  // their texts in the vector
};

std::string shortest_text(float value) {
  std::string text;
  append_number(text, value);
  return text;
}

// The measured pupil, a positive number of mm.
std::optional<double> read_measured_pupil(std::string_view text, Problems& problems) {
  const auto measured = parse_double(text, true);
  if (measured && *measured > 0 && std::isfinite(*measured)) return measured;
  problems.push_back(
      {"measured_pupil",
       std::string(is_empty(text) ? empty_field_message : "not a positive number of mm")});
  return std::nullopt;
}

// The analysis pupil: as the rescaling reads it, and as the model stores it.
struct Pupil {
  double diameter = 0;
  float single = 0;
};

std::optional<Pupil> read_pupil(std::string_view text, Problems& problems) {
  const auto diameter = parse_double(text, true);
  const auto single = parse_number(text, true);
  if (!diameter || !single) {
    problems.push_back({"pupil_diameter",
                        std::string(is_empty(text) ? empty_field_message : not_a_number_message)});
    return std::nullopt;
  }
  if (pupil_out_of_range(*single)) {
    problems.push_back({"pupil_diameter", std::string(pupil_check_message)});
    return std::nullopt;
  }
  return Pupil{*diameter, *single};
}

// The order chosen for a vector, "ansi" (the default, also for an empty
// choice) or "noll"; or the problem beside `field`.
std::optional<zernike::Order> read_order(std::string_view field, std::string_view text,
                                         Problems& problems) {
  if (is_empty(text)) return zernike::Order::ansi;
  if (const auto order = zernike::parse_order(trim(text))) return order;
  problems.push_back(
      {field, "the order is ansi (OSA/ANSI) or noll (Noll), not " + quoted(trim(text))});
  return std::nullopt;
}

// c(4,0) and HOA from the vector in its order, its measured pupil and the
// analysis pupil, as talvore-batch derives them from a table; or the
// problems of those fields.
std::variant<Derived, Problems> derive(const EyeFields& f) {
  Problems problems;
  const auto order = read_order("zernike_order", f.zernike_order, problems);
  const auto vector = page::parse_vector(f.zernike_vector);
  if (const auto* why = std::get_if<std::string>(&vector)) {
    problems.push_back({"zernike_vector", *why});
  }
  const auto measured = read_measured_pupil(f.measured_pupil, problems);
  const auto pupil = read_pupil(f.pupil_diameter, problems);
  if (measured && pupil && pupil->diameter > *measured) {
    problems.push_back({"pupil_diameter", std::string(zernike::pupil_larger_than_measured)});
  }
  if (!problems.empty()) return problems;

  const auto& read = std::get<page::PastedVector>(vector);
  std::vector<double> work(read.values.size());
  const zernike::ModelInputs inputs =
      zernike::model_inputs(read.values, *measured, pupil->diameter, work, *order);
  if (!inputs.error.empty()) return Problems{{"pupil_diameter", std::string(inputs.error)}};
  const int order_of_vector = zernike::nm(read.values.size() - 1)->n;
  Derived derived{inputs.c40, inputs.hoa, {}, {read.texts.begin(), read.texts.end()}};
  derived.note = "c(4,0) and HOA at " + std::string(trim(f.pupil_diameter)) + " mm, from the " +
                 std::to_string(read.values.size()) + " coefficients (orders 0 to " +
                 std::to_string(order_of_vector) + ")" +
                 (*order == zernike::Order::noll ? " in Noll's order from z1" : "") +
                 (read.decimal_comma ? ", read with decimal commas," : "") + " measured over " +
                 std::string(trim(f.measured_pupil)) + " mm";
  return derived;
}

void append_derived(JsonObject& object, const Derived& derived) {
  JsonObject member(object.key("derived"));
  member.text("c40", shortest_text(derived.c40));
  member.text("hoa", shortest_text(derived.hoa));
  member.text("note", derived.note);
  append_string_array(member.key("coefficients"), derived.coefficients);
  member.close();
}

// An eye that has passed the page's checks, and what it was read from.
struct EyeEntry {
  EyeInput eye;
  bool with_uncertainty = false;
  std::optional<Derived> derived;
};

// Every field is read, so that each one's problem shows at once.
std::variant<EyeEntry, Problems> read_entry(const EyeFields& f) {
  Problems problems = overlong_fields(f);
  if (!problems.empty()) return problems;
  EyeEntry entry;
  if (const auto light = light_of_code(f.light)) {
    entry.eye.light = *light;
  } else {
    problems.push_back({"light", light_code_problem(f.light)});
  }
  WavefrontSummary& summary = entry.eye.summary;
  bool read = true;
  if (f.from_zernike()) {
    auto derived = derive(f);
    if (auto* fault = std::get_if<Problems>(&derived)) {
      problems.insert(problems.end(), fault->begin(), fault->end());
      read = false;
    } else {
      entry.derived = std::get<Derived>(std::move(derived));
      summary.c40 = entry.derived->c40;
      summary.hoa = entry.derived->hoa;
      summary.pupil_diameter = *parse_number(f.pupil_diameter, true);
    }
  } else {
    const auto c40 = read_single("c40", f.c40, problems);
    const auto hoa = read_single("hoa", f.hoa, problems);
    const auto pupil = read_single("pupil_diameter", f.pupil_diameter, problems);
    read = c40 && hoa && pupil;
    if (read) summary = {*c40, *hoa, *pupil};
  }
  entry.with_uncertainty = !is_empty(f.sd_c40) || !is_empty(f.sd_hoa);
  if (entry.with_uncertainty) {
    for (const auto& [field, text, slot] :
         {std::tuple{"sd_c40", f.sd_c40, &entry.eye.uncertainty.sd_c40},
          std::tuple{"sd_hoa", f.sd_hoa, &entry.eye.uncertainty.sd_hoa}}) {
      if (is_empty(text)) {
        problems.push_back({field, std::string(both_deviations_message)});
      } else if (const auto value = read_single(field, text, problems)) {
        *slot = *value;
      }
    }
  }
  // The dialogue's two checks, each refusing only when its comparison holds;
  // a derived pupil has been checked already.
  if (read && c40_above_hoa(summary)) problems.push_back({"hoa", std::string(hoa_check_message)});
  if (read && !entry.derived && pupil_out_of_range(summary.pupil_diameter)) {
    problems.push_back({"pupil_diameter", std::string(pupil_check_message)});
  }
  if (!problems.empty()) return problems;
  return entry;
}

// The results of an eye: its model terms and metrics, their standard
// deviations when it has them, its warning and flags.
void append_results(JsonObject& object, const EyeEntry& entry) {
  const EyeResult result = evaluate_eye(entry.eye, entry.with_uncertainty);
  const ResultRow values = result_values(result.metrics);
  JsonArray results(object.key("results"));
  for (std::size_t i = 0; i < result_count; ++i) append_result(results, result_name(i), values[i]);
  results.close();
  JsonArray sd_results(object.key("sd_results"));
  if (entry.with_uncertainty) {
    const ResultRow sd_values = sd_result_values(result);
    for (std::size_t i = 0; i < result_count; ++i) {
      append_result(sd_results, sd_result_name(i), sd_values[i]);
    }
  }
  sd_results.close();
  object.text("warning", result.warning);
  append_flags(object, entry.eye.summary, result.metrics);
}

EyeFields eye_fields(const char* c40, int c40_size, const char* hoa, int hoa_size,
                     const char* pupil_diameter, int pupil_diameter_size, int light,
                     const char* sd_c40, int sd_c40_size, const char* sd_hoa, int sd_hoa_size,
                     const char* zernike_vector, int zernike_vector_size,
                     const char* measured_pupil, int measured_pupil_size, const char* zernike_order,
                     int zernike_order_size) {
  return {text_of(c40, c40_size),
          text_of(hoa, hoa_size),
          text_of(pupil_diameter, pupil_diameter_size),
          text_of(sd_c40, sd_c40_size),
          text_of(sd_hoa, sd_hoa_size),
          text_of(zernike_vector, zernike_vector_size),
          text_of(measured_pupil, measured_pupil_size),
          text_of(zernike_order, zernike_order_size),
          light};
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
  object.integer("max_field_characters", static_cast<std::int64_t>(max_field_characters));
  // The coefficients' tables by what they are, with the model's reference
  // as the manual gives it.
  append_string_array(object.key("tables"),
                      std::array<std::string, 2>{
                          "the white-light coefficients of the regression model of the Talvore "
                          "study (talvore-model(7), " +
                              std::string(table_heading(LightCondition::white)) + ")",
                          "the monochromatic coefficients of the regression model of the Talvore "
                          "study (talvore-model(7), " +
                              std::string(table_heading(LightCondition::monochromatic)) + ")"});
  object.text("hoa_check", hoa_check_message);
  object.text("pupil_check", pupil_check_message);
  object.text("note",
              std::string(best_performance_note_1) + "\n" + std::string(best_performance_note_2));
  object.close();
  return reply.c_str();
}

// One eye from the page's fields, each given as its UTF-8 bytes and their
// count. `light` is 1 (white) or 2 (monochromatic); empty standard
// deviations mean none; a vector that is not empty is the entry, and
// c(4,0) and HOA are derived from it in `zernike_order` ("ansi", the
// default when empty, or "noll"; the c40 and hoa fields are not read).
// The reply is {"problems":[{"field","message"}...]} or {"results":[...],
// "sd_results":[...],"warning","flags", and "derived" for a vector's entry}.
EMSCRIPTEN_KEEPALIVE const char* talvore_compute(
    const char* c40, int c40_size, const char* hoa, int hoa_size, const char* pupil_diameter,
    int pupil_diameter_size, int light, const char* sd_c40, int sd_c40_size, const char* sd_hoa,
    int sd_hoa_size, const char* zernike_vector, int zernike_vector_size,
    const char* measured_pupil, int measured_pupil_size, const char* zernike_order,
    int zernike_order_size) {
  const EyeFields fields =
      eye_fields(c40, c40_size, hoa, hoa_size, pupil_diameter, pupil_diameter_size, light, sd_c40,
                 sd_c40_size, sd_hoa, sd_hoa_size, zernike_vector, zernike_vector_size,
                 measured_pupil, measured_pupil_size, zernike_order, zernike_order_size);
  const auto entry = read_entry(fields);
  reply.clear();
  JsonObject object(reply);
  if (const auto* problems = std::get_if<Problems>(&entry)) {
    append_problems(object, *problems);
  } else {
    const EyeEntry& eye = std::get<EyeEntry>(entry);
    append_results(object, eye);
    if (eye.derived) append_derived(object, *eye.derived);
  }
  object.close();
  return reply.c_str();
}

// What a pasted vector in its order, its measured pupil and the analysis
// pupil give for c(4,0) and HOA, for the page to show beside them as they
// are typed. The
// reply is {"zernike":false} for an empty vector, else {"zernike":true} with
// "derived" or "problems" (of those three fields).
EMSCRIPTEN_KEEPALIVE const char* talvore_derive(const char* zernike_vector, int zernike_vector_size,
                                                const char* measured_pupil, int measured_pupil_size,
                                                const char* pupil_diameter, int pupil_diameter_size,
                                                const char* zernike_order, int zernike_order_size) {
  EyeFields fields;
  fields.zernike_order = text_of(zernike_order, zernike_order_size);
  fields.zernike_vector = text_of(zernike_vector, zernike_vector_size);
  fields.measured_pupil = text_of(measured_pupil, measured_pupil_size);
  fields.pupil_diameter = text_of(pupil_diameter, pupil_diameter_size);
  reply.clear();
  JsonObject object(reply);
  object.key("zernike").append(fields.from_zernike() ? "true" : "false");
  if (fields.from_zernike()) {
    Problems problems = overlong_fields(fields);
    std::variant<Derived, Problems> derived = std::move(problems);
    if (std::get<Problems>(derived).empty()) derived = derive(fields);
    if (const auto* fault = std::get_if<Problems>(&derived)) {
      append_problems(object, *fault);
    } else {
      append_derived(object, std::get<Derived>(derived));
    }
  }
  object.close();
  return reply.c_str();
}
}  // extern "C"

// The table run: the input, the output, the messages and the progress pass
// through the page's worker, which supplies them as Module.tableRead and
// the like. The input is the table (or the part of it that the run reads),
// and for a part the table's head.
enum class Input { table = 0, head = 1 };
EM_JS(int, table_read, (int input, char* buffer, int size),
      { return Module.tableRead(input, buffer, size); });
EM_JS(void, table_write, (const char* bytes, int size), { Module.tableWrite(bytes, size); });
EM_JS(void, table_message, (const char* bytes, int size), { Module.tableMessage(bytes, size); });
EM_JS(void, table_progress, (double rows, double bytes), { Module.tableProgress(rows, bytes); });

namespace {

class PageSource final : public ByteSource {
 public:
  explicit PageSource(Input input = Input::table) : input_(static_cast<int>(input)) {}
  ReadResult read(std::span<char> buffer) override {
    const int got = table_read(input_, buffer.data(), static_cast<int>(buffer.size()));
    return ReadResult{static_cast<std::size_t>(got), 0};
  }

 private:
  int input_;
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

// The settings that stand in for a table's columns, each as the page's
// control holds it: the light of rows that give none (0 none, 1 white, 2
// monochromatic), the analysis pupils (one or a list, as --pupil), the
// measured pupil of rows without one, the column that holds the measured
// pupil, and the order of the single indices z<j> (as --zernike-order).
// Into `options`, or the problems beside those controls.
Problems read_table_settings(int default_light, std::string_view pupil, std::string_view measured,
                             std::string_view measured_column, std::string_view order,
                             BatchOptions& options) {
  Problems problems;
  if (const auto chosen = read_order("table_zernike_order", order, problems)) {
    options.zernike.order = *chosen;
  }
  if (default_light == 1) {
    options.default_light = LightCondition::white;
  } else if (default_light == 2) {
    options.default_light = LightCondition::monochromatic;
  } else if (default_light != 0) {
    problems.push_back(
        {"table_light", "a light code must be 0 (none), 1 (white) or 2 (monochromatic), not " +
                            std::to_string(default_light)});
  }
  const auto too_long = [&](std::string_view field, std::string_view text) {
    if (characters(text) <= max_field_characters) return false;
    problems.push_back({field, "longer than the " + std::to_string(max_field_characters) +
                                   " characters that a field may hold"});
    return true;
  };
  if (!too_long("table_pupil", pupil) && !is_empty(pupil)) {
    auto pupils = parse_pupil_list(trim(pupil), Wording::page);
    if (auto* why = std::get_if<std::string>(&pupils)) {
      problems.push_back({"table_pupil", std::move(*why)});
    } else {
      options.zernike.pupils = std::get<std::vector<AnalysisPupil>>(std::move(pupils));
    }
  }
  if (!too_long("table_measured_pupil", measured) && !is_empty(measured)) {
    auto value = parse_measured_pupil(trim(measured), Wording::page);
    if (auto* why = std::get_if<std::string>(&value)) {
      problems.push_back({"table_measured_pupil", std::move(*why)});
    } else {
      options.zernike.measured_pupil = std::get<MeasuredPupil>(std::move(value));
    }
  }
  options.columns.words = Wording::page;
  if (!too_long("table_measured_column", measured_column) && !is_empty(measured_column)) {
    if (auto why =
            add_column_mapping(options.columns, "measured_pupil_diameter", measured_column)) {
      problems.push_back({"table_measured_column", std::move(*why)});
    }
  }
  return problems;
}

// Runs talvore-batch's CSV output on the page's table, or on a part of it
// after its head when `part` gives where the part begins, with the settings
// of read_table_settings. The reply is {"status","rows","rejected",
// "warnings","delimiter"}, with "problems" of the settings (and status 2)
// when the table was not run.
const char* run_table(int default_light, std::string_view input_name, std::string_view pupil,
                      std::string_view measured, std::string_view measured_column,
                      std::string_view order, const Position* part) {
  BatchOptions options;
  options.format = OutputFormat::csv;
  options.input_name = std::string(input_name);
  const Problems problems =
      read_table_settings(default_light, pupil, measured, measured_column, order, options);
  BatchSummary summary;
  if (problems.empty()) {
    PageSource input;
    PageSink output;
    PageMessages messages;
    PageProgress progress;
    if (part != nullptr) {
      PageSource head(Input::head);
      summary = run_batch_part(options, head, input, *part, output, messages, &progress);
    } else {
      summary = run_batch(options, input, output, messages, &progress);
    }
  }
  reply.clear();
  JsonObject object(reply);
  object.integer("status", summary.status);
  object.integer("rows", static_cast<std::int64_t>(summary.rows));
  object.integer("rejected", static_cast<std::int64_t>(summary.rejected));
  object.integer("warnings", static_cast<std::int64_t>(summary.warnings));
  object.text("delimiter", std::string_view(&summary.delimiter, 1));
  if (!problems.empty()) append_problems(object, problems);
  object.close();
  return reply.c_str();
}

// ---- where a table may be cut into parts

// What the table's first bytes say of its head, the header and the first
// row, read as the batch run reads them: where the head ends in the bytes
// and the line on which what follows begins, and the table's delimiter.
// The head is known once a byte follows its end (the LF of a CR LF, say) or
// the bytes are the whole table. A table that cannot be cut (in UTF-16,
// without a row, unreadable) has none.
void append_head(JsonObject& object, std::string_view bytes, bool whole) {
  TextSource source(bytes);
  CsvReader reader(source);
  CsvRecord record;
  const bool row =
      reader.read(record) == ReadStatus::record && reader.read(record) == ReadStatus::record;
  const std::uint64_t end = reader.consumed() - reader.unread().size();
  const bool cut = reader.encoding() == Encoding::utf8 && reader.encoding_problem().empty();
  // The bytes ran out before the head's end, or just at it.
  const bool short_of_head = row ? end >= bytes.size() : reader.source_ended();
  const bool more = cut && !whole && short_of_head;
  object.key("more").append(more ? "true" : "false");
  if (more) return;
  if (!cut || !row) {
    object.integer("end", -1);
    return;
  }
  object.integer("end", static_cast<std::int64_t>(end));
  object.integer("line", reader.position().line);
  const char delimiter = reader.delimiter();
  object.text("delimiter", std::string_view(&delimiter, 1));
}

// Finds record ends in the table's text as the page hands it over a block
// at a time: the end of the first record that ends at least so many bytes
// after the last one found (or after the head), and the lines before it.
// It holds the text from the last record end it scanned on.
struct Cutter {
  RecordEnds ends{','};
  std::string text;
  bool at_end = false;
  // The bytes and lines dropped from `text` since the last cut.
  std::uint64_t passed_bytes = 0;
  std::uint64_t passed_lines = 0;

  void drop(std::size_t count) {
    passed_bytes += count;
    passed_lines += ends.lines();
    text.erase(0, count);
    ends.drop(count);
  }
};

Cutter cutter;

}  // namespace

extern "C" {

// Runs a table: see run_table. Each text is given as its bytes and their
// count; `input_name` names the file in messages.
EMSCRIPTEN_KEEPALIVE const char* talvore_run_table(int default_light, const char* input_name,
                                                   int input_name_size, const char* pupil,
                                                   int pupil_size, const char* measured,
                                                   int measured_size, const char* measured_column,
                                                   int measured_column_size, const char* order,
                                                   int order_size) {
  return run_table(default_light, text_of(input_name, input_name_size), text_of(pupil, pupil_size),
                   text_of(measured, measured_size), text_of(measured_column, measured_column_size),
                   text_of(order, order_size), nullptr);
}

// Runs the part of a table that begins on `line`, after a record's end,
// with the table's head: see run_table.
EMSCRIPTEN_KEEPALIVE const char* talvore_run_table_part(
    double line, int default_light, const char* input_name, int input_name_size, const char* pupil,
    int pupil_size, const char* measured, int measured_size, const char* measured_column,
    int measured_column_size, const char* order, int order_size) {
  const Position start{static_cast<std::int64_t>(line), 1};
  return run_table(default_light, text_of(input_name, input_name_size), text_of(pupil, pupil_size),
                   text_of(measured, measured_size), text_of(measured_column, measured_column_size),
                   text_of(order, order_size), &start);
}

// The head of the table whose first `size` bytes are `bytes` (all of it
// when `whole`): {"more":true} when more bytes are needed, else "end" (-1
// for a table not to be cut) and with an end, "line" and "delimiter".
EMSCRIPTEN_KEEPALIVE const char* talvore_table_head(const char* bytes, int size, int whole) {
  reply.clear();
  JsonObject object(reply);
  append_head(object, text_of(bytes, size), whole != 0);
  object.close();
  return reply.c_str();
}

// Starts finding the record ends of a table with the delimiter that its
// head has, from just after the head.
EMSCRIPTEN_KEEPALIVE void talvore_cut_start(int delimiter) {
  cutter = Cutter();
  cutter.ends = RecordEnds(static_cast<char>(delimiter));
}

// The next `size` bytes of the table's text; `at_end` when they are its
// last.
EMSCRIPTEN_KEEPALIVE void talvore_cut_feed(const char* bytes, int size, int at_end) {
  cutter.text.append(bytes, static_cast<std::size_t>(size));
  cutter.at_end = at_end != 0;
}

// The end of the first record that ends at least `least` bytes after the
// last end found: {"found":true,"bytes","lines"} counted from there, or
// {"found":false} when the text fed so far holds none, with "stop" when a
// record is open beyond the reader's bound (the rest is then not cut).
EMSCRIPTEN_KEEPALIVE const char* talvore_cut_next(double least) {
  const auto wanted = static_cast<std::uint64_t>(least);
  const std::uint64_t left = wanted > cutter.passed_bytes ? wanted - cutter.passed_bytes : 0;
  const std::size_t most_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(left, std::numeric_limits<std::size_t>::max()));
  RecordEnds& ends = cutter.ends;
  ends.scan(cutter.text, cutter.at_end, static_cast<std::size_t>(-1), most_bytes);
  reply.clear();
  JsonObject object(reply);
  if (ends.records() > 0 && ends.last_end() >= most_bytes) {
    object.key("found").append("true");
    object.integer("bytes", static_cast<std::int64_t>(cutter.passed_bytes + ends.last_end()));
    object.integer("lines", static_cast<std::int64_t>(cutter.passed_lines + ends.lines()));
    cutter.drop(ends.last_end());
    cutter.passed_bytes = 0;
    cutter.passed_lines = 0;
  } else {
    cutter.drop(ends.last_end());
    object.key("found").append("false");
    const bool stop = ends.open_length(cutter.text.size()) > CsvReader::max_record_bytes;
    object.key("stop").append(stop ? "true" : "false");
  }
  object.close();
  return reply.c_str();
}

// The names of the table's columns as its header holds them (blanks around
// them dropped), read as the batch run reads it, and whether each names a
// Zernike coefficient; none when it has no header. The reply is
// {"columns":[...],"coefficients":[true|false...]}.
EMSCRIPTEN_KEEPALIVE const char* talvore_table_columns() {
  PageSource input;
  CsvReader reader(input);
  CsvRecord header;
  std::vector<std::string_view> names;
  if (reader.read(header) == ReadStatus::record) {
    for (std::size_t i = 0; i < header.field_count(); ++i) names.push_back(trim(header.field(i)));
  }
  reply.clear();
  JsonObject object(reply);
  append_string_array(object.key("columns"), names);
  std::string& coefficients = object.key("coefficients");
  coefficients.push_back('[');
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) coefficients.push_back(',');
    const bool term = coefficient_name(names[i]).kind == CoefficientName::Kind::term;
    coefficients.append(term ? "true" : "false");
  }
  coefficients.push_back(']');
  object.close();
  return reply.c_str();
}

}  // extern "C"

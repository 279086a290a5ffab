/*
 * Turns a table's header into a map from Zernike terms to columns, and reads a row's coefficients
 * and measured pupil through it. coefficient_name parses one column name; map_coefficients applies
 * it across the header and settles numbering, duplicates and gaps; map_zernike then checks the
 * pupil columns against the options. Whichever order the header's names follow, a term is keyed by
 * its OSA/ANSI single index once parsed. Problems are returned as values with a position in the
 * input, and the first one reported ends the mapping or the row. read_coefficients needs the
 * columns of a mapping that succeeded.
 */
#include "batch/zernike_columns.h"

#include "batch/cells.h"
#include "console/decimal.h"
#include "model/model.h"
#include "model/zernike.h"

#include <algorithm>
#include <cmath>

namespace talvore::batch {
namespace {

// Changes only A to Z and keeps other bytes, so a lowered name has the same length as the
// original. coefficient_name relies on that to find a unit's original spelling by offset.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name in lower case (ASCII letters only), its blanks kept.
std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lower(c);
  return out;
}

// Returns text.size() when nothing but blanks is left, so callers compare the result with the size
// before they index.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// The leading digits of `text` from `at` as a number, leading zeros aside
// (z0012 is z12), or nothing when there are none or the number has more than
// four digits (it names no term then); moves `at` past all of them.
std::optional<int> small_number(std::string_view text, std::size_t& at) {
  const std::size_t first = at;
  while (at < text.size() && text[at] == '0') ++at;
  // Counting starts after the zeros, so z00012 has two significant digits; a run of zeros alone
  // has none and still gives 0.
  const std::size_t significant = at;
  int value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    // Digits past the fourth are stepped over but not added, which keeps the value at 9999 or less
    // however long the run is.
    if (at - significant < 4) value = value * 10 + (text[at] - '0');
  }
  if (at == first || at - significant > 4) return std::nullopt;
  return value;
}

constexpr std::string_view not_a_term = "not of the form c(n,m), z(n,m) or z<j>";

CoefficientName impossible(std::string_view why) {
  return {CoefficientName::Kind::impossible, 0, why, {}};
}

// Serves both the ambiguous and the refused kind. The reason is a phrase that map_coefficients
// puts after the quoted column name, hence its start with "is".
CoefficientName refused(CoefficientName::Kind kind, std::string reason) {
  return {kind, 0, {}, std::move(reason)};
}

// Checks that n and m name a real term before looking up its index. c(4,0) passes; c(2,3) fails as
// 3 > 2; c(3,2) fails as 3 - 2 is odd. The order limit comes last, so a pair that is wrong in
// itself is reported as such even when n is also too large.
CoefficientName term_of(int n, int m) {
  const int magnitude = m < 0 ? -m : m;
  if (magnitude > n) return impossible("|m| is larger than n");
  if ((n - magnitude) % 2 != 0) return impossible("n - |m| is odd");
  if (n > zernike::max_order) return impossible("beyond the 20th order");
  // The lookup is dereferenced without a test, so it depends on the three checks above.
  return {CoefficientName::Kind::term, *zernike::index(n, m), {}, {}};
}

// What the text after a name's letter says: no index (another column), a
// single index, a double one, or the start of a double one that is not one.
struct Index {
  enum class Form { none, single, pair, malformed };
  Form form = Form::none;
  std::optional<int> n;  // the single index, or n; nothing beyond four digits
  int m = 0;
};

// Leaves n empty. With the form pair, that tells name_without_unit that a number had too many
// digits to name a term.
Index form_only(Index::Form form) {
  Index index;
  index.form = form;
  return index;
}

// The double index in brackets, from the bracket at `at`: (n,m) or [n,m],
// blanks around the numbers and the comma.
Index bracketed(std::string_view t, std::size_t at) {
  // The closing bracket has to match the opening one, so "(4,0]" is malformed.
  const char close = t[at] == '(' ? ')' : ']';
  const Index index = form_only(Index::Form::malformed);
  at = skip_blanks(t, at + 1);
  const auto n = small_number(t, at);
  at = skip_blanks(t, at);
  // The size is tested before t[at] is read, since a name may end right after the number.
  if (!n || at == t.size() || t[at] != ',') return index;
  at = skip_blanks(t, at + 1);
  bool negative = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
  const auto m = small_number(t, at);
  at = skip_blanks(t, at);
  // The closing bracket must be the last character; text after it makes the name malformed rather
  // than another column.
  if (!m || at + 1 != t.size() || t[at] != close) return index;
  return {Index::Form::pair, n, negative ? -*m : *m};
}

// The index after the letter of `t` (lower case, trimmed): (n,m) or [n,m];
// j, _j; n_m, _n^m, n^{m}; or numbers apart by blanks, "4 0" being n and m.
// Blanks never join digits: "1 2" is two numbers.
Index index_after_letter(std::string_view t) {
  // Starts past the letter. The caller has made sure of at least two characters.
  std::size_t at = skip_blanks(t, 1);
  if (at < t.size() && (t[at] == '(' || t[at] == '[')) return bracketed(t, at);
  if (at < t.size() && t[at] == '_') at = skip_blanks(t, at + 1);
  if (at == t.size() || !is_digit(t[at])) return {};
  Index index;
  // An empty n is not rejected here: z12345 still becomes a single index, and name_without_unit
  // reports it as beyond the highest order.
  index.n = small_number(t, at);
  std::size_t after = skip_blanks(t, at);
  if (after == t.size()) {
    index.form = Index::Form::single;
    return index;
  }
  // A '_' or '^' after the first number commits the name to being a double index, so what fails to
  // parse after it is malformed. With blanks alone the name may belong to something else: "z4_x"
  // is an error, "z4 x" is another column.
  const bool marked = t[after] == '_' || t[after] == '^';
  if (!marked && after == at) return {};  // "z12b" is some other column
  at = marked ? skip_blanks(t, after + 1) : after;
  const bool brace = at < t.size() && t[at] == '{';
  if (brace) at = skip_blanks(t, at + 1);
  bool negative = false;
  if (at < t.size() && (t[at] == '-' || t[at] == '+')) negative = t[at++] == '-';
  if (at == t.size() || !is_digit(t[at])) {
    // A sign must be followed directly by a digit, so "z12 - total" ends here as another column.
    return form_only(marked ? Index::Form::malformed : Index::Form::none);
  }
  const auto m = small_number(t, at);
  if (brace) {
    at = skip_blanks(t, at);
    // An opened brace has to close even when no mark came before it.
    if (at == t.size() || t[at] != '}') return form_only(Index::Form::malformed);
    ++at;
  }
  if (skip_blanks(t, at) != t.size()) {
    return form_only(marked ? Index::Form::malformed : Index::Form::none);
  }
  // Both numbers were written but one has over four digits. The pair is returned without n, which
  // is read as beyond the highest order.
  if (!index.n || !m) return form_only(Index::Form::pair);
  index.form = Index::Form::pair;
  index.m = negative ? -*m : *m;
  return index;
}

// A unit in brackets at the end of `t` (lower case, trimmed), as in "z12
// (um)" or "z(4,0) [um]", and the name before it; nothing when the last
// bracket holds an index (digits or a comma) or there is none.
std::optional<std::string_view> unit_of(std::string_view t, std::string_view& rest) {
  // The unit is sought from the last opening bracket that matches the final character: "z(4,0)
  // [um]" gives "um" and the rest "z(4,0)", while "z(4,0)" gives "4,0", whose digits mark it as an
  // index. `rest` is set only when a unit is found.
  if (t.empty() || (t.back() != ')' && t.back() != ']')) return std::nullopt;
  const std::size_t open = t.rfind(t.back() == ')' ? '(' : '[');
  if (open == std::string_view::npos) return std::nullopt;
  // The length leaves out both brackets: in "z12 (um)", of size 8 with the bracket at 4, it is 8 -
  // 4 - 2 = 2.
  const std::string_view unit = trim(t.substr(open + 1, t.size() - open - 2));
  if (unit.empty() ||
      std::any_of(unit.begin(), unit.end(), [](char c) { return is_digit(c) || c == ','; })) {
    return std::nullopt;
  }
  rest = trim(t.substr(0, open));
  return unit;
}

// Expects the unit trimmed and lowered. The escaped names are compared byte for byte, as lower
// leaves their non-ASCII bytes alone.
bool micrometres(std::string_view unit) {
  for (const std::string_view name : {"um", "\xC2\xB5m", "\xCE\xBCm", "micron", "microns",
                                      "micrometre", "micrometres", "micrometer", "micrometers"}) {
    if (unit == name) return true;
  }
  return false;
}

// The name without a unit: `t` in lower case, trimmed.
CoefficientName name_without_unit(std::string_view t, zernike::Order order) {
  // Sorts names into other columns, terms and errors. The letters c and z are equivalent for a
  // double index, but a single index counts only after z, because digits after c can be read in
  // two ways.
  if (t.size() < 2 || (t[0] != 'c' && t[0] != 'z')) return {};
  const Index index = index_after_letter(t);
  switch (index.form) {
    case Index::Form::none: return {};
    case Index::Form::malformed: return impossible(not_a_term);
    case Index::Form::pair:
      if (!index.n) return impossible("beyond the 20th order");
      return term_of(*index.n, index.m);
    case Index::Form::single: break;
  }
  if (t[0] == 'c') {
    // c40 is the summary's column; c12 could be c(1,2) or z12.
    if (t == "c40") return {};
    return refused(CoefficientName::Kind::ambiguous,
                   "is ambiguous: a c with a number could be c(n,m) or z<j>; name the term "
                   "c(n,m), z(n,m) or z<j>");
  }
  const bool noll = order == zernike::Order::noll;
  // Converts the written number to the OSA/ANSI index: z12 stays 12 in that order, while Noll's
  // z11, the term c(4,0), also becomes 12.
  const auto j =
      index.n ? zernike::ansi_index(order, static_cast<std::size_t>(*index.n)) : std::nullopt;
  if (j) {
    CoefficientName name{CoefficientName::Kind::term, *j, {}, {}};
    // Keeps the number as written, apart from j, for numbered_from_one to judge the header's
    // numbering.
    name.single = static_cast<std::size_t>(*index.n);
    return name;
  }
  // An empty n compares unequal to 0, so a number with too many digits gets the message about the
  // highest order.
  CoefficientName none = noll && index.n == 0
                             ? impossible("Noll's order numbers the terms from z1 (piston), not z0")
                             : impossible(noll ? "beyond the 20th order (z1 to z231)"
                                               : "beyond the 20th order (z0 to z230)");
  // Kept for an impossible name too: in a header z1 to z231 read in the OSA/ANSI order, z231 names
  // no term, yet numbered_from_one needs it to recognise the complete order.
  if (index.n) none.single = static_cast<std::size_t>(*index.n);
  return none;
}

}  // namespace

CoefficientName coefficient_name(std::string_view name, zernike::Order order) {
  const std::string text = lowered(trim(name));
  std::string_view rest;
  if (const auto unit = unit_of(text, rest)) {
    CoefficientName term = name_without_unit(rest, order);
    // Another unit is refused only for a name that is a term. Other columns may carry whatever
    // unit they like, and an impossible name keeps its own reason.
    if (term.kind != CoefficientName::Kind::term || micrometres(*unit)) return term;
    // The unit as the header writes it, at its place in the lowered name.
    const auto offset = static_cast<std::size_t>(unit->data() - text.data());
    // `unit` points into the lowered copy; the same offset in the trimmed original gives the
    // header's own capitals for the message.
    const std::string_view written = trim(name).substr(offset, unit->size());
    return refused(CoefficientName::Kind::refused,
                   "is " + term_name(term.j) + " in " + quoted(written) +
                       ": the coefficients are read in micrometres (um)");
  }
  return name_without_unit(text, order);
}

std::string term_name(std::size_t j) {
  const auto term = zernike::nm(j);
  if (!term) return "z" + std::to_string(j);
  return "c(" + std::to_string(term->n) + "," + std::to_string(term->m) + ")";
}

namespace {

// Falls back to the start of the record when the field has no position of its own, as with a cell
// missing from a short row.
Position field_position(const CsvRecord& record, std::size_t field) {
  return field < record.positions.size() ? record.positions[field] : record.start();
}

}  // namespace

namespace {

// "z29", the index of the term at single index `j` as `order` numbers it.
std::string index_text(zernike::Order order, std::size_t j) {
  if (order == zernike::Order::noll) {
    // Dereferences the term, so j must be an index that exists; map_coefficients passes only those
    // below its term count.
    const auto term = zernike::nm(j);
    return "z" + std::to_string(*zernike::noll_index(term->n, term->m));
  }
  return "z" + std::to_string(j);
}

// Single indices from z1 to the end of an order (z1 to z28), without z0:
// numbered from 1, as Noll numbers them, which the OSA/ANSI order would read
// one term off. Their first field, or nothing.
std::optional<std::size_t> numbered_from_one(const std::vector<CoefficientName>& names) {
  // Starts above the largest index; what counts afterwards is whether it has come down to exactly
  // 1.
  std::size_t lowest = zernike::max_terms + 1;
  std::size_t highest = 0;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].single) continue;
    if (!first) first = i;
    lowest = std::min(lowest, *names[i].single);
    highest = std::max(highest, *names[i].single);
  }
  if (!first || lowest != 1) return std::nullopt;
  // Compares the highest number with the size of a complete order: 15 for the 4th, 28 for the 6th,
  // so z1 to z28 is caught and z1 to z27 is not. Gaps between the two ends are not looked at.
  for (int order = 4; order <= zernike::max_order; ++order) {
    if (zernike::terms_through(order) == highest) return first;
  }
  return std::nullopt;
}

}  // namespace

std::variant<CoefficientColumns, CoefficientProblem> map_coefficients(const CsvRecord& header,
                                                                      zernike::Order order,
                                                                      Wording wording) {
  std::vector<CoefficientName> names;
  names.reserve(header.field_count());
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    names.push_back(coefficient_name(header.field(i), order));
  }
  // Done before the names are judged one by one, so that a whole header in Noll's numbering gets
  // this advice and not a complaint about a single column. Noll's order itself starts at 1 and
  // needs no such check.
  if (order == zernike::Order::ansi) {
    const std::vector<CoefficientName>& read = names;
    if (const auto first = numbered_from_one(read)) {
      std::size_t highest = 0;
      for (const CoefficientName& name : read) highest = std::max(highest, name.single.value_or(0));
      return CoefficientProblem{
          "the columns z1 to z" + std::to_string(highest) +
              " look numbered from 1, with no z0: z<j> counts from z0 (piston) in the OSA/ANSI "
              "order; " +
              std::string(setting_words(wording).noll_order) + " reads Noll's numbering from z1",
          field_position(header, *first)};
    }
  }
  CoefficientColumns columns;
  std::optional<std::size_t> ambiguous;
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    const CoefficientName& name = names[i];
    if (name.kind == CoefficientName::Kind::other) continue;
    if (name.kind == CoefficientName::Kind::ambiguous) {
      // Only remembered for now: a column such as c12 matters only if the table turns out to have
      // Zernike terms, and otherwise belongs to some other use.
      if (!ambiguous) ambiguous = i;
      continue;
    }
    if (name.kind == CoefficientName::Kind::impossible) {
      return CoefficientProblem{"column " + quoted(trim(header.field(i))) +
                                    " names no Zernike term: " + std::string(name.why),
                                field_position(header, i)};
    }
    if (name.kind == CoefficientName::Kind::refused) {
      return CoefficientProblem{"column " + quoted(trim(header.field(i))) + " " + name.reason,
                                field_position(header, i)};
    }
    // Grows the map to the highest term so far, with the skipped terms marked as having no column.
    if (columns.field_of_term.size() <= name.j) {
      columns.field_of_term.resize(name.j + 1, CoefficientColumns::no_field);
    }
    std::size_t& field = columns.field_of_term[name.j];
    // Different spellings can meet here: in the OSA/ANSI order z12 and c(4,0) are both term 12.
    if (field != CoefficientColumns::no_field) {
      return CoefficientProblem{"columns " + quoted(trim(header.field(field))) + " and " +
                                    quoted(trim(header.field(i))) + " both hold " +
                                    term_name(name.j),
                                field_position(header, i)};
    }
    field = i;
  }
  if (columns.empty()) return columns;
  if (ambiguous) {
    return CoefficientProblem{
        "column " + quoted(trim(header.field(*ambiguous))) + " " + names[*ambiguous].reason,
        field_position(header, *ambiguous)};
  }
  // The highest mapped term sets the order, with 4 as the least. If c(3,3), index 9, is the
  // highest, the order is still 4 and the map grows to 15 terms, so the 4th order's columns are
  // then found missing.
  columns.order = std::max(4, zernike::nm(columns.field_of_term.size() - 1)->n);
  const std::size_t terms = zernike::terms_through(columns.order);
  columns.field_of_term.resize(terms, CoefficientColumns::no_field);
  // Terms below the 3rd order may be absent; read_coefficients gives them 0. From there on a gap
  // is an error, since a zero would silently stand for a value the table does not hold.
  for (std::size_t j = zernike::first_hoa_index; j < terms; ++j) {
    if (columns.field_of_term[j] != CoefficientColumns::no_field) continue;
    return CoefficientProblem{"no column for " + term_name(j) + " (" + index_text(order, j) +
                                  "): the Zernike columns hold every term of the orders 3 to " +
                                  std::to_string(columns.order),
                              header.start()};
  }
  return columns;
}

// Lets map_zernike bring up an ambiguous name that map_coefficients passed over because no term
// was mapped.
std::optional<CoefficientProblem> ambiguous_coefficient(const CsvRecord& header,
                                                        zernike::Order order) {
  for (std::size_t i = 0; i < header.field_count(); ++i) {
    const CoefficientName name = coefficient_name(header.field(i), order);
    if (name.kind != CoefficientName::Kind::ambiguous) continue;
    return CoefficientProblem{"column " + quoted(trim(header.field(i))) + " " + name.reason,
                              field_position(header, i)};
  }
  return std::nullopt;
}

// Fills `coefficients` by term index, so the span needs room for field_of_term.size() values. It
// stops at the first bad cell with the earlier values already written; they are not to be used
// when a problem is returned.
std::optional<CoefficientProblem> read_coefficients(const CoefficientColumns& columns,
                                                    const CsvRecord& header,
                                                    const CsvRecord& record, bool decimal_comma,
                                                    std::span<double> coefficients) {
  for (std::size_t j = 0; j < columns.field_of_term.size(); ++j) {
    const std::size_t field = columns.field_of_term[j];
    if (field == CoefficientColumns::no_field) {
      // A term without a column counts as zero. After a successful mapping this happens only below
      // the 3rd order.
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

constexpr std::string_view measured_name = "measured_pupil_diameter";

// NaN fails the first comparison and infinity the second test.
bool positive_finite(double value) { return value > 0 && std::isfinite(value); }

}  // namespace

// An empty or missing cell takes the fallback, but a cell with bad text is an error even when a
// fallback is given, so a typing mistake is not hidden.
std::variant<MeasuredPupil, CoefficientProblem> read_measured_pupil(
    const CsvRecord& record, std::size_t field, bool decimal_comma,
    const std::optional<MeasuredPupil>& fallback, Wording wording, std::string_view column) {
  const bool has_cell = field < record.field_count();
  const std::string_view text = has_cell ? trim(record.field(field)) : std::string_view{};
  if (text.empty()) {
    if (fallback) return *fallback;
    return CoefficientProblem{std::string(column) + " is empty (and no " +
                                  std::string(setting_words(wording).measured_pupil) + ")",
                              field_position(record, field)};
  }
  const auto value = parse_double(text, decimal_comma);
  if (!value) {
    return CoefficientProblem{std::string(column) + " is not a number: " + quoted(text),
                              field_position(record, field)};
  }
  if (!positive_finite(*value)) {
    return CoefficientProblem{std::string(column) + " is not a positive diameter: " + quoted(text),
                              field_position(record, field)};
  }
  // The cell's own text is kept beside the number so that larger_than_measured can quote it as
  // written.
  return MeasuredPupil{*value, std::string(text)};
}

std::optional<std::string> larger_than_measured(const MeasuredPupil& measured, double analysis,
                                                std::string_view analysis_text) {
  // Equal diameters are allowed: 6 over 6 passes, while 6.5 over 6 gives the reason.
  if (!(analysis > measured.diameter)) return std::nullopt;
  return "the analysis pupil, " + std::string(trim(analysis_text)) +
         " mm, is larger than the measured pupil, " + measured.text + " mm";
}

namespace {

// Ignores case for ASCII letters only and does not trim; the caller trims the header's name first.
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
                                                            std::string_view measured_column,
                                                            Wording wording) {
  const SettingWords words = setting_words(wording);
  auto mapped = map_coefficients(header, options.order, wording);
  if (auto* problem = std::get_if<CoefficientProblem>(&mapped)) return std::move(*problem);
  ZernikeLayout layout;
  layout.coefficients = std::move(std::get<CoefficientColumns>(mapped));
  const auto no_field = CoefficientColumns::no_field;
  const bool from_list = !options.pupils.empty();
  if (!layout.active()) {
    // Without coefficient columns a pupil option has nothing to act on and is an error. An
    // ambiguous name is reported first, as it may be why no term was found.
    if (from_list || options.measured_pupil) {
      if (auto ambiguous = ambiguous_coefficient(header, options.order)) return *ambiguous;
      return CoefficientProblem{
          std::string(from_list ? words.pupil : words.measured_pupil) +
              " is for a table of Zernike coefficients (columns c(n,m), z(n,m) or z<j>); c40 "
              "and hoa hold their values at the table's own pupil_diameter",
          header.start()};
    }
    // An ordinary table: the pupil fields keep their defaults, so callers test active() before
    // relying on them.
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
    // The search runs on after a match in order to catch a second column of the same name.
    if (layout.measured_field != no_field) {
      return CoefficientProblem{"column " + std::string(measured_column) + " appears twice",
                                field_position(header, i)};
    }
    layout.measured_field = i;
  }
  // Either source will do, and having both is accepted.
  if (layout.measured_field == no_field && !options.measured_pupil) {
    return CoefficientProblem{"no column " + std::string(measured_name) + " (and no " +
                                  std::string(words.measured_pupil) +
                                  "): the coefficients' pupil is needed",
                              header.start()};
  }
  const std::string pupil(words.pupil);
  // Together with the next check, this requires exactly one source for the analysis pupil: the
  // list in the options or the pupil_diameter column.
  if (from_list && summary.pupil_diameter != no_field) {
    return CoefficientProblem{
        "column pupil_diameter and " + pupil + ": the analysis pupil comes from one of them",
        field_position(header, summary.pupil_diameter)};
  }
  if (!from_list && summary.pupil_diameter == no_field) {
    return CoefficientProblem{
        "no column pupil_diameter (and no " + pupil + "): the analysis pupil is needed",
        header.start()};
  }
  layout.pupil_from_list = from_list;
  layout.wording = wording;
  layout.measured_column = std::string(measured_column);
  return layout;
}

}  // namespace talvore::batch

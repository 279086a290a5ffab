/*
 * Turns the text of pupil settings into checked values, or into a message in the words of the
 * front end that asked. A range is worked out in whole decimal units and written back as decimal
 * text, so ranges and typed lists end in the same loop, which parses each text, checks its size
 * and keeps the text beside the numbers. The first error found ends the parse, and no state
 * outlives a call.
 */
#include "batch/settings.h"

#include "batch/cells.h"
#include "console/decimal.h"
#include "model/model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace talvore::batch {

namespace {

// A pupil of --pupil in fixed point: `units` of 10^-decimals millimetres.
struct Fixed {
  // "4.25" is held as units 425 with decimals 2.
  std::int64_t units = 0;
  int decimals = 0;
};

// With the six whole digits parse_fixed allows, units stays below 10^12 even when scaled to six
// places, far inside 64 bits.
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
  // Anything left over (a sign, a space, an exponent, a second point) refuses the text, and so
  // does having no digit at all, as in "" or ".".
  if (at != text.size() || whole + value.decimals == 0) return std::nullopt;
  return value;
}

// Expects decimals to be at least value.decimals; a smaller number would leave the units as they
// are. 4 at two places gives 400.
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
  // Adding scale keeps the fraction's leading zeros: 401 at two places gives 1 + 100 = "101", then
  // "01", so "4.01". At zero places the fraction is empty and no point is written.
  std::string fraction = std::to_string(units % scale + scale).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

std::string not_a_list(std::string_view text, std::string_view name) {
  return std::string(name) + " is a list (4,5,6) or a range (4:6:0.5) of pupils in mm, not '" +
         std::string(text) + "'";
}

}  // namespace

SettingWords setting_words(Wording wording) {
  if (wording == Wording::page) {
    return {"\u201clight of rows that give none\u201d", "\u201canalysis pupil\u201d",
            "\u201cmeasured pupil\u201d", "", "Noll as the \u201corder of the columns\u201d"};
  }
  // A data frame has no delimiter to choose.
  if (wording == Wording::python) {
    return {"light=", "pupil=", "measured_pupil=", "", "order=\"noll\""};
  }
  return {"--light", "--pupil", "--measured-pupil", "--delimiter=,|;|tab", "--zernike-order=noll"};
}

std::variant<std::vector<AnalysisPupil>, std::string> parse_pupil_list(std::string_view text,
                                                                       Wording wording) {
  const std::string name(setting_words(wording).pupil);
  std::vector<std::string> texts;
  // One colon anywhere makes the text a range, so a mix such as "4:5,6" fails in parse_fixed at
  // the comma.
  if (text.find(':') != std::string_view::npos) {
    const std::size_t colon = text.find(':');
    const std::size_t second = text.find(':', colon + 1);
    if (second == std::string_view::npos) return not_a_list(text, name);
    const auto start = parse_fixed(text.substr(0, colon));
    const auto stop = parse_fixed(text.substr(colon + 1, second - colon - 1));
    // A third colon falls into this piece, where parse_fixed refuses it.
    const auto step = parse_fixed(text.substr(second + 1));
    if (!start || !stop || !step) return not_a_list(text, name);
    // All three numbers take the finest precision among them: 4:6:0.5 becomes 40, 60 and 5.
    const int decimals = std::max({start->decimals, stop->decimals, step->decimals});
    const std::int64_t first = scaled(*start, decimals);
    const std::int64_t last = scaled(*stop, decimals);
    const std::int64_t by = scaled(*step, decimals);
    // A zero step must be refused before the division below.
    if (by == 0 || last < first) return not_a_list(text, name);
    // The division rounds down, so the stop is listed only if a step lands on it: 4:5:0.3 gives 10
    // / 3 + 1 = 4 pupils, ending at 4.9.
    const std::int64_t count = (last - first) / by + 1;
    // Checked before any text is built, so a huge range costs no memory.
    if (count > static_cast<std::int64_t>(max_pupils)) {
      return name + " lists at most " + std::to_string(max_pupils) + " pupils, not " +
             std::to_string(count);
    }
    for (std::int64_t i = 0; i < count; ++i) texts.push_back(fixed_text(first + i * by, decimals));
  } else {
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = text.find(',', from);
      const std::string_view item =
          text.substr(from, comma == std::string_view::npos ? text.npos : comma - from);
      // After a trailing comma the item is empty, and is refused here.
      if (!parse_fixed(item)) return not_a_list(text, name);
      texts.emplace_back(item);
      if (texts.size() > max_pupils) {
        return name + " lists at most " + std::to_string(max_pupils) + " pupils";
      }
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  std::vector<AnalysisPupil> pupils;
  pupils.reserve(texts.size());
  // Order and repeats are kept as given.
  for (std::string& item : texts) {
    AnalysisPupil pupil;
    pupil.diameter = *parse_double(item);
    pupil.single = *parse_number(item);
    if (pupil_out_of_range(pupil.single)) {
      return name + ": " + item + " mm is outside 4 to 6 mm";
    }
    // Moved only now, because the message above still needs the text.
    pupil.text = std::move(item);
    pupils.push_back(std::move(pupil));
  }
  return pupils;
}

std::variant<MeasuredPupil, std::string> parse_measured_pupil(std::string_view text,
                                                              Wording wording) {
  const auto value = parse_double(text);
  // The comparison with 0 also refuses NaN, and isfinite refuses infinity. The 4 to 6 mm limits
  // don't apply here.
  if (!value || !(*value > 0 && std::isfinite(*value))) {
    return std::string(setting_words(wording).measured_pupil) + " is a diameter in mm, not '" +
           std::string(text) + "'";
  }
  return MeasuredPupil{*value, std::string(trim(text))};
}

}  // namespace talvore::batch

// The settings that stand in for a table's columns (the light of rows that
// give none, the analysis pupils, the measured pupil): their names in each
// front end's words, and the grammars of the pupils' values, which
// talvore-batch's options, the Python package's arguments and the
// calculator page's controls read alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvore::batch {

// Whose words messages use for the settings that stand in for a table's
// columns: talvore-batch's options (--light, --pupil), the Python package's
// arguments (light=, pupil=, measured_pupil=) or the calculator page's
// controls.
enum class Wording { command_line, python, page };

// The names of the settings in one front end's words.
struct SettingWords {
  std::string_view light;
  std::string_view pupil;
  std::string_view measured_pupil;
  // What chooses another delimiter, if anything does.
  std::string_view delimiter;
  // What reads the columns z<j> in Noll's numbering.
  std::string_view noll_order;
};
SettingWords setting_words(Wording wording);

// A measured pupil diameter: as the rescaling reads it, and as it was
// written (for messages).
struct MeasuredPupil {
  double diameter = 0;
  std::string text;
};

// --measured-pupil=MM: a positive number of mm, or why not.
std::variant<MeasuredPupil, std::string> parse_measured_pupil(
    std::string_view text, Wording wording = Wording::command_line);

// One analysis pupil of --pupil: as the rescaling reads it (double), as the
// model stores it (single), and as it is written.
struct AnalysisPupil {
  double diameter = 0;
  float single = 0;
  std::string text;
};

// The most pupils one --pupil may list: a step of 0.002 mm over 4 to 6 mm.
inline constexpr std::size_t max_pupils = 1001;

// "4,5,6" (a list) or "4:6:0.5" (from 4 to 6 mm by 0.5, both ends included;
// the values are those of the decimals 4, 4.5, ..., as if typed), each
// pupil of 4 to 6 mm; or why not.
std::variant<std::vector<AnalysisPupil>, std::string> parse_pupil_list(
    std::string_view text, Wording wording = Wording::command_line);

}  // namespace talvore::batch

// The fuzz checker's independent copy of the dialogues' labels and statement lines.
#include "fuzz/dialogue_shapes.h"

namespace talvore::fuzz {

// The static is built on the first call and lives to the end of the program, so callers may keep
// the reference. check_dialogue tries the labels in turn against the start of a line; label() pads
// them to one length, so a short text such as " beta (D)" cannot match the line of a longer one.
const DialogueShape& metrics_shape() {
  static const DialogueShape shape{
      "TALVORE",
      {21, 24, 32, 40, 409, 437, 467},
      {
          label(" c(4,0) (um)"),
          label(" HOA (um)"),
          label(" pupil diameter (mm)"),
          label(" HOA_beta (um)"),
          label(" alpha (D/mm^2)"),
          label(" beta (D)"),
          label(" maximum modulation transfer    1 cpd"),
          label("                                2"),
          label("                                4"),
          label("                                8"),
          label("                               16"),
          label("                               32"),
          label(" focus (D) yielding maximum     1 cpd"),
          label(" modulation transfer            2"),
          label(" modulation transfer            1 cpd"),
          label(" with optimal focus             2"),
          label(" for small optotypes            4"),
          label(" depth of focus at 8 cpd (D; FWHH)"),
          label(" HWHH of LSF (min of arc)"),
          label(" 1D SRMTF"),
          label("   optimal focus (D)"),
          label("   depth of focus (D; FWHH)"),
          label(" 2D VSMTF"),
      },
      "TALVORE collapsed to DOS",
  };
  return shape;
}

// Built once like metrics_shape, for a program with eight reading statements. The name is matched
// in reference error reports and the farewell at a normal end, so a renamed program needs both
// changed.
const DialogueShape& uncertainty_shape() {
  static const DialogueShape shape{
      "TALVORES",
      {21, 24, 27, 35, 38, 46, 49, 89},
      {
          label(" c(4,0) (um)"),
          label(" SD of c(4,0) (um)"),
          label(" HOA (um)"),
          label(" SD of HOA (um)"),
          label(" pupil diameter (mm)"),
          label(" SD of METRIC of interest"),
      },
      "TALVORES collapsed to DOS",
  };
  return shape;
}

}  // namespace talvore::fuzz

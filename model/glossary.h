// Short definitions of the terms that the results use, for the page's
// glossary and the model's manual page (which lists the same texts).
#pragma once

#include <array>
#include <string_view>

namespace talvore {

// Holds the vocabulary of the results as constant data: each entry ties an id to the term as
// readers see it and to a definition in plain sentences. The entries form one fixed table that can
// be walked in order or searched by id. All three members are views of string literals, so copying
// an entry copies no text and the views never expire.
struct GlossaryEntry {
  std::string_view key;  // a stable id: "hoa_beta", "srmtf"
  std::string_view term;
  // Formulas are spelled out in words, constants included, so a change to the model's scaling has
  // to be repeated here by hand.
  std::string_view definition;
};

// The order matters: "optimal focus" speaks of the ratio "above" and so must stay after the two
// Strehl ratios. The size is written out: an entry beyond 16 does not compile, while removing one
// without lowering the number leaves an empty entry at the end. The formulas can be checked with
// c(4,0) = 0.1, HOA = 0.3 and a 5 mm pupil: HOA_beta is the root of 0.08, about 0.283; alpha is
// 0.1 x 858.65 / 625, about 0.137; beta is 0.283 x 34.73 / 25, about 0.393.
inline constexpr std::array<GlossaryEntry, 16> glossary{{
    {"c40", "c(4,0)",
     "The Zernike coefficient of primary spherical aberration, in micrometres, signed, in the "
     "normalised (OSA/ANSI) convention and at the analysis pupil."},
    {"hoa", "HOA",
     "The root mean square of all higher-order aberrations (Zernike orders 3 and above), in "
     "micrometres, at the analysis pupil."},
    {"hoa_beta", "HOA_beta",
     "The higher-order RMS without its c(4,0) part: the square root of HOA squared minus c(4,0) "
     "squared, in micrometres."},
    {"alpha", "alpha",
     "The model term of spherical aberration: c(4,0) scaled by 384 times the root of 5 and divided "
     "by the fourth power of the pupil diameter, in dioptres per square millimetre."},
    {"beta", "beta",
     "The model term of the other higher-order aberrations: HOA_beta scaled by 16 times the root "
     "of 4.712385 and divided by the square of the pupil diameter, in dioptres."},
    {"cpd", "cpd",
     "Cycles per degree: the spatial frequency of a grating, in periods per degree of visual "
     "angle."},
    {"modulation_transfer", "modulation transfer",
     "The contrast in the retinal image of a sinusoidal grating relative to its contrast in the "
     "object, at one spatial frequency: 1 is perfect, 0 no contrast at all."},
    {"max_mt", "maximum modulation transfer",
     "The highest modulation transfer at one frequency over all focus positions."},
    {"focus_max_mt", "focus yielding maximum modulation transfer",
     "The focus, in dioptres, at which the modulation transfer at one frequency is highest."},
    {"mt_opt_focus", "modulation transfer with optimal focus for small optotypes",
     "The modulation transfer at one frequency when the eye is focused as is best for small "
     "letters."},
    {"fwhh", "FWHH",
     "Full width at half height: the width of a curve where it stands at half its peak. A depth "
     "of focus (FWHH) is the range of focus, in dioptres, over which a measure stays above half "
     "its best value."},
    {"lsf_hwhh", "HWHH of the LSF",
     "Half width at half height of the line spread function, the image of a thin line, in "
     "minutes of arc: smaller is sharper."},
    {"srmtf", "1D SRMTF",
     "The Strehl ratio computed from the modulation transfer function: the area under the "
     "one-dimensional MTF relative to that of the same pupil without aberrations (diffraction "
     "limited), a ratio from 0 to 1."},
    {"vsmtf", "2D VSMTF",
     "The visual Strehl ratio computed from the modulation transfer function: the "
     "two-dimensional MTF weighted by the neural contrast sensitivity, relative to that of the "
     "same pupil without aberrations, a ratio from 0 to 1."},
    {"optimal_focus", "optimal focus",
     "The focus, in dioptres, at which the image-quality ratio above is highest."},
    {"sd", "SD",
     "Standard deviation: how far a result may be off, propagated from the standard deviations "
     "of c(4,0) and HOA."},
}};

}  // namespace talvore

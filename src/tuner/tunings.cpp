/*
 * Holds the instrument tunings as MIDI notes and converts a note to its equal-tempered frequency.
 */
#include "tuner/tunings.h"

#include <cmath>

namespace velomamp::tuner {

const std::array<Tuning, 9> tunings = {{
    {"guitar", "Guitar standard", 6, {40, 45, 50, 55, 59, 64}},
    {"guitar-drop-d", "Guitar drop D", 6, {38, 45, 50, 55, 59, 64}},
    {"guitar-half-down", "Guitar half step down", 6, {39, 44, 49, 54, 58, 63}},
    {"guitar-whole-down", "Guitar whole step down", 6, {38, 43, 48, 53, 57, 62}},
    {"bass-4", "Bass 4 strings", 4, {28, 33, 38, 43, 0, 0}},
    {"bass-5", "Bass 5 strings", 5, {23, 28, 33, 38, 43, 0}},
    {"bass-6", "Bass 6 strings", 6, {23, 28, 33, 38, 43, 48}},
    {"bass-drop-d", "Bass drop D", 4, {26, 33, 38, 43, 0, 0}},
    {"bass-half-down", "Bass half step down", 4, {27, 32, 37, 42, 0, 0}},
}};

// Note 69 yields the reference itself and 12 notes double it. Note 40 at 440 Hz gives 2^(-29/12) *
// 440, about 82.41 Hz.
double noteFrequency(double note, double referenceA) noexcept {
    return std::pow(2.0, (note - 69.0) / 12.0) * referenceA;
}

}  // namespace velomamp::tuner

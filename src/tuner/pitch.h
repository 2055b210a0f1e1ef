#pragma once

namespace velomamp::tuner {

// Frequency of a MIDI note (A4 = 69) for a reference pitch of A4.
double noteFrequency(double note, double referenceA) noexcept;

}  // namespace velomamp::tuner

#pragma once

namespace velomamp::cabs {

enum class LoudnessWeighting { guitar, bass };

// The gain that brings a response to a weighted mean power of 1 over its
// first second, within +-30 dB; 1 for silence or missing input.
float loudnessGain(const float* samples, int count, double rate, LoudnessWeighting weighting);

}  // namespace velomamp::cabs

#pragma once

#include <span>

namespace velotest {

// |H(f)| in dB of an impulse response at a sample rate, by direct evaluation
// of its transform (no FFT, no window).
double responseDb(std::span<const float> h, double frequencyHz, double sampleRate);

}  // namespace velotest

namespace velotest {

// The power of |H| averaged over `points` frequencies spread evenly (in log
// frequency) across a band of `octaves` centred on frequencyHz, in dB: a
// fractional-octave smoothed response, as speaker responses are judged.
double smoothedResponseDb(std::span<const float> h, double frequencyHz, double sampleRate, double octaves,
                          int points);

}  // namespace velotest

#pragma once

#include <span>

namespace velotest {

// |H(f)| in dB of an impulse response at a sample rate, by direct evaluation
// of its transform (no FFT, no window).
double responseDb(std::span<const float> h, double frequencyHz, double sampleRate);

}  // namespace velotest

#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

// Frequency response measured from a stage's impulse response (a DFT at one
// frequency), for the filter tests of the engine's first stages.
namespace velotest::engine1 {

inline double responseDb(std::span<const float> impulseResponse, double frequencyHz, double sampleRate) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        sum += static_cast<double>(impulseResponse[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Analogue prototype variable for a bilinear design prewarped at cutoffHz.
inline double warped(double f, double cutoffHz, double sampleRate) {
    return std::tan(std::numbers::pi * f / sampleRate) / std::tan(std::numbers::pi * cutoffHz / sampleRate);
}

inline constexpr double testRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

}  // namespace velotest::engine1

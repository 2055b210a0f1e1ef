/*
 * Evaluates an impulse response's spectrum at one frequency at a time: responseDb turns a unit
 * phasor by a fixed step per sample and sums, and smoothedResponseDb averages its results as
 * power.
 */
#include "support/frequency_response.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace velotest {

double responseDb(std::span<const float> h, double frequencyHz, double sampleRate) {
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz / sampleRate);
    std::complex<double> z(1.0, 0.0), sum(0.0, 0.0);
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) * z;
        z *= step;
        // Renormalise now and then so the rotation does not drift in size.
        if ((n & 4095) == 4095) z /= std::abs(z);
    }
    return 20.0 * std::log10(std::abs(sum));
}

}  // namespace velotest

namespace velotest {

double smoothedResponseDb(std::span<const float> h, double frequencyHz, double sampleRate, double octaves,
                          int points) {
    double power = 0.0;
    for (int p = 0; p < points; ++p) {
        // With 3 points over 1 octave the offsets are -0.5, 0 and 0.5; a single point sits at the
        // centre, avoiding a division by zero.
        const double offset = points > 1 ? octaves * (static_cast<double>(p) / (points - 1) - 0.5) : 0.0;
        power += std::pow(10.0, responseDb(h, frequencyHz * std::exp2(offset), sampleRate) / 10.0);
    }
    return 10.0 * std::log10(power / points);
}

}  // namespace velotest

/*
 * Generates repeatable test signals as float vectors; a negative sample count gives an empty one.
 * The noise comes from generators seeded by the caller, so the same arguments repeat the same
 * samples within a build. pluckedString sums decaying partials in double, scales the sum to the
 * wanted peak and only then adds noise.
 */
#include "support/signals.h"

#include <cmath>
#include <numbers>
#include <random>

namespace velotest {

std::vector<float> sine(double frequencyHz, double sampleRate, int numSamples, float amplitude,
                        double phaseRadians) {
    std::vector<float> out(static_cast<size_t>(std::max(numSamples, 0)));
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * static_cast<float>(std::sin(w * static_cast<double>(i) + phaseRadians));
    return out;
}

std::vector<float> toneBursts(double frequencyHz, double sampleRate, int numSamples, int onSamples,
                              int offSamples, float amplitude) {
    auto out = sine(frequencyHz, sampleRate, numSamples, amplitude);
    // With 3 samples on and 2 off the period is 5, so samples 3, 4, 8 and 9 are silenced. The
    // sine's phase runs on through the gaps, and the minimum of 1 keeps the modulo below from
    // dividing by zero.
    const int period = std::max(onSamples + offSamples, 1);
    for (int i = 0; i < numSamples; ++i)
        if (i % period >= onSamples) out[static_cast<size_t>(i)] = 0.0f;
    return out;
}

std::vector<float> whiteNoise(int numSamples, float amplitude, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(static_cast<size_t>(std::max(numSamples, 0)));
    for (auto& s : out) s = dist(rng);
    return out;
}

std::vector<float> pluckedString(const PluckSettings& p) {
    std::vector<double> acc(static_cast<size_t>(std::max(p.numSamples, 0)), 0.0);
    const double nyquist = 0.5 * p.sampleRate;
    // -60 dB after decaySeconds for the fundamental; partial k decays k^0.5 times faster.
    const double baseRate = std::log(1000.0) / std::max(p.decaySeconds, 1e-3);
    for (int k = 1; k <= p.partials; ++k) {
        const double fk = k * p.fundamentalHz * std::sqrt(1.0 + p.inharmonicity * k * k);
        // For an inharmonicity of zero or more the partials rise with k, so the first one at or
        // above Nyquist ends the sum; it would alias.
        if (fk >= nyquist) break;
        // A brightness of 0.5 gives the first three partials weights of 1, 0.25 and about 0.083.
        const double ak = std::pow(p.brightness, k - 1) / k;
        const double rate = baseRate * std::sqrt(static_cast<double>(k));
        const double w = 2.0 * std::numbers::pi * fk / p.sampleRate;
        for (size_t i = 0; i < acc.size(); ++i) {
            const double t = static_cast<double>(i) / p.sampleRate;
            acc[i] += ak * std::exp(-rate * t) * std::sin(w * static_cast<double>(i));
        }
    }
    double peak = 0.0;
    for (double v : acc) peak = std::max(peak, std::abs(v));
    const double scale = peak > 0.0 ? p.amplitude / peak : 0.0;
    std::vector<float> out(acc.size());
    std::mt19937 rng(p.seed);
    std::uniform_real_distribution<double> noise(-p.noiseLevel, p.noiseLevel);
    // Noise comes on top of the scaled partials, so the result can exceed the amplitude by up to
    // noiseLevel.
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = static_cast<float>(acc[i] * scale + (p.noiseLevel > 0.0 ? noise(rng) : 0.0));
    return out;
}

std::vector<float> impulse(int numSamples, int position, float value) {
    std::vector<float> out(static_cast<size_t>(std::max(numSamples, 0)), 0.0f);
    // A position outside the signal leaves it silent.
    if (position >= 0 && position < numSamples) out[static_cast<size_t>(position)] = value;
    return out;
}

}  // namespace velotest

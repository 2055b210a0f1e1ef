#pragma once

#include <cstdint>
#include <vector>

// Test signals. Every generator is deterministic: the same arguments give the
// same samples on every run.
namespace velotest {

std::vector<float> sine(double frequencyHz, double sampleRate, int numSamples,
                        float amplitude = 1.0f, double phaseRadians = 0.0);

// A sine that is on for onSamples, then off for offSamples, repeated to fill
// numSamples.
std::vector<float> toneBursts(double frequencyHz, double sampleRate, int numSamples,
                              int onSamples, int offSamples, float amplitude = 1.0f);

// Uniform white noise in [-amplitude, amplitude].
std::vector<float> whiteNoise(int numSamples, float amplitude = 1.0f, std::uint32_t seed = 1);

struct PluckSettings {
    double fundamentalHz = 110.0;
    double sampleRate = 48000.0;
    int numSamples = 48000;
    int partials = 12;
    double inharmonicity = 0.0;  // B in f_k = k f0 sqrt(1 + B k^2)
    double decaySeconds = 1.5;   // time for the fundamental to fall by 60 dB
    double brightness = 0.7;     // partial k has amplitude brightness^(k-1) / k
    double noiseLevel = 0.0;     // added white noise, absolute amplitude
    float amplitude = 0.5f;      // peak of the attack before noise
    std::uint32_t seed = 7;
};

// A plucked string as a sum of decaying, possibly inharmonic partials; higher
// partials decay faster, as on a real string.
std::vector<float> pluckedString(const PluckSettings& settings);

std::vector<float> impulse(int numSamples, int position = 0, float value = 1.0f);

}  // namespace velotest

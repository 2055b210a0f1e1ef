#pragma once

#include <cstddef>
#include <span>

// Measures on signals, in double precision.
namespace velotest {

double toDb(double gain);
double rms(std::span<const float> x);
double rmsDb(std::span<const float> x);
double peak(std::span<const float> x);

// 20 log10(rms(out - ref) / rms(ref)); -inf when they agree exactly.
double relativeErrorDb(std::span<const float> out, std::span<const double> ref);
double relativeErrorDb(std::span<const float> out, std::span<const float> ref);

// Amplitude of the component at frequencyHz (Goertzel over the whole span,
// Hann-windowed so that nearby components leak little); a unit sine reads 1.
double amplitudeAt(std::span<const float> x, double frequencyHz, double sampleRate);

// Largest absolute difference between neighbouring samples.
double maxStep(std::span<const float> x);

bool allFinite(std::span<const float> x);

}  // namespace velotest

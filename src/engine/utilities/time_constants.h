#pragma once

// Turning times into per-sample coefficients, shared by every engine stage so
// that they all agree on the edge cases (bad times, coefficients at 1).
namespace velomamp::dsp {

// The largest float below 1: a one-pole coefficient never reaches 1, or the
// smoother would freeze.
inline constexpr float largestBelowOne = 0.99999994f;

// Below this a stored state is flushed to 0 so that denormals never build up.
inline constexpr double flushLimit = 1e-15;

// One-pole coefficient exp(-1 / (ms * 0.001 * sampleRate)) as a float; 0 when the
// time or the rate is not a positive finite number or the result is below
// 1e-15, largestBelowOne when it would reach 1.
float onePoleCoefficient(double ms, double sampleRate) noexcept;

// Smoothing factor 1 - exp(-1 / (seconds * sampleRate)): the share of the gap
// to the target closed per sample.
double smoothingFactor(double seconds, double sampleRate) noexcept;

// A float state below 1e-15 in magnitude, or not finite, becomes 0.
inline float flushed(float x) noexcept {
    return (x > -static_cast<float>(flushLimit) && x < static_cast<float>(flushLimit)) || !(x - x == 0.0f)
               ? 0.0f
               : x;
}
inline double flushed(double x) noexcept {
    return (x > -flushLimit && x < flushLimit) || !(x - x == 0.0) ? 0.0 : x;
}

}  // namespace velomamp::dsp

#pragma once

#include <cmath>
#include <cstdint>

// Double-precision elementary functions of our own, so that the delay's and
// the reverb's designs give the same numbers on every machine and C library.
namespace velomamp::dsp {

// Base-2 logarithm: NaN and negative give NaN, 0 gives -inf, +inf stays.
double log2(double x) noexcept;

// 2^x: NaN stays, x >= 1024 gives +inf, x <= -1075 gives 0.
double exp2(double x) noexcept;

// Sine for |x| < 2^24, NaN beyond.
double sin(double x) noexcept;

// Hyperbolic tangent: series near 0, +-1 beyond 20.
double tanh(double x) noexcept;

// 20^(-x): the delay's dark control as a factor on its loop cut-off.
double darkToFactor(double x) noexcept;

// True when a stage setting moved: the two values differ by more than 2^-23
// of the larger magnitude and by more than 2^-126, or either is not finite.
inline bool settingChanged(double stored, double next) noexcept {
    if (!std::isfinite(stored) || !std::isfinite(next)) return true;
    const double diff = std::fabs(next - stored);
    if (diff <= 0x1p-126) return false;
    return diff > std::fmax(std::fabs(stored), std::fabs(next)) * 0x1p-23;
}

}  // namespace velomamp::dsp

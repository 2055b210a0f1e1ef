#pragma once

// Small shared helpers of the world model (internal to the scene library).

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velomamp::sorrelby {

inline constexpr double pi = 3.14159265358979323846;

inline double clamp01(double v) noexcept {
    return std::clamp(v, 0.0, 1.0);
}
inline double smoothstep(double s) noexcept {
    return s * s * (3.0 - 2.0 * s);
}
inline double fade(double s) noexcept {
    return s * s * s * (10.0 + s * (6.0 * s - 15.0));
}

// The two generated maps, 256 x 256 RGBA texels each; the ripple map's
// builder returns its RMS slope over its largest slope component.
void buildTerrain(std::vector<std::uint8_t>& terrain);
double buildRipples(std::vector<std::uint8_t>& ripples);

}  // namespace velomamp::sorrelby

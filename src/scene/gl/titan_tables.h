#pragma once

// Constant tables that tie the Titan scene's GL programs to its look: the
// scene palette (display colours used as linear colours), the sea's three
// ripple layers and the colours the drops on the glass show of the scene.
// Filled once on first use (thread-safe); read-only afterwards, any thread.

#include <array>

namespace velomamp::sorrelby {

using Rgb = std::array<double, 3>;

struct ScenePalette {
    Rgb horizon, zenith, glow, mist, land, body, ambient, foam, foamShade, vapourLit, vapourShade, stormDark,
        stormLit, flash;
};

// The palette in linear light: each 8-bit display channel c as (c / 255)^2.2.
const ScenePalette& scenePalette() noexcept;

struct RippleLayer {
    double length, angle, drift, weight, offsetU, offsetV;
};

inline constexpr std::array<RippleLayer, 3> rippleLayers{{
    {0.83, 0.35, 0.2, 0.03, 0.11, 0.52},
    {2.9, -0.22, 0.42, 0.026, 0.73, 0.18},
    {9.7, 0.62, 0.85, 0.014, 0.37, 0.88},
}};

// Display-space colours that the drops on the glass show of the scene.
struct DropColours {
    Rgb skyLow{0.8, 0.56, 0.33};
    Rgb skyHigh{0.6, 0.38, 0.2};
    Rgb seaFar{0.52, 0.37, 0.26};
    Rgb seaNear{0.27, 0.18, 0.12};
    Rgb mist{0.72, 0.62, 0.7};
};

inline constexpr DropColours dropColours{};

}  // namespace velomamp::sorrelby

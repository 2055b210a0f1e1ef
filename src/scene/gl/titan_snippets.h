#pragma once

// The constant blocks generated at run time for the Titan GLSL programs: the
// shaders include them by name, so the numbers of the world model (the
// ripple map's measured slope, the wiper blades, the palette) and those of
// the shaders can never drift apart. Every number is printed with "%.6f".
// Pure functions; any thread.

#include <string>

#include "scene/gl/titan_tables.h"

namespace velomamp::sorrelby {

// "world": the profile's tangent and column ranges, distance bands, haze.
std::string worldBlock();
// "profile": the land's noise wavelengths, coast thresholds, dunes, the
// moon's radius and the profile's sampling.
std::string profileBlock();
// "scene": the sun's core, mist, cloud, slicks and magic patches.
std::string sceneBlock();
// "ripples": the three ripple layers with weights scaled by the ripple map's
// RMS slope, Saturn, and the palette's foam, vapour, storm and flash colours.
std::string ripplesBlock(double rippleSlope);
// "drizzle": the side and height of the drizzle box.
std::string drizzleBlock();
// "glass": the rotor, the three wiper blades and their panes, the glass plane
// and the deposit rates.
std::string glassBlock();

// "vec3(r, g, b)" of a colour.
std::string glslVec3(const Rgb& colour);

}  // namespace velomamp::sorrelby

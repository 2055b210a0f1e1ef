#pragma once

// The CPU side of a Titan frame: the camera and sky directions handed to the
// GL programs, the offscreen image's size, the glass geometry packed for the
// drop and trail passes, what the scene hears and the text that describes
// the world around the craft. None of it touches GL; the scene driver calls
// it on the render thread each frame.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "scene/world/titan_world.h"

namespace velomamp::sorrelby {

using Vec3 = std::array<double, 3>;

// Vertical half-view tangent of the windscreen (a field of view of 39.4 degrees).
inline constexpr double halfViewTan = 0.35808127603148565;

// Most drops and trails a frame sends, and the floats each takes.
inline constexpr int maxDrops = 180, floatsPerDrop = 30;
inline constexpr int maxTrails = 900, floatsPerTrail = 36;

struct Camera {
    Vec3 right, up, forward;
    Vec3 levelRight, levelForward;
};

// The camera of a craft at this heading, pitch and roll (scene coordinates:
// x the world's x, y up, z the world's y).
Camera cameraFor(double heading, double pitch, double roll) noexcept;

struct SkyDirections {
    Vec3 sun, sunRight, sunUp;
    Vec3 saturn, saturnRight, saturnUp, saturnLight;
};

// Filled once on first use (thread-safe), read-only afterwards.
const SkyDirections& skyDirections() noexcept;

// The direction at elevation e and azimuth a (radians).
Vec3 direction(double elevation, double azimuth) noexcept;

// The offscreen image for a windscreen of width x height at a render scale:
// each side the nearest integer, at least 2.
std::pair<int, int> offscreenSize(int width, int height, float scale) noexcept;

// Packs the first maxDrops drops as six vertices of (u, v, du, dv, fade) for
// a horizontal field factor tx; `out` must hold maxDrops * floatsPerDrop
// floats. Returns the number of drops written. Never allocates.
int packDrops(const TitanWorld& world, double tx, std::vector<float>& out) noexcept;

// Packs the first maxTrails streaks as six vertices of (uA, vA, uB, vB,
// width in picture heights, fade); `out` must hold maxTrails * floatsPerTrail
// floats. Returns the number of streaks written. Never allocates.
int packTrails(const TitanWorld& world, double tx, std::vector<float>& out) noexcept;

// Keeps the loudest level and onset heard until the world's next step.
void hearInto(TitanWorld& world, float level, float onset) noexcept;

// One line per buoy, then per field, within radius of the craft: its name,
// x, y, dx, dy and distance, each with six decimals, separated by spaces.
std::string describeWorld(const TitanWorld& world, double radius);

}  // namespace velomamp::sorrelby

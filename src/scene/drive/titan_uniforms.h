#pragma once

// The values a Titan frame hands its GL programs, worked out from the world
// once per drawing: texture offsets that follow the craft, the camera, the
// sky's events at the world's clock, the fields, buoys, lamps, the drizzle
// box and the wipers. Pure CPU; the scene driver sets them as uniforms.

#include <array>

#include "scene/drive/titan_frame.h"
#include "scene/world/titan_world.h"

namespace velomamp::sorrelby {

using Vec2 = std::array<double, 2>;
using Vec4 = std::array<double, 4>;

struct FrameUniforms {
    // Horizontal and vertical half-view tangents.
    double tx = 0.0, t = halfViewTan;
    Camera camera{};
    // The camera 1/70 s earlier (the heading less yawRate/70), for the
    // drizzle's streaks.
    Camera cameraBefore{};

    // Profile pass.
    Vec2 land0{}, land1{}, land2{};
    double duneOff = 0.0;

    // Scene pass.
    std::array<Vec2, 3> ripples{};
    Vec2 motion{}, fog{}, cloud{}, oil{};
    Vec4 oilN{};
    std::array<int, 2> magicBase{};
    Vec2 magicFrac{};
    double saturnVisibility = 0.0, eruption = 0.0, volcanoTop = 0.0;
    TitanWorld::Flash flash{};
    std::array<Vec4, 2> fields{};
    Vec2 fieldSeed{};
    double white = 0.0, down = 0.0, dash = 0.0;
    Vec2 lamps{};

    // Buoy pass.
    std::array<Vec4, 8> buoys{};
    int buoyCount = 0;
    double play = 0.0;

    // Spray pass: drawn only when downwash, field and turbo add up to more
    // than 0.01.
    bool spray = false;

    // Drizzle pass.
    Vec2 boxBase{}, boxCentre{};
    Vec3 velocity{};

    // Glass pass: wipe starts and fraction (-10 when parked), strokes, rotor.
    Vec4 wipe{}, stroke{}, rotor{};

    // Drop pass: the horizon's height in the picture.
    double horizonV = 0.0;
};

// The uniforms of one drawing of the world into a width x height image.
FrameUniforms frameUniforms(const TitanWorld& world, int width, int height) noexcept;

}  // namespace velomamp::sorrelby

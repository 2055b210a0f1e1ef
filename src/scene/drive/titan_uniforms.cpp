/*
 * Turns the world at its current clock into the numbers for one drawing, leaving the world
 * unchanged. Positions, many with a drift over time, are divided by a pattern's length and wrapped
 * to 0 to 1, so these offsets stay small however far the craft has flown. Several lengths repeat
 * constants that titan_snippets.cpp writes into the GLSL, so the two must change together.
 */
#include "scene/drive/titan_uniforms.h"

#include <algorithm>
#include <cmath>

#include "scene/gl/titan_tables.h"

namespace velomamp::sorrelby {

namespace {

// Floor rounds down, so negative positions wrap too: -0.25 gives 0.75.
double frac(double u) noexcept {
    return u - std::floor(u);
}
// Wraps into 0 to 64, the side B in drizzleBlock: -10 gives 54.
double mod64(double u) noexcept {
    return u - 64.0 * std::floor(u / 64.0);
}

}  // namespace

FrameUniforms frameUniforms(const TitanWorld& w, int width, int height) noexcept {
    FrameUniforms f;
    const double x = w.x, y = w.y, t = w.clock, h = w.heading;
    const double sh = std::sin(h), ch = std::cos(h);
    f.tx = halfViewTan * width / height;
    f.camera = cameraFor(h, w.pitch, w.roll);
    f.cameraBefore = cameraFor(h - w.yawRate / 70.0, w.pitch, w.roll);

    f.land0 = {frac(x / 46000.0 + 0.137), frac(y / 46000.0 + 0.713)};
    f.land1 = {frac(x / 13000.0 + 0.581), frac(y / 13000.0 + 0.269)};
    f.land2 = {frac(x / 5200.0 + 0.333), frac(y / 5200.0 + 0.917)};
    // The distance along DUNE_N in periods of DUNE_P, both repeated from profileBlock.
    f.duneOff = frac((0.16918234906699603 * x + 0.9855847669095608 * y) / 1700.0);

    for (int i = 0; i < 3; ++i) {
        const RippleLayer& l = rippleLayers[i];
        // The position is turned by the layer's angle, and time then moves it along u alone.
        const double c = std::cos(l.angle), s = std::sin(l.angle);
        f.ripples[i] = {frac((c * x - s * y - l.drift * t) / l.length + l.offsetU),
                        frac((s * x + c * y) / l.length + l.offsetV)};
    }
    f.motion = {sh * w.speed * 0.011666666666666665, -ch * w.speed * 0.011666666666666665};
    f.fog = {frac((x - 0.7 * t) / 900.0 + 0.21), frac((y - 0.25 * t) / 900.0 + 0.64)};
    f.cloud = {frac((x - 6.0 * t) * 0.35 / 42000.0 + 0.47), frac((y - 1.5 * t) / 42000.0 + 0.05)};
    const double xo = x - 0.12 * t, yo = y - 0.05 * t;
    f.oil = {frac(xo / 60.0 + 0.62), frac(yo / 60.0 + 0.31)};
    f.oilN = {frac(xo / 23.0 + 0.37), frac(yo / 23.0 + 0.81), frac(xo / 19.0 + 0.13), frac(yo / 19.0 + 0.59)};
    // Cell and fraction use the same floor, so they agree below zero: x = -300 gives cell -1 and
    // fraction 0.8.
    f.magicBase = {static_cast<int>(std::floor(x / 1500.0)), static_cast<int>(std::floor(y / 1500.0))};
    f.magicFrac = {frac(x / 1500.0), frac(y / 1500.0)};
    f.saturnVisibility = w.saturnVisibility(t);
    f.eruption = w.eruption(t);
    f.volcanoTop = (760.0 - w.eyeHeight - 49.714529848137644) / 16000.0;
    f.flash = w.flash(t);
    // Fields past the second are left out; unused slots keep their zeros.
    for (size_t k = 0; k < std::min<size_t>(w.fields.size(), 2); ++k) {
        const TitanWorld::Field& field = w.fields[k];
        f.fields[k] = {field.x - x, field.y - y, field.radius, w.fieldStrength(field)};
        f.fieldSeed[k] = field.random;
    }
    f.white = w.fieldSpray;
    f.down = w.downLevel;
    f.dash = std::clamp(w.speed / 20.0, 0.0, 1.0) * w.turboLevel;
    const double lit = 1.0 + 0.7 * w.ear.onset + 0.2 * w.ear.fast;
    f.lamps = {w.lampLevels[0] * lit, w.lampLevels[1] * lit};

    f.buoyCount = static_cast<int>(std::min<size_t>(w.buoys.size(), 8));
    for (int k = 0; k < f.buoyCount; ++k) {
        const TitanWorld::Buoy& b = w.buoys[k];
        f.buoys[k] = {b.x - x, b.y - y, static_cast<double>(b.kind), b.random};
    }
    f.play = std::min(1.0, 0.85 * w.ear.onset + 0.25 * w.ear.fast);

    f.spray = w.downLevel + w.fieldLevel + w.turboLevel > 0.01;

    // The box centre lies 18 units ahead of the craft, along the same (sh, -ch) direction as the
    // velocity.
    f.boxBase = {mod64(x + 18.0 * sh - 0.45 * t), mod64(y - 18.0 * ch - 0.18 * t)};
    f.boxCentre = {18.0 * sh, -18.0 * ch};
    f.velocity = {sh * w.speed, 0.0, -ch * w.speed};

    double fraction = 0.0;
    const bool moving = w.wiperFraction(t, fraction);
    f.wipe = {w.wipeStart, w.prevWipeStart, w.runStart, moving ? fraction : -10.0};
    f.stroke = {w.wipeSweep, w.wipeDwell, w.prevWipeSweep, w.prevWipeDwell};
    const auto [place, strength] = w.rotorShadow(t);
    constexpr double twoPi = 6.283185307179586;
    f.rotor = {w.rotorPhase - twoPi * std::floor(w.rotorPhase / twoPi),
               0.06981317007977318 + 0.03 * w.speed / 13.5 + 0.05 * w.turboLevel, place, strength};

    // A pitch of zero gives 0.55; a pitch whose tangent equals halfViewTan gives 0.05.
    f.horizonV = (std::tan(w.pitch) / -halfViewTan + 0.1) * 0.5 + 0.5;
    return f;
}

}  // namespace velomamp::sorrelby

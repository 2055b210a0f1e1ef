/*
 * Does the arithmetic between the world and the drawing, without calling GL. Camera axes and sky
 * directions share one convention: angle zero looks along negative z, and y points up. The packing
 * functions project marks on the glass to screen coordinates and write them into vectors the
 * caller has already sized. The rest picks the offscreen size, gathers sound peaks for the world
 * and lists nearby objects as text.
 */
#include "scene/drive/titan_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velomamp::sorrelby {

namespace {

constexpr double degrees = 3.14159265358979323846 / 180.0;

Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 normalised(const Vec3& v) noexcept {
    // The vector must not have zero length, as the division has no guard.
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

// Angles are in radians. All zero gives right (1, 0, 0), up (0, 1, 0) and forward (0, 0, -1); h of
// a quarter turn points forward along positive x. The level pair ignores p and r, so it stays
// horizontal.
Camera cameraFor(double h, double p, double r) noexcept {
    const double sh = std::sin(h), ch = std::cos(h), sp = std::sin(p), cp = std::cos(p), sr = std::sin(r),
                 cr = std::cos(r);
    Camera c;
    c.right = {ch * cr - sh * sp * sr, cp * sr, sh * cr + ch * sp * sr};
    c.up = {-sh * sp * cr - ch * sr, cp * cr, ch * sp * cr - sh * sr};
    c.forward = {sh * cp, sp, -ch * cp};
    c.levelRight = {ch, 0.0, sh};
    c.levelForward = {sh, 0.0, -ch};
    return c;
}

Vec3 direction(double e, double a) noexcept {
    return {std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)};
}

const SkyDirections& skyDirections() noexcept {
    // Built on the first call and then shared; C++ makes this initialisation happen once even with
    // several threads.
    static const SkyDirections sky = [] {
        const Vec3 up{0.0, 1.0, 0.0};
        SkyDirections s;
        s.sun = direction(9.5 * degrees, 26.0 * degrees);
        s.sunRight = normalised(cross(up, s.sun));
        s.sunUp = cross(s.sun, s.sunRight);
        s.saturn = direction(6.0 * degrees, -17.0 * degrees);
        // The operands are in the opposite order to the sun's, so this vector has a positive x and
        // the sun's a negative one. The following product is swapped too, which leaves both up
        // vectors pointing upwards.
        s.saturnRight = normalised(cross(s.saturn, up));
        s.saturnUp = cross(s.saturnRight, s.saturn);
        s.saturnLight = {0.5559281781044376, 0.3546655135310804, 0.7517687372465124};
        return s;
    }();
    return sky;
}

std::pair<int, int> offscreenSize(int width, int height, float scale) noexcept {
    const auto side = [scale](int n) {
        const long v = std::lrint(static_cast<double>(n) * scale);
        // Rounds to the nearest pixel and never goes below 2, so tiny or zero sizes still give a
        // valid image: 1280 at 0.5 is 640, and 3 at 0.5 is 2.
        return v < 3 ? 2 : static_cast<int>(v);
    };
    return {side(width), side(height)};
}

int packDrops(const TitanWorld& world, double tx, std::vector<float>& out) noexcept {
    const int n = static_cast<int>(std::min<size_t>(world.drops.size(), maxDrops));
    for (int k = 0; k < n; ++k) {
        const TitanWorld::Drop& d = world.drops[k];
        const auto [u, v] = TitanWorld::glassToUV(d.x, d.y, tx);
        // Projects a second point one radius away to get the size on screen, separately for each
        // axis because the projection scales them differently.
        const double du = std::abs(TitanWorld::glassToUV(d.x + d.radius, d.y, tx).first - u);
        const double dv = std::abs(TitanWorld::glassToUV(d.x, d.y + d.radius, tx).second - v);
        // The last value rises from 0 to 1 over the first 0.12 of age; an age of 0.03 gives 0.25.
        const float vertex[5] = {static_cast<float>(u), static_cast<float>(v), static_cast<float>(du),
                                 static_cast<float>(dv), static_cast<float>(std::min(d.age / 0.12, 1.0))};
        float* at = out.data() + static_cast<size_t>(k) * floatsPerDrop;
        // All six vertices of a drop's two triangles carry the same data.
        for (int corner = 0; corner < 6; ++corner) std::copy(vertex, vertex + 5, at + corner * 5);
    }
    return n;
}

int packTrails(const TitanWorld& world, double tx, std::vector<float>& out) noexcept {
    const int n = static_cast<int>(std::min<size_t>(world.streaks.size(), maxTrails));
    for (int k = 0; k < n; ++k) {
        const TitanWorld::Streak& s = world.streaks[k];
        const auto [ua, va] = TitanWorld::glassToUV(s.x0, s.y0, tx);
        const auto [ub, vb] = TitanWorld::glassToUV(s.x1, s.y1, tx);
        // The divisor is taken at the first end, so one width serves the whole trail.
        const double width = s.width / ((TitanWorld::sin32 * s.y0 + 0.7) * 2.0 * halfViewTan);
        // Falls from 1 at birth to 0.5 after 1.75 and 0 after 3.5 on the world's clock.
        const double fade = 1.0 + (world.clock - s.born) / -3.5;
        const float vertex[6] = {static_cast<float>(ua), static_cast<float>(va),    static_cast<float>(ub),
                                 static_cast<float>(vb), static_cast<float>(width), static_cast<float>(fade)};
        float* at = out.data() + static_cast<size_t>(k) * floatsPerTrail;
        for (int corner = 0; corner < 6; ++corner) std::copy(vertex, vertex + 6, at + corner * 6);
    }
    return n;
}

void hearInto(TitanWorld& world, float level, float onset) noexcept {
    // Keeps the largest value heard, so a short peak survives quieter calls after it. The level
    // counts by magnitude: -0.8 is heard as 0.8.
    world.ear.peakIn = std::max(std::abs(level), world.ear.peakIn);
    world.ear.ratioIn = std::max(onset, world.ear.ratioIn);
}

std::string describeWorld(const TitanWorld& world, double radius) {
    static constexpr const char* buoyNames[3] = {"buoy-red", "buoy-green", "buoy-amber"};
    std::string text;
    const auto line = [&](const char* name, double x, double y) {
        const double dx = x - world.x, dy = y - world.y, d = std::hypot(dx, dy);
        // An object exactly on the radius is still listed.
        if (d > radius) return;
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s %.6f %.6f %.6f %.6f %.6f\n", name, x, y, dx, dy, d);
        text += buffer;
    };
    // Clamping keeps an out-of-range kind inside the name table: 5 is listed as buoy-amber.
    for (const TitanWorld::Buoy& b : world.buoys) line(buoyNames[std::clamp(b.kind, 0, 2)], b.x, b.y);
    for (const TitanWorld::Field& f : world.fields) line("field", f.x, f.y);
    return text;
}

}  // namespace velomamp::sorrelby

// The world's sky events, fields and buoys, rain on the glass and wipers.

#include <algorithm>
#include <cmath>

#include "scene/world/titan_world.h"
#include "scene/world/world_math.h"

namespace velomamp::sorrelby {

namespace {

double unit(std::uint32_t a) noexcept {
    return a / 4294967296.0;
}

// The random values of a lightning flash of the given index.
double flashHash(std::uint32_t index, std::uint32_t k) noexcept {
    std::uint32_t a = (index ^ 0x9E3779B9u) * 0x85EBCA6Bu;
    a ^= a >> 13;
    const std::uint32_t z = (a ^ k) * 0xC2B2AE35u;
    return unit(z ^ (z >> 16));
}

// Brightness over time s as narrow bell curves peaking near 1 at 0.03, 0.75 at 0.15 and, if asked
// for, 0.55 at 0.34. Almost nothing is left at 0.6, where flash cuts its guitar stroke off.
double strokes(double s, bool third) noexcept {
    const auto bump = [s](double centre, double width) {
        const double q = (s - centre) / width;
        return std::exp(-q * q);
    };
    return bump(0.03, 0.04) + 0.75 * bump(0.15, 0.05) + (third ? 0.55 * bump(0.34, 0.07) : 0.0);
}

}  // namespace

// Hashes seed and index into a length from base up to base + spread. A power above 1 favours short
// gaps: for flashes, a hash of 0.5 gives 0.9 + 4.6 * 0.33 = 2.4.
double TitanWorld::Schedule::gapLength(std::int32_t i) const noexcept {
    std::uint32_t a = (static_cast<std::uint32_t>(i) ^ 0x9E3779B9u) * 0x85EBCA6Bu;
    a ^= seed;
    a ^= a >> 13;
    a *= 0xC2B2AE35u;
    a ^= a >> 16;
    return base + spread * std::pow(unit(a), power);
}

// Finds the gap holding t by walking forward from the cached one; an earlier t starts again from
// zero. The cache changes inside a const method, so even lookups belong to the world's own thread.
TitanWorld::Schedule::Slot TitanWorld::Schedule::at(double t) const noexcept {
    if (t < start) {
        index = 0;
        start = 0.0;
    }
    double gap = gapLength(index);
    // Ends only because each gap is at least base, which must therefore be above zero.
    while (start + gap <= t) {
        start += gap;
        ++index;
        gap = gapLength(index);
    }
    return {index, t - start, gap};
}

// Perspective view of the leaning glass: offsets are divided by the depth z. With k as cabinK, u
// reaches 1 at gx = glassHalfWidth(gy), and v runs from 0 at the bottom edge to 1 at glassTop.
std::pair<double, double> TitanWorld::glassToUV(double gx, double gy, double k) noexcept {
    const double z = 0.7 + gy * sin32;
    const double u = gx * 0.5 / (k * z) + 0.5;
    const double v = ((gy * cos32 - 0.275722582544244) / (z * 0.35808127603148565) + 0.1) * 0.5 + 0.5;
    return {u, v};
}

double TitanWorld::glassHalfWidth(double gy) noexcept {
    return (0.7 + gy * sin32) * cabinK;
}

const std::array<TitanWorld::WiperBlade, 3>& TitanWorld::wipers() noexcept {
    static const std::array<WiperBlade, 3> blades = [] {
        const double rc = 0.5519096354326407;
        const double rs = std::hypot(0.23253841450593615, 0.5768550550872084);
        const double hub = 0.11 / 0.86;
        std::array<WiperBlade, 3> b{};
        b[0] = {0.0,
                0.020748696989879703,
                std::atan2(0.0011718338946556939, 0.6535004460911775),
                std::atan2(0.0011718338946556939, -0.6535004460911775),
                rc * hub,
                rc,
                348.0,
                0.4,
                1322.0,
                -0.4};
        // This blade sweeps from about 3.14 down to 2.10, so its span is negative and wiped has to
        // allow for that. The 1e9 limits here and below leave the outer side of a pane open.
        b[1] = {-0.5270621730853118,
                -0.013479584096406823,
                std::atan2(0.0011127823420988923, -0.46617879117460537),
                std::atan2(0.6002349748963994, -0.3493496147663975),
                rs * hub,
                rs,
                -1e9,
                0.0,
                348.0,
                0.4};
        b[2] = {0.5270621730853118,
                -0.013479584096406823,
                std::atan2(0.0011127823420988923, 0.46617879117460537),
                std::atan2(0.6002349748963994, 0.3493496147663976),
                rs * hub,
                rs,
                1322.0,
                -0.4,
                1e9,
                0.0};
        return b;
    }();
    return blades;
}

double TitanWorld::saturnVisibility(double t) const noexcept {
    const Schedule::Slot s = saturn.at(t);
    const double c = 0.12 * s.gap, a = 0.18 * s.gap + 3.0;
    const double fadeIn = smoothstep(clamp01((s.since - c) / 4.5));
    const double fadeOut = smoothstep(clamp01((s.since - (c + 4.5 + a)) / 5.0));
    return 0.62 + 0.38 * fadeIn * (1.0 - fadeOut);
}

double TitanWorld::eruption(double t) const noexcept {
    const Schedule::Slot s = eruptions.at(t);
    // The eruption fills the end of the gap: with a gap of 50 it rises from 20 to 25, fades from
    // 32 and is gone at 48. It needs gaps of 30 or more, and the schedule's shortest is 34.
    const double b = s.gap - 30.0;
    const double rise = smoothstep(clamp01((s.since - b) / 5.0));
    const double fall = smoothstep(clamp01((s.since - (b + 12.0)) / 16.0));
    return rise * (1.0 - fall);
}

std::pair<double, double> TitanWorld::rotorShadow(double t) const noexcept {
    const double since = rotors.at(t).since;
    // Runs in the first 1.0 of a gap: the first value goes from -1.5 to 1.5 while the second peaks
    // at 0.1 halfway.
    if (since > 1.0) return {0.0, 0.0};
    return {3.0 * since - 1.5, 0.1 * std::sin(pi * since)};
}

TitanWorld::Flash TitanWorld::flash(double t) const noexcept {
    const Schedule::Slot s = flashes.at(t);
    const auto index = static_cast<std::uint32_t>(s.index);
    Flash scheduled;
    scheduled.intensity = (0.6 + 0.4 * flashHash(index, 14)) * strokes(s.since, flashHash(index, 13) > 0.5);
    scheduled.x = (flashHash(index, 11) - 0.5) * 0.22 + 0.01;
    scheduled.y = 0.03 + 0.05 * flashHash(index, 12);
    // Reuses the value that scales intensity, so only the dimmer scheduled flashes, with a factor
    // under 0.8, show a bolt.
    scheduled.bolt = flashHash(index, 14) < 0.5;
    const double w = t - lastFlashTime;
    if (w >= 0.0 && w <= 0.6) {
        const auto count = static_cast<std::uint32_t>(flashCount);
        Flash guitar;
        guitar.intensity = strokes(w, true);
        guitar.x = (flashHash(count, 21) - 0.5) * 0.22 + 0.01;
        guitar.y = 0.03 + 0.05 * flashHash(count, 22);
        guitar.bolt = true;
        if (guitar.intensity >= scheduled.intensity) return guitar;
    }
    return scheduled;
}

double TitanWorld::fieldStrength(const Field& field) const noexcept {
    return smoothstep(clamp01((clock - field.born) / 4.0));
}

bool TitanWorld::wiperFraction(double t, double& fraction) const noexcept {
    const double s = t - wipeStart, sweep = wipeSweep, dwell = wipeDwell;
    // Leaves fraction untouched when no wipe runs, so callers must set it beforehand. A running
    // wipe goes from 0 to 1, dwells, and returns.
    if (s < 0.0 || s > 2.0 * sweep + dwell) return false;
    if (s < sweep)
        fraction = smoothstep(clamp01(s / sweep));
    else if (s < sweep + dwell)
        fraction = 1.0;
    else
        fraction = 1.0 - smoothstep(clamp01((s - sweep - dwell) / sweep));
    return true;
}

void TitanWorld::addField(double ahead, double lateral) {
    const double fx = std::sin(heading), fy = -std::cos(heading);
    const double rx = std::cos(heading), ry = std::sin(heading);
    Field f;
    f.x = x + ahead * fx + lateral * rx;
    f.y = y + ahead * fy + lateral * ry;
    f.radius = 28.0 + 30.0 * mulberry32(eventSeed);
    f.random = mulberry32(eventSeed);
    f.born = clock;
    fields.push_back(f);
    if (fields.size() >= 3) fields.erase(fields.begin());
}

void TitanWorld::addGate(double ahead) {
    const double fx = std::sin(heading), fy = -std::cos(heading);
    const double rx = std::cos(heading), ry = std::sin(heading);
    const double half = 15.0 + 10.0 * mulberry32(eventSeed);
    const double offset = (mulberry32(eventSeed) - 0.5) * 8.0;
    const double cx = x + ahead * fx, cy = y + ahead * fy;
    const double red = mulberry32(eventSeed);
    // With half 20 and offset 2, red stands 18 to the left of the course and green 22 to the
    // right.
    buoys.push_back({cx + (offset - half) * rx, cy + (offset - half) * ry, 0, red});
    const double green = mulberry32(eventSeed);
    buoys.push_back({cx + (offset + half) * rx, cy + (offset + half) * ry, 1, green});
    while (buoys.size() > 8) buoys.erase(buoys.begin());
}

void TitanWorld::stepEvents(double dt) {
    const double fx = std::sin(heading), fy = -std::cos(heading);
    const double rx = std::cos(heading), ry = std::sin(heading);
    if (speed > 0.4) {
        // While the list is full the timer stays due, so a new field follows soon after an old one
        // is dropped.
        if (clock >= nextFieldTime && fields.size() <= 1) {
            const double u = mulberry32(eventSeed);
            // Faster flight places it farther out: 18 * 13.5 = 243, while at 5.0 the product 90 is
            // raised to 110.
            addField(std::clamp(18.0 * speed, 110.0, 480.0), (u - 0.5) * 14.0);
            nextFieldTime = clock + 22.0 + 22.0 * mulberry32(eventSeed);
        }
        if (clock >= nextGateTime && buoys.size() <= 6) {
            addGate(std::clamp(26.0 * speed, 150.0, 650.0));
            nextGateTime = clock + 28.0 + 30.0 * mulberry32(eventSeed);
        }
        if (clock >= nextMarkerTime && buoys.size() <= 7) {
            const double u1 = mulberry32(eventSeed), u2 = mulberry32(eventSeed), u3 = mulberry32(eventSeed);
            double side = 45.0 + 90.0 * u2;
            if (u1 < 0.5) side = -side;
            const double ahead = std::clamp(30.0 * speed, 200.0, 900.0);
            buoys.push_back({x + ahead * fx + side * rx, y + ahead * fy + side * ry, 2, u3});
            nextMarkerTime = clock + 20.0 + 25.0 * mulberry32(eventSeed);
        }
    }
    constexpr double farAway = 12250000.0;
    std::erase_if(fields, [&](const Field& f) {
        const double dx = f.x - x, dy = f.y - y;
        return !(dx * fx + dy * fy > -(f.radius + 200.0) && dx * dx + dy * dy < farAway);
    });
    std::erase_if(buoys, [&](const Buoy& b) {
        const double dx = b.x - x, dy = b.y - y;
        return !(dx * fx + dy * fy > -80.0 && dx * dx + dy * dy < farAway);
    });

    const double px = x + 4.0 * fx, py = y + 4.0 * fy;
    double d = 0.0;
    for (const Field& f : fields) {
        const double distance = std::hypot(f.x - px, f.y - py);
        // Full within half the radius and zero from 0.95 of it: a radius of 40 gives 20 and 38.
        const double near =
            fieldStrength(f) * (1.0 - smoothstep(clamp01((distance - 0.5 * f.radius) / (0.45 * f.radius))));
        d = std::max(d, near);
    }
    // Rises quickly and falls slowly; a zero step takes the value at once, since easing would not
    // move it.
    if (dt != 0.0)
        fieldLevel += (1.0 - std::exp(-dt / (d > fieldLevel ? 0.2 : 1.1))) * (d - fieldLevel);
    else
        fieldLevel = d;

    double b = std::min(speed / 12.0, 1.0);
    // A speed below 2.4 counts as standing still, giving a downLevel of 1; from 12 up it is 0.25.
    if (!(b > 0.2)) b = 0.0;
    downLevel = 0.25 + 0.75 * (1.0 - smoothstep(b));
    double a = std::min(speed * 0.25, 1.0);
    if (!(a > 0.2)) a = 0.2;
    fieldSpray = fieldLevel * a;
}

void TitanWorld::spawnDrop(int kind) {
    double u[6];
    // All six values are drawn for either kind, so the kind does not shift the stream for later
    // drops.
    for (double& v : u) v = mulberry32(glassSeed);
    Drop d;
    double h;
    if (kind == 1) {
        h = 0.95 * std::pow(u[0], 1.7);
        d.baseRadius = 0.0022 + 0.0075 * std::pow(u[2], 1.6);
    } else {
        h = u[0];
        d.baseRadius = 0.003 + 0.0035 * u[2];
    }
    d.y = glassTop * h;
    d.x = glassHalfWidth(d.y) * (2.0 * u[1] - 1.0);
    d.life = 5.0 + 8.0 * u[3];
    d.wobblePhase = 6.28 * u[4];
    d.wobbleRate = u[5];
    d.radius = d.baseRadius;
    d.age = 0.0;
    d.lastX = d.x;
    d.lastY = d.y;
    drops.push_back(d);
    if (drops.size() > 180) drops.erase(drops.begin());
}

// Tells whether a blade passed over the point while its sweep fraction went from lo to hi. Blade
// ring, sweep angle and pane must all match.
bool TitanWorld::wiped(double gx, double gy, bool any, double lo, double hi) const noexcept {
    if (!any) return false;
    for (const WiperBlade& b : wipers()) {
        const double d = std::hypot(gx - b.pivotX, gy - b.pivotY);
        if (!(b.inner - 0.012 < d && d < b.outer + 0.012)) continue;
        const double phi = std::atan2(gy - b.pivotY, gx - b.pivotX);
        const double span = b.angle1 - b.angle0;
        const double q = (phi - b.angle0) / span;
        const double widen = 0.01 / std::abs(span);
        if (q < lo - widen || q > hi + widen) continue;
        const auto [u, v] = glassToUV(gx, gy, cabinK);
        const double px = 1672.0 * u, py = 418.0 * (1.0 - v);
        if (b.lowOffset + b.lowSlope * py < px && px < b.highOffset + b.highSlope * py) return true;
    }
    return false;
}

// Order matters: new drops are added, then aged and moved, merged, and last tested against the
// blades at their final places.
void TitanWorld::stepGlass(double dt) {
    if (dt <= 0.0) return;

    const double cycle = 2.0 * wipeSweep + wipeDwell;
    bool due;
    switch (wiperMode) {
        case 0:
            due = false;
            break;
        case 2:
            due = clock >= wipeStart + cycle + 0.6;
            break;
        case 3:
            due = clock >= wipeStart + cycle;
            break;
        default:
            due = clock >= nextWipeTime;
            break;
    }
    // A running wipe finishes before the next starts, even if the mode changes meanwhile.
    if (due && clock - wipeStart >= cycle) {
        prevWipeStart = wipeStart;
        prevWipeSweep = wipeSweep;
        prevWipeDwell = wipeDwell;
        wipeStart = clock;
        nextWipeTime = clock + 60.0;
        wipeSweep = wiperMode == 3 ? 0.55 : 1.0;
        wipeDwell = wiperMode == 3 ? 0.12 : 0.3;
    }

    const double big = clamp01(speed / 15.0) * 8.0 * turboLevel + 1.6 * downLevel + 85.0 * fieldLevel;
    const double rate = 0.09 * speed + 0.5 + big;
    dropBudget += rate * dt;
    // The fraction left over carries into the next step, so the average rate holds at any frame
    // length.
    while (dropBudget >= 1.0) {
        dropBudget -= 1.0;
        const double u = mulberry32(glassSeed);
        // Kind 1 comes up with chance big / rate: at speed 13.5 without turbo or field, 0.4 /
        // 2.115, about 19%.
        spawnDrop(big > u * rate ? 1 : 0);
    }

    for (Drop& d : drops) {
        d.age += dt;
        const double a = d.age / d.life;
        // Full size for 60% of its life, then shrinking to zero; at 80% the factor is sqrt(0.5) =
        // 0.71.
        d.radius = a < 0.6 ? d.baseRadius : d.baseRadius * std::sqrt(std::max(0.0, 1.0 - (a - 0.6) / 0.4));
        // Small or slow drops stick: at speed 13.5 a drop runs only above a radius of about 0.002.
        const double run = 0.125 * std::max(d.radius / 0.0046 * speed / 27.0 - 0.22, 0.0);
        if (run != 0.0) {
            d.wobblePhase += (4.0 * d.wobbleRate + 3.0) * dt;
            const double w = 0.45 + 0.55 * std::max(std::sin(d.wobblePhase), 0.0);
            const double n = d.x / glassHalfWidth(d.y);
            // Drops run up the glass and drift outwards, more so near the sides; a centred one
            // goes straight up.
            const double s = (0.9 * std::abs(n) + 0.3) * (n > 0.0 ? 1.0 : n < 0.0 ? -1.0 : 0.0);
            const double length = std::hypot(s, 1.0);
            d.x += s / length * run * w * dt;
            d.y += 1.0 / length * run * w * dt;
        }
        // lastX and lastY move only with a new streak, so slow drops still leave joined segments.
        if (std::hypot(d.x - d.lastX, d.y - d.lastY) > 0.005) {
            streaks.push_back({d.lastX, d.lastY, d.x, d.y, 0.22 * d.radius, clock});
            d.lastX = d.x;
            d.lastY = d.y;
        }
    }

    for (size_t i = 0; i < drops.size(); ++i) {
        Drop& di = drops[i];
        if (di.radius == 0.0) continue;
        for (size_t j = i + 1; j < drops.size(); ++j) {
            Drop& dj = drops[j];
            if (dj.radius == 0.0) continue;
            if (std::hypot(dj.x - di.x, dj.y - di.y) >= 0.8 * (di.radius + dj.radius)) continue;
            // Merging keeps volume: two drops of 0.005 give 0.0063 at their midpoint. The absorbed
            // drop only gets radius 0 here, so indices stay valid, and is erased below.
            const double ri3 = di.radius * di.radius * di.radius, rj3 = dj.radius * dj.radius * dj.radius;
            const double share = rj3 / (ri3 + rj3);
            di.x += (dj.x - di.x) * share;
            di.y += (dj.y - di.y) * share;
            di.radius = std::cbrt(ri3 + rj3);
            di.baseRadius = std::cbrt(di.baseRadius * di.baseRadius * di.baseRadius +
                                      dj.baseRadius * dj.baseRadius * dj.baseRadius);
            di.age = std::min(di.age, dj.age);
            di.life = std::max(di.life, dj.life);
            dj.radius = 0.0;
        }
    }

    double now = 0.0, before = 0.0;
    const bool nowMoving = wiperFraction(clock, now);
    const bool beforeMoving = wiperFraction(clock - dt, before);
    double lo = 0.0, hi = 0.0;
    // Covers the whole arc moved since the last step, so a fast blade skips no drop between
    // frames.
    if (nowMoving && beforeMoving) {
        lo = std::min(now, before);
        hi = std::max(now, before);
    } else if (nowMoving || beforeMoving) {
        lo = hi = nowMoving ? now : before;
    }
    const bool sweeping = nowMoving || beforeMoving;

    std::erase_if(drops, [&](const Drop& d) {
        const bool stays = d.radius > 0.0006 && d.life > d.age && -0.01 < d.y && d.y < glassTop + 0.01 &&
                           std::abs(d.x) < glassHalfWidth(d.y) + 0.01 && !wiped(d.x, d.y, sweeping, lo, hi);
        return !stays;
    });
    std::erase_if(streaks, [&](const Streak& s) {
        const bool stays =
            clock - s.born < 3.5 && !wiped(0.5 * (s.x0 + s.x1), 0.5 * (s.y0 + s.y1), sweeping, lo, hi);
        return !stays;
    });
    // Streaks are appended in time order, so this removes the oldest.
    if (streaks.size() > 900) streaks.erase(streaks.begin(), streaks.end() - 900);
}

}  // namespace velomamp::sorrelby

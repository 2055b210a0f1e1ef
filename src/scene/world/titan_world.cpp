// The world's construction, run restarts, steering and per-frame step.

#include "scene/world/titan_world.h"

#include <algorithm>
#include <cmath>

#include "scene/world/world_math.h"

namespace velomamp::sorrelby {

namespace {

// Speeds of gears 1 to 4 without turbo. speedFor doubles them, so the fastest is 27.0, the figure
// step and stepGlass divide by.
constexpr double speedTable[4] = {2.4, 5.0, 8.6, 13.5};
constexpr double degrees = pi / 180.0;

// Truncates a double to a 64-bit integer (the seeds keep its low 32 bits).
std::uint64_t truncated(double v) noexcept {
    // The signed step comes first because converting a negative double straight to an unsigned
    // type is undefined; signed to unsigned simply wraps.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// Share of the remaining gap to close in dt, so easing towards a fixed target does not depend on
// frame length. A dt of 0 gives 0, and dt equal to tau about 0.63.
double ease(double dt, double tau) noexcept {
    return 1.0 - std::exp(-dt / tau);
}

}  // namespace

TitanWorld::TitanWorld(int gearCount) : gears(std::clamp(gearCount, 1, 4)) {
    // Room for the lists' limits plus what one step adds before trimming.
    fields.reserve(4);
    buoys.reserve(12);
    drops.reserve(256);
    streaks.reserve(1200);
}

// The maps come before findStart, which probes the coast. A pose placed before build survives,
// because resetRun has already set started.
void TitanWorld::build() {
    if (built) return;
    buildTerrain(terrain);
    rippleSlope = buildRipples(ripples);
    built = true;
    findStart();
    if (!started) {
        x = startX;
        y = startY;
        heading = 0.0;
        resetRun();
    }
}

// Scores 300 random points from a fixed seed and keeps the best, so the same terrain gives the
// same start. If every point is rejected, startX and startY keep their values.
void TitanWorld::findStart() {
    std::uint32_t state = 20261018u;
    const auto probe = [this](double cx, double cy, double bearingDeg, double range) {
        const double b = bearingDeg * degrees;
        return coast(cx + range * std::sin(b), cy - range * std::cos(b));
    };
    bool found = false;
    double best = 0.0;
    for (int n = 0; n < 300; ++n) {
        const double cx = 60000.0 + 400000.0 * mulberry32(state);
        const double cy = 60000.0 + 400000.0 * mulberry32(state);
        bool clear = true;
        // Rejects points with land in a 160 degree fan out to 3500; the next loop extends a 90
        // degree fan to 3900.
        for (int b = -80; b <= 80 && clear; b += 10)
            for (double r : {600.0, 1500.0, 2500.0, 3500.0})
                if (probe(cx, cy, b, r) > 0.02) {
                    clear = false;
                    break;
                }
        for (int b = -45; b <= 45 && clear; b += 15)
            if (probe(cx, cy, b, 3900.0) > 0.02) clear = false;
        if (!clear) continue;
        int count = 0;
        for (int b = -50; b <= 50; b += 5) {
            double most = 0.0;
            for (double r : {4200.0, 5500.0, 7000.0, 9000.0, 12000.0})
                most = std::max(most, probe(cx, cy, b, r));
            if (most > 0.5) ++count;
        }
        const double shore = count / 21.0;
        double side = 0.0;
        for (double r : {4200.0, 6000.0, 9000.0})
            for (double b : {20.0, 26.0, 32.0, 38.0, -33.0}) side = std::max(side, probe(cx, cy, b, r));
        // Best is a shore on about 40% of the 21 bearings with little land at the side probes: 8
        // bearings and a side of 0.5 score -0.15 - 0.019 = -0.169.
        const double score = -0.3 * side - std::abs(shore - 0.4);
        if (!found || score > best) {
            found = true;
            best = score;
            startX = cx;
            startY = cy;
        }
    }
}

void TitanWorld::place(double px, double py, double h, int g, bool t) {
    gear = std::clamp(g, 1, static_cast<int>(gears));
    turbo = t;
    x = px;
    y = py;
    heading = h;
    resetRun();
}

void TitanWorld::setClock(double c, double o) {
    clock = c;
    resetRun();
    odometer = o;
}

// Restarts the run from the present pose, gear and clock. Both seeds come from pose and clock, so
// place and setClock can be called in either order. Timers are absolute world times and must be
// set anew when the clock jumps.
void TitanWorld::resetRun() {
    const double t = clock;
    started = true;
    gear = std::clamp(static_cast<int>(gear), 1, static_cast<int>(gears));
    speed = speedFor(gear, turbo);
    turboLevel = turbo ? 1.0 : 0.0;
    yawRate = 0.0;
    lastSteerTime = t;
    fieldLevel = 0.0;
    rotorPhase = 0.9 * t;
    eventSeed =
        static_cast<std::uint32_t>(truncated(std::floor(x) * 73856093.0) ^
                                   truncated(std::floor(y) * 19349663.0) ^ truncated(std::floor(1000.0 * t)));
    fields.clear();
    buoys.clear();
    nextFieldTime = t + 3.0;
    nextGateTime = t + 7.0;
    nextMarkerTime = t + 16.0;
    glassSeed = static_cast<std::uint32_t>(truncated(std::floor(977.0 * t)) ^ truncated(std::floor(7.0 * x)) ^
                                           truncated(std::floor(13.0 * y)));
    drops.clear();
    streaks.clear();
    dropBudget = 0.0;
    runStart = t;
    // Far enough in the past that no wipe counts as running and stepGlass may start one as soon as
    // it is due.
    wipeStart = prevWipeStart = -1e9;
    nextWipeTime = t + 60.0;
    ear = Ear{};
    lastFlashTime = -1e9;
    // A zero step moves nothing but fills the derived values, such as eye height, pitch, roll and
    // field level.
    step(0.0);
}

void TitanWorld::settle(int g, bool t) {
    gear = std::clamp(g, 1, static_cast<int>(gears));
    turbo = t;
    speed = speedFor(gear, turbo);
    for (int k = 0; k < 2; ++k) lampLevels[k] = lamps[k] ? 1.0 : 0.0;
    turboLevel = turbo ? 1.0 : 0.0;
    ear = Ear{};
    lastFlashTime = -1e9;
    step(0.0);
}

void TitanWorld::setGear(int g) noexcept {
    gear = g <= 0 ? 1 : std::min(g, static_cast<int>(gears));
}

void TitanWorld::setSteer(float s) noexcept {
    steer = std::clamp(s, -1.0f, 1.0f);
}

double TitanWorld::speedFor(int g, bool t) const noexcept {
    const double v = speedTable[std::clamp(g, 1, static_cast<int>(gears)) - 1];
    return t ? 2.0 * v : v;
}

// Turn rate in radians that bends the course away from land; positive turns right. With left 1,
// right 0, ahead 0.5 and speed 8.6, d is 2.5 + 3 = 5.5 degrees.
double TitanWorld::landLean() const noexcept {
    if (!built) return 0.0;
    const double h = heading;
    constexpr double a22 = 0.3839724354387525, a45 = pi / 4.0;
    const auto probe = [this](double b, double r) { return coast(x + r * std::sin(b), y - r * std::cos(b)); };
    const double left =
        probe(h - a22, 3000) + 0.5 * probe(h - a45, 3000) + probe(h - a22, 3800) + 0.5 * probe(h - a45, 3800);
    const double right =
        probe(h + a22, 3000) + 0.5 * probe(h + a45, 3000) + probe(h + a22, 3800) + 0.5 * probe(h + a45, 3800);
    const double ahead = probe(h, 3000) + probe(h, 3800);
    double d = std::clamp((left - right) * 2.5, -4.0, 4.0);
    if (ahead > 0.15) d += std::min(ahead, 1.0) * (right >= left ? -6.0 : 6.0);
    return std::clamp(speed * 0.125, 0.25, 1.0) * d * degrees;
}

// Inputs are cleared even when dt is 0, so a peak is used for one step at most.
void TitanWorld::updateEar(double dt) noexcept {
    const float peak = ear.peakIn, ratio = ear.ratioIn;
    ear.peakIn = 0.0f;
    ear.ratioIn = 0.0f;
    if (dt <= 0.0) return;
    const float fdt = static_cast<float>(dt);
    // Maps -50 dB to 0 and -12 dB to 1; a peak of 0.1 is -20 dB and gives 30 / 38 = 0.79.
    const float level = std::clamp((20.0f * std::log10(std::max(peak, 1e-6f)) + 50.0f) / 38.0f, 0.0f, 1.0f);
    const float onsetNow =
        std::clamp((10.0f * std::log10(std::max(ratio, 1e-6f)) - 2.0f) / 6.0f, 0.0f, 1.0f) *
        std::clamp((level - 0.05f) / 0.15f, 0.0f, 1.0f);
    ear.onset = std::max(onsetNow, ear.onset * std::exp(-fdt / 0.32f));
    // Must precede the update of slow: rise measures how far the level jumps above the old
    // average.
    ear.rise = std::max(level - ear.slow, 0.0f);
    ear.slow += (1.0f - std::exp(-fdt / (level > ear.slow ? 0.12f : 0.6f))) * (level - ear.slow);
    ear.fast += (1.0f - std::exp(-fdt / (level > ear.fast ? 0.04f : 0.5f))) * (level - ear.fast);
    if (ear.onset < 1e-4f) ear.onset = 0.0f;
    if (ear.fast < 1e-4f) ear.fast = 0.0f;
}

void TitanWorld::step(double dt) {
    clock += dt;
    updateEar(dt);
    if (ear.rise >= 0.6f && clock - lastFlashTime >= 1.2) {
        lastFlashTime = clock;
        flashCount += 1;
    }
    speed += ease(dt, 0.45) * (speedFor(gear, turbo) - speed);
    turboLevel += ease(dt, 0.4) * ((turbo ? 1.0 : 0.0) - turboLevel);
    for (int k = 0; k < 2; ++k) lampLevels[k] += ease(dt, 0.12) * ((lamps[k] ? 1.0 : 0.0) - lampLevels[k]);

    double turn;
    if (std::abs(steer) > 0.001f) {
        turn = steer * 25.0 * degrees;
        lastSteerTime = clock;
    } else {
        // Hands-off steering fades in from 1.5 after the last input and is full at 4.5; the
        // wander's turn rate stays within 3.5 degrees.
        const double w = smoothstep(clamp01((clock - lastSteerTime - 1.5) / 3.0));
        turn = (0.061086523819801536 * std::sin(0.09 * clock + wanderPhase) + landLean()) * w;
    }
    odometer += speed * dt;
    const double c = clock;
    eyeHeight = 2.6 + 0.06 * std::sin(0.9 * c) + 0.03 * std::sin(2.1 * c + 1.3) +
                0.012 * (speed / 27.0) * std::sin(4.1 * c) + 0.05 * fieldLevel * std::sin(3.3 * c);
    rotorPhase += dt * (0.95 - 0.2 * (1.0 - smoothstep(clamp01(speed / 3.0))));
    yawRate += ease(dt, 0.35) * (turn - yawRate);
    heading += yawRate * dt;
    x += speed * dt * std::sin(heading);
    y += speed * dt * -std::cos(heading);

    // The tilt grows faster above 13.5: it is -0.028 there and -0.066 at 27, before the small
    // sway.
    const double pitchTarget = -(0.028 * std::min(speed, 13.5) + 0.038 * std::max(speed - 13.5, 0.0)) / 13.5 +
                               0.004 * std::sin(0.71 * c + 0.4);
    const double rollTarget = -0.17 * yawRate + 0.006 * std::sin(0.53 * c) + 0.003 * std::sin(1.7 * c + 0.8);
    // Easing by a zero dt would leave the old tilt, so restarts and settle take the target
    // directly.
    if (dt == 0.0) {
        pitch = pitchTarget;
        roll = rollTarget;
    } else {
        pitch += ease(dt, 0.6) * (pitchTarget - pitch);
        roll += ease(dt, 0.6) * (rollTarget - roll);
    }
    stepEvents(dt);
    stepGlass(dt);
}

}  // namespace velomamp::sorrelby

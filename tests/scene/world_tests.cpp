// The Titan world model: construction, maps and start, restarts, the step.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "built_world.h"
#include "scene/world/titan_world.h"

using velomamp::sorrelby::mulberry32;
using velomamp::sorrelby::TitanWorld;

namespace {

using velotest::builtWorld;

}  // namespace

// Runs the world model without any graphics and compares it with closed formulas, fixed numbers or
// a second run. Map tests read the shared world from builtWorld and copy it before changing
// anything, while most stepping tests use a fresh, unbuilt world, where no land can disturb the
// steering. Setup goes through place, setClock or settle, and step then moves everything on from
// there. The random generator comes first because the maps depend on its stream.
TEST(TitanRandom, Mulberry32MatchesTheReferenceStream) {
    // The first draws of the terrain's stream, from an independent
    // implementation of the generator.
    std::uint32_t state = 90210u;
    EXPECT_DOUBLE_EQ(mulberry32(state), 0.2817299449816346);
    EXPECT_DOUBLE_EQ(mulberry32(state), 0.7361782351508737);
    EXPECT_DOUBLE_EQ(mulberry32(state), 0.9215304753743112);
    // The state is passed by reference and grows by one fixed amount per draw, so three draws can
    // be told from the state alone. The sum wraps as unsigned arithmetic.
    EXPECT_EQ(state, 90210u + 3u * 0x6D2B79F5u);
}

TEST(TitanWorld, GearsAndSteeringAreClamped) {
    struct Case {
        int made, expected;
    };
    // A world has 1 to 4 gears. Requests outside that range move to the nearest end.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{3, 3}, Case{9, 4}}) {
        SCOPED_TRACE(c.made);
        EXPECT_EQ(TitanWorld(c.made).gears, c.expected);
    }
    TitanWorld three(3);
    three.setGear(0);
    EXPECT_EQ(three.gear, 1);
    three.setGear(7);
    EXPECT_EQ(three.gear, 3);
    // Gear 9 counts as the third and gives 8.6. Below, gear -2 counts as the first, and turbo
    // doubles 2.4 to 4.8. In a four-gear world, gear 5 counts as the fourth: 2 * 13.5 = 27.
    EXPECT_DOUBLE_EQ(three.speedFor(9, false), 8.6);
    EXPECT_DOUBLE_EQ(three.speedFor(-2, true), 4.8);
    EXPECT_DOUBLE_EQ(TitanWorld(4).speedFor(5, true), 27.0);
    three.setSteer(2.5f);
    EXPECT_EQ(three.steer, 1.0f);
    three.setSteer(-4.0f);
    EXPECT_EQ(three.steer, -1.0f);
}

TEST(TitanWorld, BuildMakesTheMapsAndStartsOnOpenSea) {
    const TitanWorld& w = builtWorld();
    ASSERT_TRUE(w.built);
    EXPECT_TRUE(w.started);
    ASSERT_EQ(w.terrain.size(), 256u * 256u * 4u);
    ASSERT_EQ(w.ripples.size(), 256u * 256u * 4u);
    // Each channel is normalised to the whole byte range.
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // The limits start the wrong way round, so the first byte read sets both.
        int lo = 255, hi = 0;
        for (size_t k = c; k < w.terrain.size(); k += 4) {
            lo = std::min<int>(lo, w.terrain[k]);
            hi = std::max<int>(hi, w.terrain[k]);
        }
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 255);
    }
    // The ripple map's third channel is the squared slope of the first two.
    for (size_t k = 0; k < w.ripples.size(); k += 4 * 97) {
        // Bytes 0 to 255 stand for -1 to 1. The stride of 97 texels shares no factor with the
        // 256-wide rows, so the samples move across the columns.
        const double gx = w.ripples[k] / 255.0 * 2.0 - 1.0, gy = w.ripples[k + 1] / 255.0 * 2.0 - 1.0;
        // The two squares can add up to 2, hence the half to fit a byte. The 2.5 leaves room for
        // the rounding in all three channels.
        EXPECT_NEAR((gx * gx + gy * gy) * 0.5 * 255.0, w.ripples[k + 2], 2.5);
    }
    EXPECT_GT(w.rippleSlope, 0.05);
    EXPECT_LT(w.rippleSlope, 1.0);

    // A start was found, and nothing near it ahead is land.
    EXPECT_NE(w.startX, 100000.0);
    EXPECT_GE(w.startX, 60000.0);
    EXPECT_LT(w.startY, 460000.0);
    for (int b = -80; b <= 80; b += 10)
        for (double r : {600.0, 1500.0, 2500.0, 3500.0}) {
            // Heading 0 looks along -y, so a bearing a points to (sin a, -cos a). The loops cover
            // a fan of 80 degrees to either side at four distances.
            const double a = b * std::numbers::pi / 180.0;
            EXPECT_LE(w.coast(w.startX + r * std::sin(a), w.startY - r * std::cos(a)), 0.02);
        }
    EXPECT_DOUBLE_EQ(w.heading, 0.0);
    EXPECT_DOUBLE_EQ(w.x, w.startX);
    EXPECT_DOUBLE_EQ(w.y, w.startY);
    // Somewhere in the world there is land and open sea.
    double most = 0.0, least = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double v = w.coast(i * 2300.0, i * 1700.0);
        most = std::max(most, v);
        least = std::min(least, v);
    }
    // Exact 0 and 1 are expected, so coast reaches both ends of its range and doesn't merely come
    // near them.
    EXPECT_EQ(least, 0.0);
    EXPECT_EQ(most, 1.0);
}

TEST(TitanWorld, BuildIsReproducibleAndDoneOnce) {
    const TitanWorld& first = builtWorld();
    TitanWorld second(2);
    second.build();
    EXPECT_EQ(second.terrain, first.terrain);
    EXPECT_EQ(second.ripples, first.ripples);
    EXPECT_EQ(second.rippleSlope, first.rippleSlope);
    EXPECT_EQ(second.startX, first.startX);
    EXPECT_EQ(second.startY, first.startY);

    // Moves the world off its start. If the second build ran again, it would put the pose back and
    // the two checks after it would fail.
    second.step(0.5);
    const double x = second.x, clock = second.clock;
    second.build();
    EXPECT_EQ(second.x, x);
    EXPECT_EQ(second.clock, clock);

    // A build after a placement keeps the placed pose.
    TitanWorld placed(3);
    placed.place(1234.0, -567.0, 0.3, 2, true);
    placed.build();
    EXPECT_DOUBLE_EQ(placed.x, 1234.0);
    EXPECT_DOUBLE_EQ(placed.y, -567.0);
    EXPECT_DOUBLE_EQ(placed.heading, 0.3);
    // Second gear with turbo: 2 * 5.0. Building must leave this speed alone too, though it still
    // finds the same start as any other world.
    EXPECT_DOUBLE_EQ(placed.speed, 10.0);
    EXPECT_EQ(placed.startX, first.startX);
}

TEST(TitanWorld, LandAvoidanceTurnsAwayFromLand) {
    // A copy, because the loop turns the craft and the shared world must stay as it is for the
    // other tests.
    TitanWorld w = builtWorld();
    // Without maps there is no land to avoid, so an unbuilt world leans by exactly 0.
    EXPECT_EQ(TitanWorld(3).landLean(), 0.0);
    // Find a heading at the start that puts more land to the left than to the
    // right; the lean must turn right (positive), and the mirror image left.
    int checked = 0;
    for (int k = 0; k < 72 && checked < 4; ++k) {
        w.heading = k * 5.0 * std::numbers::pi / 180.0;
        const double lean = w.landLean();
        // Adds up the land on one side, -1 for left and 1 for right, at two distances and at
        // angles of 22 and 45 degrees.
        const auto side = [&](double sign) {
            double sum = 0.0;
            for (double r : {3000.0, 3800.0})
                for (double a : {0.3839724354387525, std::numbers::pi / 4})
                    sum += w.coast(w.x + r * std::sin(w.heading + sign * a),
                                   w.y - r * std::cos(w.heading + sign * a));
            return sum;
        };
        const double ahead = w.coast(w.x + 3000.0 * std::sin(w.heading), w.y - 3000.0 * std::cos(w.heading));
        // Takes only clear cases: land mostly on one side and none straight ahead. When the sides
        // are nearly equal, the sign of the lean proves nothing.
        if (std::abs(side(-1) - side(1)) > 0.2 && ahead == 0.0) {
            EXPECT_EQ(lean > 0.0, side(-1) > side(1)) << w.heading;
            ++checked;
        }
        // The 10 degree limit is checked for each heading tried, not just for the clear cases.
        EXPECT_LE(std::abs(lean), 10.0 * std::numbers::pi / 180.0);
    }
    // Without this the test would pass when no heading had qualified.
    EXPECT_GT(checked, 0) << "no heading at the start faces land on one side only";
}

TEST(TitanWorld, StepByZeroSnapsTheAttitudeOnly) {
    TitanWorld w(3);
    w.place(500.0, 800.0, 1.0, 3, false);
    w.step(1.0 / 60.0);
    w.gear = 1;  // a new target speed that a zero step must not approach
    const double clock = w.clock, speed = w.speed, heading = w.heading, x = w.x, y = w.y;
    w.step(0.0);
    EXPECT_EQ(w.clock, clock);
    EXPECT_EQ(w.speed, speed);
    EXPECT_EQ(w.heading, heading);
    EXPECT_EQ(w.x, x);
    EXPECT_EQ(w.y, y);
    const double c = w.clock;
    // Pitch still follows the old speed of 8.6, not the new first gear, and lands on its target at
    // once. Easing by a zero step would have left it where it was.
    EXPECT_DOUBLE_EQ(w.pitch, -(0.028 * 8.6) / 13.5 + 0.004 * std::sin(0.71 * c + 0.4));
    EXPECT_DOUBLE_EQ(w.roll,
                     -0.17 * w.yawRate + 0.006 * std::sin(0.53 * c) + 0.003 * std::sin(1.7 * c + 0.8));
}

TEST(TitanWorld, SpeedEasesIndependentlyOfTheFrameRate) {
    for (int fps : {30, 60, 144}) {
        SCOPED_TRACE(fps);
        TitanWorld w(3);
        w.place(0.0, 0.0, 0.0, 1, false);
        w.setGear(3);
        w.turbo = true;
        for (int i = 0; i < fps; ++i) w.step(1.0 / fps);
        // Each step shrinks the remaining gap by exp(-dt / 0.45), and the factors multiply to
        // exp(-1 / 0.45) over one second at any frame rate. From 2.4 towards 17.2 that gives about
        // 15.6.
        EXPECT_NEAR(w.speed, 17.2 - (17.2 - 2.4) * std::exp(-1.0 / 0.45), 1e-9);
        EXPECT_NEAR(w.turboLevel, 1.0 - std::exp(-1.0 / 0.4), 1e-9);
    }
}

TEST(TitanWorld, AutopilotTakesOverAfterTheLastSteering) {
    TitanWorld w(3);  // never built: no land avoidance
    w.setClock(0.0, 0.0);
    w.setSteer(0.001f);
    w.step(0.1);
    EXPECT_EQ(w.lastSteerTime, 0.0);  // 0.001 is no input
    w.setSteer(1.0f);
    for (int i = 0; i < 60; ++i) w.step(1.0 / 60.0);
    const double steered = w.lastSteerTime;
    EXPECT_NEAR(steered, w.clock, 1e-12);
    // One second at full steering brings the rate close to its 25 degrees per second; the
    // tolerance covers what the easing still lacks.
    EXPECT_NEAR(w.yawRate, 25.0 * std::numbers::pi / 180.0, 0.1);
    w.setSteer(0.0f);
    // Until 1.5 s after the input the turn target is nothing: the rate decays.
    const double rate = w.yawRate;
    // 84 steps are 1.4 s, just inside the 1.5 s in which nothing else steers.
    for (int i = 0; i < 84; ++i) w.step(1.0 / 60.0);
    EXPECT_NEAR(w.yawRate, rate * std::exp(-1.4 / 0.35), 1e-6);
    // From 4.5 s on only the wander steers.
    for (int i = 0; i < 600; ++i) w.step(1.0 / 60.0);
    // The wander is 3.5 degrees per second at its peak. The rate trails this slow target by about
    // its own time constant, hence the 0.35 taken from the clock.
    EXPECT_NEAR(w.yawRate, 0.061086523819801536 * std::sin(0.09 * (w.clock - 0.35) + 0.7), 0.002);
    EXPECT_EQ(w.lastSteerTime, steered);
}

TEST(TitanWorld, GuitarLoudnessTriggersLightningNoMoreOftenThanEvery1200Ms) {
    TitanWorld w(3);
    w.setClock(10.0, 0.0);
    // A level of -12 dB, about 0.25, which is enough to bring the rise to its full 1.
    w.ear.peakIn = std::pow(10.0f, -12.0f / 20.0f);
    w.step(1.0 / 60.0);
    EXPECT_FLOAT_EQ(w.ear.rise, 1.0f);
    EXPECT_EQ(w.flashCount, 1);
    EXPECT_DOUBLE_EQ(w.lastFlashTime, w.clock);
    EXPECT_EQ(w.ear.peakIn, 0.0f);  // consumed

    std::vector<double> times{w.lastFlashTime};
    for (int frame = 1; frame < 600; ++frame) {
        // A new peak arrives every 40 frames, about 0.67 s, which is faster than the 1.2 s gap
        // allows, so some of them have to be refused.
        if (frame % 40 == 0) w.ear.peakIn = 0.5f;
        w.step(1.0 / 60.0);
        if (w.lastFlashTime != times.back()) times.push_back(w.lastFlashTime);
    }
    // Guards the loop below, which would have nothing to compare if the lightning had struck just
    // once.
    EXPECT_GE(times.size(), 5u);
    for (size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 1.2 - 1e-9);
    EXPECT_EQ(w.flashCount, static_cast<int>(times.size()));
}

TEST(TitanWorld, RestartsKeepTheirPoseAndClock) {
    TitanWorld w(3);
    w.setClock(42.0, 1000.0);
    EXPECT_EQ(w.clock, 42.0);
    EXPECT_EQ(w.odometer, 1000.0);
    EXPECT_EQ(w.runStart, 42.0);
    // Setting the clock plans each event anew from the new time: 3, 7, 16 and 60 s after 42. Times
    // left from an earlier clock could lie far in the past or future.
    EXPECT_EQ(w.nextFieldTime, 45.0);
    EXPECT_EQ(w.nextGateTime, 49.0);
    EXPECT_EQ(w.nextMarkerTime, 58.0);
    EXPECT_EQ(w.nextWipeTime, 102.0);
    // The phase is derived from the clock, 0.9 * 42 = 37.8, and is not reduced to one turn here.
    EXPECT_NEAR(w.rotorPhase, 0.9 * 42.0, 1e-12);

    w.place(10.0, 20.0, 0.5, 2, false);
    EXPECT_EQ(w.clock, 42.0);
    // Placing takes the second gear's speed at once, with no easing, and clears the drops on the
    // glass.
    EXPECT_EQ(w.speed, 5.0);
    EXPECT_TRUE(w.drops.empty());

    // Settling keeps pose and clock, snaps speed, turbo and lamps.
    w.lamps = {true, false};
    // A short step leaves speed, turbo and lamps partway, so settle has something to snap.
    w.step(0.3);
    const double x = w.x, clock = w.clock;
    w.settle(3, true);
    EXPECT_EQ(w.x, x);
    EXPECT_EQ(w.clock, clock);
    EXPECT_EQ(w.speed, 17.2);
    EXPECT_EQ(w.turboLevel, 1.0);
    EXPECT_EQ(w.lampLevels[0], 1.0);
    EXPECT_EQ(w.lampLevels[1], 0.0);
}

TEST(TitanWorld, RunsAreReproducibleFromPoseAndTime) {
    const auto run = [](double x, double t) {
        TitanWorld w(3);
        w.place(x, 300.0, 0.2, 3, false);
        w.setClock(t, 0.0);
        w.wiperMode = 2;
        for (int i = 0; i < 1800; ++i) {
            // Steers for the first 30 of every 400 frames, so both hand steering and the autopilot
            // take part in the 30 s run.
            w.setSteer(i % 400 < 30 ? 0.6f : 0.0f);
            w.step(1.0 / 60.0);
        }
        return w;
    };
    // a and b start alike and must agree exactly; c differs by 40 in x alone.
    const TitanWorld a = run(100.0, 5.0), b = run(100.0, 5.0), c = run(140.0, 5.0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.heading, b.heading);
    // Equal sizes are required before the lists are compared by index, and empty lists would make
    // the comparison meaningless.
    ASSERT_EQ(a.drops.size(), b.drops.size());
    ASSERT_FALSE(a.drops.empty());
    for (size_t k = 0; k < a.drops.size(); ++k) EXPECT_EQ(a.drops[k].x, b.drops[k].x);
    ASSERT_EQ(a.buoys.size(), b.buoys.size());
    ASSERT_FALSE(a.buoys.empty());
    for (size_t k = 0; k < a.buoys.size(); ++k) EXPECT_EQ(a.buoys[k].random, b.buoys[k].random);
    // Both seeds depend on where the run starts, so a different place gets different events and
    // different drops.
    EXPECT_NE(a.eventSeed, c.eventSeed);
    EXPECT_NE(a.glassSeed, c.glassSeed);
}

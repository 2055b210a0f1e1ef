// The Titan world's events, weather, wipers, drops and glass mapping.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene/world/titan_world.h"
#include "support/alloc_trap.h"

using velomamp::sorrelby::TitanWorld;

namespace {

// One frame at 60 Hz, in seconds. Tests that step for a given time count in it, so 60 * 130 steps
// make 130 s.
constexpr double dt60 = 1.0 / 60.0;

// A world placed at rest on an open run, with no drops spawning unless asked.
TitanWorld quietWorld(double clock = 100.0) {
    TitanWorld w(3);
    w.setClock(clock, 0.0);
    // Mode 0 starts no wipe, and a budget this far below zero cannot be earned back in a short
    // test, so the glass holds just the drops a test puts there.
    w.wiperMode = 0;
    w.dropBudget = -1e9;
    return w;
}

TitanWorld::Drop dropAt(double x, double y, double radius) {
    TitanWorld::Drop d;
    // The last position starts at the drop itself, so the first streak a running drop leaves
    // begins where the drop was placed.
    d.x = d.lastX = x;
    d.y = d.lastY = y;
    d.radius = d.baseRadius = radius;
    d.life = 10.0;
    d.wobblePhase = std::numbers::pi / 2;  // the wobble at its full stride
    return d;
}

}  // namespace

TEST(TitanSchedule, LooksUpGapsFromTimeAlone) {
    const TitanWorld w(3);
    for (const TitanWorld::Schedule* s : {&w.saturn, &w.eruptions, &w.rotors, &w.flashes}) {
        SCOPED_TRACE(s->seed);
        double begins = 0.0;
        // The running sum of gap lengths is the exact start of slot i. The comparisons with zero
        // tolerance hold only if the schedule adds its gaps in the same order, from the first, and
        // counts a boundary as part of the later slot.
        for (int i = 0; i < 50; ++i) {
            const double gap = s->gapLength(i);
            EXPECT_GE(gap, s->base);
            EXPECT_LE(gap, s->base + s->spread);
            // Exactly at the end of a gap the next one begins.
            const TitanWorld::Schedule::Slot slot = s->at(begins);
            EXPECT_EQ(slot.index, i);
            EXPECT_EQ(slot.since, 0.0);
            EXPECT_EQ(slot.gap, gap);
            begins += gap;
        }
        // A lookup before the cached start gives what a fresh schedule gives.
        const TitanWorld::Schedule::Slot late = s->at(begins * 0.37);
        // By now the world's own schedule has looked up 50 later slots. The fresh one has no such
        // past, so equal answers show that a lookup does not depend on earlier ones.
        TitanWorld::Schedule fresh{s->seed, s->base, s->spread, s->power};
        const TitanWorld::Schedule::Slot expected = fresh.at(begins * 0.37);
        EXPECT_EQ(late.index, expected.index);
        EXPECT_EQ(late.since, expected.since);
    }
}

TEST(TitanWeather, SaturnShowsInTheMiddleOfEachOpenSpell) {
    const TitanWorld w(3);
    double begins = 0.0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double gap = w.saturn.gapLength(i);
        EXPECT_NEAR(w.saturnVisibility(begins), 0.62, 1e-12);
        // The moment tested scales with the gap. For a gap of 100 s the spell starts 12 + 4.5 =
        // 16.5 s in and lasts 18 + 3 = 21 s, so its middle is 27 s in.
        const double open = 0.12 * gap + 4.5 + 0.5 * (0.18 * gap + 3.0);
        EXPECT_NEAR(w.saturnVisibility(begins + open), 1.0, 1e-12);
        EXPECT_NEAR(w.saturnVisibility(begins + gap - 0.01), 0.62, 1e-12);
        begins += gap;
    }
}

TEST(TitanWeather, EruptionAndRotorShadowFollowTheirSchedules) {
    const TitanWorld w(3);
    double begins = 0.0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const double gap = w.eruptions.gapLength(i);
        // An eruption belongs to the end of its gap: still exactly zero 31 s before the next gap
        // begins, and at full strength 22 s before it.
        EXPECT_EQ(w.eruption(begins + gap - 31.0), 0.0);
        EXPECT_NEAR(w.eruption(begins + gap - 30.0 + 8.0), 1.0, 1e-12);
        begins += gap;
    }
    // The rotors keep a schedule of their own, so the sum of gaps starts again from zero.
    begins = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double gap = w.rotors.gapLength(i);
        const auto [place, strength] = w.rotorShadow(begins + 0.5);
        // Halfway through its one-second pass the shadow is at place 0, which is also the place
        // reported when there is none. The strength, 0.1 against 0, tells the two apart.
        EXPECT_NEAR(place, 0.0, 1e-9);
        EXPECT_NEAR(strength, 0.1, 1e-12);
        EXPECT_EQ(w.rotorShadow(begins + 1.01), std::make_pair(0.0, 0.0));
        EXPECT_EQ(w.rotorShadow(begins + gap - 0.1), std::make_pair(0.0, 0.0));
        begins += gap;
    }
}

TEST(TitanWeather, GuitarLightningWinsWhileYoung) {
    TitanWorld w = quietWorld(50.0);
    // Taken before the guitar's flash is set, so it holds what the schedule alone gives at this
    // clock and serves as the reference for both halves of the test.
    const TitanWorld::Flash scheduled = w.flash(w.clock);
    w.lastFlashTime = w.clock - 0.03;
    const TitanWorld::Flash guitar = w.flash(w.clock);
    EXPECT_GT(guitar.intensity, 1.0);
    EXPECT_TRUE(guitar.bolt);
    EXPECT_GE(guitar.intensity, scheduled.intensity);
    EXPECT_GT(guitar.y, 0.03 - 1e-12);
    EXPECT_LT(guitar.y, 0.08);
    EXPECT_LT(std::abs(guitar.x - 0.01), 0.11);

    // At 0.61 s the guitar's flash is too old to count, and the result must be the scheduled flash
    // again, field for field.
    w.lastFlashTime = w.clock - 0.61;
    const TitanWorld::Flash old = w.flash(w.clock);
    EXPECT_EQ(old.intensity, scheduled.intensity);
    EXPECT_EQ(old.x, scheduled.x);
    EXPECT_EQ(old.bolt, scheduled.bolt);

    // The schedule's strokes: every flash peaks at its start.
    double begins = 0.0, strongest = 0.0;
    // The gaps of the flash schedule give each start. A single flash may be weak, so only the
    // strongest of 40, each read 0.03 s after its start, has to pass 0.9.
    for (int i = 0; i < 40; ++i) {
        strongest = std::max(strongest, w.flash(begins + 0.03).intensity);
        begins += w.flashes.gapLength(i);
    }
    EXPECT_GT(strongest, 0.9);
}

TEST(TitanEvents, NothingIsAddedAtWalkingPaceButOldThingsAreDropped) {
    TitanWorld w = quietWorld();
    w.speed = 0.4;
    // With the clock at 100 all three are long overdue, so only the low speed can keep new things
    // from being added.
    w.nextFieldTime = w.nextGateTime = w.nextMarkerTime = 0.0;
    w.buoys.push_back({w.x, w.y + 100.0, 0, 0.5});  // 100 m behind (heading 0 moves to -y)
    w.buoys.push_back({w.x, w.y - 100.0, 1, 0.5});  // ahead
    w.stepEvents(dt60);
    ASSERT_EQ(w.buoys.size(), 1u);
    EXPECT_EQ(w.buoys[0].kind, 1);
    EXPECT_TRUE(w.fields.empty());
}

TEST(TitanEvents, GatesNeedRoomForTwoButMarkersFillTheLastPlace) {
    TitanWorld w = quietWorld();
    w.speed = 5.0;
    // Seven buoys leave one place free out of eight. They lie 500 m ahead, so the step does not
    // drop them as passed.
    for (int k = 0; k < 7; ++k) w.buoys.push_back({w.x + k, w.y - 500.0, 0, 0.1});
    w.nextGateTime = w.nextMarkerTime = 0.0;
    w.nextFieldTime = 1e9;
    w.stepEvents(dt60);
    ASSERT_EQ(w.buoys.size(), 8u);
    EXPECT_EQ(w.buoys.back().kind, 2);
    const double d = std::hypot(w.buoys.back().x - w.x, w.buoys.back().y - w.y);
    EXPECT_GE(d, 200.0);
    // The marker comes 200 m ahead and up to 135 m to the side, so its distance is at most
    // sqrt(200² + 135²), about 241.3 m.
    EXPECT_LE(d, std::hypot(200.0, 135.0) + 1e-9);
    EXPECT_EQ(w.nextGateTime, 0.0);  // still due

    // Called directly, a gate does go into a full list: the count stays at eight, so two earlier
    // buoys give way, and the new pair stands last, kind 0 before kind 1.
    w.addGate(300.0);
    ASSERT_EQ(w.buoys.size(), 8u);
    EXPECT_EQ(w.buoys[6].kind, 0);
    EXPECT_EQ(w.buoys[7].kind, 1);
    const double width = std::hypot(w.buoys[7].x - w.buoys[6].x, w.buoys[7].y - w.buoys[6].y);
    EXPECT_GE(width, 30.0);
    EXPECT_LE(width, 50.0);
}

TEST(TitanEvents, FieldsComeAheadAndAtMostTwoAreHeld) {
    TitanWorld w = quietWorld();
    w.heading = 0.5;
    w.speed = 10.0;
    w.nextFieldTime = 0.0;
    w.nextGateTime = w.nextMarkerTime = 1e9;
    w.stepEvents(dt60);
    ASSERT_EQ(w.fields.size(), 1u);
    // A copy, not a reference: the list changes below, and the first field is still needed for
    // comparison and as a template.
    const TitanWorld::Field f = w.fields[0];
    // Forward is (sin heading, -cos heading), so this product is the distance along the heading,
    // and an offset to the side does not count. A heading other than zero makes a swapped sine and
    // cosine show.
    const double ahead = (f.x - w.x) * std::sin(w.heading) - (f.y - w.y) * std::cos(w.heading);
    EXPECT_NEAR(ahead, 180.0, 1e-9);
    EXPECT_GE(f.radius, 28.0);
    EXPECT_LE(f.radius, 58.0);
    EXPECT_GE(w.nextFieldTime, w.clock + 22.0);
    EXPECT_LE(w.nextFieldTime, w.clock + 44.0);
    EXPECT_EQ(w.fieldStrength(f), 0.0);  // born now, fades in over 4 s

    w.addField(120.0, 0.0);
    w.addField(140.0, 0.0);
    ASSERT_EQ(w.fields.size(), 2u);
    // With two fields held, a third pushes out the oldest, so the first place no longer has the
    // field the step made.
    EXPECT_NE(w.fields[0].x, f.x);

    // Standing in a field fully grown, the level climbs towards 1.
    w.fields.assign(1, f);
    w.fields[0].x = w.x + 4.0 * std::sin(w.heading);
    w.fields[0].y = w.y - 4.0 * std::cos(w.heading);
    // Ten seconds old, well past the 4 s fade-in, so age does not weaken the field.
    w.fields[0].born = w.clock - 10.0;
    w.fieldLevel = 0.0;
    // The step has zero length, yet the level must go from 0 to 1, so it follows from position and
    // age at once and is not eased over time.
    w.stepEvents(0.0);
    EXPECT_EQ(w.fieldLevel, 1.0);
}

TEST(TitanEvents, DownwashFadesWithSpeed) {
    TitanWorld w = quietWorld();
    w.nextFieldTime = w.nextGateTime = w.nextMarkerTime = 1e9;
    struct Case {
        double speed, low, high;
    };
    // The level is not continuous: 1 up to a speed of 2.4, about 0.92 just above it, then falling
    // to a floor of 0.25 that is reached by 12 and still holds at 27.
    for (const Case c : {Case{0.0, 1.0, 1.0}, Case{2.4, 1.0, 1.0}, Case{2.41, 0.92, 0.923},
                         Case{12.0, 0.25, 0.25}, Case{27.0, 0.25, 0.25}}) {
        SCOPED_TRACE(c.speed);
        w.speed = c.speed;
        w.stepEvents(dt60);
        EXPECT_GE(w.downLevel, c.low);
        EXPECT_LE(w.downLevel, c.high);
    }
}

TEST(TitanGlass, GlassMapsOntoThePicture) {
    struct Case {
        double gx, gy, u, v;
    };
    const double top = TitanWorld::glassTop;
    for (const Case c : {Case{0.0, 0.0, 0.5, 0.0}, Case{0.0, top, 0.5, 1.0},
                         Case{TitanWorld::glassHalfWidth(0.3), 0.3, 1.0, -1.0},
                         Case{-TitanWorld::glassHalfWidth(top), top, 0.0, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.gx << ", " << c.gy);
        const auto [u, v] = TitanWorld::glassToUV(c.gx, c.gy, TitanWorld::cabinK);
        EXPECT_NEAR(u, c.u, 1e-12);
        // A negative v in the table means the value is not pinned down. At the side edge at height
        // 0.3 only u is checked.
        if (c.v >= 0.0) {
            EXPECT_NEAR(v, c.v, 1e-12);
        }
    }
    // Up the glass the picture rises monotonically.
    double last = -1.0;
    for (int k = 0; k <= 20; ++k) {
        const double v = TitanWorld::glassToUV(0.0, top * k / 20.0, TitanWorld::cabinK).second;
        EXPECT_GT(v, last);
        last = v;
    }
}

TEST(TitanGlass, WiperBladesMatchTheirTable) {
    const auto& b = TitanWorld::wipers();
    EXPECT_NEAR(b[0].angle0, 0.0017931627218929962, 1e-15);
    EXPECT_NEAR(b[0].angle1, 3.1397994908679, 1e-13);
    // Blades 1 and 2 mirror each other: their start angles add up to pi, and so do their end
    // angles. Blade 1 sweeps with a falling angle, so code that uses these angles must cope with
    // angle1 below angle0.
    EXPECT_NEAR(b[1].angle0, 3.1392056290196884, 1e-15);
    EXPECT_NEAR(b[1].angle1, 2.097891382336025, 1e-15);
    EXPECT_NEAR(b[2].angle0, 0.0023870245701050827, 1e-15);
    EXPECT_NEAR(b[2].angle1, 1.043701271253768, 1e-15);
    EXPECT_NEAR(b[0].inner, 0.07059309290417498, 1e-15);
    EXPECT_NEAR(b[1].inner, 0.07955319057372066, 1e-15);
    EXPECT_NEAR(b[2].outer, 0.6219613081218162, 1e-15);
    // Each call must return the same table, not a new copy, so references to it stay valid.
    EXPECT_EQ(&TitanWorld::wipers(), &b);
}

TEST(TitanGlass, WiperFractionSweepsOutRestsAndReturns) {
    TitanWorld w(3);
    w.wipeStart = 10.0;
    struct Case {
        double t;
        bool moving;
        double fraction;
    };
    // From a start at 10 the blade goes out for 1 s, rests for 0.3 s and returns by 12.3. At
    // 12.2999999 a linear return would still be 1e-7 from rest, more than the tolerance of 1e-9,
    // so the motion has to slow down towards its end.
    for (const Case c : {Case{9.99, false, -5.0}, Case{10.0, true, 0.0}, Case{10.5, true, 0.5},
                         Case{11.0, true, 1.0}, Case{11.2, true, 1.0}, Case{11.8, true, 0.5},
                         Case{12.2999999, true, 0.0}, Case{12.31, false, -5.0}}) {
        SCOPED_TRACE(c.t);
        // A value no sweep can give: when the wipers are parked, the call must leave the output
        // untouched.
        double f = -5.0;
        EXPECT_EQ(w.wiperFraction(c.t, f), c.moving);
        EXPECT_NEAR(f, c.fraction, 1e-9);
    }
}

TEST(TitanGlass, WipesStartAsTheModeSays) {
    struct Case {
        int mode;
        double firstAfter, period, sweep, dwell;
    };
    // In mode 3 a wipe takes 0.55 + 0.12 + 0.55 = 1.22 s, exactly its period, so wipes follow
    // without a pause. Mode 2 takes 2.3 s of 2.9 and pauses for 0.6 s. An unknown mode such as 7
    // behaves like mode 1.
    for (const Case c : {Case{1, 60.0, 60.0, 1.0, 0.3}, Case{2, 0.0, 2.9, 1.0, 0.3},
                         Case{3, 0.0, 1.22, 0.55, 0.12}, Case{7, 60.0, 60.0, 1.0, 0.3}}) {
        SCOPED_TRACE(c.mode);
        TitanWorld w(3);
        w.setClock(20.0, 0.0);
        w.wiperMode = c.mode;
        std::vector<double> starts{-1e9};
        // 130 s is enough for two starts even at one wipe a minute, at about 60 s and 120 s.
        for (int i = 0; i < 60 * 130; ++i) {
            w.step(dt60);
            if (w.wipeStart != starts.back()) starts.push_back(w.wipeStart);
        }
        starts.erase(starts.begin());  // the "no wipe yet" value
        ASSERT_GE(starts.size(), 2u);
        // Starts fall on whole steps, so the first may come up to two steps after its nominal
        // time.
        EXPECT_NEAR(starts[0] - 20.0, c.firstAfter + dt60, dt60 + 1e-9);
        EXPECT_NEAR(starts[1] - starts[0], c.period, dt60 + 1e-9) << starts[0] << " " << starts[1];
        EXPECT_EQ(w.wipeSweep, c.sweep);
        EXPECT_EQ(w.wipeDwell, c.dwell);
    }
    TitanWorld off(3);
    off.setClock(20.0, 0.0);
    off.wiperMode = 0;
    for (int i = 0; i < 60 * 130; ++i) off.step(dt60);
    EXPECT_EQ(off.wipeStart, -1e9);
    EXPECT_FALSE(off.drops.empty());
}

TEST(TitanGlass, DropsRunUpAndOutwards) {
    TitanWorld w = quietWorld();
    w.speed = 27.0;
    const double y = 0.3, side = TitanWorld::glassHalfWidth(y) - 0.02;
    // One drop on the centre line, one close to the side edge and one almost dry. The survivors
    // keep their order, so they can be checked by index.
    w.drops = {dropAt(0.0, y, 0.008), dropAt(side, y, 0.008), dropAt(0.1, y, 0.0005)};
    w.stepGlass(dt60);
    ASSERT_EQ(w.drops.size(), 2u);  // the tiny one dried below the limit
    EXPECT_EQ(w.drops[0].x, 0.0);
    EXPECT_GT(w.drops[0].y, y);
    const double dx = w.drops[1].x - side, dy = w.drops[1].y - y;
    EXPECT_GT(dx, 0.0);
    // The place across the glass, from 0 at the centre to 1 at the edge. At 0.95 the drop moves
    // 0.9 * 0.95 + 0.3 = 1.155 outwards for each 1 upwards. On the centre line there is no outward
    // side, and the drop keeps x at exactly 0.
    const double n = side / TitanWorld::glassHalfWidth(y);
    EXPECT_NEAR(dx / dy, 0.9 * n + 0.3, 1e-9);

    // At rest a drop has no run and stays where it is.
    TitanWorld still = quietWorld();
    still.speed = 0.0;
    still.drops = {dropAt(0.2, 0.2, 0.008)};
    still.stepGlass(dt60);
    ASSERT_EQ(still.drops.size(), 1u);
    EXPECT_EQ(still.drops[0].x, 0.2);
    EXPECT_EQ(still.drops[0].y, 0.2);
}

TEST(TitanGlass, RunningDropsLeaveStreaks) {
    TitanWorld w = quietWorld();
    w.speed = 27.0;
    w.drops = {dropAt(0.0, 0.1, 0.009)};
    for (int i = 0; i < 60; ++i) w.stepGlass(dt60);
    ASSERT_EQ(w.drops.size(), 1u);
    ASSERT_FALSE(w.streaks.empty());
    EXPECT_EQ(w.streaks[0].y0, 0.1);
    // Each streak starts exactly where the one before ended, so the trail has no gaps. The drop's
    // last position is the end of the newest streak, not where the drop is now.
    for (size_t k = 1; k < w.streaks.size(); ++k) EXPECT_EQ(w.streaks[k].y0, w.streaks[k - 1].y1);
    EXPECT_EQ(w.streaks.back().y1, w.drops[0].lastY);
    EXPECT_NEAR(w.streaks[0].width, 0.22 * 0.009, 1e-12);
}

TEST(TitanGlass, CloseDropsMerge) {
    struct Case {
        double apart;  // in radii
        bool merges;
    };
    const double r = 0.005;
    // Drops of equal size touch at 2 radii, but merge only once they overlap clearly, with the
    // limit between 1.59 and 1.61 radii.
    for (const Case c : {Case{1.5, true}, Case{1.59, true}, Case{1.61, false}, Case{2.5, false}}) {
        SCOPED_TRACE(c.apart);
        TitanWorld w = quietWorld();
        w.speed = 0.0;
        w.drops = {dropAt(0.1, 0.3, r), dropAt(0.1 + c.apart * r, 0.3, r)};
        w.drops[1].age = 0.5;
        w.drops[1].life = 12.0;
        w.stepGlass(dt60);
        if (!c.merges) {
            EXPECT_EQ(w.drops.size(), 2u);
            continue;
        }
        ASSERT_EQ(w.drops.size(), 1u);
        // Volumes add up, so two equal drops give a radius larger by the cube root of 2: 0.005
        // becomes about 0.0063.
        EXPECT_NEAR(w.drops[0].radius, r * std::cbrt(2.0), 1e-15);
        EXPECT_NEAR(w.drops[0].x, 0.1 + 0.5 * c.apart * r, 1e-15);
        EXPECT_EQ(w.drops[0].y, 0.3);
        // The merged drop does not take over the second one's age of 0.5, but it does get the
        // longer of the two lives, 12 rather than 10.
        EXPECT_EQ(w.drops[0].age, dt60);
        EXPECT_EQ(w.drops[0].life, 12.0);
    }
}

TEST(TitanGlass, TheSweptRingClearsDropsAndStreaks) {
    const TitanWorld::WiperBlade centre = TitanWorld::wipers()[0];
    // Gives the point at fraction q of the centre blade's sweep and distance d from its pivot, so
    // drops can be placed relative to the blade.
    const auto onRing = [&](double q, double d) {
        const double phi = centre.angle0 + q * (centre.angle1 - centre.angle0);
        return std::make_pair(centre.pivotX + d * std::cos(phi), centre.pivotY + d * std::sin(phi));
    };
    TitanWorld w = quietWorld();
    w.speed = 0.0;
    w.wipeStart = w.clock - 0.5;  // half-way out at this step
    // At 0.49 the drop lies just behind a blade that stands at 0.5, within the part already swept.
    const auto [ax, ay] = onRing(0.49, 0.3);
    const auto [bx, by] = onRing(0.9, 0.3);                   // not reached yet
    const auto [cx, cy] = onRing(0.49, centre.outer + 0.05);  // beyond the blade
    w.drops = {dropAt(ax, ay, 0.004), dropAt(bx, by, 0.004), dropAt(cx, cy, 0.004)};
    w.streaks = {{ax - 0.01, ay, ax + 0.01, ay, 0.001, w.clock}, {bx, by, bx, by + 0.01, 0.001, w.clock}};
    w.stepGlass(dt60);
    ASSERT_EQ(w.drops.size(), 2u);
    EXPECT_EQ(w.drops[0].x, bx);
    EXPECT_EQ(w.drops[1].x, cx);
    ASSERT_EQ(w.streaks.size(), 1u);
    EXPECT_EQ(w.streaks[0].x0, bx);

    // Parked wipers clear nothing.
    TitanWorld parked = quietWorld();
    parked.speed = 0.0;
    parked.drops = {dropAt(ax, ay, 0.004)};
    parked.stepGlass(dt60);
    EXPECT_EQ(parked.drops.size(), 1u);
}

TEST(TitanGlass, SpawnedDropsStayOnTheGlassAndWithinLimits) {
    TitanWorld w = quietWorld();
    // Spawning directly ignores the negative budget of the quiet world, but not the limit of 180:
    // the last 20 calls add nothing.
    for (int k = 0; k < 200; ++k) w.spawnDrop(k % 2);
    ASSERT_EQ(w.drops.size(), 180u);
    for (const TitanWorld::Drop& d : w.drops) {
        EXPECT_GE(d.y, 0.0);
        EXPECT_LE(d.y, TitanWorld::glassTop);
        EXPECT_LE(std::abs(d.x), TitanWorld::glassHalfWidth(d.y));
        EXPECT_GE(d.life, 5.0);
        EXPECT_LE(d.life, 13.0);
        EXPECT_GE(d.baseRadius, 0.0022);
        EXPECT_LE(d.baseRadius, 0.0097);
    }

    // Fast, in a field and with turbo: lots of rain, yet the lists keep their limits.
    TitanWorld storm(4);
    storm.setClock(0.0, 0.0);
    storm.wiperMode = 0;
    storm.speed = 27.0;
    storm.turbo = true;
    storm.setGear(4);
    for (int i = 0; i < 600; ++i) {
        // Only the glass is stepped here, so the test itself holds the field level and moves the
        // clock on.
        storm.fieldLevel = 1.0;
        storm.stepGlass(dt60);
        storm.clock += dt60;
        EXPECT_LE(storm.drops.size(), 180u);
        EXPECT_LE(storm.streaks.size(), 900u);
    }
    // Makes sure the run really left many streaks; otherwise the limits above would hold
    // trivially.
    EXPECT_GT(storm.streaks.size(), 100u);
}

TEST(TitanGlass, TheSkyIsTheSameWhateverTheFrameRate) {
    TitanWorld a = quietWorld(0.0), b = quietWorld(0.0);
    for (int i = 0; i < 30 * 40; ++i) a.step(1.0 / 30.0);
    for (int i = 0; i < 144 * 40; ++i) b.step(1.0 / 144.0);
    ASSERT_NEAR(a.clock, b.clock, 1e-9);
    // A fixed time, since the two clocks differ by rounding after 1200 and 5760 steps. At the same
    // time the sky must agree exactly, whereas speed is built up step by step and may differ
    // slightly.
    const double t = 40.0;
    EXPECT_EQ(a.saturnVisibility(t), b.saturnVisibility(t));
    EXPECT_EQ(a.eruption(t), b.eruption(t));
    EXPECT_EQ(a.flash(t).intensity, b.flash(t).intensity);
    EXPECT_EQ(a.rotorShadow(t), b.rotorShadow(t));
    EXPECT_NEAR(a.speed, b.speed, 1e-9);
}

TEST(TitanGlass, AStepAllocatesNothingOnceRunning) {
    TitanWorld w(3);
    w.setClock(0.0, 0.0);
    w.wiperMode = 3;
    w.turbo = true;
    // Ten seconds of running let the lists grow to their working size first. The trap must come
    // after this, or that growth would be counted.
    for (int i = 0; i < 600; ++i) w.step(dt60);
    velotest::AllocationTrap trap;
    for (int i = 0; i < 600; ++i) {
        w.fieldLevel = 0.5;
        w.step(dt60);
    }
    EXPECT_EQ(trap.count(), 0u);
    // With no drops on the glass, the count of zero would say little about the code that handles
    // them.
    EXPECT_FALSE(w.drops.empty());
}

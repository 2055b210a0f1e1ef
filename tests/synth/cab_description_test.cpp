#include <gtest/gtest.h>

#include <functional>

#include "synth/cab_description.h"
#include "synth/synth_render.h"

using namespace cabir::synth;

namespace {

// A small text with a sealed box, a ported box, a horn box and an open box
// in a room, with speaker and cone variants.
const SectionTable& table() {
    static const SectionTable t = parseTable(
        "[defaults]\nlength_ms = 200\n"
        "[speaker-mid]\nspeaker_name = mid\nts = 75, 0.4, 40\n"
        "[speaker-bright]\nspeaker_name = bright\nts = 90, 0.5, 40\n"
        "[speaker-mid-paper]\ninherit = speaker-mid\ncone_decouple_floor = 0.1\n"
        "[speaker-bright-paper]\ninherit = speaker-bright\ncone_decouple_floor = 0.2\n"
        "[mic-sm57]\nproximity_strength = 1\n[mic-u87]\nproximity_strength = 0.5\n"
        "[sealed cap]\ninherit = defaults, speaker-mid, mic-sm57\nalignment = sealed\nbaffle = 0.6, 0.5, "
        "0.3\n"
        "driver_xy = 0/0\neffective_radius_m = 0.125\nhorn_xy = 0.2/0.2\nhorn = absent\nback_wall_m = 0.7\n"
        "[ported cap]\ninherit = sealed cap\nalignment = ported\nfb_hz = 48\nequivalent_port_xy = 0.2/-0.1\n"
        "horn = present\n"
        "[room cap]\ninherit = sealed cap\nroom_width_m = 4\nroom_length_m = 5\nroom_height_m = 2.5\n",
        {});
    return t;
}

cabir::State stateFor(const std::string& box) {
    cabir::State s;
    s.box = box;
    s.mic_a.model = "sm57";
    return s;
}

Cab describe(const cabir::State& s) {
    Cab c;
    describeCab(c, table(), s, makeMicShot(s, s.mic_a));
    return c;
}

}  // namespace

TEST(DescribeCab, OverridesOfTheDefinition) {
    cabir::State s = stateFor("sealed");
    s.mic_a.x = 0.4;
    s.mic_a.distance = 0.12;
    Cab c = describe(s);
    EXPECT_EQ(c.micX, 0.4);
    EXPECT_EQ(c.micDistance, 0.12);
    EXPECT_EQ(c.refMicDistance, 0.05);  // the model's own placement stays in the reference
    EXPECT_FALSE(c.hasHorn);
    EXPECT_EQ(c.backWallM, 0.0);  // no wall switch: no back-wall reflection

    // A ported back on a sealed model with no tuning and no port position.
    struct PortCase {
        const char* speaker;
        double fs;
        double tuning;
    };
    const PortCase ports[] = {{"mid", 75.0, 55.0}, {"bright", 90.0, 55.0}};
    for (const PortCase& p : ports) {
        cabir::State ported = stateFor("sealed");
        ported.back = cabir::backPorted;
        ported.speaker = p.speaker;
        const Cab pc = describe(ported);
        EXPECT_TRUE(pc.ported);
        EXPECT_FALSE(pc.openBack);
        EXPECT_EQ(pc.fsHz, p.fs);
        EXPECT_DOUBLE_EQ(pc.portTuningHz, p.tuning);
        EXPECT_DOUBLE_EQ(pc.portY, -0.25 + 0.045);
        EXPECT_EQ(pc.portX, 0.0);
    }
    // A model that is ported already keeps its port.
    cabir::State own = stateFor("ported");
    own.back = cabir::backPorted;
    const Cab oc = describe(own);
    EXPECT_EQ(oc.portTuningHz, 48.0);
    EXPECT_EQ(oc.portX, 0.2);
    EXPECT_TRUE(oc.hasHorn);
    own.horn = false;
    EXPECT_FALSE(describe(own).hasHorn);

    cabir::State half = stateFor("ported");
    half.back = cabir::backHalf;
    const Cab hc = describe(half);
    EXPECT_TRUE(hc.openBack && hc.halfBack && !hc.ported);

    // The wall: a single back-wall reflection without a room, the room's back
    // wall with one.
    cabir::State wall = stateFor("sealed");
    wall.wall = true;
    EXPECT_EQ(describe(wall).backWallM, 0.7);
    wall.box = "room";
    const Cab rc = describe(wall);
    EXPECT_EQ(rc.backWallM, 0.0);
    EXPECT_EQ(rc.roomBackM, 0.7);

    // Cone variants follow the chosen speaker, else the box's own.
    cabir::State cone = stateFor("sealed");
    cone.cone = "paper";
    EXPECT_EQ(describe(cone).coneDecoupleFloor, 0.1);
    cone.speaker = "bright";
    EXPECT_EQ(describe(cone).coneDecoupleFloor, 0.2);
    // The microphone section wins over everything else.
    cabir::State mic = stateFor("sealed");
    mic.mic_a.model = "u87";
    EXPECT_EQ(describe(mic).proximityStrength, 0.5);
}

TEST(CacheKey, FormatAndWhatChangesIt) {
    const cabir::State base = stateFor("sealed");
    const MicShot shot = makeMicShot(base, base.mic_a);
    const std::string key = cacheKey(base, shot, 16384, -1.0);
    EXPECT_EQ(key.substr(key.size() - 16), "|-1|16384|48000|");
    EXPECT_EQ(key.rfind("sealed|sm57|||", 0), 0u);

    struct Change {
        const char* name;
        std::function<void(cabir::State&)> edit;
        bool changesSound;
    };
    const Change changes[] = {
        {"box", [](cabir::State& s) { s.box = "ported"; }, true},
        {"back", [](cabir::State& s) { s.back = cabir::backOpen; }, true},
        {"speaker", [](cabir::State& s) { s.speaker = "bright"; }, true},
        {"wall", [](cabir::State& s) { s.wall = true; }, true},
        {"cone", [](cabir::State& s) { s.cone = "paper"; }, true},
        {"room", [](cabir::State& s) { s.room = "studio"; }, true},
        {"horn", [](cabir::State& s) { s.horn = false; }, true},
        {"horn_db", [](cabir::State& s) { s.horn_db = -3.0; }, true},
        {"mic model", [](cabir::State& s) { s.mic_a.model = "u87"; }, true},
        {"mic x", [](cabir::State& s) { s.mic_a.x += 1e-5; }, true},
        {"mic y", [](cabir::State& s) { s.mic_a.y = 0.2; }, true},
        {"mic distance", [](cabir::State& s) { s.mic_a.distance = 0.06; }, true},
        {"mic angle", [](cabir::State& s) { s.mic_a.angle = 15.0; }, true},
        {"mic on", [](cabir::State& s) { s.mic_a.on = false; }, false},
        {"other mic", [](cabir::State& s) { s.mic_b.x = 1.0; }, false},
        {"blend", [](cabir::State& s) { s.blend = 0.9; }, false},
        {"align", [](cabir::State& s) { s.align = false; }, false},
        {"invert", [](cabir::State& s) { s.invert = true; }, false},
        {"shift", [](cabir::State& s) { s.shift = 1.0; }, false},
        {"eq", [](cabir::State& s) { s.eq.on = true; }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        cabir::State s = base;
        c.edit(s);
        EXPECT_EQ(cacheKey(s, makeMicShot(s, s.mic_a), 16384, -1.0) != key, c.changesSound);
    }
    EXPECT_NE(cacheKey(base, shot, 8192, -1.0), key);
    EXPECT_NE(cacheKey(base, shot, 16384, 0.0001), key);
}

TEST(EarliestArrival, MatchesTheNearestConePoint) {
    Cab c;
    EXPECT_EQ(earliestArrival(c), 0.0);
    c.drivers = {{0.0, 0.0}, {0.3, 0.0}};
    c.effectiveRadius = 0.1;
    c.coneDepthFraction = 0.25;
    c.micDistance = 0.3;
    // On the axis every point of a ring is as far; the nearest ring wins (the
    // cone is concave, so that is not the innermost one).
    double nearest = 1e9;
    for (int ring = 0; ring < 7; ++ring) {
        const double m = (2 * ring + 1) / 14.0;
        nearest = std::min(nearest, std::hypot(0.1 * m, 0.3 + 0.025 * (1.0 - m)));
    }
    EXPECT_NEAR(earliestArrival(c), nearest / 343.0, 1e-12);
    // Over the second driver that driver's cone is as near as the first was.
    c.micX = 3.0;
    EXPECT_NEAR(earliestArrival(c), nearest / 343.0, 1e-12);
    // Off to the side of both cones, the arrival grows.
    c.micX = 8.0;
    EXPECT_GT(earliestArrival(c), nearest / 343.0);
}

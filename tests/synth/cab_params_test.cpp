/*
 * Pins how key/value text becomes the numbers of a Cab, from the low-level number readers up to
 * the breakup modes drawn from a seed. Most tests go through resolved(), which starts from a fresh
 * Cab, so a key left out of a map shows its default. The key rules run as a table of small maps,
 * each with its own check. The mode tests don't pin the random values themselves; they check that
 * these repeat for one seed, stay within bounds and follow the level rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "synth/cab_synth.h"

using namespace cabir::synth;

namespace {

Cab resolved(const KeyValues& map) {
    Cab c;
    resolveParams(c, map);
    return c;
}

}  // namespace

TEST(CabParams, NumberReading) {
    struct Case {
        const char* text;
        double expected;
    };
    // The number at the start is read and the rest ignored: "1300..6500" stops at the second dot
    // and gives 1300, and "3e" has no exponent digits and gives 3. Text without a number gives 0,
    // not an error, so a caller can't tell it from a written zero.
    const Case cases[] = {{"0.13", 0.13},
                          {"  -1.5e2x", -150.0},
                          {"1300..6500", 1300.0},
                          {"+.5", 0.5},
                          {"abc", 0.0},
                          {"", 0.0},
                          {"3e", 3.0},
                          {"-", 0.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text), c.expected) << c.text;
    // Commas, slashes and spaces all separate, and the empty piece between two commas is dropped
    // instead of being read as 0.
    EXPECT_EQ(readNumbers("0.52, 0.40,,0.4 / 7"), (std::vector<double>{0.52, 0.40, 0.4, 7.0}));
    const KeyValues map = {{"one", "5"},   {"xy", "-0.14/0, 0.14/0, 9"},
                           {"bad", "1"},   {"r", "1300..6500"},
                           {"r1", "2000"}, {"r0", ""}};
    // The five numbers are taken two at a time and the odd 9 at the end is dropped. A lone number,
    // as under "bad", therefore gives no pair.
    EXPECT_EQ(readPairs(map, "xy"), (std::vector<std::pair<double, double>>{{-0.14, 0.0}, {0.14, 0.0}}));
    EXPECT_TRUE(readPairs(map, "bad").empty());
    EXPECT_EQ(readRange(map, "r", 1, 2), (std::pair<double, double>{1300.0, 6500.0}));
    // A single number stands for both ends of the range.
    EXPECT_EQ(readRange(map, "r1", 1, 2), (std::pair<double, double>{2000.0, 2000.0}));
    // A key that is present but empty reads as 0 to 0. The fallback of 1 to 2 applies only when
    // the key is absent.
    EXPECT_EQ(readRange(map, "r0", 1, 2), (std::pair<double, double>{0.0, 0.0}));
    EXPECT_EQ(readRange(map, "absent", 1, 2), (std::pair<double, double>{1.0, 2.0}));
}

TEST(CabParams, EmptyMapGivesDefaults) {
    const Cab c = resolved({});
    // Mode lists and gains are kept per driver, so without driver positions all three stay empty.
    EXPECT_TRUE(c.drivers.empty());
    EXPECT_TRUE(c.driverModes.empty());
    EXPECT_TRUE(c.driverGains.empty());
    EXPECT_EQ(c.boxWidth, 0.6);
    EXPECT_EQ(c.boxDepth, 0.4);
    EXPECT_EQ(c.fsHz, 50.0);
    EXPECT_EQ(c.chamberLitres, 60.0);
    EXPECT_EQ(c.coneDecoupleHz, 1200.0);
    EXPECT_EQ(c.coneFloorLowpassHz, 5000.0);
    EXPECT_EQ(c.hornLevelDb, 0.0);  // 6 dB sensitivity and a -6 dB attenuator
    EXPECT_EQ(c.micDistance, 0.05);
    EXPECT_FALSE(c.hasHorn);
    EXPECT_FALSE(c.ported || c.openBack || c.halfBack);
}

TEST(CabParams, KeyRules) {
    struct Case {
        const char* name;
        KeyValues map;
        std::function<void(const Cab&)> check;
    };
    const Case cases[] = {
        {"half",
         {{"alignment", "half"}},
         [](const Cab& c) { EXPECT_TRUE(c.openBack && c.halfBack && !c.ported); }},
        {"Open capitalised", {{"alignment", "Open"}}, [](const Cab& c) { EXPECT_FALSE(c.openBack); }},
        {"echo one path",
         {{"box_echo", "-0.35/400/2000/1"}},
         [](const Cab& c) {
             EXPECT_EQ(c.echoGain, -0.35);
             EXPECT_EQ(c.echoLowHz, 400.0);
             EXPECT_EQ(c.echoHighHz, 2000.0);
             // A written 1 is kept, while the next cases turn 5 into 3 and 9 into 7, and a missing
             // fourth number gives 3.
             EXPECT_EQ(c.echoPaths, 1);
         }},
        {"echo 5", {{"box_echo", "-0.35/400/2000/5"}}, [](const Cab& c) { EXPECT_EQ(c.echoPaths, 3); }},
        {"echo 9", {{"box_echo", "-0.35/400/2000/9"}}, [](const Cab& c) { EXPECT_EQ(c.echoPaths, 7); }},
        {"echo three numbers",
         {{"box_echo", "0.2/400/2000"}},
         [](const Cab& c) { EXPECT_EQ(c.echoPaths, 3); }},
        {"echo two numbers",
         {{"box_echo", "0.2/400"}},
         [](const Cab& c) {
             // Two numbers are too few, so even the readable gain and low frequency are ignored
             // and the defaults stay.
             EXPECT_EQ(c.echoGain, 0.0);
             EXPECT_EQ(c.echoLowHz, 300.0);
         }},
        {"cap top",
         {{"cap_top", "-22/8500/11000/0.7"}},
         [](const Cab& c) { EXPECT_NEAR(c.capTop.gain, 0.0794, 1e-4); }},
        {"rear port area",
         {{"equivalent_port_area_cm2", "100"}, {"port_face", "rear"}},
         [](const Cab& c) {
             // The field is not the text's value: 100 written for a rear port resolves to 35.
             EXPECT_DOUBLE_EQ(c.portAreaCm2, 35.0);
             EXPECT_TRUE(c.portRear);
         }},
        {"presence none",
         {{"mic_presence_eq", "none"}},
         [](const Cab& c) { EXPECT_TRUE(c.micPresenceEq.empty()); }},
        {"presence three",
         {{"mic_presence_eq", "80/1/3, 450/0.8/-5, 4000/0.9/5"}},
         [](const Cab& c) {
             // The size is asserted first because indexing a shorter list would read past its end.
             // The gain of each triple stays in dB, so -5 is kept as written, unlike cap_top
             // above, whose -22 dB becomes the factor 10^(-22/20) = 0.0794.
             ASSERT_EQ(c.micPresenceEq.size(), 3u);
             EXPECT_EQ(c.micPresenceEq[1].gain, -5.0);
         }},
        {"presence seven numbers",
         {{"mic_presence_eq", "1/2/3/4/5/6/7"}},
         [](const Cab& c) { EXPECT_EQ(c.micPresenceEq.size(), 2u); }},
        {"horn absent",
         {{"horn", "absent"}, {"horn_xy", "0.1/0.2"}},
         [](const Cab& c) { EXPECT_FALSE(c.hasHorn); }},
        {"horn xy",
         {{"horn_xy", "0.1/0.2"}},
         [](const Cab& c) {
             // A position is enough to switch the horn on, but "absent" wins over it in the case
             // above.
             EXPECT_TRUE(c.hasHorn);
             EXPECT_EQ(c.hornY, 0.2);
         }},
        {"horn at mic empty",
         {{"horn_at_mic_db", ""}},
         [](const Cab& c) {
             // Presence is what counts here: an empty value still marks the key as given and moves
             // the level from its default of 0 to -10.
             EXPECT_TRUE(c.hornAtMicGiven);
             EXPECT_EQ(c.hornLevelDb, -10.0);
         }},
        {"breakup range",
         {{"breakup_hz", "1300..6500"}},
         [](const Cab& c) { EXPECT_EQ(c.coneDecoupleHz, 1300.0); }},
        {"breakup single",
         {{"breakup_hz", "2000"}},
         [](const Cab& c) { EXPECT_EQ(c.coneDecoupleHz, 2000.0); }},
        {"cap plane distance",
         {{"mic_distance_from_cap_plane_m", "0.1"}},
         [](const Cab& c) {
             // One key sets both distances, so the reference follows the microphone.
             EXPECT_EQ(c.micDistance, 0.1);
             EXPECT_EQ(c.refMicDistance, 0.1);
         }},
        {"one number drivers", {{"driver_xy", "0.3"}}, [](const Cab& c) { EXPECT_TRUE(c.drivers.empty()); }},
        {"body then top eq",
         {{"body_eq", "100/1/1"}, {"top_eq", "5000/1/-2"}},
         [](const Cab& c) {
             // Both keys fill one list, body sections first, which puts the 5000 Hz section at
             // index 1.
             ASSERT_EQ(c.bodyEq.size(), 2u);
             EXPECT_EQ(c.bodyEq[1].hz, 5000.0);
         }},
        {"cavity per chamber",
         {{"cavity_modes_per_chamber", "200/5/0.1"}},
         [](const Cab& c) { EXPECT_EQ(c.cavityModes.size(), 1u); }},
        {"box tail",
         {{"box_tail", "-20/300/2500/10/-40"}},
         [](const Cab& c) {
             // The first and last numbers are levels in dB turned into factors: -20 gives 0.1 and
             // -40 gives 0.01.
             EXPECT_NEAR(c.boxTail.gain, 0.1, 1e-12);
             EXPECT_NEAR(c.boxTail.openGain, 0.01, 1e-12);
             EXPECT_EQ(c.boxTail.ms, 10.0);
         }},
        {"floor lowpass fallback",
         {{"woofer_lowpass_hz", "4000"}, {"cone_floor_lowpass_hz", "0"}},
         [](const Cab& c) { EXPECT_EQ(c.coneFloorLowpassHz, 4000.0); }},
    };
    for (const Case& c : cases) {
        // The checks are lambdas that don't know their case, so this trace is what puts the case's
        // name into a failure message.
        SCOPED_TRACE(c.name);
        c.check(resolved(c.map));
    }
}

TEST(BreakupModes, SeededAndShapedAsAsked) {
    const KeyValues base = {{"driver_xy", "-0.1/0, 0.1/0, 0/0.1, 0/-0.1"}, {"seed", "41214"}};
    const Cab a = resolved(base), b = resolved(base);
    ASSERT_EQ(a.driverModes.size(), 4u);
    ASSERT_EQ(a.driverGains.size(), 4u);
    for (const auto& list : a.driverModes) EXPECT_EQ(list.size(), 16u);
    for (size_t d = 0; d < 4; ++d)
        for (size_t m = 0; m < 16; ++m) {
            // Exact equality is intended: one seed has to give the same doubles each time.
            EXPECT_EQ(a.driverModes[d][m].hz, b.driverModes[d][m].hz);
            EXPECT_EQ(a.driverModes[d][m].amplitude, b.driverModes[d][m].amplitude);
            const Mode& mode = a.driverModes[d][m];
            EXPECT_GE(mode.angularOrder, 0);
            EXPECT_LE(mode.angularOrder, 3);
            EXPECT_EQ(mode.asymmetry, 0.0);
            // The bound works out at 0.4 * 1.122 = 0.449, and the tiny addition absorbs rounding.
            EXPECT_LE(std::abs(mode.amplitude), 0.4 * std::pow(10.0, 1.0 / 20.0) + 1e-12);
        }
    // The drivers of one box differ slightly.
    EXPECT_NE(a.driverModes[0][0].hz, a.driverModes[1][0].hz);
    // Two drivers, each up to 1.5 % off the same base frequency, can differ by at most 1.015 /
    // 0.985 = 1.0305.
    EXPECT_NEAR(a.driverModes[0][0].hz / a.driverModes[1][0].hz, 1.0, 0.031);

    KeyValues reseeded = base;
    reseeded["seed"] = "41215";
    EXPECT_NE(resolved(reseeded).driverModes[0][0].hz, a.driverModes[0][0].hz);

    // No jitter: the base frequencies run from lo to hi geometrically (before the
    // per-driver spread of at most 1.5 %).
    KeyValues even = base;
    even["mode_spacing_jitter_fraction"] = "0";
    even["mode_count"] = "5";
    const Cab e = resolved(even);
    // With five modes the exponent runs from 0 to 1: 1200 Hz at i = 0, about 2898 Hz at i = 2 and
    // 7000 Hz at i = 4. Comparing ratios keeps the tolerance relative at each frequency.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(e.driverModes[0][i].hz / (1200.0 * std::pow(7000.0 / 1200.0, i / 4.0)), 1.0, 0.0151) << i;

    KeyValues none = base;
    none["mode_count"] = "0";
    const Cab n = resolved(none);
    // The gains depend on the drivers and not on the mode count, so they remain when there are no
    // modes.
    EXPECT_EQ(n.driverGains.size(), 4u);
    for (const auto& list : n.driverModes) EXPECT_TRUE(list.empty());
}

TEST(BreakupModes, LevelModel) {
    // Both ends of each range are equal and the spread is zero, which makes the level sizes exact.
    // The 200 modes give enough draws to judge the axisymmetric share.
    KeyValues map = {{"driver_xy", "0/0"},
                     {"mode_count", "200"},
                     {"mode_level_rel_piston_db_first3", "6..6"},
                     {"mode_level_rel_piston_db_rest", "-2..-2"},
                     {"mode_asymmetry_eps", "0.1"},
                     {"driver_mode_residue_spread_db", "0..0"}};
    const Cab c = resolved(map);
    int axisymmetric = 0;
    // Levels are relative to the piston, whose own 1 is subtracted: 6 dB gives 10^0.3 - 1 = 0.995
    // and -2 dB gives 10^-0.1 - 1 = -0.206. The first three are compared by size because their
    // sign may flip; the others are negative from the subtraction alone.
    for (size_t i = 0; i < c.driverModes[0].size(); ++i) {
        const Mode& m = c.driverModes[0][i];
        if (i < 3)
            EXPECT_NEAR(std::abs(m.amplitude), std::pow(10.0, 0.3) - 1.0, 1e-12);
        else
            EXPECT_NEAR(m.amplitude, std::pow(10.0, -0.1) - 1.0, 1e-12);  // never negated
        EXPECT_EQ(std::abs(m.asymmetry), 0.1);
        axisymmetric += m.angularOrder == 0;
    }
    // The default share is a quarter.
    EXPECT_GT(axisymmetric, 25);
    // A quarter of 200 is 50. For independent draws the standard deviation is about 6, so both
    // limits lie at least four deviations away.
    EXPECT_LT(axisymmetric, 80);
}

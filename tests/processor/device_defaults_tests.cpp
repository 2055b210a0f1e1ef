/*
 * Checks how a rig's stored description becomes the settings a processor starts with.
 * deviceDefaults turns the tones of a capture stage into six positions between 0 and 1 and its
 * controls into selector indices, neutralValue picks the resting value of one control, and
 * layoutDevice chooses a pack and the pack whose defaults apply. The small builders assemble
 * Library values in memory, so no rig is read from disk, and the tables of cases name the input
 * that failed through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include "devices/neutral_value.h"
#include "processor/parameter_layout.h"

namespace {

using Library = velomamp::device::DeviceLibrary;
using velomamp::deviceDefaults;

// A tone stepped over a range: its position is the number over the sweep, so "7" on a sweep of 10
// gives 0.7. The reference counts when the default is empty.
Library::Tone sweepTone(int sweep, std::string def, std::string reference = {}) {
    Library::Tone t;
    t.sweep = sweep;
    t.defaultValue = std::move(def);
    t.reference = std::move(reference);
    return t;
}

Library::Tone positionTone(std::vector<std::string> values, std::string def) {
    Library::Tone t;
    for (auto& v : values) {
        Library::TonePosition position;
        position.value = v;
        t.positions.push_back(position);
    }
    t.defaultValue = std::move(def);
    return t;
}

Library::Control control(int role, std::vector<std::string> values, int sweep = 0) {
    Library::Control c;
    c.role = role;
    c.values = std::move(values);
    c.sweep = sweep;
    return c;
}

// Kind 0 is what makes deviceDefaults read the stage; a stage of kind 2 is passed over.
Library::Stage capture(std::vector<Library::Tone> tones, std::vector<Library::Control> controls = {}) {
    Library::Stage s;
    s.kind = 0;
    s.tones = std::move(tones);
    s.controlSet.controls = std::move(controls);
    return s;
}

// A named position becomes its index over the count less one: H in L M H is 2/2. A lone position
// would divide by zero and is expected at 0.
TEST(DeviceDefaults, MeasuredPositionsFromToneDefaults) {
    struct Case {
        const char* name;
        Library::Tone tone;
        float expected;
    };
    // 12 is clamped to the top of the sweep, but -3, 7.5 and a seven-digit number are not accepted
    // as numbers and leave 0.5; clamping -3 would have given 0. In A B A C D the later A counts,
    // 2/4, where the first would give 0.
    const Case cases[] = {
        {"sweep 10, ' 7 '", sweepTone(10, " 7 "), 0.7f},
        {"sweep 10, 12", sweepTone(10, "12"), 1.0f},
        {"sweep 10, -3", sweepTone(10, "-3"), 0.5f},
        {"sweep 10, 7.5", sweepTone(10, "7.5"), 0.5f},
        {"sweep 10, seven digits", sweepTone(10, "1000000"), 0.5f},
        {"sweep 10, reference when no default", sweepTone(10, "", "4"), 0.4f},
        {"positions L M H, default M", positionTone({"L", "M", "H"}, "M"), 0.5f},
        {"positions L M H, default H", positionTone({"L", "M", "H"}, "H"), 1.0f},
        {"single position matched", positionTone({"X"}, "X"), 0.0f},
        {"position text is not trimmed", positionTone({"L", "M", "H"}, " M"), 0.5f},
        {"no match keeps 0.5", positionTone({"L", "M"}, "Q"), 0.5f},
        {"last matching position wins", positionTone({"A", "B", "A", "C", "D"}, "A"), 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = deviceDefaults({capture({c.tone})});
        EXPECT_FLOAT_EQ(d.positions[0], c.expected);
        for (size_t i = 1; i < 6; ++i) EXPECT_EQ(d.positions[i], 0.5f);
    }
}

// The equaliser stage comes first to show that the kind and not the place decides. The seventh
// tone and the 0.9 of the second capture must not show up in the positions 0.1 to 0.6.
TEST(DeviceDefaults, ReadsOnlyTheFirstCaptureStageAndSixTones) {
    Library::Stage eq;
    eq.kind = 2;
    eq.tones = {sweepTone(10, "1")};
    std::vector<Library::Tone> seven;
    for (int i = 0; i < 7; ++i) seven.push_back(sweepTone(10, std::to_string(i + 1)));
    auto second = capture({sweepTone(10, "9")});
    const auto d = deviceDefaults({eq, capture(seven), second});
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(d.positions[i], float(i + 1) / 10.0f);

    const auto none = deviceDefaults({eq});
    for (float p : none.positions) EXPECT_EQ(p, 0.5f);
    EXPECT_EQ(none.selectors[0], 0);
}

TEST(DeviceDefaults, SelectorsTakeTheNeutralValuesOfTheFirstTwoQualifyingControls) {
    const auto d = deviceDefaults(
        {capture({}, {
                         control(1, {"1", "5", "9"}),       // gain: never a selector
                         control(4, {"only"}),              // fewer than two values
                         control(2, {"on", "OFF", "hot"}),  // boost: the first that reads as off
                         control(4, {"A", "B", "A"}),       // generic: the first value, last matching index
                         control(2, {"off", "on"}),         // a third qualifying control is ignored
                     })});
    EXPECT_EQ(d.selectors[0], 1);
    EXPECT_EQ(d.selectors[1], 2);
}

// A gain control rests nearest the middle of its range. With sweep 10 the middle is 5, so 6 beats
// 3; without a sweep 2 to 8 also gives 5, where 4 and 6 tie and the earlier wins.
TEST(NeutralValue, TableOfControls) {
    struct Case {
        const char* name;
        Library::Control control;
        std::string expected;
    };
    const Case cases[] = {
        {"boost first off-like", control(2, {"high", "No", "off"}), "No"},
        {"boost empty reads as off", control(2, {"high", ""}), ""},
        {"boost without off", control(2, {"lo", "hi"}), "lo"},
        {"gain by sweep", control(1, {"0", "3", "6", "10"}, 10), "6"},
        {"gain by range, tie to earlier", control(1, {"2", "4", "6", "8"}), "4"},
        {"gain with no whole numbers", control(1, {"low", "high"}), "low"},
        {"gain skips non-numbers", control(1, {"x", "1", "9", "5"}), "5"},
        {"other role", control(4, {"a", "b"}), "a"},
        {"no values", control(1, {}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velomamp::device::neutralValue(c.control), c.expected);
    }
}

// The tone is given in tenths, since it is stored as a whole number on a sweep of 10: 0.3 becomes
// "3" and reads back as 0.3.
Library::Pack pack(const char* name, const char* rigId, float tone) {
    Library::Pack p;
    p.name = name;
    p.rigId = rigId;
    p.rig.rigId = rigId;
    p.rig.chain = {capture({sweepTone(10, std::to_string(int(tone * 10)))}, {control(4, {"x", "y"})})};
    p.rig.chain[0].controlSet.controls[0].values = {"x", "y"};
    return p;
}

TEST(LayoutDevice, KeyPicksTheDeviceAndTheNamedDeviceGivesTheDefaults) {
    juce::Array<Library::Pack> packs;
    packs.add(pack("One", "r1", 0.1f));
    packs.add(pack("Two", "r2", 0.2f));
    packs.add(pack("Three", "r3", 0.3f));
    packs.add(pack("Four", "r4", 0.4f));
    packs.add(pack(velomamp::preferredDeviceName, "r5", 0.8f));

    velomamp::LayoutOptions guitar;
    guitar.deviceKey = "r3";
    auto g = velomamp::layoutDevice(packs, guitar);
    // The key picks the third pack, yet a guitar chain takes its positions from the pack with the
    // preferred name, hence 0.8 and not 0.3.
    EXPECT_EQ(g.index, 2);
    EXPECT_FLOAT_EQ(g.defaults.positions[0], 0.8f);

    auto bass = guitar;
    bass.bassChain = true;
    auto s = velomamp::layoutDevice(packs, bass);
    // With bassChain set, the keyed pack supplies its own positions.
    EXPECT_EQ(s.index, 2);
    EXPECT_FLOAT_EQ(s.defaults.positions[0], 0.3f);

    velomamp::LayoutOptions unkeyed;
    EXPECT_EQ(velomamp::layoutDevice(packs, unkeyed).index, 4);
    unkeyed.deviceKey = "nothing";
    EXPECT_EQ(velomamp::layoutDevice(packs, unkeyed).index, 4);

    // A name in other letter case is not the preferred device.
    juce::Array<Library::Pack> others;
    others.add(pack("One", "r1", 0.1f));
    // The lowered string is a temporary that lives to the end of this statement, so the raw
    // pointer holds while pack runs.
    others.add(pack(juce::String(velomamp::preferredDeviceName).toLowerCase().toRawUTF8(), "r2", 0.9f));
    const auto o = velomamp::layoutDevice(others, velomamp::LayoutOptions{});
    EXPECT_EQ(o.index, 0);
    EXPECT_EQ(o.defaults.positions[0], 0.5f);

    // Index 0 is also the answer for an empty list, so it does not prove that a pack exists there.
    const auto empty = velomamp::layoutDevice({}, bass);
    EXPECT_EQ(empty.index, 0);
    EXPECT_EQ(empty.defaults.positions[0], 0.5f);
}

}  // namespace

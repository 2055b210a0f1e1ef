/*
 * Checks how channels get their device, knobs and switches from device packs. The engine tests
 * make packs from JSON text or scan them from disk, hand them to a test host and build the engine,
 * whose answers depend on which installed pack carries the id that a channel names. A control's
 * value text becomes a position from 0 to 1, which goes into preamp_meas parameters, while
 * switches go into preamp_sel parameters. The channels share these parameters, so applying one
 * channel also has to settle those its device does not use. The rules for positions and switch
 * texts are tested alone, as tables without an engine.
 */
#include <gtest/gtest.h>

#include "../devices/device_test_files.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"

namespace {

using chantest::Lib;
using chantest::packOf;
using chantest::rigWith;
using chantest::sweepTone;
using chantest::TestHost;
using velomamp::channels::Channels;

// Builds a tone with named positions. An empty reference becomes the first value, if there is one,
// so a table row names a reference only where it matters.
Lib::Tone positionsTone(std::vector<std::string> values, std::string defaultValue,
                        std::string reference = "") {
    Lib::Tone t;
    t.name = "T";
    t.defaultValue = std::move(defaultValue);
    // Has to come before the loop, which moves the texts out of values and would leave front()
    // with unspecified content.
    t.reference = reference.empty() && !values.empty() ? values.front() : reference;
    for (auto& v : values) {
        Lib::TonePosition p;
        p.value = std::move(v);
        t.positions.push_back(p);
    }
    return t;
}

// Builds a tone with a numeric sweep and no positions, so its value text has to be read as a step
// between 0 and sweep.
Lib::Tone sweepOnly(int sweep, std::string defaultValue, std::string reference) {
    Lib::Tone t;
    t.name = "S";
    t.sweep = sweep;
    t.defaultValue = std::move(defaultValue);
    t.reference = std::move(reference);
    return t;
}

TEST(ChannelDevices, ControlPositionTable) {
    struct Case {
        const char* name;
        Lib::Tone tone;
        float expected;
    };
    // With positions the result is index / (count - 1): "b" in a, b, c gives 1 / 2 = 0.5. A single
    // position gives 0, and a text not among them gives the centre, 0.5. With a sweep it is step /
    // sweep, so 3 of 10 gives 0.3. Step 25 is clamped to 1, but "3.5" and a text of seven digits
    // are not taken as steps and give 0.5.
    const Case cases[] = {
        {"default is the third of three positions", positionsTone({"a", "b", "c"}, "c"), 1.0f},
        {"default is the second of three", positionsTone({"a", "b", "c"}, "b"), 0.5f},
        {"no default: the reference", positionsTone({"a", "b", "c"}, "", "a"), 0.0f},
        {"default not among the positions", positionsTone({"a", "b", "c"}, "z", "z"), 0.5f},
        {"one position", positionsTone({"a"}, "a"), 0.0f},
        {"no positions at all", positionsTone({}, "a", "a"), 0.5f},
        {"sweep step 3 of 10", sweepOnly(10, "3", "5"), 0.3f},
        {"sweep, reference when no default", sweepOnly(10, "", "5"), 0.5f},
        {"sweep beyond its end", sweepOnly(10, "25", "5"), 1.0f},
        {"sweep text that is no step", sweepOnly(10, "3.5", "5"), 0.5f},
        {"sweep with seven digits", sweepOnly(10, "1234567", "5"), 0.5f},
        {"trimmed step", sweepOnly(4, " 1 ", "5"), 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Channels::controlPosition(c.tone), c.expected, 1e-6);
    }
}

TEST(ChannelDevices, AGuitarDeviceGivesItsFirstSixControlsOnly) {
    std::string tones = "[";
    for (int i = 1; i <= 8; ++i) {
        if (i > 1) tones += ",";
        // The spaces around the name check that labels are trimmed: " K1 " is expected back as
        // "K1".
        tones += sweepTone(" K" + std::to_string(i) + " ");
    }
    tones += "]";
    juce::Array<Lib::Pack> devices;
    devices.add(packOf("v4-copper-4ae0", rigWith(tones, "[]")));
    // Secures the premise: the pack itself holds eight controls, so the limit of six comes from
    // the channels and not from reading the pack.
    ASSERT_EQ(devices[0].rig.chain[1].tones.size(), 8u);
    TestHost host(devices);
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    EXPECT_EQ(ch.measLabels(0), juce::StringArray({"K1", "K2", "K3", "K4", "K5", "K6"}));
    // Control indexes count from 0 and parameter ids from 1, so control 5 is preamp_meas6. An
    // index outside the six gives an empty id.
    for (int p = 0; p < 6; ++p) EXPECT_EQ(ch.measEq(0, p), "preamp_meas" + juce::String(p + 1));
    EXPECT_EQ(ch.measEq(0, 6), "");
    EXPECT_EQ(ch.measEq(0, -1), "");
    EXPECT_TRUE(ch.measLabels(2).isEmpty());  // Crunch's device is not installed
    EXPECT_EQ(ch.measEq(2, 0), "");
    EXPECT_EQ(ch.measIds.size(), 6);
}

TEST(ChannelDevices, SelectorsSkipGainAndSingleValueSwitchesAndStopAtTwo) {
    TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    const auto clean = ch.selectors(0);
    ASSERT_EQ(clean.size(), 2u);  // Gain (gain role) and Single (one value) skipped, Voice is a third
    EXPECT_EQ(clean[0].name, "Boost");
    // A selector is fixed when the channel's entry holds a value for it, which is the case for
    // Boost and not for Bright.
    EXPECT_TRUE(clean[0].fixed);
    EXPECT_EQ(clean[0].defaultIndex, 0);  // "off"
    EXPECT_EQ(clean[1].name, "Bright");
    EXPECT_FALSE(clean[1].fixed);
    EXPECT_EQ(clean[1].options, juce::StringArray({"a", "b"}));
    EXPECT_EQ(ch.selectors(1)[0].defaultIndex, 1);  // Clean Turbo holds "on"

    // The turbo member writes "on", the plain member "off"; the selector the
    // entry does not hold keeps its value.
    host.setPlain("preamp_sel2", 1.0f);
    ch.applySelectors(1);
    EXPECT_EQ(host.plain("preamp_sel1"), 1.0f);
    ch.applySelectors(0);
    EXPECT_EQ(host.plain("preamp_sel1"), 0.0f);
    EXPECT_EQ(host.plain("preamp_sel2"), 1.0f);
}

// The selectors' own default comes from the device's neutral value text.
TEST(ChannelDevices, SwitchTextFollowsTheRole) {
    struct Case {
        const char* name;
        int role;
        std::vector<std::string> values;
        int sweep;
        const char* expected;
    };
    // The off-like match ignores case and surrounding spaces but returns the text untouched, so it
    // still equals the device's own value. For the gain row, half of 10 is 5, and 4 and 6 are both
    // 1 away; the earlier one wins.
    const Case cases[] = {
        {"boost: the first off-like value", 2, {"hot", " OFF ", "no"}, 0, " OFF "},
        {"boost without one: the first", 2, {"hot", "warm"}, 0, "hot"},
        {"gain: the step nearest half its sweep", 1, {"2", "4", "6", "9"}, 10, "4"},
        {"gain without sweep: the middle of its steps", 1, {"1", "3", "8"}, 0, "3"},
        {"gain without steps: the first", 1, {"low", "high"}, 10, "low"},
        {"other roles: the first", 4, {"b", "a"}, 0, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lib::Control control;
        control.role = c.role;
        control.values = c.values;
        control.sweep = c.sweep;
        EXPECT_EQ(velomamp::device::controlText(control), std::string(c.expected));
    }
}

TEST(ChannelDevices, DeviceFromParameterTakesTheFirstChannelOnThatDeviceFromTheDefault) {
    // Channels 2 and 3 share a device; with the default channel at 3 the
    // search starts there and finds 3; starting at 4 it wraps round to 2.
    for (const auto& [defaultChannel, expected] : {std::pair{3, 3}, {4, 2}, {0, 2}}) {
        SCOPED_TRACE(defaultChannel);
        velomamp::kestwell::RoverSpec spec = velomamp::kestwell::roverSpec();
        // From 4 the search runs 4, 5, 0, 1, 2 and ends there, since channel 2 is the first it
        // meets on device 1.
        spec.defaultChannel = defaultChannel;
        TestHost host(chantest::productDevices(), &spec);
        // Set before the build, because the device parameter decides the channel only while the
        // state has no channel store. The build creates that store, so the later call returns
        // false.
        host.setPlain("preamp_device", 1.0f);
        auto engine = velomamp::kestwell::buildChannels(host);
        EXPECT_EQ(engine->channels.selected(), expected);
        EXPECT_FALSE(engine->channels.deviceFromParameter());  // the store exists now
    }
}

TEST(ChannelDevices, ToneStackIndexFindsShortNames) {
    juce::Array<Lib::Pack> devices;
    // The tones stand in the order treble, mid, bass and in mixed case. The second argument of
    // toneStackIndex counts from bass, so 0 finds "bass" at position 2 and 2 finds "TREBLE" at
    // position 0.
    devices.add(packOf(
        "v4-copper-4ae0",
        rigWith("[" + sweepTone("TREBLE") + "," + sweepTone("MID") + "," + sweepTone("bass") + "]", "[]")));
    TestHost host(devices);
    auto engine = velomamp::kestwell::buildChannels(host);
    EXPECT_EQ(engine->channels.toneStackIndex(0, 0), 2);
    EXPECT_EQ(engine->channels.toneStackIndex(0, 1), 1);
    EXPECT_EQ(engine->channels.toneStackIndex(0, 2), 0);
    EXPECT_EQ(engine->channels.toneStackIndex(2, 0), -1);  // no device
}

TEST(ChannelDevices, MeasuredValuesOfOtherDevicesReturnToTheirDefaults) {
    juce::Array<Lib::Pack> devices = chantest::productDevices();
    // Hi-Gain's device has a fourth control.
    devices.getReference(2) =
        packOf("v4-kraken-ch1-f7fc", rigWith("[" + sweepTone("A") + "," + sweepTone("B") + "," +
                                                 sweepTone("C") + "," + sweepTone("D", "2") + "]",
                                             "[]"));
    TestHost host(devices);
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    // The ids cover the device with the most controls: there are four because of Hi-Gain, though
    // Clean's device has no fourth.
    EXPECT_EQ(ch.measIds,
              juce::StringArray({"preamp_meas1", "preamp_meas2", "preamp_meas3", "preamp_meas4"}));
    velomamp::channels::MeasValues m;
    m[0] = 0.1f;
    // Stands for a value left by another channel. Clean does not use this knob, so without the
    // reset the old 0.9 would stay in the shared parameter.
    host.setPlain("preamp_meas4", 0.9f);
    ch.applyMeasValues(0, m);
    EXPECT_NEAR(host.plain("preamp_meas1"), 0.1f, 1e-6);
    EXPECT_NEAR(host.plain("preamp_meas2"), 0.5f, 1e-6);  // absent: its default
    EXPECT_NEAR(host.plain("preamp_meas4"), 0.5f, 1e-6);  // not Clean's: the parameter default
    // With no values given, the knobs take the device's own defaults; D was built with the default
    // text "2", which is expected as 0.2.
    ch.applyMeasValues(4, {});
    EXPECT_NEAR(host.plain("preamp_meas4"), 0.2f, 1e-6);  // Hi-Gain's own default position
}

TEST(ChannelDevices, ScannedRigPacksDriveTheChannels) {
    velotest::TempDir dir;
    const juce::File devicesFolder = devtest::folderOf(dir).getChildFile("Devices");
    // A channel finds its device by rig id, whatever the pack is called.
    const auto withId = [](const std::string& id) {
        std::string rig = chantest::standardRig();
        // Swaps the 12 characters of "rig_id":"r" for the new id. The standard rig has to contain
        // exactly this text: otherwise find returns npos and replace throws std::out_of_range.
        return rig.replace(rig.find(R"("rig_id":"r")"), 12, R"("rig_id":")" + id + "\"");
    };
    // One pack is zipped and the other is a plain folder, so both ways of storing a pack pass
    // through the scan.
    devtest::zipPack(devicesFolder, "Copper.velomrig.zip", withId("v4-copper-4ae0"));
    devtest::folderPack(devicesFolder, "Kraken", withId("v4-kraken-ch1-f7fc"));
    Lib library;
    library.scan(2, juce::File(), devicesFolder, {});
    ASSERT_EQ(library.packs.size(), 2);
    TestHost host(library.packs);
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    // The index is asked for instead of written down, so the test does not rest on the order in
    // which the scan lists the packs.
    const int kraken = ch.deviceIndexOf(5);
    ASSERT_GE(kraken, 0);
    EXPECT_EQ(ch.deviceIndexOf(2), -1);
    EXPECT_EQ(ch.deviceIndexOf(40), kraken);  // above the range: the last entry
    EXPECT_EQ(ch.measLabels(4), juce::StringArray({"Bass", "Middle", "Treble"}));
    // The switch has to reach both parameters: the device index of the scanned pack, and the first
    // selector, which this channel's entry holds at its second value.
    host.setPlain("rover_channel", 5.0f);
    engine->sync();
    EXPECT_EQ(host.plain("preamp_device"), static_cast<float>(kraken));
    EXPECT_EQ(host.plain("preamp_sel1"), 1.0f);
}

TEST(ChannelDevices, VoicingSwitchesLiveOnTheProductNode) {
    TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    auto& ch = engine->channels;
    for (int kind = 0; kind < 4; ++kind) EXPECT_FALSE(ch.voicing(kind));
    // The kinds 0 to 3 start as off and are kept as named properties, kind 2 as "depth". A kind
    // outside that range reads as off.
    ch.setVoicing(2, true);
    EXPECT_TRUE(ch.voicing(2));
    EXPECT_TRUE(static_cast<bool>(host.parameters().state.getChildWithName("rover").getProperty("depth")));
    EXPECT_FALSE(ch.voicing(7));
}

}  // namespace

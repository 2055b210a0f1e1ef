/*
 * Exercises the step that turns pending MIDI program changes and controller values into channel,
 * pair-side and parameter changes, without a processor. MidiRig holds what is pending and hands
 * out callbacks that take from it and record each effect. The tests compare those records, the
 * gesture around the writes and the return value.
 */
#include <gtest/gtest.h>

#include <map>

#include "processor/midi_commands.h"

namespace {

using velomamp::applyMidiCommands;
using velomamp::MidiCommandTargets;
using velomamp::midiDriveValue;
using velomamp::midiToneValue;

// The callbacks from targets() capture this, so a rig must outlive them and stay where it is.
struct MidiRig {
    int program = -1;
    std::map<int, int> controllers;
    std::vector<int> channels;
    std::vector<bool> sides;
    std::vector<std::string> log;  // gestures and writes in order
    std::map<juce::String, float> values;
    bool hasBass = true;
    // False leaves choosePairSide an empty std::function, which would throw if it were called
    // unchecked.
    bool pairs = true;

    MidiCommandTargets targets() {
        MidiCommandTargets t;
        // Reads and clears in one step; -1 means nothing is pending.
        t.takeProgram = [this] { return std::exchange(program, -1); };
        t.takeController = [this](int n) {
            const auto it = controllers.find(n);
            if (it == controllers.end()) return -1;
            const int v = it->second;
            controllers.erase(it);
            return v;
        };
        t.selectChannel = [this](int c) { channels.push_back(c); };
        if (pairs) t.choosePairSide = [this](bool second) { sides.push_back(second); };
        t.beginGesture = [this] { log.push_back("begin"); };
        t.endGesture = [this] { log.push_back("end"); };
        t.setNormalised = [this](const juce::String& id, float v) {
            values[id] = v;
            log.push_back(id.toStdString());
        };
        // Tones 0, 1 and 2 are reached by controllers 24, 25 and 26 in the cases below.
        t.toneParameter = [this](int tone) -> juce::String {
            if (tone == 0) return hasBass ? "preamp_meas1" : "";
            return tone == 1 ? "preamp_meas2" : "preamp_meas3";
        };
        return t;
    }
};

TEST(MidiCommands, ProgramChangeSelectsItsChannelAlone) {
    MidiRig rig;
    rig.program = 1;
    EXPECT_FALSE(applyMidiCommands(rig.targets()));
    EXPECT_EQ(rig.channels, std::vector<int>({1}));
    EXPECT_TRUE(rig.log.empty());                   // no controllers: no gesture
    EXPECT_FALSE(applyMidiCommands(rig.targets()));  // taken once
    EXPECT_EQ(rig.channels.size(), 1u);
}

TEST(MidiCommands, ControllersReachTheirTargetsAsOneStep) {
    struct Case {
        int number, value;
        const char* id;
        float expected;
    };
    // The switch on controller 21 turns on at 64, as 63 still gives 0.
    const Case cases[] = {
        {21, 64, "cab_hpf_on", 1.0f},
        {21, 63, "cab_hpf_on", 0.0f},
        {22, 100, "cab_lpf_on", 1.0f},
        {23, 127, "preamp_gain", 1.0f},
        {23, 0, "preamp_gain", 0.0f},
        {24, 0, "preamp_meas1", 0.0f},
        {24, 64, "preamp_meas1", 0.5f},
        {24, 127, "preamp_meas1", 1.0f},
        {25, 96, "preamp_meas2", 0.5f + 32.0f * 0.5f / 63.0f},
        {26, 32, "preamp_meas3", 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.number) + " " + juce::String(c.value));
        MidiRig rig;
        rig.controllers[c.number] = c.value;
        EXPECT_TRUE(applyMidiCommands(rig.targets()));
        EXPECT_FLOAT_EQ(rig.values.at(c.id), c.expected);
        EXPECT_EQ(rig.log, std::vector<std::string>({"begin", c.id, "end"}));
    }

    // Pending controllers share one gesture. Controller 20 picks the pair side instead of writing
    // a parameter, so it appears in sides and not in the log.
    MidiRig together;
    together.controllers = {{21, 127}, {23, 64}, {20, 100}};
    EXPECT_TRUE(applyMidiCommands(together.targets()));
    EXPECT_EQ(together.log, std::vector<std::string>({"begin", "cab_hpf_on", "preamp_gain", "end"}));
    EXPECT_EQ(together.sides, std::vector<bool>({true}));
}

// Neither controller finds a target, so nothing is written, but the call still returns true and
// the gesture is opened and closed.
TEST(MidiCommands, MissingTargetsAreSkipped) {
    MidiRig rig;
    rig.hasBass = false;
    rig.pairs = false;  // a console without a product editor has no pair side
    rig.controllers = {{24, 64}, {20, 10}};
    EXPECT_TRUE(applyMidiCommands(rig.targets()));
    EXPECT_TRUE(rig.values.empty());
    EXPECT_EQ(rig.log, std::vector<std::string>({"begin", "end"}));
}

// The tone curve is two straight lines meeting at 64, so the middle is exactly 0.5: 32 gives 32 /
// 64 * 0.5 = 0.25, and values above 64 add (v - 64) * 0.5 / 63. Drive is a plain v / 127, which
// puts 64 near 0.504.
TEST(MidiCommands, MidiValues) {
    EXPECT_FLOAT_EQ(midiToneValue(0), 0.0f);
    EXPECT_FLOAT_EQ(midiToneValue(64), 0.5f);
    EXPECT_FLOAT_EQ(midiToneValue(32), 0.25f);
    EXPECT_FLOAT_EQ(midiToneValue(127), 1.0f);
    EXPECT_FLOAT_EQ(midiDriveValue(127), 1.0f);
    EXPECT_NEAR(midiDriveValue(64), 64.0f / 127.0f, 1e-7f);
}

}  // namespace

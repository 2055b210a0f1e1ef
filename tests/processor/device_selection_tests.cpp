// The timer's device pass and the device and position names the state keeps:
// rig packs written here into the test's own Devices folder, a real processor
// over them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "processor/amp_processor.h"
#include "processor/state_blob.h"
#include "processor_fixture.h"

namespace {

using velomamp::AmpProcessor;
using velotest::plainValue;
using velotest::setPlain;

// The value goes into the JSON unescaped, so it must hold no quote or backslash. The closing
// brackets end the band, the list of sections and the position, in that order.
std::string bandPosition(const char* value, double db) {
    return std::string(R"({"value":")") + value +
           R"(","sections":[{"type":"bell","hz":500,"q":1,"gain_db":)" + std::to_string(db) + "}]}";
}

// Tones: "Bass" stepped over 10, "Mode" with the named positions Lo, Mid, Hi
// (or those given).
std::string tones(const std::string& mid = "Mid", const std::string& hi = "Hi") {
    // The default 7 and the reference 5 differ on purpose: a test that expects "5" can only have
    // got it from the reference.
    std::string s = R"([{"name":"Bass","sweep":10,"reference":"5","default":"7",)";
    s += R"("sections":[{"type":"bell","hz":120,"q":0.9,"range_db":[-10,10]}]},)";
    s += R"({"name":"Mode","reference":"Lo","positions":[)";
    s += bandPosition("Lo", -3) + "," + bandPosition(mid.c_str(), 0) + "," + bandPosition(hi.c_str(), 3) +
         "]}]";
    return s;
}

// Controls, files and tone are spliced in as ready JSON, so each must be a complete array. The one
// name fills both the rig's id and its display name.
std::string rig(const std::string& name, const std::string& controls, const std::string& files,
                const std::string& tone = tones()) {
    std::string s = R"({"format":"velomrig","schema":5,"rig_id":")" + name + R"(","name":")" + name + R"(",)";
    s += R"("chain":[{"kind":"nam","slot":"amp","controls":)" + controls + R"(,"files":)" + files;
    s += R"(,"tone":)" + tone + "}]}";
    return s;
}

// "Alpha" (alias "Alpha Old"): a gain control captured at 0, 5 and 10 and a
// "Voice" switch. "Beta": a "BOOST" switch, no gain control. "Plain": a
// "Voice" switch, no gain control.
std::string alphaRig() {
    // The description says "Alpha Old" while the folder it is installed in is called "Alpha"; that
    // difference is what makes the old name an alias. Voice b is captured at gain 5 only.
    return rig("Alpha Old",
               R"([{"name":"Gain","role":"gain","sweep":10,"values":["0","5","10"]},)"
               R"({"name":"Voice","values":["a","b"]}])",
               R"([{"file":"a0.nam","settings":{"Gain":"0","Voice":"a"}},)"
               R"({"file":"a5.nam","settings":{"Gain":"5","Voice":"a"}},)"
               R"({"file":"a10.nam","settings":{"Gain":"10","Voice":"a"}},)"
               R"({"file":"b5.nam","settings":{"Gain":"5","Voice":"b"}}])");
}
std::string betaRig() {
    return rig(
        "Beta", R"([{"name":"BOOST","values":["off","on"]}])",
        R"([{"file":"off.nam","settings":{"BOOST":"off"}},{"file":"on.nam","settings":{"BOOST":"on"}}])");
}
std::string plainRig() {
    return rig("Plain", R"([{"name":"Voice","values":["x","y"]}])",
               R"([{"file":"x.nam","settings":{"Voice":"x"}},{"file":"y.nam","settings":{"Voice":"y"}}])");
}

// Holds the folders on disk that a processor reads its devices from. Declare it before the
// processor in a test, so that it is destroyed after it.
struct Rigs {
    velotest::EmptyRoots folders;

    // Each pair is a folder name and the text of its rig.json. The checks are EXPECT and not
    // ASSERT because a fatal assertion returns from the function, which gtest does not allow in a
    // constructor.
    explicit Rigs(const std::vector<std::pair<const char*, std::string>>& packs) {
        const auto devices = velomamp::device::devicesFolder("SorrelbyAmp", folders.roots());
        for (const auto& [name, text] : packs) {
            const auto folder = devices.getChildFile(juce::String(name) + ".velomrig");
            EXPECT_TRUE(folder.createDirectory());
            EXPECT_TRUE(folder.getChildFile("rig.json").replaceWithText(text));
        }
    }
    // The returned object is built directly in the caller's variable, so the folders are neither
    // copied nor moved.
    static Rigs standard() {
        return Rigs({{"Alpha", alphaRig()}, {"Beta", betaRig()}, {"Plain", plainRig()}});
    }
};

// Shared ground for tests that drive a real processor by hand: set parameters, run a tick or a
// sync, then read the state's properties and the captured block.
class DeviceNames : public ::testing::Test {
protected:
    velomamp::Product product = velotest::plainProduct();

    // The processor is built from the product as it stands now, so a test that needs another chain
    // changes the product before calling this.
    std::unique_ptr<AmpProcessor> make(const Rigs& rigs) {
        return std::make_unique<AmpProcessor>(product, rigs.folders.roots());
    }
    // Looks the index up in this processor's own list, so tests do not depend on the order in
    // which packs are found. A missing name fails the test and returns -1.
    static int indexOf(AmpProcessor& p, const char* name) {
        const auto& packs = p.devices().packs;
        for (int i = 0; i < packs.size(); ++i)
            if (packs.getReference(i).name == name) return i;
        ADD_FAILURE() << "no device " << name;
        return -1;
    }
    // A property that is not there reads as an empty string, so tests that must prove absence use
    // hasProperty instead.
    static juce::String property(AmpProcessor& p, const char* id) {
        return p.parameters().state[id].toString();
    }
    // Only moves the parameter. The captured block follows at the next tick or syncCapturedDevice,
    // which a test must run before it looks at the block.
    static void choose(AmpProcessor& p, const char* name) {
        setPlain(p, "preamp_device", static_cast<float>(indexOf(p, name)));
    }
    // Calls the timer's callback directly, so a test counts passes exactly and never waits for a
    // real timer.
    static void ticks(AmpProcessor& p, int n) {
        for (int i = 0; i < n; ++i) p.timerCallback();
    }
    // A saved state of `from` with its root "state" node changed by `edit`.
    static juce::MemoryBlock savedWith(AmpProcessor& from,
                                       const std::function<void(juce::ValueTree&)>& edit) {
        juce::MemoryBlock block;
        from.getStateInformation(block);
        auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        auto root = juce::ValueTree::fromXml(*xml);
        // A ValueTree is a handle to a shared node, so what the edit does to this one also changes
        // the root that is written back below.
        auto live = root.getChildWithName("Live").getChild(0);
        edit(live);
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary(*root.createXml(), out);
        return out;
    }
    // The id must belong to a parameter in the saved state: an unknown one finds an invalid tree
    // and nothing is changed. The value is the plain one, not scaled to 0..1.
    static void setParam(juce::ValueTree& state, const char* id, float value) {
        state.getChildWithProperty("id", id).setProperty("value", value, nullptr);
    }
};

// Boost moves two captured steps up, counted in step indices. On the even steps 5 is index 2.5, so
// it lands on 4.5, which is position 9. What goes past the last step becomes level at 3 dB a step:
// 7 is index 3.5, moves to 5.5, half a step too far, and gives 1.5 dB.
TEST(GainTarget, CapturedStepsAndBoost) {
    struct Case {
        const char* name;
        std::vector<double> points;
        double target;
        bool smooth, boost;
        double position;
        float boostDb;
    };
    // Below the first step the index goes negative at the spacing of the first two. With steps 4,
    // 5, 6 a target of 0 is index -4, boosted to -2, which is position 2. With one step or none
    // there is no spacing to move by, so the whole boost is 6 dB.
    const std::vector<double> even{0, 2, 4, 6, 8, 10};
    const Case cases[] = {
        {"smooth, no boost: as asked", even, 3.3, true, false, 3.3, 0.0f},
        {"stepped: the lower of two equally near steps", even, 3.0, false, false, 2.0, 0.0f},
        {"stepped: the nearer step", even, 3.1, false, false, 4.0, 0.0f},
        {"boost: two steps up between steps", even, 5.0, true, true, 9.0, 0.0f},
        {"boost on the top step: 3 dB per missing step", even, 10.0, true, true, 10.0, 6.0f},
        {"boost one and a half steps past the top", even, 7.0, true, true, 10.0, 1.5f},
        {"boost on uneven steps", {0, 5, 10}, 2.5, true, true, 10.0, 1.5f},
        {"below the first step, still inside the sweep", {2, 4, 6, 8}, 0.0, true, true, 4.0, 0.0f},
        {"far below the first step: extrapolated", {4, 5, 6}, 0.0, true, true, 2.0, 0.0f},
        {"one captured step", {5}, 9.0, true, true, 5.0, 6.0f},
        {"no captured steps", {}, 7.5, true, true, 7.5, 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = velomamp::boostedGain(c.target, c.points, c.smooth, c.boost);
        EXPECT_NEAR(got.position, c.position, 1e-9);
        EXPECT_NEAR(got.boostDb, c.boostDb, 1e-6);
    }
}

// No tick is run here: the names must be in the state as soon as the constructor returns.
TEST_F(DeviceNames, ConstructionNamesTheDeviceAndItsNamedPositionsOnly) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    ASSERT_EQ(p->devices().packs.size(), 3);
    auto& block = p->capturedDevice();
    ASSERT_TRUE(block.player.active);
    ASSERT_EQ(block.player.stage.tones.size(), 2u);
    // Compared with the block's own choice, because the test does not fix which rig comes up
    // first. The other checks hold for any of the three, since they share the same tones.
    EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), block.selectedName);
    // "Mode" at 0.5 of three positions is the middle one; "Bass" is stepped.
    EXPECT_FALSE(p->parameters().state.hasProperty("preamp_meas1_pos"));
    EXPECT_EQ(property(*p, "preamp_meas2_pos"), "Mid");
    // The rigs describe two tones, so the remaining four measured controls have nothing to name.
    for (int n = 3; n <= 6; ++n)
        EXPECT_FALSE(p->parameters().state.hasProperty("preamp_meas" + juce::String(n) + "_pos")) << n;
}

TEST_F(DeviceNames, TheForwardPassFollowsDeviceAndPositionChanges) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Alpha");
    ticks(*p, 1);
    EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), "Alpha");

    struct Step {
        float value;
        const char* name;
    };
    // Halfway between two positions goes to the even one.
    for (const auto& s : {Step{1.0f, "Hi"}, Step{0.0f, "Lo"}, Step{0.74f, "Mid"}, Step{0.76f, "Hi"},
                          Step{0.25f, "Lo"}, Step{0.75f, "Hi"}}) {
        // With three positions the index is the value times 2, rounded: 0.74 gives 1.48 and Mid,
        // 0.76 gives 1.52 and Hi. The ties are 0.25, at 0.5, which goes down to Lo, and 0.75, at
        // 1.5, which goes up to Hi.
        setPlain(*p, "preamp_meas2", s.value);
        ticks(*p, 1);
        EXPECT_EQ(property(*p, "preamp_meas2_pos"), s.name) << s.value;
    }
    // A stepped control never gets a name, whatever its value.
    setPlain(*p, "preamp_meas1", 0.9f);
    ticks(*p, 1);
    EXPECT_FALSE(p->parameters().state.hasProperty("preamp_meas1_pos"));

    choose(*p, "Beta");
    // Until the block has selected it, nothing is written.
    EXPECT_FALSE(p->onDeviceChanged(true));
    EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), "Alpha");
    // One tick is enough for both halves: the block selects the device, then its name is written.
    ticks(*p, 1);
    EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), "Beta");
}

// A rig's description may name a position at any length; the state keeps a
// name as long as a file's name may be and no longer (the position is then
// kept by its value alone).
TEST_F(DeviceNames, APositionNameLongerThanAFileNameIsNotStored) {
    // One byte per character, so the two lengths sit exactly at the limit and one past it.
    const std::string longest(velomamp::state::maxNameBytes, 'm'),
        longer(velomamp::state::maxNameBytes + 1, 'h');
    const Rigs rigs(
        {{"Long", rig("Long", R"([{"name":"Voice","values":["x","y"]}])",
                      R"([{"file":"x.nam","settings":{"Voice":"x"}}])", tones(longest, longer))}});
    auto p = make(rigs);
    ASSERT_EQ(p->devices().packs.size(), 1);
    // The order matters. The longest allowed name is stored first, so the empty result at 1.0
    // shows that the old name is removed and not left behind, and Lo then shows that naming goes
    // on as before.
    for (const auto& [value, name] :
         {std::pair{0.5f, longest}, std::pair{1.0f, std::string()}, std::pair{0.0f, std::string("Lo")}}) {
        SCOPED_TRACE(value);
        setPlain(*p, "preamp_meas2", value);
        ticks(*p, 1);
        EXPECT_EQ(property(*p, "preamp_meas2_pos").toStdString(), name);
    }
}

// The saved name and the saved index point at different devices in several cases, so the outcome
// tells which one was followed.
TEST_F(DeviceNames, RestoredNamesWinOverIndicesUnlessChangedSince) {
    struct Case {
        const char* name;
        const char* installed;      // "": the three standard rigs
        const char* storedDevice;   // the state's device name
        const char* storedIndexOf;  // the device the state's index points at
        const char* storedPosition;
        float storedMeas2;
        const char* userDevice;  // chosen a few ticks after the restore, or null
        const char* expectDevice;
        float expectMeas2;
        juce::String expectName;
    };
    // In the alias case "Alpha Old" leads to Alpha although the index says Plain, and the name Hi
    // moves the value from 0.5 to 1.0. "Ultra" matches no position, so 0.2 stays as it was saved.
    const Case cases[] = {
        {"name over index", "", "Beta", "Alpha", "Mid", 0.5f, nullptr, "Beta", 0.5f, "Beta"},
        {"alias, and its positions", "", "Alpha Old", "Plain", "Hi", 0.5f, nullptr, "Alpha", 1.0f, "Alpha"},
        {"position by name", "", "Alpha", "Alpha", "Hi", 0.2f, nullptr, "Alpha", 1.0f, "Alpha"},
        {"unknown position name leaves the value", "", "Alpha", "Alpha", "Ultra", 0.2f, nullptr, "Alpha",
         0.2f, "Alpha"},
        {"the user's device choice wins", "", "Beta", "Alpha", "Mid", 0.5f, "Plain", "Plain", 0.5f, "Plain"},
    };
    const auto rigs = Rigs::standard();
    auto source = make(rigs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int storedIndex = indexOf(*source, c.storedIndexOf);
        const auto blob = savedWith(*source, [&](juce::ValueTree& state) {
            state.setProperty(AmpProcessor::deviceNameId, c.storedDevice, nullptr);
            state.setProperty("preamp_meas2_pos", c.storedPosition, nullptr);
            setParam(state, "preamp_device", static_cast<float>(storedIndex));
            setParam(state, "preamp_meas2", c.storedMeas2);
        });
        auto p = make(rigs);
        p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        // The three ticks let the restore run first, so the choice counts as a change made after
        // it.
        if (c.userDevice != nullptr) {
            ticks(*p, 3);
            choose(*p, c.userDevice);
        }
        // Several more passes give a stored name every chance to pull the device back, which must
        // not happen once the user has chosen.
        ticks(*p, 5);
        EXPECT_EQ(juce::roundToInt(plainValue(*p, "preamp_device")), indexOf(*p, c.expectDevice));
        EXPECT_EQ(p->capturedDevice().selectedName, c.expectDevice);
        EXPECT_NEAR(plainValue(*p, "preamp_meas2"), c.expectMeas2, 1e-6);
        EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), c.expectName);
        // The wait is over in each case, so no later tick can still act on the stored name.
        EXPECT_EQ(p->restoreTicksLeft(), 0);
    }
}

// The index saved beside the missing name is 1, which is a valid place among the three installed
// rigs. Selecting that rig would put the wrong device in place of Gamma.
TEST_F(DeviceNames, AMissingDeviceStaysNamedUntilItIsInstalled) {
    const auto rigs = Rigs::standard();
    auto source = make(rigs);
    const auto blob = savedWith(*source, [](juce::ValueTree& state) {
        state.setProperty(AmpProcessor::deviceNameId, "Gamma", nullptr);
        setParam(state, "preamp_device", 1.0f);
    });

    auto p = make(rigs);
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p->pendingDeviceName(), "Gamma");
    ticks(*p, 1);
    EXPECT_EQ(p->restoreTicksLeft(), AmpProcessor::restoreResolveTicks - 2);
    // While the name is unresolved the block is silent instead of playing whatever the index
    // points at.
    EXPECT_FALSE(p->capturedDevice().player.active);
    EXPECT_TRUE(p->capturedDevice().muted.load());
    // More ticks than are left, so the count must stop at 0. Running out ends the wait but does
    // not drop the name.
    ticks(*p, AmpProcessor::restoreResolveTicks);
    EXPECT_EQ(p->restoreTicksLeft(), 0);
    EXPECT_EQ(p->pendingDeviceName(), "Gamma");
    EXPECT_EQ(property(*p, AmpProcessor::deviceNameId), "Gamma");

    // The next save still names it, and a machine that has it selects it.
    juce::MemoryBlock again;
    p->getStateInformation(again);
    // The rig inside the Gamma folder calls itself "Plain", so it is found by its folder name.
    const Rigs more({{"Alpha", alphaRig()}, {"Beta", betaRig()}, {"Gamma", plainRig()}});
    auto q = make(more);
    q->setStateInformation(again.getData(), static_cast<int>(again.getSize()));
    ticks(*q, 2);
    EXPECT_TRUE(q->pendingDeviceName().isEmpty());
    EXPECT_EQ(q->capturedDevice().selectedName, "Gamma");
    // The index parameter is brought into line with the device that the name selected.
    EXPECT_EQ(juce::roundToInt(plainValue(*q, "preamp_device")), indexOf(*q, "Gamma"));
    EXPECT_TRUE(q->capturedDevice().player.active);
}

TEST_F(DeviceNames, StateRoundTripKeepsDeviceAndPositions) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Alpha");
    ticks(*p, 1);
    // No tick runs between these changes and the save, so the "Hi" expected afterwards shows that
    // saving refreshes the position names itself.
    setPlain(*p, "preamp_meas2", 1.0f);
    setPlain(*p, "preamp_meas1", 0.3f);
    juce::MemoryBlock blob;
    p->getStateInformation(blob);
    EXPECT_EQ(property(*p, "preamp_meas2_pos"), "Hi");

    auto q = make(rigs);
    q->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    ticks(*q, 3);
    // Compared for exact equality: the values must come through the saved form unchanged.
    for (const char* id : {"preamp_device", "preamp_meas1", "preamp_meas2"})
        EXPECT_EQ(plainValue(*q, id), plainValue(*p, id)) << id;
    EXPECT_EQ(property(*q, AmpProcessor::deviceNameId), "Alpha");
    EXPECT_EQ(property(*q, "preamp_meas2_pos"), "Hi");
    EXPECT_EQ(q->capturedDevice().selectedName, "Alpha");
}

// The same fixture under another suite name, for tests of what one device pass hands to the player
// and the engine.
class DevicePass : public DeviceNames {};

// Without captured gains the knob becomes input drive, ten to the power (gain - 5) / 5: 5 gives 1,
// 0 gives 0.1 and 7.5 gives about 3.16. There are no steps for the boost to climb, so it is the
// full 6 dB wherever the knob stands.
TEST_F(DevicePass, GainKnobWithoutAGainControlDrivesTheInput) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Plain");
    struct Case {
        float gain;
        bool boost;
        float drive, boostDb;
    };
    for (const auto& c : {Case{5.0f, false, 1.0f, 0.0f}, Case{0.0f, false, 0.1f, 0.0f},
                          Case{10.0f, true, 10.0f, 6.0f}, Case{7.5f, true, std::pow(10.0f, 0.5f), 6.0f}}) {
        setPlain(*p, "preamp_gain", c.gain);
        setPlain(*p, "preamp_boost", c.boost ? 1.0f : 0.0f);
        p->syncCapturedDevice();
        // The tolerance scales with the expected drive, which spans 0.1 to 10 here.
        EXPECT_NEAR(p->capturedDevice().driveGain.load(), c.drive, c.drive * 1e-5) << c.gain;
        EXPECT_FLOAT_EQ(p->capturedDevice().boostDb.load(), c.boostDb) << c.gain;
        EXPECT_EQ(p->engine().deviceInputGain.load(), p->capturedDevice().driveGain.load());
        EXPECT_EQ(p->engine().deviceMakeupDb.load(), c.boostDb);
    }
    // A device with its own boost switch ignores ours.
    choose(*p, "Beta");
    p->syncCapturedDevice();
    EXPECT_FLOAT_EQ(p->capturedDevice().boostDb.load(), 0.0f);
}

// Stepped, 3 goes to 5 as the nearer capture, and 2.5 ties and goes down to 0. With boost, 5 is
// index 1 and moves to 3, one step past the last index 2, so it plays at 10 with 3 dB.
TEST_F(DevicePass, GainControlStepsSmoothingAndBoost) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Alpha");
    auto& block = p->capturedDevice();
    struct Case {
        float gain;
        bool smooth, boost;
        double position;
        float boostDb;
    };
    // Captured at 0, 5 and 10; the knob's 0..10 is the control's 0..10.
    for (const auto& c : {Case{3.0f, false, false, 5.0, 0.0f}, Case{2.5f, false, false, 0.0, 0.0f},
                          Case{3.0f, true, false, 3.0, 0.0f}, Case{10.0f, true, true, 10.0, 6.0f},
                          Case{5.0f, true, true, 10.0, 3.0f}}) {
        setPlain(*p, "preamp_smooth", c.smooth ? 1.0f : 0.0f);
        setPlain(*p, "preamp_gain", c.gain);
        setPlain(*p, "preamp_boost", c.boost ? 1.0f : 0.0f);
        p->syncCapturedDevice();
        SCOPED_TRACE(c.gain);
        EXPECT_NEAR(block.lastGainPosition, c.position, 1e-6);
        EXPECT_NEAR(block.player.gainPosition, c.position, 1e-6);
        EXPECT_FLOAT_EQ(block.boostDb.load(), c.boostDb);
        // The drive stays at 1 because the knob already moves the captured gain; driving the input
        // as well would apply it twice.
        EXPECT_FLOAT_EQ(block.driveGain.load(), 1.0f);
    }
}

TEST_F(DevicePass, SelectorsMeasuredControlsAndUniversalEq) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Alpha");
    p->syncCapturedDevice();
    // A reference to the live player, so each later sync shows through it.
    auto& player = p->capturedDevice().player;

    // The gain control is not a selector, so the first selector belongs to "Voice", and index 1 of
    // its values is b.
    setPlain(*p, "preamp_sel1", 1.0f);
    p->syncCapturedDevice();
    EXPECT_EQ(player.settings["Voice"], "b");
    setPlain(*p, "preamp_sel1", 9.0f);  // clamped to the last choice
    p->syncCapturedDevice();
    EXPECT_EQ(player.settings["Voice"], "b");

    // 0.3 on a sweep of 10 is passed on as the text "3", and 1.0 is the last of the three
    // positions.
    setPlain(*p, "preamp_meas1", 0.3f);
    setPlain(*p, "preamp_meas2", 1.0f);
    p->syncCapturedDevice();
    EXPECT_EQ(player.toneValues["Bass"], "3");
    EXPECT_EQ(player.toneValues["Mode"], "Hi");

    // Universal EQ puts the device's controls at their stored settings and
    // holds them there.
    setPlain(*p, "preamp_eq_mode", 1.0f);
    p->syncCapturedDevice();
    EXPECT_EQ(player.toneValues["Bass"], "5");
    EXPECT_EQ(player.toneValues["Mode"], "Lo");
    // The parameter moves while Universal EQ holds the controls, so nothing reaches the player
    // yet. The value is not lost: it is the Mid seen once the mode goes back.
    setPlain(*p, "preamp_meas2", 0.5f);
    p->syncCapturedDevice();
    EXPECT_EQ(player.toneValues["Mode"], "Lo");
    // Back to the device's own tone: the parameters apply again.
    setPlain(*p, "preamp_eq_mode", 0.0f);
    p->syncCapturedDevice();
    EXPECT_EQ(player.toneValues["Mode"], "Mid");
    EXPECT_EQ(player.toneValues["Bass"], "3");
}

TEST_F(DevicePass, APassAppliesOnlyChangesAndAPrepareAppliesEverythingAgain) {
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Alpha");
    // 10 is itself a captured step, so the expected position is the same with or without
    // smoothing.
    setPlain(*p, "preamp_gain", 10.0f);
    setPlain(*p, "preamp_meas2", 1.0f);
    p->syncCapturedDevice();
    auto& player = p->capturedDevice().player;
    ASSERT_EQ(player.toneValues["Mode"], "Hi");
    ASSERT_NEAR(player.gainPosition, 10.0, 1e-9);

    // Nothing changed: a second pass leaves the player as it finds it.
    player.toneValues["Mode"] = "Lo";
    player.gainPosition = 0.0;
    p->syncCapturedDevice();
    EXPECT_EQ(player.toneValues["Mode"], "Lo");
    EXPECT_NEAR(player.gainPosition, 0.0, 1e-9);

    // Preparing applies the settings again even though no parameter changed, which restores both
    // altered values.
    p->prepareToPlay(48000.0, 256);
    EXPECT_EQ(player.toneValues["Mode"], "Hi");
    EXPECT_NEAR(player.gainPosition, 10.0, 1e-9);
}

TEST_F(DevicePass, ABassChainHasNoBoostOfItsOwnAndParksByTheDevicesToneFlag) {
    // Set before make, because the processor is built from this product.
    product.chain = 1;
    const auto rigs = Rigs::standard();
    auto p = make(rigs);
    choose(*p, "Plain");
    setPlain(*p, "preamp_boost", 1.0f);
    p->syncCapturedDevice();
    auto& block = p->capturedDevice();
    // The same rig with boost on gives 6 dB in a plain product; here the switch adds nothing.
    EXPECT_FLOAT_EQ(block.boostDb.load(), 0.0f);
    // The equaliser mode parameter plays no part: the device's own tone flag does.
    EXPECT_EQ(block.tonesAtReference, !block.hasToneControls);
    // Turning the flag over covers both of its states whatever the rig started with, and shows
    // that a pass follows a change in the flag alone.
    block.hasToneControls = !block.hasToneControls;
    p->syncCapturedDevice();
    EXPECT_EQ(block.tonesAtReference, !block.hasToneControls);
}

}  // namespace

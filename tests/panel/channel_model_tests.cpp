/*
 * Checks how the engine keeps three things in step: the channel selector parameter, the "active"
 * property on the "rover" state node, and its own current channel. When the selector moves to
 * another pair, sync() stores the old pair's values and loads the new pair's; when "active" was
 * changed instead, it only moves the selector. Channels form the pairs 0 and 1, 2 and 3, 4 and 5,
 * and a pair shares one record, kept under its first channel together with the member last played.
 * The tests work through a test host and read back its parameters, state and recorded requests.
 */
#include <gtest/gtest.h>

#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"

namespace {

using chantest::TestHost;
using velomamp::channels::Engine;

// Owns a host and the engine built on it. The host is declared first, so it is complete before the
// engine is built and is destroyed after it.
struct Rig {
    TestHost host;
    std::unique_ptr<Engine> engine;
    explicit Rig(juce::Array<chantest::Lib::Pack> devices = chantest::productDevices())
        : host(std::move(devices)) {
        engine = velomamp::kestwell::buildChannels(host);
    }
    velomamp::channels::Channels& ch() { return engine->channels; }
    // Returns a handle to the live node and not a copy, so a property set through it changes the
    // state that sync() reads.
    juce::ValueTree product() { return host.parameters().state.getChildWithName("rover"); }
    // Moves the channel selector as the face or a host would, then lets the timer tick.
    void pick(int channel) {
        host.setPlain("rover_channel", static_cast<float>(channel));
        engine->sync();
    }
};

TEST(ChannelModel, BuilderStartsOnTheDefaultChannelWithItsSettings) {
    Rig rig;
    ASSERT_TRUE(rig.product().isValid());
    EXPECT_EQ(rig.ch().selected(), 0);
    EXPECT_EQ(rig.engine->current, 0);
    EXPECT_EQ(rig.host.plain("preamp_device"), 0.0f);
    // Channel 0's factory values are written by the build itself; no sync() has run at this point.
    EXPECT_FLOAT_EQ(rig.host.plain("reverb_mix"), 20.0f);
    EXPECT_FLOAT_EQ(rig.host.plain("delay_mix"), 15.0f);
    EXPECT_EQ(rig.host.plain("reverb_type"), 3.0f);  // "Plate"
    // "Clean" holds Boost off: index 0 of ("off", "on") on the first selector.
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 0.0f);
    // The first slot's drawn cabinet was asked for.
    ASSERT_EQ(rig.host.cabRequests.size(), 1u);
    EXPECT_TRUE(rig.engine->usesCabSlots());
}

TEST(ChannelModel, SwitchingToAnotherPairStoresTheOldOneAndLoadsTheNewPairsRecord) {
    Rig rig;
    rig.host.setPlain("preamp_gain", 7.25f);
    rig.host.setPlain("preamp_meas2", 0.9f);
    rig.pick(3);
    // The record is filed under the pair's first channel, hence i = 0, and "played" names the
    // member in use when it was stored, here also 0. Knob numbers count from 1 as the parameters
    // do, so preamp_meas2 is kept as knob_2.
    const juce::ValueTree node0 = rig.product().getChildWithProperty("i", 0);
    ASSERT_TRUE(node0.isValid());
    EXPECT_FLOAT_EQ(static_cast<float>(node0.getProperty("preamp_gain")), 7.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(node0.getProperty("knob_2")), 0.9f);
    EXPECT_EQ(static_cast<int>(node0.getProperty("played")), 0);
    EXPECT_EQ(static_cast<int>(rig.product().getProperty("active")), 3);
    EXPECT_EQ(rig.host.plain("preamp_device"), 1.0f);
    // No record for pair 2 yet: channel 3's factory values (its pair's mixes,
    // its own Boost "on", the device's default positions).
    EXPECT_FLOAT_EQ(rig.host.plain("delay_mix"), 8.0f);
    EXPECT_FLOAT_EQ(rig.host.plain("reverb_mix"), 15.0f);
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 1.0f);
    EXPECT_NEAR(rig.host.plain("preamp_meas1"), 0.7f, 1e-6);
    EXPECT_NEAR(rig.host.plain("preamp_meas2"), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(rig.host.plain("preamp_gain"), 5.0f);

    // Back to 0: its stored record returns.
    rig.pick(0);
    // The gain stood at 5.0 for channel 3, so 7.25 can only have come from the record stored on
    // leaving channel 0.
    EXPECT_FLOAT_EQ(rig.host.plain("preamp_gain"), 7.25f);
    EXPECT_NEAR(rig.host.plain("preamp_meas2"), 0.9f, 1e-6);
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 0.0f);
}

TEST(ChannelModel, SwitchingWithinAPairCarriesTheKnobsAndForcesTheTurboSwitch) {
    Rig rig;
    rig.host.setPlain("preamp_meas1", 0.2f);
    rig.host.setPlain("preamp_meas3", 0.8f);
    rig.host.setPlain("delay_mix", 44.0f);
    // Channels 0 and 1 are one pair, so the moved knobs and mixes stay in place. What changes is
    // the switch that the new entry holds: Boost goes from "off" to "on".
    rig.pick(1);
    EXPECT_EQ(rig.ch().selected(), 1);
    EXPECT_NEAR(rig.host.plain("preamp_meas1"), 0.2f, 1e-6);
    EXPECT_NEAR(rig.host.plain("preamp_meas3"), 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(rig.host.plain("delay_mix"), 44.0f);  // the pair shares its values
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 1.0f);       // Boost "on"
    rig.pick(0);
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 0.0f);
}

TEST(ChannelModel, TheOtherMemberOfAPairGetsTheKnobsItsPartnerLeft) {
    Rig rig;
    rig.pick(1);                              // Clean Turbo
    rig.host.setPlain("preamp_meas1", 0.3f);  // turned while on the turbo member
    rig.pick(2);                              // stores pair 0 with "played" 1
    // Overwrites the live knob, so the 0.3 expected after the return has to come from the stored
    // record and cannot be a leftover.
    rig.host.setPlain("preamp_meas1", 0.6f);
    rig.pick(0);  // loads pair 0's record stored by member 1: its knobs carry over
    EXPECT_EQ(rig.ch().selected(), 0);
    EXPECT_NEAR(rig.host.plain("preamp_meas1"), 0.3f, 1e-6);
    EXPECT_EQ(rig.host.plain("preamp_sel1"), 0.0f);
}

TEST(ChannelModel, AnUndoOfTheActiveChannelMovesTheSelectorInsteadOfSwitching) {
    Rig rig;
    rig.pick(2);
    const int gesturesBefore = rig.host.gestures;
    const float gain = rig.host.plain("preamp_gain");
    rig.product().setProperty("active", 4, nullptr);  // as an undo would restore it
    // The node now says 4 while the selector and the engine still say 2. sync() follows the node:
    // it moves the selector to 4 and takes 4 as current without loading values. Treating the
    // difference as a selector move would switch back to 2 and cancel the undo.
    rig.engine->sync();
    EXPECT_EQ(rig.host.plain("rover_channel"), 4.0f);
    EXPECT_EQ(rig.engine->current, 4);
    EXPECT_GT(rig.host.gestures, gesturesBefore);
    // A depth of 0 means that as many gestures were ended as begun, so the host is not left with a
    // parameter held.
    EXPECT_EQ(rig.host.gestureDepth, 0);
    EXPECT_FLOAT_EQ(rig.host.plain("preamp_gain"), gain);  // nothing loaded
}

TEST(ChannelModel, SyncCallsTheConsoleOnlyWhenItSwitched) {
    Rig rig;
    int calls = 0;
    rig.engine->onChannelChange = [&] { ++calls; };
    // The selector has not moved since the build, so this tick is no switch. The same goes for the
    // tick after pick(5), whose move has already been handled.
    rig.engine->sync();
    EXPECT_EQ(calls, 0);
    rig.pick(5);
    EXPECT_EQ(calls, 1);
    rig.engine->sync();
    EXPECT_EQ(calls, 1);
}

TEST(ChannelModel, AFreshStateFollowsTheDeviceParameter) {
    struct Case {
        const char* name;
        int device;
        int expected;
        bool fresh;
    };
    // Device 1 serves channels 2 and 3 and gives 2, the first one found. Device 3 belongs to no
    // channel, so the default channel 0 stays.
    for (const Case& c :
         {Case{"device left at its default", 0, 0, true}, Case{"device of Crunch", 1, 2, true},
          Case{"device of Hi-Gain", 2, 4, true}, Case{"no channel's device", 3, 0, true}}) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.setPlain("preamp_device", static_cast<float>(c.device));
        // Moved off the value that a full apply writes, so the 1 expected below shows that the
        // apply took place.
        host.setPlain("tuner_on", 0.0f);
        auto engine = velomamp::kestwell::buildChannels(host);
        EXPECT_EQ(engine->channels.selected(), c.expected);
        EXPECT_EQ(host.plain("rover_channel"), static_cast<float>(c.expected));
        EXPECT_EQ(host.plain("tuner_on"), 1.0f);  // applied with fresh = true
    }
}

TEST(ChannelModel, ABuilderOnAStateWithAChannelStoreKeepsIt) {
    TestHost host;
    juce::ValueTree node("rover");
    // 9 lies past the last channel, 5. The build clamps it and moves the selector to match, but
    // because the node exists it leaves tuner_on as the state had it.
    node.setProperty("active", 9, nullptr);
    host.parameters().state.appendChild(node, nullptr);
    host.setPlain("tuner_on", 0.0f);
    auto engine = velomamp::kestwell::buildChannels(host);
    EXPECT_EQ(engine->channels.selected(), 5);
    EXPECT_EQ(host.plain("rover_channel"), 5.0f);
    EXPECT_EQ(engine->current, 5);
    EXPECT_EQ(host.plain("tuner_on"), 0.0f);  // no bulk apply for a known state
}

TEST(ChannelModel, StoredChannelsOutOfRangeAreClamped) {
    Rig rig;
    for (const auto& [stored, expected] : {std::pair{40, 5}, {-3, 0}, {3, 3}}) {
        SCOPED_TRACE(stored);
        rig.product().setProperty("active", stored, nullptr);
        EXPECT_EQ(rig.ch().selected(), expected);
        // An out-of-range request has to lead to the same pair member as the clamped one, so the
        // two results are compared with each other.
        EXPECT_EQ(rig.ch().select(stored), rig.ch().select(expected));
    }
}

TEST(ChannelModel, SelectPicksTheMemberOfAPairLastPlayed) {
    Rig rig;
    rig.pick(4);
    EXPECT_EQ(rig.ch().select(5), 4);  // 4 is selected: its own pair
    rig.pick(0);
    EXPECT_EQ(rig.ch().select(5), 4);  // pair 4 stored while 4 played
    rig.pick(5);
    // Leaving while 5 plays rewrites the pair's record, so select() now gives 5 even when asked
    // for 4.
    rig.pick(0);
    EXPECT_EQ(rig.ch().select(4), 5);
    EXPECT_EQ(rig.ch().select(2), 2);  // no record for pair 2
    // Puts an impossible member into the record by hand: 17 is neither 2 nor 3, so the choice
    // falls to the pair's first channel, 2.
    rig.ch().channelNode(rig.product(), 2).setProperty("played", 17, nullptr);
    EXPECT_EQ(rig.ch().select(3), 2);  // a played member outside the pair is ignored
}

TEST(ChannelModel, ApplyChannelTouchesThePerSoundValuesOnlyWhenFresh) {
    struct Case {
        const char* id;
        float moved;
        float fresh;  // after applyChannel(true); moved value kept after applyChannel(false) unless `always`
        bool always;
    };
    // Each moved value differs from its fresh one, so a row can tell a written parameter from an
    // untouched one. For example, reverb_mix goes from 70 to 20 only in the fresh pass, while
    // cab_hpf_hz goes from 300 to 80 in both. A new row has to keep this difference or it proves
    // nothing.
    const Case cases[] = {
        {"tuner_on", 0, 1, false},       {"reverb_type", 1, 3, false},     {"reverb_mix", 70, 20, false},
        {"cab_on", 0, 1, false},         {"preamp_boost", 1, 0, false},    {"delay_mix", 60, 15, false},
        {"preamp_sel1", 1, 0, false},    {"preamp_on", 0, 1, true},        {"delay_on", 0, 1, true},
        {"delay_sync", 0, 1, true},      {"delay_host_tempo", 0, 1, true}, {"reverb_on", 0, 1, true},
        {"preamp_eq_mode", 1, 0, true},  {"preamp_eq_lo_db", 4, 0, true},  {"preamp_eq_b1_db", -3, 0, true},
        {"preamp_eq_hi_db", 2, 0, true}, {"cab_hpf_hz", 300, 80, true},    {"cab_lpf_hz", 12000, 7000, true},
    };
    for (bool fresh : {false, true}) {
        // A new rig for each pass, so that nothing written in the first can be taken for a result
        // of the second.
        Rig rig;
        for (const Case& c : cases) rig.host.setPlain(c.id, c.moved);
        rig.engine->applyChannel(fresh);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + (fresh ? " fresh" : " not fresh"));
            EXPECT_NEAR(rig.host.plain(c.id), fresh || c.always ? c.fresh : c.moved, 1e-3);
        }
    }
}

TEST(ChannelModel, AChannelWhoseDeviceIsMissingStillSwitchesAndLeavesTheDevicePending) {
    juce::Array<chantest::Lib::Pack> devices;
    // Only the device of channels 0 and 1 is installed, so the pick of channel 2 below finds no
    // pack for its id.
    devices.add(chantest::packOf("v4-copper-4ae0", chantest::standardRig()));
    Rig rig(devices);
    // Belongs to the device being left. The switch has to remove it even though no new device was
    // found to replace the old one.
    rig.host.parameters().state.setProperty("preamp_meas1_pos", "3", nullptr);
    rig.pick(2);
    EXPECT_EQ(rig.ch().selected(), 2);
    EXPECT_EQ(rig.host.pendingName, "v4-sheriff-ch1-82ab");
    ASSERT_FALSE(rig.host.selected.empty());
    EXPECT_FALSE(rig.host.parameters().state.hasProperty("preamp_meas1_pos"));
    EXPECT_FLOAT_EQ(rig.host.plain("delay_mix"), 8.0f);  // its values load all the same
    rig.pick(0);                                         // found again: the pending name clears
    EXPECT_TRUE(rig.host.pendingName.isEmpty());
    EXPECT_EQ(rig.host.pendingIndex, -1);
}

TEST(ChannelModel, FixedBlendFollowsTheSelectedEntry) {
    // The host gets a pointer to this local copy, so it is declared first and outlives the host.
    velomamp::kestwell::RoverSpec spec = velomamp::kestwell::roverSpec();
    spec.channels[1].blendWet = 0.4f;
    spec.channels[1].blendOverride = true;
    spec.channels[3].blendWet = 0.6f;  // no override: not fixed
    TestHost host(chantest::productDevices(), &spec);
    auto engine = velomamp::kestwell::buildChannels(host);
    // An empty optional means that the blend is not fixed, which is different from a blend fixed
    // at 0. Channel 1 comes between two channels without one, so the answer has to change both
    // ways with the selection.
    for (const auto& [channel, expected] : {std::pair{0, std::optional<float>()},
                                            {1, std::optional<float>(0.4f)},
                                            {3, std::optional<float>()}}) {
        SCOPED_TRACE(channel);
        host.setPlain("rover_channel", static_cast<float>(channel));
        engine->sync();
        EXPECT_EQ(engine->fixedBlend(), expected);
    }
}

TEST(ChannelModel, ResetCabCacheAsksForTheSameCabinetAgain) {
    Rig rig;
    const juce::String text = rig.ch().cabSlotText(0);
    const size_t before = rig.host.cabRequests.size();
    // The build already asked for slot 0's cabinet, so the same text makes no new request. The
    // reset forgets that request, and the identical call then counts as new.
    rig.ch().applyDrawnCab(text);
    EXPECT_EQ(rig.host.cabRequests.size(), before);  // already asked for
    rig.engine->resetCabCache();
    rig.ch().applyDrawnCab(text);
    EXPECT_EQ(rig.host.cabRequests.size(), before + 1);
}

}  // namespace

namespace {

TEST(ChannelModel, TheProcessorSeesTheModelThroughItsInterface) {
    TestHost host;
    // Held as the interface type so that the calls below go through ProductEngine. The cast
    // reaches the same object as an Engine, for its current and channels members.
    std::unique_ptr<velomamp::ProductEngine> model = velomamp::kestwell::buildChannels(host);
    auto& engine = static_cast<Engine&>(*model);
    EXPECT_TRUE(model->usesCabSlots());
    EXPECT_FALSE(model->fixedBlend());

    // A restored state: the channel comes from the selector, nothing is applied.
    juce::ValueTree restored = host.parameters().copyState();
    restored.getChildWithName("rover").setProperty("active", 4, nullptr);
    // The selector and "active" have to agree in the restored state. If they differed, the sync()
    // below would see a move to carry out and the check for no switch could not hold.
    restored.getChildWithProperty("id", "rover_channel").setProperty("value", 4, nullptr);
    restored.getChildWithProperty("id", "preamp_gain").setProperty("value", 2.5, nullptr);
    host.parameters().replaceState(restored);
    // Takes the selector's channel as current without applying its values, so the restored gain of
    // 2.5 survives. It has to run before sync(), which would otherwise find the engine still on
    // channel 0 beside a state at 4.
    EXPECT_EQ(model->channelFromParameter(), 4);
    EXPECT_EQ(engine.current, 4);
    EXPECT_FLOAT_EQ(host.plain("preamp_gain"), 2.5f);
    const size_t asked = host.cabRequests.size();
    model->sync();  // in step already: no switch
    EXPECT_FLOAT_EQ(host.plain("preamp_gain"), 2.5f);
    EXPECT_EQ(host.cabRequests.size(), asked);

    // Gives the engine a remembered text, so that the reset has something to clear.
    engine.channels.applyDrawnCab(engine.channels.cabSlotText(5));
    model->resetCabCache();
    EXPECT_TRUE(engine.channels.drawnText.isEmpty());
}

}  // namespace

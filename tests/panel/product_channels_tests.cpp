// The product's channel model inside the real processor, wired the way the
// app wires it: the product's channel hooks make the layout's defaults, the
// "Channel" parameter and the channel model, which the processor owns, ticks
// and brings back after a restore.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "editor/factory/editor_factory.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"
#include "panel/channels/channel_engine.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

// The processor reads per-product settings from the user's folder: keep them
// in a folder of the test's own.
class OwnSettings : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test, so the variable is in place before any
    // fixture builds a processor. The final 1 overwrites a value already set.
    void SetUp() override {
        home = std::make_unique<velotest::TempDir>();
        setenv("XDG_CONFIG_HOME", home->path().c_str(), 1);
    }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<velotest::TempDir> home;
};
// GoogleTest owns and deletes the environment, so the new has no matching delete. A global's
// initialiser registers it before the tests start.
[[maybe_unused]] const auto* const settings = ::testing::AddGlobalTestEnvironment(new OwnSettings);

using velomamp::AmpProcessor;
using velomamp::channels::Engine;

class ProductChannels : public ::testing::Test {
protected:
    velotest::TempDir dir;
    velomamp::device::FolderRoots roots;
    const velomamp::Product& product = velomamp::describeProduct(velomamp::kestwell::productWiring());

    void SetUp() override { roots = rootsIn(dir, nullptr); }

    // Every device the channels name but `missing`, installed under names
    // of the user's own: a channel finds its device by rig id.
    static velomamp::device::FolderRoots rootsIn(const velotest::TempDir& folder, const char* missing) {
        velomamp::device::FolderRoots r;
        r.userData = juce::File(folder.path().string()).getChildFile("user");
        r.shareRoots.add(juce::File(folder.path().string()).getChildFile("share"));
        const auto devices = velomamp::device::devicesFolder("SorrelbyAmp", r);
        for (const auto& channel : velomamp::kestwell::roverSpec().channels) {
            const juce::String id = channel.device;
            // The folder name holds only a hash of the id, so a lookup by name instead of rig id
            // would fail. Channels that share a device arrive at the same folder, and the check
            // below skips it the second time.
            const auto pack = devices.getChildFile("Amp " + juce::String(id.hashCode()) + ".velomrig");
            if (pack.isDirectory() || (missing != nullptr && id == missing)) continue;
            // EXPECT, because a fatal assertion returns without a value and would not compile in a
            // function that returns the roots.
            EXPECT_TRUE(pack.createDirectory());
            // The swap relies on standardRig() holding exactly "rig_id":"r"; otherwise replace()
            // changes nothing and the packs all keep one id.
            const juce::String rig =
                juce::String(chantest::standardRig()).replace(R"("rig_id":"r")", R"("rig_id":")" + id + "\"");
            EXPECT_TRUE(pack.getChildFile("rig.json").replaceWithText(rig));
        }
        return r;
    }

    std::unique_ptr<AmpProcessor> make() { return std::make_unique<AmpProcessor>(product, roots); }
    std::unique_ptr<AmpProcessor> make(const velomamp::device::FolderRoots& r) {
        return std::make_unique<AmpProcessor>(product, r);
    }

    // Throws because a fatal assertion cannot be used where a reference is returned; GoogleTest
    // reports the exception as a failure of the running test.
    static Engine& channelsOf(AmpProcessor& p) {
        auto* engine = dynamic_cast<Engine*>(p.productEngine());
        if (engine == nullptr) throw std::runtime_error("no channel model");
        return *engine;
    }
    static float plain(AmpProcessor& p, const char* id) {
        return p.parameters().getRawParameterValue(id)->load();
    }
    // Takes plain units, such as 55 for a mix, and normalises them, since setValueNotifyingHost
    // expects 0 to 1.
    static void set(AmpProcessor& p, const char* id, float value) {
        auto* parameter = p.parameters().getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // Looks the index up by rig id, as the tests do not fix the order of the packs. Gives -1 for a
    // device that is not installed.
    static int deviceOf(AmpProcessor& p, int channel) {
        const juce::String key =
            velomamp::kestwell::roverSpec().channels[static_cast<size_t>(channel)].device;
        const auto& packs = p.devices().packs;
        for (int i = 0; i < packs.size(); ++i)
            if (packs.getReference(i).rigId == key) return i;
        return -1;
    }
    // A snapshot keyed by parameter id, so one EXPECT_EQ compares two whole processors. Parameters
    // without a raw value in the tree are left out.
    static std::map<juce::String, float> values(AmpProcessor& p) {
        std::map<juce::String, float> out;
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                if (auto* v = p.parameters().getRawParameterValue(ranged->getParameterID()))
                    out[ranged->getParameterID()] = v->load();
        return out;
    }
};

TEST_F(ProductChannels, TheProcessorOwnsTheModelAndTicksItWithTheSelector) {
    auto p = make();
    // Three packs are enough for channel indices up to 4, because channels share devices.
    ASSERT_EQ(p->devices().packs.size(), 3);
    ASSERT_NE(p->productEngine(), nullptr);
    auto& engine = channelsOf(*p);
    ASSERT_NE(p->parameters().getParameter("rover_channel"), nullptr);
    EXPECT_EQ(engine.current, 0);
    EXPECT_TRUE(p->parameters().state.getChildWithName("rover").isValid());
    // The "Clean" channel's defaults and device.
    EXPECT_EQ(juce::roundToInt(plain(*p, "preamp_device")), deviceOf(*p, 0));
    EXPECT_FLOAT_EQ(plain(*p, "reverb_mix"), 20.0f);
    EXPECT_FLOAT_EQ(plain(*p, "delay_mix"), 15.0f);

    // The order of the cases matters. Channel 2 differs from 4 in both mixes, so its 15 and 8
    // cannot be left over from the visit before; 3 follows 2 directly, so equal values there mean
    // they were kept.
    struct Case {
        int channel;
        float reverbMix, delayMix;
    };
    // A channel's first visit takes its own defaults; its turbo twin (3 of 2)
    // keeps the pair's values and device.
    for (const auto& c : {Case{4, 10.0f, 0.0f}, Case{2, 15.0f, 8.0f}, Case{3, 15.0f, 8.0f}}) {
        SCOPED_TRACE(c.channel);
        set(*p, "rover_channel", static_cast<float>(c.channel));
        // The selector takes effect on the processor's timer pass, run here by hand. One pass must
        // complete the whole switch, device included.
        p->timerCallback();
        EXPECT_EQ(engine.current, c.channel);
        EXPECT_EQ(engine.channels.selected(), c.channel);
        EXPECT_EQ(juce::roundToInt(plain(*p, "preamp_device")), deviceOf(*p, c.channel));
        EXPECT_EQ(p->capturedDevice().selectedName,
                  p->devices().packs.getReference(deviceOf(*p, c.channel)).shownName());
        EXPECT_TRUE(p->pendingDeviceName().isEmpty());
        EXPECT_TRUE(p->capturedDevice().player.active);
        EXPECT_FLOAT_EQ(plain(*p, "reverb_mix"), c.reverbMix);
        EXPECT_FLOAT_EQ(plain(*p, "delay_mix"), c.delayMix);
    }
}

TEST_F(ProductChannels, ARestoreTakesTheSavedChannelWithoutApplyingItAgain) {
    auto a = make();
    set(*a, "rover_channel", 4.0f);
    // The switch has to land before the edits below, or channel 4's first-visit defaults would
    // overwrite them.
    a->timerCallback();
    // The user's own settings on that channel.
    set(*a, "reverb_mix", 55.0f);
    set(*a, "preamp_gain", 7.25f);
    for (int i = 0; i < 3; ++i) a->timerCallback();
    juce::MemoryBlock blob;
    a->getStateInformation(blob);

    auto b = make();
    b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // Were channel 4 applied afresh, reverb_mix would drop from 55 to its default of 10. Several
    // passes give a late second application time to show.
    for (int i = 0; i < 5; ++i) b->timerCallback();
    auto& engine = channelsOf(*b);
    EXPECT_EQ(engine.current, 4);
    EXPECT_EQ(engine.channels.selected(), 4);
    EXPECT_EQ(values(*b), values(*a));
    EXPECT_EQ(b->capturedDevice().selectedName, a->capturedDevice().selectedName);
    EXPECT_EQ(b->storedDeviceName(), a->storedDeviceName());

    // The restored channel is a starting point like any other: switching away
    // and back brings its stored settings back.
    set(*b, "rover_channel", 0.0f);
    b->timerCallback();
    // 20 is channel 0's default, so the 55 read after switching back must come from what was
    // stored for channel 4.
    EXPECT_FLOAT_EQ(plain(*b, "reverb_mix"), 20.0f);
    set(*b, "rover_channel", 4.0f);
    b->timerCallback();
    EXPECT_FLOAT_EQ(plain(*b, "reverb_mix"), 55.0f);
    EXPECT_FLOAT_EQ(plain(*b, "preamp_gain"), 7.25f);
}

TEST_F(ProductChannels, AChannelWhoseDeviceWasMissingPlaysItWhereItIsInstalled) {
    const char* kraken = velomamp::kestwell::roverSpec().channels[4].device;
    // Declared before `a`, so it is destroyed after it and the folder outlasts the processor that
    // uses it.
    velotest::TempDir other;
    auto a = make(rootsIn(other, kraken));
    ASSERT_EQ(a->devices().packs.size(), 2);
    set(*a, "rover_channel", 4.0f);
    a->timerCallback();
    // With the device absent, its rig id stays pending and nothing plays.
    EXPECT_EQ(a->pendingDeviceName(), kraken);
    EXPECT_FALSE(a->capturedDevice().player.active);
    juce::MemoryBlock blob;
    a->getStateInformation(blob);

    // Built on the fixture's own roots, where no device is left out, so the saved state now meets
    // the one it lacked.
    auto b = make();
    b->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    for (int i = 0; i < 5; ++i) b->timerCallback();
    EXPECT_EQ(channelsOf(*b).channels.selected(), 4);
    EXPECT_TRUE(b->pendingDeviceName().isEmpty());
    EXPECT_EQ(juce::roundToInt(plain(*b, "preamp_device")), deviceOf(*b, 4));
    EXPECT_TRUE(b->capturedDevice().player.active);
    EXPECT_FALSE(b->capturedDevice().muted.load());
}

}  // namespace

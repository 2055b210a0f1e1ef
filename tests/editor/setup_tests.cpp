/*
 * Pins the values of the product's setup record, then checks how the channel hooks turn that
 * record into a parameter, layout options and lists of ids. The setup tests compare roverSpec()
 * and setup() with literals, so a changed product value has to be changed here too. The hook tests
 * run the product's own record and altered copies through stagesPresent and buildChannels, which
 * shows what a field overrides and what an empty one leaves alone. Both records are shared by the
 * whole program, so a test that needs other values edits a copy.
 */
#include <gtest/gtest.h>

#include "editor/scene/drive.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "panel/channel_rig.h"

namespace {

using velomamp::kestwell::roverSpec;
using velomamp::kestwell::setup;

// Rows are matched to channels by position, and the choices of "rover_channel" list the same names
// in the same order, so reordering the channels changes what a parameter index selects.
TEST(ProductSetup, TheSixChannelEntries) {
    // Holds just what differs between the channels; values common to all six are literals in the
    // loop.
    struct Row {
        const char* name;
        const char* device;
        float reverbMix, delayMix;
        bool highGain;
        const char* boost;
    };
    const Row rows[] = {
        {"Clean", "v4-copper-4ae0", 20, 15, false, "off"},
        {"Clean Turbo", "v4-copper-4ae0", 30, 30, false, "on"},
        {"Crunch", "v4-sheriff-ch1-82ab", 15, 8, false, "off"},
        {"Crunch Turbo", "v4-sheriff-ch1-82ab", 30, 30, false, "on"},
        {"Hi-Gain", "v4-kraken-ch1-f7fc", 10, 0, true, "off"},
        {"Hi-Gain Turbo", "v4-kraken-ch1-f7fc", 30, 0, true, "on"},
    };
    const auto& spec = roverSpec();
    // Asserted, not expected, because the loop indexes the channels by row and a shorter list
    // would be read past its end.
    ASSERT_EQ(spec.channels.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& e = spec.channels[i];
        EXPECT_STREQ(e.name, rows[i].name);
        EXPECT_STREQ(e.device, rows[i].device);
        EXPECT_STREQ(e.reverbType, "Plate");
        // The mix can be empty, as the reset() in the stagesPresent test shows, and an empty one
        // does not equal a number, so this also checks that it is set.
        EXPECT_EQ(e.reverbMix, rows[i].reverbMix);
        EXPECT_EQ(e.delayMix, rows[i].delayMix);
        EXPECT_EQ(e.highGain, rows[i].highGain);
        EXPECT_STREQ(e.settingName, "Boost");
        EXPECT_STREQ(e.settingValue, rows[i].boost);
        EXPECT_EQ(e.cabSlot, 0);
        EXPECT_FALSE(e.blendWet);
        EXPECT_FALSE(e.blendOverride);
        EXPECT_FALSE(e.gain);
    }
    EXPECT_STREQ(spec.key, "rover");
    EXPECT_STREQ(spec.channelParam, "rover_channel");
    EXPECT_STREQ(spec.defaultCab, "red-giant");
    EXPECT_TRUE(spec.channelsFixed);
    EXPECT_TRUE(spec.fixedCabs);
    EXPECT_EQ(spec.defaultChannel, 0);
    EXPECT_TRUE(spec.extraParams.empty());
    EXPECT_TRUE(spec.stageDefaults.empty());
    // An actual zero, which is not the same as empty: a set value is written to boostDb, while an
    // empty one leaves the default there.
    EXPECT_EQ(spec.outBoost, 0.0f);
}

TEST(ProductSetup, TheTwelveCabinetSlots) {
    const char* names[] = {
        "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
        "top12-04-4x12-moonbow",      "top12-05-4x12-neptunes-arcs",  "top12-06-2x12-red-spot",
        "top12-07-1x12-tiktaalik",    "top12-08-1x10-beagle-2",       "top12-09-4x12-titan-lakes",
        "top12-10-4x12-kuiper-belt",  "top12-11-4x12-quantum-leap",   "top12-12-4x12-superstring"};
    const auto& slots = roverSpec().cabSlots;
    ASSERT_EQ(slots.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(slots[i].preset, names[i]);
        // Compared as a pointer: the slot must hold null, and an empty string would fail.
        EXPECT_EQ(slots[i].box, nullptr);
        EXPECT_TRUE(slots[i].horn);
        EXPECT_EQ(slots[i].mic, nullptr);
    }
}

TEST(ProductSetup, TheSetupRecord) {
    const auto& s = setup();
    EXPECT_EQ(&s, &setup());  // built once
    EXPECT_STREQ(s.key, "SorrelbyAmp");
    // Compares addresses, so the setup has to point at the one shared spec and not at an equal
    // copy.
    EXPECT_EQ(s.device, &roverSpec());
    ASSERT_NE(s.cabin, nullptr);
    EXPECT_STREQ(s.artEnv, "SORRELBY_ART_DIR");
    EXPECT_EQ(s.light.getARGB(), 0xfff2f6ffu);
    EXPECT_EQ(s.labelStyle.label.getARGB(), 0xffc9b8f5u);
    EXPECT_EQ(s.labelStyle.words.getARGB(), 0xffece9f6u);
    EXPECT_EQ(s.labelStyle.lit.getARGB(), 0xffff8a3du);
    EXPECT_TRUE(s.labelStyle.shadow.isTransparent());
    EXPECT_EQ(s.textShadow, juce::Colours::black.withAlpha(0.7f));
    // The scene factory: a new Titan driver of one gear per channel pair each call.
    ASSERT_TRUE(s.scene);
    // Both drivers stay alive together; had the first been freed, the second could land on the
    // same address and the comparison would mean nothing.
    const auto first = s.scene(), second = s.scene();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_STREQ(first->name(), "Titan");
    EXPECT_EQ(first->gears(), 3);
    EXPECT_EQ(s.landscapes, juce::StringArray({"Titan (GPU)", "1993 (CPU)", "Still"}));
    EXPECT_STREQ(s.driveLabel, "GAIN");
    EXPECT_TRUE(s.showMark);
    EXPECT_STREQ(s.inLabel, "IN");
    EXPECT_STREQ(s.outLabel, "OUT");
    EXPECT_FALSE(s.packOnScreen);
    EXPECT_EQ(s.firstScreen, 3);
    EXPECT_FALSE(s.drawnPlate);
    // Zero is transparent black, the value of a default juce::Colour.
    EXPECT_EQ(s.plateTop.getARGB(), 0u);
    EXPECT_EQ(s.emblemLamp.getARGB(), 0xffd48a45u);
    EXPECT_EQ(s.markStyle.top.getARGB(), 0xffa29fb0u);
    EXPECT_EQ(s.markStyle.bottom.getARGB(), 0xff5e5b6cu);
    EXPECT_FLOAT_EQ(s.markStyle.darkAlpha, 0.8f);
    EXPECT_FLOAT_EQ(s.markStyle.lightAlpha, 0.28f);
    EXPECT_EQ(s.markStyle.light.getARGB(), 0xffd8d2eeu);
    EXPECT_TRUE(s.emblemImage);
    // The face layout: a few values of the design surface.
    EXPECT_FLOAT_EQ(s.cabin->wiperKeySize, 42.0f);
    // Vector equality compares the floats exactly, without the small tolerance of EXPECT_FLOAT_EQ.
    EXPECT_EQ(s.cabin->notches, (std::vector<float>{587.5f, 627.0f, 666.3f, 704.7f}));
    EXPECT_EQ(s.cabin->windscreen, juce::Rectangle<float>(0, 0, 1672, 418));
}

// The environment belongs to the whole process, so the test uses a variable name of its own and
// unsets it at the end, leaving the product's real art variable alone.
TEST(ProductSetup, ArtTextComesFromTheFolderTheVariableNames) {
    velotest::TempDir dir;
    const juce::File folder(dir.path().string());
    folder.getChildFile("midi.txt").replaceWithText("PC 1: Clean");
    ::setenv("VELO_TEST_ART", folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ(velomamp::kestwell::artText("SorrelbyAmp", "VELO_TEST_ART", "midi.txt"), "PC 1: Clean");
    // A missing file reads as empty text, not as an error.
    EXPECT_EQ(velomamp::kestwell::artText("SorrelbyAmp", "VELO_TEST_ART", "absent.txt"), "");
    ::setenv("VELO_TEST_ART", "relative/folder", 1);
    EXPECT_EQ(velomamp::kestwell::artText("NoSuchProduct", "VELO_TEST_ART", "midi.txt"), "");
    ::unsetenv("VELO_TEST_ART");
}

TEST(ChannelHooks, TheChannelParameter) {
    chantest::TestHost host;
    // The cast gives null both for a missing parameter and for one of another type, so the assert
    // covers both.
    auto* p = dynamic_cast<juce::AudioParameterChoice*>(host.parameters().getParameter("rover_channel"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(100), "Channel");
    EXPECT_EQ(p->choices, juce::StringArray({"Clean", "Clean Turbo", "Crunch", "Crunch Turbo", "Hi-Gain",
                                             "Hi-Gain Turbo"}));
    EXPECT_EQ(p->getIndex(), 0);
    EXPECT_EQ(p->getParameterID(), "rover_channel");
}

// The first half uses the product's own record; the second swaps in a local spec through two
// pointers, product to custom to spec. Those locals must outlive the calls, and later edits to the
// spec are seen without setting the pointers again.
TEST(ChannelHooks, StagesPresentTakesTheDefaultChannelsSettings) {
    velomamp::Product product{.id = "SorrelbyAmp", .setup = &setup(), .legacyInputOffsetId = "rover_input_zero"};
    velomamp::LayoutOptions o;
    velomamp::kestwell::stagesPresent(product, o);
    EXPECT_STREQ(o.deviceKey, "v4-copper-4ae0");
    EXPECT_STREQ(o.reverbType, "Plate");
    EXPECT_FLOAT_EQ(o.reverbMix, 20.0f);
    EXPECT_FLOAT_EQ(o.delayMix, 15.0f);
    EXPECT_FLOAT_EQ(o.boostDb, 0.0f);
    // Default options serve as the reference for members the hook must leave alone, so the test
    // does not repeat their default values.
    const velomamp::LayoutOptions untouched;
    EXPECT_EQ(o.compOn, untouched.compOn);
    EXPECT_EQ(o.spareValue, untouched.spareValue);

    velomamp::kestwell::RoverSpec spec = roverSpec();
    // The switches turn on strictly above one half, hence 0.5 against 0.51; "comp" is copied as a
    // number, and the unknown name has to be passed over without harm.
    spec.stageDefaults = {{"comp_on", 0.5f}, {"octave_present", 0.51f}, {"comp", 0.25f}, {"nonsense", 1.0f}};
    spec.channels[0].blendWet = 0.3f;
    // With this and outBoost empty, the two options must keep their defaults instead of dropping
    // to zero.
    spec.channels[0].reverbMix.reset();
    spec.outBoost.reset();
    velomamp::kestwell::Setup custom = setup();
    custom.device = &spec;
    product.setup = &custom;
    velomamp::LayoutOptions p;
    velomamp::kestwell::stagesPresent(product, p);
    EXPECT_FALSE(p.compOn);  // 0.5 is not above 0.5
    EXPECT_TRUE(p.octavePresent);
    EXPECT_FLOAT_EQ(p.comp, 0.25f);
    EXPECT_FLOAT_EQ(p.spareValue, 0.3f);
    EXPECT_FLOAT_EQ(p.reverbMix, untouched.reverbMix);
    EXPECT_FLOAT_EQ(p.boostDb, untouched.boostDb);

    // No default channel exists any more, so the device key stays null and the empty list must not
    // be indexed.
    spec.channels.clear();
    velomamp::LayoutOptions q;
    velomamp::kestwell::stagesPresent(product, q);
    EXPECT_EQ(q.deviceKey, nullptr);
}

TEST(ChannelHooks, TheIdsEveryChannelKeeps) {
    chantest::TestHost host;
    auto engine = velomamp::kestwell::buildChannels(host);
    EXPECT_EQ(engine->channels.channelIds,
              juce::StringArray({"preamp_gain", "preamp_boost", "preamp_meas1", "preamp_meas2",
                                 "preamp_meas3", "preamp_sel1", "preamp_sel2", "cab_hpf_on", "cab_lpf_on",
                                 "reverb_mix", "reverb_type", "delay_mix", "delay_div"}));
    EXPECT_EQ(engine->channels.measIds, juce::StringArray({"preamp_meas1", "preamp_meas2", "preamp_meas3"}));
    // The very parameter object the host owns, not a second one with the same id.
    EXPECT_EQ(engine->selector, host.parameters().getParameter("rover_channel"));
    EXPECT_FALSE(engine->onChannelChange);

    // Without any device installed only the fixed ids remain.
    chantest::TestHost bare{juce::Array<chantest::Lib::Pack>()};
    auto none = velomamp::kestwell::buildChannels(bare);
    // Ten is the thirteen ids above less the three preamp_meas ones.
    EXPECT_EQ(none->channels.channelIds.size(), 10);
    EXPECT_TRUE(none->channels.measIds.isEmpty());
}

TEST(ChannelHooks, ExtraIdsJoinOnce) {
    // Declared before the host, which is given its address, so it is destroyed after it.
    velomamp::kestwell::RoverSpec spec = roverSpec();
    // One new id listed twice and one that is already kept: 13 + 1 = 14, with the new id at the
    // end.
    spec.extraParams = {"delay_bpm", "preamp_gain", "delay_bpm"};
    chantest::TestHost host(chantest::productDevices(), &spec);
    auto engine = velomamp::kestwell::buildChannels(host);
    EXPECT_EQ(engine->channels.channelIds[engine->channels.channelIds.size() - 1], "delay_bpm");
    EXPECT_EQ(engine->channels.channelIds.size(), 14);
}

}  // namespace

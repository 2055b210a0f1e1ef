#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>

#include "editor/factory/editor_factory.h"
#include "editor/setup/setup.h"
#include "factory_test_support.h"
#include "panel/channels/channel_engine.h"
#include "processor/amp_processor.h"
#include "processor/midi_commands.h"
#include "real_product.h"
#include "support/fixtures.h"
#include "support/headless.h"

namespace {

// The processor as a program in the build's folder for executables makes it,
// with a user folder of the test's own.
class FactoryProcessor : public testing::Test {
protected:
    void SetUp() override {
        setenv("HOME", home.path().c_str(), 1);
        product.id = "SorrelbyAmp";
        product.version = "1.0.0";
        // The product's layout hook hands over the default channel's device.
        product.adjustLayout = [](const velomamp::Product&, velomamp::LayoutOptions& options) {
            const auto& spec = velomamp::kestwell::roverSpec();
            options.deviceKey = spec.channels[static_cast<size_t>(spec.defaultChannel)].device;
        };
        roots = velomamp::device::FolderRoots::forExecutable(
            juce::File(VELO_RUNTIME_DIR).getChildFile("program"));
        roots.userData = juce::File(home.path().string()).getChildFile("user");
        processor = std::make_unique<velomamp::AmpProcessor>(product, roots);
    }
    void TearDown() override { processor.reset(); }

    int indexOfRig(const char* rigId) const {
        const auto& devices = processor->devices().packs;
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference(i).rigId == rigId) return i;
        return -1;
    }

    velotest::TempDir home;
    juce::ScopedJuceInitialiser_GUI gui;
    velomamp::Product product;
    velomamp::device::FolderRoots roots;
    std::unique_ptr<velomamp::AmpProcessor> processor;
};

TEST_F(FactoryProcessor, FindsTheFactoryFolderAndItsDevices) {
    EXPECT_EQ(velomamp::device::factoryFolder(product.id, roots), factorytest::folder());
    EXPECT_EQ(processor->devices().packs.size(), 3);
}

// Every channel entry names a device the processor has.
TEST_F(FactoryProcessor, EveryChannelFindsItsDevice) {
    const auto& spec = velomamp::kestwell::roverSpec();
    ASSERT_EQ(spec.channels.size(), 6u);
    for (const auto& channel : spec.channels) {
        SCOPED_TRACE(channel.name);
        EXPECT_GE(indexOfRig(channel.device), 0);
    }
}

// The default channel's device is the default of "preamp_device"; our crunch
// device is the default the layout's measured-position rule names.
TEST_F(FactoryProcessor, DefaultsFollowTheFactoryDevices) {
    const auto& spec = velomamp::kestwell::roverSpec();
    const int keyed = indexOfRig(spec.channels[static_cast<size_t>(spec.defaultChannel)].device);
    ASSERT_GE(keyed, 0);
    auto* device = processor->parameters().getParameter("preamp_device");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(juce::roundToInt(device->convertFrom0to1(device->getDefaultValue())), keyed);
    const int named = processor->defaultDeviceIndex();
    ASSERT_GE(named, 0);
    EXPECT_EQ(processor->devices().packs.getReference(named).shownName(), velomamp::preferredDeviceName);
}

}  // namespace

namespace {

// The app's own product, wired with its channel hooks, over the build's
// factory folder: every channel plays its factory device, none is missing.
TEST(FactoryChannels, EveryChannelPlaysItsFactoryDevice) {
    velotest::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI gui;
    auto roots =
        velomamp::device::FolderRoots::forExecutable(juce::File(VELO_RUNTIME_DIR).getChildFile("program"));
    roots.userData = juce::File(home.path().string()).getChildFile("user");
    const auto& product = velomamp::describeProduct(velomamp::kestwell::productWiring());
    auto processor = std::make_unique<velomamp::AmpProcessor>(product, roots);
    ASSERT_NE(processor->productEngine(), nullptr);
    auto* selector = processor->parameters().getParameter("rover_channel");
    ASSERT_NE(selector, nullptr);
    const auto& spec = velomamp::kestwell::roverSpec();
    for (int c = 0; c < static_cast<int>(spec.channels.size()); ++c) {
        SCOPED_TRACE(spec.channels[static_cast<size_t>(c)].name);
        selector->setValueNotifyingHost(selector->convertTo0to1(static_cast<float>(c)));
        processor->timerCallback();
        EXPECT_TRUE(processor->pendingDeviceName().isEmpty());
        const auto& block = processor->capturedDevice();
        ASSERT_NE(block.pack, nullptr);
        EXPECT_EQ(block.pack->rigId, spec.channels[static_cast<size_t>(c)].device);
        EXPECT_TRUE(block.player.active);
        EXPECT_FALSE(block.muted.load());
    }
}

// Controllers 24 to 26 turn the current channel's knob labelled Bass,
// Middle (or Mid) and Treble, wherever it sits among the device's controls,
// and none where the device has no such knob: the Hi-Gain channels' knobs are
// Bass, Treble and Presence, so there CC 25 turns nothing, CC 26 the second
// knob, and Presence is left alone.
TEST(FactoryChannels, ToneControllersTurnTheKnobOfTheirLabelOnEveryChannel) {
    factorytest::RealProduct product;
    auto processor = product.make();
    processor->prepareToPlay(48000.0, 256);
    auto* selector = processor->parameters().getParameter("rover_channel");
    ASSERT_NE(selector, nullptr);
    auto* engine = dynamic_cast<velomamp::channels::Engine*>(processor->productEngine());
    ASSERT_NE(engine, nullptr);
    const juce::StringArray bmt{"Bass", "Middle", "Treble"}, btp{"Bass", "Treble", "Presence"};
    struct Case {
        const char* channel;
        juce::StringArray knobs;
        std::array<int, 3> turned;  // the knob (from 1) each of CC 24, 25, 26 turns; 0 none
    };
    const Case cases[] = {{"Clean", bmt, {1, 2, 3}},   {"Clean Turbo", bmt, {1, 2, 3}},
                          {"Crunch", bmt, {1, 2, 3}},  {"Crunch Turbo", bmt, {1, 2, 3}},
                          {"Hi-Gain", btp, {1, 0, 2}}, {"Hi-Gain Turbo", btp, {1, 0, 2}}};
    const auto& spec = velomamp::kestwell::roverSpec();
    ASSERT_EQ(spec.channels.size(), std::size(cases));
    constexpr int values[3] = {127, 64, 32};
    for (int c = 0; c < static_cast<int>(spec.channels.size()); ++c) {
        const Case& k = cases[c];
        SCOPED_TRACE(k.channel);
        ASSERT_STREQ(spec.channels[static_cast<size_t>(c)].name, k.channel);
        selector->setValueNotifyingHost(selector->convertTo0to1(static_cast<float>(c)));
        processor->timerCallback();
        ASSERT_EQ(engine->channels.selected(), c);
        EXPECT_EQ(engine->channels.measLabels(c), k.knobs);
        const auto knob = [&](int i) {
            auto* p = processor->parameters().getParameter("preamp_meas" + juce::String(i));
            EXPECT_NE(p, nullptr) << i;
            return p;
        };
        for (int i = 1; i <= 6; ++i) knob(i)->setValueNotifyingHost(0.1f);

        juce::AudioBuffer<float> audio(2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        for (int cc = 0; cc < 3; ++cc) midi.addEvent(juce::MidiMessage::controllerEvent(1, 24 + cc, values[cc]), cc);
        processor->processBlock(audio, midi);
        processor->applyMidiCommands();

        for (int i = 1; i <= 6; ++i) {
            float expected = 0.1f;
            for (int cc = 0; cc < 3; ++cc)
                if (k.turned[static_cast<size_t>(cc)] == i) expected = velomamp::midiToneValue(values[cc]);
            EXPECT_NEAR(knob(i)->getValue(), expected, 1e-3f) << "knob " << i;
        }
    }
}

}  // namespace

namespace {

using factorytest::RealProduct;
using factorytest::settleCabinets;

juce::MemoryBlock stateOf(velomamp::AmpProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void expectSameCabinet(velomamp::AmpProcessor& restored, const juce::String& tag,
                       const juce::MemoryBlock& saved) {
    settleCabinets(restored);
    EXPECT_EQ(restored.installedCabinet().tag, tag);
    EXPECT_TRUE(restored.parameters().state["cab_ir_user"].toString().isEmpty());
    EXPECT_EQ(stateOf(restored), saved);
}

// The fault: a fresh processor asks for its channel's drawn cabinet when it is
// made; the answer arrived after the restore and replaced the factory response
// the saved state plays, so the next start played another cabinet.
TEST(FactoryState, AStateOnAFactoryResponseRestoresToThatResponse) {
    RealProduct product;
    {
        VELO_REQUIRE_FIXTURE(path, "hostile/state/cabinet-restored-as-drawn.state");
        const auto bytes = velotest::readFile(path);
        const juce::MemoryBlock saved(bytes.data(), bytes.size());
        auto restored = product.make();
        restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        SCOPED_TRACE("the saved fixture");
        expectSameCabinet(*restored, "factory:10", saved);
    }
    // The same as a player meets it: a factory pick, then quit at once.
    auto original = product.make();
    settleCabinets(*original);
    ASSERT_TRUE(original->installedCabinet().tag.startsWith("user:"));  // the channel's drawn cabinet
    auto* choice = original->parameters().getParameter("cab_ir");
    choice->setValueNotifyingHost(choice->convertTo0to1(10.0f));
    original->timerCallback();
    ASSERT_EQ(original->installedCabinet().tag, "factory:10");
    const auto saved = stateOf(*original);
    auto restored = product.make();
    restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    SCOPED_TRACE("a state taken right after the pick");
    expectSameCabinet(*restored, "factory:10", saved);
    ASSERT_NE(restored->installedCabinet().bytes, nullptr);
    ASSERT_NE(original->installedCabinet().bytes, nullptr);
    EXPECT_EQ(*restored->installedCabinet().bytes, *original->installedCabinet().bytes);
}

// A factory pick made before the channel's drawn cabinet, asked for when the
// processor was made, came back: the render replaced the pick.
TEST(FactoryState, AFactoryPickStaysWhenTheChannelsDrawnCabinetComesBackAfterIt) {
    RealProduct product;
    auto processor = product.make();
    processor->timerCallback();
    factorytest::setPlain(*processor, "cab_ir", 10.0f);
    processor->timerCallback();
    ASSERT_EQ(processor->installedCabinet().tag, "factory:10");
    settleCabinets(*processor);
    EXPECT_EQ(processor->installedCabinet().tag, "factory:10");
}

}  // namespace

namespace {

// States taken at random moments of a player's edits, gliding controls among
// them, restore in a fresh processor with another user folder to the same
// state, byte for byte, and the same installed cabinet. (Device indices past
// the installed devices are left out: the restore resolves those by name.)
TEST(FactoryState, StatesTakenAtRandomMomentsComeBackAsTheyWere) {
    std::mt19937 random(7);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        RealProduct first;
        auto original = first.make();
        settleCabinets(*original);
        const auto& parameters = original->getParameters();
        const bool glide = random() % 2 == 0;
        if (glide) original->beginGesture();
        for (int edits = 1 + static_cast<int>(random() % 10); edits-- > 0;) {
            auto* parameter =
                parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            if (ranged != nullptr && ranged->paramID == "preamp_device") continue;
            parameter->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
            for (int ticks = static_cast<int>(random() % 4); ticks-- > 0;) original->timerCallback();
            if (random() % 3 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(random() % 50));
        }
        const auto saved = stateOf(*original);
        if (glide) original->endGesture();

        RealProduct second;
        auto restored = second.make();
        restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        settleCabinets(*restored);
        EXPECT_EQ(restored->installedCabinet().tag, original->installedCabinet().tag);
        EXPECT_TRUE(stateOf(*restored) == saved);
    }
}

}  // namespace

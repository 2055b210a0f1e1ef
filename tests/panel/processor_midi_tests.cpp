// MIDI commands reach the processor with no editor at all, as in the app run
// without a window: the messages go through processBlock, the processor's own
// pickup applies them on the message thread, and the channel and parameters
// change. This product's channel model with its three devices installed.

#include <functional>

#include <gtest/gtest.h>

#include "panel/channels/channel_engine.h"
#include "panel/console_rig.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

struct WindowlessRig {
    velotest::TempDir dir;
    velomamp::Product product = consoletest::consoleProduct();
    velomamp::device::FolderRoots roots;
    std::unique_ptr<velomamp::AmpProcessor> processor;

    WindowlessRig() {
        roots.userData = juce::File(dir.path().string());
        consoletest::installChannelDevices(roots);
        processor = std::make_unique<velomamp::AmpProcessor>(product, roots);
        processor->prepareToPlay(48000.0, 64);
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
    }

    auto& engine() { return *dynamic_cast<velomamp::channels::Engine*>(processor->productEngine()); }

    juce::RangedAudioParameter& param(const juce::String& id) {
        auto* p = processor->parameters().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    float normalised(const juce::String& id) { return param(id).getValue(); }
    void setNormalised(const juce::String& id, float v) { param(id).setValueNotifyingHost(v); }

    // One audio block carrying `messages`, as the device callback hands it on.
    void play(std::initializer_list<juce::MidiMessage> messages) {
        juce::AudioBuffer<float> audio(2, 64);
        audio.clear();
        juce::MidiBuffer midi;
        int at = 0;
        for (const auto& m : messages) midi.addEvent(m, at++);
        processor->processBlock(audio, midi);
    }

    // Runs the message loop (the processor's own timers) until `done` holds;
    // false after five seconds.
    static bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return done();
    }
};

TEST(ProcessorMidi, ProgramChangeSelectsTheChannelWithoutAnEditor) {
    WindowlessRig rig;
    ASSERT_NE(rig.processor->productEngine(), nullptr);
    ASSERT_GE(rig.engine().channels.count(), 4);
    EXPECT_EQ(rig.engine().channels.selected(), 0);

    rig.play({juce::MidiMessage::programChange(16, 3)});
    ASSERT_TRUE(WindowlessRig::until([&] { return rig.engine().channels.selected() == 3; }))
        << "channel " << rig.engine().channels.selected();
    // The selector parameter (what the state saves) follows.
    auto& selector = rig.param(rig.engine().channels.spec->channelParam);
    EXPECT_EQ(juce::roundToInt(selector.convertFrom0to1(selector.getValue())), 3);
    EXPECT_EQ(rig.processor->midiProgram().load(), -1);  // taken

    // A program past the last channel changes nothing.
    rig.play({juce::MidiMessage::programChange(1, 120)});
    ASSERT_TRUE(WindowlessRig::until([&] { return rig.processor->midiProgram().load() == -1; }));
    EXPECT_EQ(rig.engine().channels.selected(), 3);
}

TEST(ProcessorMidi, ControllersSetTheirParametersWithoutAnEditor) {
    struct Case {
        int number, value;
        const char* id;
        float before, expected;
    };
    // Bass, Middle and Treble are the first three controls of each channel's
    // device, so their parameters are its first three measured positions.
    const Case cases[] = {
        {21, 64, "cab_hpf_on", 0.0f, 1.0f},       {21, 63, "cab_hpf_on", 1.0f, 0.0f},
        {22, 127, "cab_lpf_on", 0.0f, 1.0f},      {22, 0, "cab_lpf_on", 1.0f, 0.0f},
        {23, 127, "preamp_gain", 0.3f, 1.0f},     {23, 0, "preamp_gain", 0.3f, 0.0f},
        {24, 64, "preamp_meas1", 0.9f, 0.5f},     {24, 127, "preamp_meas1", 0.2f, 1.0f},
        {25, 0, "preamp_meas2", 0.7f, 0.0f},      {26, 32, "preamp_meas3", 0.9f, 0.25f},
    };
    WindowlessRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.number) + " at " + juce::String(c.value));
        rig.setNormalised(c.id, c.before);
        ASSERT_NEAR(rig.normalised(c.id), c.before, 0.02f);
        rig.play({juce::MidiMessage::controllerEvent(1, c.number, c.value)});
        EXPECT_TRUE(WindowlessRig::until([&] { return std::abs(rig.normalised(c.id) - c.expected) < 1e-3f; }))
            << c.id << " is " << rig.normalised(c.id);
    }
}

TEST(ProcessorMidi, ControllerTwentyPicksTheSideOfThePair) {
    WindowlessRig rig;
    auto& engine = rig.engine();
    ASSERT_TRUE(engine.channels.spec->channelsFixed);
    struct Case {
        int from, value, expected;
    };
    for (const Case& c : {Case{2, 127, 3}, Case{3, 64, 3}, Case{3, 0, 2}, Case{4, 63, 4}, Case{0, 100, 1}}) {
        SCOPED_TRACE(juce::String(c.from) + " with " + juce::String(c.value));
        engine.switchTo(c.from);
        ASSERT_EQ(engine.channels.selected(), c.from);
        rig.play({juce::MidiMessage::controllerEvent(5, 20, c.value)});
        EXPECT_TRUE(WindowlessRig::until([&] { return rig.processor->midiController(20).load() == -1; }));
        EXPECT_EQ(engine.channels.selected(), c.expected);
    }
}

}  // namespace

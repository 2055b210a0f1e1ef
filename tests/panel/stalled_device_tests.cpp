// A device that stops calling the processor (its server gone, or a callback
// that no longer runs) must not leave the faceplate showing the last signal:
// the meters, the reduction lamps and the tuner fall to rest as over silence.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "panel/console_rig.h"
#include "support/alloc_trap.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"
#include "support/signals.h"

namespace {

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

constexpr double rate = 48000.0;
constexpr int block = 480;  // 10 ms

// The console as the app's window holds it, over a processor that plays a
// real capture and whose timer passes read the rig's clock; the test runs
// the timers itself.
struct StallRig {
    std::unique_ptr<consoletest::ConsoleRig> rig;
    velomamp::face::Console& console;
    velomamp::AmpProcessor& processor;
    std::uint32_t nowMs = 0;  // set from the real counter once the capture sounds
    std::vector<float> tone;
    std::size_t played = 0;
    juce::AudioBuffer<float> buffer{2, block};
    juce::MidiBuffer midi;
    int steps = 0;

    StallRig(std::unique_ptr<consoletest::ConsoleRig> made, float amplitude)
        : rig(std::move(made)), console(rig->openAsEditor()), processor(*rig->processor) {
        processor.prepareToPlay(rate, block);
        tone = velotest::sine(110.0, rate, static_cast<int>(rate) * 4, amplitude);
        // The prepare leaves the cabinet and the capture to be installed anew
        // by the message thread's passes; until then the output is silent.
        for (int i = 0; i < 400 && processor.engine().meters.outputLevelDb.load() < -60.0f; ++i) {
            play();
            processor.timerCallback();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
        nowMs = juce::Time::getMillisecondCounter();
        processor.passClock = [this] { return nowMs; };
    }

    // One block of the tone, as the device callback hands it on.
    void play() {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample(c, i, tone[(played + static_cast<std::size_t>(i)) % tone.size()]);
        played += block;
        processor.processBlock(buffer, midi);
    }

    // 10 ms on the clock, with or without a block of the tone; the processor's
    // timer, the meters and the tuner face's copy follow every third step, as
    // their 30 Hz timers would.
    void step(bool withBlock, std::size_t& allocations) {
        if (withBlock) {
            velotest::AllocationTrap trap;
            play();
            allocations += trap.count();
        }
        nowMs += 10;
        if (++steps % 3 != 0) return;
        processor.timerCallback();
        console.inputMeter.timerCallback();
        console.outputMeter.timerCallback();
        console.readTuner();
    }
    void run(int count, bool withBlocks, std::size_t& allocations) {
        for (int i = 0; i < count; ++i) step(withBlocks, allocations);
    }
};

TEST(StalledDevice, MetersLampsAndTunerFallToRestWhenNoBlockComes) {
    struct Case {
        const char* name;
        float amplitude;
        bool gateOn;     // with the threshold at its top: the tone lies under it
        float outputDb;  // boost and output trim: pushes the output into the limiter
        // What the tone lights while it plays (the output is not asked of the
        // gated tone).
        bool outputLit, gateLit, limiterLit;
    } const cases[] = {
        {"loud", 0.9f, false, 24.0f, true, false, true},
        {"under the gate", 0.1f, true, 0.0f, false, true, false},
    };
    VELO_REQUIRE_FIXTURE(capture, "captures/standard-clean.nam");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = consoletest::captureConsole(capture);
        ASSERT_NE(made, nullptr);
        StallRig s(std::move(made), c.amplitude);
        s.rig->setPlain("tuner_on", 1.0f);
        s.rig->setPlain("gate_on", c.gateOn ? 1.0f : 0.0f);
        s.rig->setPlain("gate_threshold", -10.0f);
        s.rig->setPlain("out_boost", c.outputDb > 0.0f ? 9.0f : 0.0f);
        s.rig->setPlain("out_trim", c.outputDb);
        auto& face = s.console;
        std::size_t allocations = 0;
        s.run(150, true, allocations);  // 1.5 s of the tone
        EXPECT_EQ(allocations, 0u) << "the audio thread allocated";

        EXPECT_GT(face.inputMeter.litCount(), 0);
        if (c.outputLit) {
            EXPECT_GT(face.outputMeter.litCount(), 0);
        }
        EXPECT_EQ(face.gateLamp.level() > 0.5f, c.gateLit);
        EXPECT_EQ(face.limiterLamp.level() > 0.0f, c.limiterLit);
        EXPECT_NEAR(face.tunerReadings.pitch.frequency, 110.0f, 1.0f);

        // The device stops; a moment later everything reads as over silence:
        // the meters fall at their own rate, the tuner lets its note go after
        // the hold it keeps over silence, and nothing is reduced.
        s.run(250, false, allocations);
        EXPECT_EQ(face.inputMeter.litCount(), 0);
        EXPECT_EQ(face.outputMeter.litCount(), 0);
        EXPECT_FLOAT_EQ(face.gateLamp.level(), 0.0f);
        EXPECT_FLOAT_EQ(face.limiterLamp.level(), 0.0f);
        EXPECT_FLOAT_EQ(face.tunerReadings.pitch.frequency, 0.0f);
        // A gate learnt now hears silence, not the last block's level: it
        // learns nothing and leaves the gate as it was.
        face.gateLearner.start();
        for (int i = 0; i < velomamp::GateLearner::ticksPerRun; ++i) face.gateLearner.timerCallback();
        EXPECT_FALSE(face.gateLearner.isActive());
        EXPECT_FLOAT_EQ(s.rig->plain("gate_on"), c.gateOn ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(s.rig->plain("gate_threshold"), -10.0f);

        // The device plays again: the read-outs follow the tone at once.
        s.run(60, true, allocations);
        EXPECT_GT(face.inputMeter.litCount(), 0);
        EXPECT_NEAR(face.tunerReadings.pitch.frequency, 110.0f, 1.0f);
        EXPECT_EQ(allocations, 0u) << "the audio thread allocated";
    }
}

}  // namespace

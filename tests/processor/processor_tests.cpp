/*
 * Tests the assembled processor from the outside: its answers to the host, bus and stereo-mode
 * rules, MIDI pick-up, audio output, latency and threading. A test builds its product descriptor
 * first and then the processor that refers to it, so the descriptor is destroyed last. Tests that
 * process audio call prepareToPlay beforehand. The timer is driven either directly through
 * timerCallback or by running the message loop.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "processor_fixture.h"
#include "support/alloc_trap.h"

namespace {

using velomamp::AmpProcessor;

// An id without a display name is returned unchanged, and the lookup is case-sensitive. Each
// processor is a temporary that is gone before the product's id is altered.
TEST(Processor, NameIsTheProductsDisplayNameOrTheId) {
    auto product = velotest::plainProduct();
    EXPECT_EQ(velotest::makeProcessor(product)->getName(), "Sorrelby Amp");
    product.id = "sorrelbyamp";
    EXPECT_EQ(velotest::makeProcessor(product)->getName(), "sorrelbyamp");
}

TEST(Processor, FrameOverrides) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    EXPECT_TRUE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_EQ(processor->createEditor(), nullptr);  // no editor factory in this product
    EXPECT_EQ(processor->getNumPrograms(), 1);
    // There is a single program, so a request for number 3 leaves 0 current.
    processor->setCurrentProgram(3);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "");
    EXPECT_EQ(processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
}

// The two sides must also match: mono in with stereo out is refused although each is accepted in a
// matching pair.
TEST(Processor, BusLayoutsMustBeMonoOrStereoOnBothSides) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    using Set = juce::AudioChannelSet;
    struct Case {
        const char* name;
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), false},
        {"disabled input", Set::disabled(), Set::stereo(), false},
        {"5.1", Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmpProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.supported);
    }
}

// Chain 0 starts at 1 in a plug-in and at 2 standalone, while chain 1 starts at 0 even when
// standalone.
TEST(Processor, StereoDefaultFollowsTheWrapperAndTheChain) {
    struct Case {
        const char* name;
        int chain;
        bool standalone;
        float expected;
    };
    const Case cases[] = {
        {"plug-in guitar", 0, false, 1}, {"standalone guitar", 0, true, 2}, {"bass", 1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto product = velotest::plainProduct();
        product.chain = c.chain;
        // The wrapper type is a global that counts at construction, so it has to be set before the
        // processor is made.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType =
            c.standalone ? AmpProcessor::wrapperType_Standalone : AmpProcessor::wrapperType_Undefined;
        auto processor = velotest::makeProcessor(product);
        // Put back at once; otherwise processors made by later tests would count as standalone
        // too.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = AmpProcessor::wrapperType_Undefined;
        EXPECT_EQ(velotest::plainValue(*processor, "stereo_mode"), c.expected);
    }
}

TEST(Processor, LayoutChangeMovesStereoModeOnlyWhileTheUserHasNotChosen) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    ASSERT_EQ(velotest::plainValue(*processor, "stereo_mode"), 1.0f);
    // Mono buses: the processor wants mono.
    AmpProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    // Asserted, because a refused layout would leave the mode alone and make the next check fail
    // for the wrong reason.
    ASSERT_TRUE(processor->setBusesLayout(mono));
    EXPECT_EQ(velotest::plainValue(*processor, "stereo_mode"), 0.0f);
    // The user picks "Stereo Space"; a later layout change leaves it.
    velotest::setPlain(*processor, "stereo_mode", 2.0f);
    AmpProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(processor->setBusesLayout(stereo));
    // 2 is neither the initial default of 1 nor the mono value 0, so an automatic move would show.
    EXPECT_EQ(velotest::plainValue(*processor, "stereo_mode"), 2.0f);
}

// The audio callback keeps one value per controller number, whatever the MIDI channel: channel 1
// sends 100, then channel 3 sends 10, and 10 remains. Taking a value clears it, so the second take
// returns -1.
TEST(Processor, MidiRecordsTheLatestControllerAndProgram) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> audio(2, 64);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, 100), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 20, 10), 5);
    midi.addEvent(juce::MidiMessage::programChange(16, 5), 7);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 8);
    // A control change for controller 22 that lacks its value byte. It has to be passed over, as
    // there is no third byte to read.
    const juce::uint8 shortControl[2] = {0xb0, 22};
    midi.addEvent(shortControl, 2, 10);
    processor->processBlock(audio, midi);

    EXPECT_EQ(midi.getNumEvents(), 5);  // read, not consumed
    EXPECT_EQ(processor->takeController(20), 10);
    EXPECT_EQ(processor->takeController(20), -1);
    EXPECT_EQ(processor->takeController(22), -1);
    // The note number 60 must not be mistaken for a controller number.
    EXPECT_EQ(processor->takeController(60), -1);
    EXPECT_EQ(processor->takeProgram(), 5);
    EXPECT_EQ(processor->takeProgram(), -1);
}

// The buffers are built before the measured calls, so only processBlock is watched. They cover a
// stereo block far longer than the 64 prepared samples, a mono block and one without channels.
TEST(Processor, AudioCallbackAllocatesNothing) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    processor->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> stereo(2, 1000), mono(1, 100), none(0, 512);
    stereo.clear();
    mono.clear();
    juce::MidiBuffer midi;
    midi.ensureSize(64);
    // Gives the callback a controller to record, so that path is measured as well.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64), 0);
    EXPECT_NO_ALLOCATION(processor->processBlock(stereo, midi));
    EXPECT_NO_ALLOCATION(processor->processBlock(mono, midi));
    EXPECT_NO_ALLOCATION(processor->processBlock(none, midi));
}

// The processor tells a device that stopped calling it from one that plays
// with long gaps between its blocks: only a count that stands still for the
// rest span means stopped, and the next block of any kind ends it.
TEST(Processor, ReadsAsStoppedOnlyOnceNoBlockCameForTheRestSpan) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    // This is 256 ms short of the wrap. At 186 ms a block, the loop below passes it during its
    // second block, so the elapsed time must come out right across zero.
    std::uint32_t now = 0xffffff00u;  // the counter wraps on the way
    // Replaces the clock with the variable above, so the test steps through time instead of
    // waiting.
    processor->passClock = [&now] { return now; };
    processor->prepareToPlay(48000.0, 512);
    const auto& watch = processor->blockWatch();
    juce::AudioBuffer<float> audio(2, 512), none(0, 512);
    audio.clear();
    juce::MidiBuffer midi;
    processor->timerCallback();
    EXPECT_FALSE(watch.atRest());  // no block yet, but not long enough either

    // 8192-sample blocks at 44.1 kHz come 186 ms apart: the timer's looks in
    // between never find the device stopped.
    for (int i = 0; i < 20; ++i) {
        processor->processBlock(audio, midi);
        // Six looks of 31 ms add up to the 186 ms between two blocks.
        for (int t = 0; t < 6; ++t, now += 31) {
            processor->timerCallback();
            EXPECT_FALSE(watch.atRest()) << "block " << i;
        }
    }

    struct Case {
        const char* name;
        juce::AudioBuffer<float>* block;
    } const cases[] = {{"a block", &audio}, {"a block without channels", &none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now += velomamp::BlockWatch::restAfterMs;
        processor->timerCallback();
        EXPECT_TRUE(watch.atRest());
        const float loud = -6.0f;
        // At rest the fallback of -90 is shown in place of the stored level of -6, so a meter does
        // not freeze at its last reading.
        EXPECT_FLOAT_EQ(watch.shown(std::atomic<float>{loud}, -90.0f), -90.0f);

        processor->processBlock(*c.block, midi);
        EXPECT_TRUE(watch.atRest());  // until the timer looks
        processor->timerCallback();
        EXPECT_FALSE(watch.atRest());
        EXPECT_FLOAT_EQ(watch.shown(std::atomic<float>{loud}, -90.0f), loud);
        // One millisecond short of the span, counted from the look that noticed the new block, so
        // the processor must not read as stopped yet.
        now += velomamp::BlockWatch::restAfterMs - 1;
        processor->timerCallback();
        EXPECT_FALSE(watch.atRest());
    }
}

// All four channels start at 0.25, so zeros in the last two can only come from processBlock. The
// block of 300 samples exceeds the prepared 128, which means the clearing has to cover more than
// one prepared length.
TEST(Processor, MoreThanTwoHostChannelsAreSilencedBeyondTheFirstTwo) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    processor->prepareToPlay(48000.0, 128);
    juce::AudioBuffer<float> audio(4, 300);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 300; ++i) audio.setSample(c, i, 0.25f);
    juce::MidiBuffer midi;
    processor->processBlock(audio, midi);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 300; ++i) ASSERT_EQ(audio.getSample(c, i), 0.0f);
}

// Stores NaN and both infinities directly in the raw atomics, past the range limits a normal
// parameter change goes through. One processBlock call must replace them.
TEST(Processor, NonFiniteParametersFallBackToTheBuiltInDefaults) {
    auto product = velotest::plainProduct();
    product.adjustLayout = [](const velomamp::Product&, velomamp::LayoutOptions& options) {
        // Makes the product's default differ from the built-in 30, so the final value tells which
        // of them was used.
        options.reverbMix = 20;
    };
    auto processor = velotest::makeProcessor(product);
    processor->prepareToPlay(48000.0, 64);
    auto& tree = processor->parameters();
    tree.getRawParameterValue("in_trim")->store(std::numeric_limits<float>::quiet_NaN());
    tree.getRawParameterValue("preamp_gain")->store(std::numeric_limits<float>::infinity());
    tree.getRawParameterValue("reverb_mix")->store(-std::numeric_limits<float>::infinity());
    juce::AudioBuffer<float> audio(2, 64);
    audio.clear();
    juce::MidiBuffer midi;
    processor->processBlock(audio, midi);
    EXPECT_NEAR(velotest::plainValue(*processor, "in_trim"), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "preamp_gain"), 5.0f);
    // The built-in default, not the product's.
    EXPECT_FLOAT_EQ(velotest::plainValue(*processor, "reverb_mix"), 30.0f);
    // The bad values must not reach the output in the very block that replaces them.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(audio.getSample(0, i)));
}

// 48000 Hz is prepared again after 44100 Hz, so a figure left over from the previous rate would
// show up. The limiter is only part of the total, which is why the total is bounded from below by
// it.
TEST(Processor, ReportsTheRendersLatencyAtEachPrepare) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    struct Case {
        double rate;
        int limiter;
    };
    for (const auto& c : {Case{48000.0, 63}, Case{44100.0, 59}, Case{48000.0, 63}}) {
        SCOPED_TRACE(c.rate);
        processor->prepareToPlay(c.rate, 256);
        EXPECT_EQ(processor->engine().limiterLatency(), c.limiter);
        EXPECT_EQ(processor->getLatencySamples(), processor->engine().latencySamples());
        EXPECT_GE(processor->getLatencySamples(), c.limiter);
    }
    // The switch changes between prepares, and the figure given to the host must match the
    // engine's again after the next one.
    velotest::setPlain(*processor, "limiter_on", 0.0f);
    processor->prepareToPlay(48000.0, 256);
    EXPECT_EQ(processor->getLatencySamples(), processor->engine().latencySamples());
    EXPECT_GE(processor->getTailLengthSeconds(), 8.0);
    EXPECT_LE(processor->getTailLengthSeconds(), 30.0);
}

// Sends a single 0.5 sample through with the effects off and finds the largest output sample. Its
// distance from the input position must equal the reported latency. The switches are set before
// prepareToPlay so that the reported figure takes them into account.
TEST(Processor, AnImpulseComesOutAtTheReportedLatency) {
    const auto product = velotest::plainProduct();
    for (double rate : {44100.0, 48000.0}) {
        for (bool limiter : {true, false}) {
            SCOPED_TRACE(testing::Message() << rate << " limiter " << limiter);
            auto processor = velotest::makeProcessor(product);
            velotest::setPlain(*processor, "limiter_on", limiter ? 1.0f : 0.0f);
            velotest::setPlain(*processor, "delay_on", 0.0f);
            velotest::setPlain(*processor, "reverb_on", 0.0f);
            velotest::setPlain(*processor, "cab_on", 0.0f);
            // No device installed: the amplifier row off, its dry path aligned.
            velotest::setPlain(*processor, "preamp_on", 0.0f);
            processor->prepareToPlay(rate, 128);
            const int total = 4096;
            juce::AudioBuffer<float> audio(2, total);
            audio.clear();
            // Sample 1000 falls in the second block of 512, so the chain has already processed a
            // block when the impulse arrives.
            audio.setSample(0, 1000, 0.5f);
            audio.setSample(1, 1000, 0.5f);
            juce::MidiBuffer midi;
            for (int start = 0; start < total; start += 512) {
                // A view into audio and not a copy, so each call overwrites its own stretch and
                // the whole output can be searched afterwards. The 512 samples are four times the
                // prepared block size.
                juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, start, 512);
                processor->processBlock(block, midi);
            }
            int peakAt = 0;
            for (int i = 0; i < total; ++i)
                if (std::abs(audio.getSample(0, i)) > std::abs(audio.getSample(0, peakAt))) peakAt = i;
            // Guards the search: with silent output peakAt would stay at 0 and the distance would
            // mean nothing.
            EXPECT_GT(std::abs(audio.getSample(0, peakAt)), 0.05f);
            EXPECT_EQ(peakAt - 1000, processor->getLatencySamples());
        }
    }
}

TEST(Processor, ConstructionLeavesTheStateAsTheLayoutSays) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    // The same index as the layout's default for cab_ir.
    EXPECT_EQ(int(processor->parameters().state.getProperty("cab_opening")), 29);
    EXPECT_EQ(processor->parameters().state.getType().toString(), "state");
    EXPECT_EQ(processor->defaultDeviceIndex(), 0);
    EXPECT_TRUE(processor->devices().packs.isEmpty());
    // Nothing is pending before the first audio block, and -1 is the mark for that.
    for (int n = 0; n < AmpProcessor::controllerCount; ++n)
        ASSERT_EQ(processor->midiController(n).load(), -1);
    EXPECT_EQ(processor->midiProgram().load(), -1);
}

// Both processors and the free function return the same pointer, so a change made through one is
// seen through the others.
TEST(Processor, TwoProcessorsShareOneLitByGuitarFlag) {
    const auto product = velotest::plainProduct();
    auto a = velotest::makeProcessor(product);
    auto b = velotest::makeProcessor(product);
    ASSERT_NE(a->litByGuitar(), nullptr);
    EXPECT_EQ(a->litByGuitar(), b->litByGuitar());
    EXPECT_EQ(a->litByGuitar(), velomamp::litByGuitarFlag(product));
    EXPECT_FALSE(a->litByGuitar()->load());
}

// The count stays 0 until the message loop runs, because the timer's callbacks are delivered
// there.
TEST(Processor, TheTimerRunsAfterConstruction) {
    struct Counting : velotest::QuietChannels {
        std::atomic<int>* syncs;
        explicit Counting(std::atomic<int>* s) : syncs(s) {}
        void sync() override { ++*syncs; }
    };
    // Static storage lets the product hook name it without a capture. It is reset below because a
    // repeated run of the test would find the old count.
    static std::atomic<int> syncs{0};
    auto product = velotest::plainProduct();
    product.makeChannels = [](AmpProcessor&) -> std::unique_ptr<velomamp::ProductEngine> {
        return std::make_unique<Counting>(&syncs);
    };
    syncs = 0;
    auto processor = velotest::makeProcessor(product);
    EXPECT_EQ(syncs.load(), 0);  // never during construction
    velotest::runMessageLoop(200);
    // A lower bound, since the number of callbacks in 200 ms depends on the load of the machine.
    EXPECT_GE(syncs.load(), 3);
}

// A host may prepare on its own thread while the message thread runs the
// timer; the prepare and the timer's passes take turns. The channel model's
// pass watches the prepared block size, which every prepare here changes.
std::atomic<int> watchTicks{0};
// Set at the first overlap and not cleared afterwards, so a single hit fails the test.
std::atomic<bool> watchOverlapped{false};
// Null while the processor is being constructed and again after the host thread has ended, which
// makes sync return at once.
AmpProcessor* watched = nullptr;

struct Watch : velotest::QuietChannels {
    void sync() override {
        if (watched == nullptr) return;
        const int before = watched->preparedBlockSize();
        // Holds the pass open between the two readings. A prepare that ran in this gap would
        // change the block size and be noticed.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (watched->preparedBlockSize() != before) watchOverlapped = true;
        ++watchTicks;
    }
};

TEST(Processor, PrepareOnAnotherThreadNeverOverlapsTheTimerPasses) {
    auto product = velotest::plainProduct();
    product.makeChannels = [](AmpProcessor&) -> std::unique_ptr<velomamp::ProductEngine> {
        return std::make_unique<Watch>();
    };
    auto processor = velotest::makeProcessor(product);
    watched = processor.get();
    std::atomic<bool> stop{false};
    std::atomic<int> prepares{0};
    std::thread host([&] {
        const double rates[] = {44100, 48000, 96000};
        for (int i = 0; !stop; ++i) {
            // The sizes cycle through 32, 96, 160, 224 and 288, so two prepares in a row differ;
            // with equal sizes an overlap would go unseen.
            processor->prepareToPlay(rates[i % 3], 32 + (i % 5) * 64);
            ++prepares;
        }
    });
    // Enough of both to have met many times (slow sanitizer builds need longer).
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    // Stops when both sides have run 12 times or after 30 seconds. The checks below need more than
    // 10 of each, so a timeout with too few runs still fails.
    while ((prepares < 12 || watchTicks < 12) && juce::Time::getMillisecondCounter() < until) {
        // The direct call gives one pass per turn, and the message loop then lets the real timer
        // callbacks in as well.
        processor->timerCallback();
        velotest::runMessageLoop(2);
    }
    stop = true;
    host.join();
    // Cleared while the processor still exists, so a later sync cannot follow a dangling pointer.
    watched = nullptr;
    EXPECT_GT(prepares.load(), 10);
    EXPECT_GT(watchTicks.load(), 10);
    EXPECT_FALSE(watchOverlapped.load());
}

// The job uses locals of this test and sleeps for 100 ms. Waiting for started makes sure it is
// running, and not merely queued, when the processor is destroyed. finished is then true at the
// check because the destructor waited for the job.
TEST(Processor, DestructionDrainsTheDeviceJobsFirst) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    std::atomic<bool> started{false}, finished{false};
    processor->deviceJobs().addJob([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    while (!started) std::this_thread::yield();
    processor.reset();
    EXPECT_TRUE(finished.load());
}

}  // namespace

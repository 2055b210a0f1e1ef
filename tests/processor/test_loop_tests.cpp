/*
 * Drives a whole AmpProcessor through two areas: playing test loops from files on disk, and
 * processing host blocks that have no channels. The loop tests write small sine files through
 * LoopFolder, load one with playTestLoop, start it separately, and read the engine's loop state to
 * check length, rates and position. The silent-block tests run the same scenario twice on fresh
 * processors, once with cleared stereo blocks and once with zero-channel blocks, and require
 * matching results. Several checks also count heap allocations around processBlock, which must
 * stay at zero.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "cabinets/ir_test_files.h"
#include "processor_fixture.h"
#include "support/alloc_trap.h"

namespace {

using velomamp::AmpProcessor;

// Loops live below the home folder, which the tests point at a fresh folder
// of their own; each test removes what it wrote.
struct LoopFolder {
    // Held by reference, so a LoopFolder must be declared after its processor: it is then
    // destroyed first, while testLoopFile can still be called. The destructor also runs when an
    // ASSERT leaves a test early.
    const AmpProcessor& processor;
    explicit LoopFolder(const AmpProcessor& p) : processor(p) {}
    ~LoopFolder() { processor.testLoopFile(0).getParentDirectory().deleteRecursively(); }

    // A mono loop: a tone of the given level.
    juce::File write(int index, std::uint32_t frames, double level, std::uint32_t rate = 44100) {
        // Static storage lets the sample lambda below read the level without a capture. Each write
        // overwrites it, so the file's bytes have to be built before the next call.
        static double scale;
        scale = level;
        irtest::FileLayout layout;
        layout.encoding = irtest::Encoding::float32;
        layout.rate = rate;
        layout.frames = frames;
        // The phase moves 0.2 radians per frame, so one cycle takes about 31 frames, or roughly
        // 1400 Hz at 44100.
        layout.value = [](std::uint32_t i, int) { return scale * std::sin(0.2 * i); };
        const auto bytes = irtest::wav(layout);
        const auto file = processor.testLoopFile(index);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
        return file;
    }
};

TEST(TestLoops, AFreshMachineHasNoneAndNothingFails) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    // The list has its nine or five entries even with no file on disk; whether a loop exists is
    // asked separately, per index.
    EXPECT_EQ(AmpProcessor::testLoopFiles(false).loops.size(), 9u);
    EXPECT_EQ(AmpProcessor::testLoopFiles(true).loops.size(), 5u);
    EXPECT_TRUE(juce::String(AmpProcessor::testLoopFiles(true).folder).endsWith("/bass-clean"));
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(processor->testLoopFile(i).exists()) << i;
    EXPECT_FALSE(processor->playTestLoop(0));
    EXPECT_EQ(processor->selectedTestLoop(), -1);

    // Started anyway, an empty player leaves the input alone.
    processor->prepareToPlay(48000.0, 256);
    // With the preamp off, silent input can be compared with exactly zero.
    velotest::setPlain(*processor, "preamp_on", 0.0f);
    processor->startTestLoop();
    juce::AudioBuffer<float> audio(2, 256);
    audio.clear();
    juce::MidiBuffer midi;
    processor->processBlock(audio, midi);
    EXPECT_EQ(audio.getMagnitude(0, 256), 0.0f);
    processor->stopTestLoop();
    EXPECT_FALSE(processor->testLoopPlaying());
}

// The two valid files differ in length, 1000 and 700 frames, so the engine's length shows which
// one is loaded: -5 gives loop 0 and 99 gives loop 8.
TEST(TestLoops, IndicesAreClampedAtBothEndsAndABadFileKeepsTheCurrentLoop) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    LoopFolder folder(*processor);
    folder.write(0, 1000, 1.0);
    folder.write(8, 700, 0.5);
    const auto bad = processor->testLoopFile(2);
    ASSERT_TRUE(bad.replaceWithText("not a sound"));
    struct Case {
        int asked;
        bool loads;
        int selected;  // afterwards
        int length;
    };
    // The rows share one processor, so their order matters. Index 2 holds text and index 3 has no
    // file; both fail and must leave loop 0 from the row before them.
    const Case cases[] = {
        {-5, true, 0, 1000}, {8, true, 8, 700},   {99, true, 8, 700}, {-1, true, 0, 1000},
        {2, false, 0, 1000}, {3, false, 0, 1000}, {20, true, 8, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(processor->playTestLoop(c.asked), c.loads);
        EXPECT_EQ(processor->selectedTestLoop(), c.selected);
        EXPECT_EQ(processor->engine().testLoop.length, c.length);
        EXPECT_EQ(processor->engine().testLoop.position, 0.0);
        EXPECT_FALSE(processor->testLoopPlaying());  // loading never starts it
    }
}

TEST(TestLoops, AMonoLoopAt44kFillsBothChannelsAtItsOwnPace) {
    const auto product = velotest::plainProduct();
    auto processor = velotest::makeProcessor(product);
    LoopFolder folder(*processor);
    folder.write(0, 5000, 0.5);
    // These stages would colour the tone or add a tail, and the check below wants identical
    // samples left and right.
    for (const char* id : {"preamp_on", "limiter_on", "delay_on", "reverb_on", "cab_on"})
        velotest::setPlain(*processor, id, 0.0f);
    processor->prepareToPlay(48000.0, 256);
    ASSERT_TRUE(processor->playTestLoop(0));
    // A reference to the engine's live loop, so the later checks see each change without fetching
    // it again.
    const auto& loop = processor->engine().testLoop;
    EXPECT_EQ(loop.loopRate, 44100.0);
    EXPECT_EQ(loop.hostRate, 48000.0);
    EXPECT_EQ(loop.numChannels, 1);

    processor->startTestLoop();
    juce::AudioBuffer<float> audio(2, 256);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int b = 0; b < 8; ++b) {
        audio.clear();
        // The trap starts after the clear and covers just processBlock; its counts are read before
        // it goes out of scope.
        velotest::AllocationTrap trap;
        processor->processBlock(audio, midi);
        allocations += trap.count() + trap.frees();
    }
    EXPECT_EQ(allocations, 0u);
    // 2048 host samples at 44100/48000 advance the loop by 1881.6 frames, well inside its 5000, so
    // no wrap enters the sum.
    EXPECT_NEAR(loop.position, 8 * 256 * 44100.0 / 48000.0, 1e-6);
    EXPECT_GT(audio.getMagnitude(0, 0, 256), 0.1f);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(audio.getSample(0, i), audio.getSample(1, i));

    processor->stopTestLoop();
    EXPECT_FALSE(processor->testLoopPlaying());
    EXPECT_EQ(loop.position, 0.0);
    EXPECT_EQ(processor->selectedTestLoop(), 0);  // a stopped loop can be resumed

    // A later prepare keeps the loop and plays it at the new host rate.
    processor->prepareToPlay(96000.0, 256);
    EXPECT_EQ(loop.hostRate, 96000.0);
    EXPECT_EQ(loop.loopRate, 44100.0);
    EXPECT_EQ(loop.length, 5000);
}

// A host block without channels moves the delay and reverb on as a block of
// silence would: the delay's time keeps gliding to its new setting.
TEST(SilentBlocks, MoveTheDelayOnByTheirLength) {
    const auto product = velotest::plainProduct();
    const auto run = [&](bool withChannels) {
        auto processor = velotest::makeProcessor(product);
        velotest::setPlain(*processor, "delay_on", 1.0f);
        processor->prepareToPlay(48000.0, 256);
        juce::AudioBuffer<float> stereo(2, 256), none(0, 1000);
        juce::MidiBuffer midi;
        stereo.clear();
        processor->processBlock(stereo, midi);
        // Changed only after a block has been processed, so the delay is already running and has
        // to glide to the new time.
        velotest::setPlain(*processor, "delay_time_ms", 1000.0f);
        std::size_t allocations = 0;
        for (int b = 0; b < 12; ++b) {
            velotest::AllocationTrap trap;
            if (withChannels) {
                // The same 1000 samples in the host's pieces.
                for (int at = 0; at < 1000; at += 256) {
                    // Refers to the memory of stereo instead of copying it. The pieces are 256,
                    // 256, 256 and 232 samples, which add up to the 1000 of the block without
                    // channels.
                    juce::AudioBuffer<float> piece(stereo.getArrayOfWritePointers(), 2, 0,
                                                   std::min(256, 1000 - at));
                    piece.clear();
                    processor->processBlock(piece, midi);
                }
            } else {
                // One block of 1000 samples, longer than the 256 given to prepareToPlay. Twelve
                // rounds make 12000 samples, a quarter of a second.
                processor->processBlock(none, midi);
            }
            allocations += trap.count() + trap.frees();
        }
        EXPECT_EQ(allocations, 0u);
        return processor->engine().delay.currentTimeMs;
    };
    const float silentBlocks = run(true);
    const float noChannels = run(false);
    // Without this check, two delays that never moved would also agree.
    EXPECT_GT(silentBlocks, 350.0f + 1.0f);  // it moved towards 1000 ms
    EXPECT_NEAR(noChannels, silentBlocks, 1e-3f);
}

// A host that sends a block without channels while echoes still ring does not
// cut them: they go on afterwards as they would after silence.
TEST(SilentBlocks, KeepTheEchoesInFlight) {
    const auto product = velotest::plainProduct();
    const auto run = [&](bool withChannels) {
        auto processor = velotest::makeProcessor(product);
        // The first entry spells out std::pair so that the list's type can be deduced; the others
        // can then be plain braces.
        for (const auto& [id, value] : {std::pair{"preamp_on", 0.0f},
                                        {"cab_on", 0.0f},
                                        {"delay_on", 1.0f},
                                        {"delay_repeats", 80.0f},
                                        {"delay_mix", 100.0f}})
            velotest::setPlain(*processor, id, value);
        processor->prepareToPlay(48000.0, 256);
        juce::MidiBuffer midi;
        // Processes in place and returns a copy of the left channel. A burst fills the first 2400
        // samples, so it needs at least that length.
        const auto play = [&](int samples, bool burst) {
            juce::AudioBuffer<float> audio(2, samples);
            audio.clear();
            if (burst)
                for (int i = 0; i < 2400; ++i) audio.setSample(0, i, 0.3f * std::sin(0.05f * float(i)));
            audio.copyFrom(1, 0, audio, 0, 0, samples);
            for (int at = 0; at < samples; at += 256) {
                // Starts at the offset, so each processed piece lands back in its own place in
                // audio.
                juce::AudioBuffer<float> piece(audio.getArrayOfWritePointers(), 2, at,
                                               std::min(256, samples - at));
                processor->processBlock(piece, midi);
            }
            return std::vector<float>(audio.getReadPointer(0), audio.getReadPointer(0) + samples);
        };
        play(4800, true);
        if (withChannels) {
            play(9000, false);
        } else {
            // The whole gap arrives as one block, against 36 pieces in the silent run.
            juce::AudioBuffer<float> none(0, 9000);
            velotest::AllocationTrap trap;
            processor->processBlock(none, midi);
            EXPECT_EQ(trap.count(), 0u);
        }
        return play(24000, false);
    };
    const auto silent = run(true);
    const auto none = run(false);
    double tail = 0.0, difference = 0.0;
    // Skips the first two blocks after the gap, then sums the energy of the echoes and of the
    // difference between the runs.
    for (size_t k = 512; k < silent.size(); ++k) {
        tail += double(silent[k]) * silent[k];
        difference += double(none[k] - silent[k]) * (none[k] - silent[k]);
    }
    EXPECT_GT(tail / double(silent.size()), 1e-6) << "echoes still ring after the gap";
    // The limit is relative to the tail's energy: the difference may reach about a thousandth of
    // its amplitude.
    EXPECT_LT(difference, 1e-6 * tail);
}

}  // namespace

/*
 * Checks how renderInPieces feeds a host block of any length and channel count to a two-channel
 * render in pieces no longer than the prepared block size. Stereo pieces point straight into the
 * host's memory, while a mono host is widened to two channels and only channel 0 comes back. Host
 * channels past the second are silenced.
 */
#include <vector>

#include <gtest/gtest.h>

#include "processor/block_pieces.h"
#include "support/alloc_trap.h"

namespace {

struct Call {
    int channels;
    int samples;
    const float* first;  // where channel 0 of the piece starts
};

// Each sample encodes its place: channel 1, sample 7 holds 100007. The values are whole numbers
// small enough for float to hold exactly, so the tests can compare with equality.
juce::AudioBuffer<float> ramp(int channels, int samples) {
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i) b.setSample(c, i, float(c * 100000 + i));
    return b;
}

TEST(BlockPieces, LongBlocksAreCutIntoPreparedSizes) {
    struct Case {
        const char* name;
        int block, samples;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {"1000 at 256", 256, 1000, {256, 256, 256, 232}},
        {"exactly 256", 256, 256, {256}},
        {"shorter than the block", 256, 100, {100}},
        {"not prepared", 0, 5000, {5000}},
        {"block 1", 1, 3, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = ramp(2, c.samples);
        // The unprepared case has block 0, and max keeps one sample of work space. Its 5000
        // samples must still arrive as one piece, which the pointer check below shows lies in the
        // host block.
        juce::AudioBuffer<float> work(2, std::max(1, c.block));
        std::vector<Call> calls;
        velomamp::renderInPieces(host, c.block, 2, work, [&](juce::AudioBuffer<float>& piece) {
            calls.push_back({piece.getNumChannels(), piece.getNumSamples(), piece.getReadPointer(0)});
        });
        // A fatal check, because the loop below indexes lengths by the number of calls.
        ASSERT_EQ(calls.size(), c.lengths.size());
        int offset = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].samples, c.lengths[i]);
            EXPECT_EQ(calls[i].channels, 2);
            EXPECT_EQ(calls[i].first, host.getReadPointer(0) + offset);  // a view into the host block
            offset += c.lengths[i];
        }
    }
}

TEST(BlockPieces, MonoHostOnStereoRigRendersBothChannelsAndCopiesBackChannelZero) {
    auto host = ramp(1, 100);
    juce::AudioBuffer<float> work(2, 64);
    std::vector<int> lengths;
    velomamp::renderInPieces(host, 64, 2, work, [&](juce::AudioBuffer<float>& piece) {
        ASSERT_EQ(piece.getNumChannels(), 2);
        lengths.push_back(piece.getNumSamples());
        for (int i = 0; i < piece.getNumSamples(); ++i) {
            EXPECT_EQ(piece.getSample(0, i), piece.getSample(1, i));
            // The two channels are made to differ so the copy back shows its source: host sample
            // 10 must become 10.5, where averaging both channels would give 4.75.
            piece.setSample(0, i, piece.getSample(0, i) + 0.5f);
            piece.setSample(1, i, -1.0f);
        }
    });
    EXPECT_EQ(lengths, (std::vector<int>{64, 36}));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(host.getSample(0, i), float(i) + 0.5f);
}

TEST(BlockPieces, ClearMonoHostStaysSilentUnlessTheRenderWritesSomething) {
    juce::AudioBuffer<float> host(1, 32);
    host.clear();
    juce::AudioBuffer<float> work(2, 32);
    work.setSample(0, 3, 9.0f);  // stale content must not leak into the render
    velomamp::renderInPieces(host, 32, 2, work, [&](juce::AudioBuffer<float>& piece) {
        for (int i = 0; i < 32; ++i) EXPECT_EQ(piece.getSample(0, i), 0.0f);
        piece.setSample(0, 5, 0.25f);
    });
    EXPECT_EQ(host.getSample(0, 5), 0.25f);
    // JUCE skips work on a buffer flagged as cleared, so a flag left set after the render wrote
    // 0.25 would let later calls treat the block as silence.
    EXPECT_FALSE(host.hasBeenCleared());

    juce::AudioBuffer<float> quiet(1, 32);
    quiet.clear();
    velomamp::renderInPieces(quiet, 32, 2, work, [&](juce::AudioBuffer<float>& piece) { piece.clear(); });
    EXPECT_TRUE(quiet.hasBeenCleared());
    for (int i = 0; i < 32; ++i) EXPECT_EQ(quiet.getSample(0, i), 0.0f);
}

TEST(BlockPieces, ChannelsBeyondTheRigsTwoAreSilencedAndNeverRendered) {
    // 64 samples fit in one piece, while 300 are cut into 128, 128 and 44, so the silencing is
    // checked across piece borders too.
    for (int samples : {64, 300}) {
        SCOPED_TRACE(samples);
        auto host = ramp(6, samples);
        juce::AudioBuffer<float> work(2, 128);
        int rendered = 0;
        velomamp::renderInPieces(host, 128, 2, work, [&](juce::AudioBuffer<float>& piece) {
            EXPECT_EQ(piece.getNumChannels(), 2);
            rendered += piece.getNumSamples();
        });
        EXPECT_EQ(rendered, samples);
        // The second channel keeps its ramp value, so silencing starts at channel 2 and not
        // earlier.
        EXPECT_EQ(host.getSample(1, 7), 100007.0f);
        for (int c = 2; c < 6; ++c)
            for (int i = 0; i < samples; ++i) ASSERT_EQ(host.getSample(c, i), 0.0f);
    }
}

// The host has a length of 512 but no channel to read, so the length alone must not trigger a
// render.
TEST(BlockPieces, NoChannelsNoRender) {
    juce::AudioBuffer<float> host(0, 512);
    juce::AudioBuffer<float> work(2, 64);
    int calls = 0;
    velomamp::renderInPieces(host, 64, 2, work, [&](juce::AudioBuffer<float>&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The buffers are built before the checked calls, so only the cutting, widening and silencing are
// measured. 1000 samples at 256 take four pieces, which also covers the short last one of 232.
TEST(BlockPieces, CuttingAndWideningAllocateNothing) {
    auto stereo = ramp(2, 1000);
    auto mono = ramp(1, 1000);
    auto wide = ramp(8, 1000);
    juce::AudioBuffer<float> work(2, 256);
    auto render = [](juce::AudioBuffer<float>& piece) { piece.applyGain(0.5f); };
    EXPECT_NO_ALLOCATION(velomamp::renderInPieces(stereo, 256, 2, work, render));
    EXPECT_NO_ALLOCATION(velomamp::renderInPieces(mono, 256, 2, work, render));
    EXPECT_NO_ALLOCATION(velomamp::renderInPieces(wide, 256, 2, work, render));
}

}  // namespace

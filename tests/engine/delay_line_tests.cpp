/*
 * Checks a delay line that keeps its own history for two channels and can be lengthened while
 * audio runs. Counting signals make each sample identify its channel and position, so outputs are
 * compared exactly with the input at an earlier index. A line is prepared with a carried length,
 * each process call asks for a delay, and a longer length offered in between is taken over by the
 * next process call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/effects/delay_line.h"
#include "support/alloc_trap.h"

using velomamp::dsp::DelayLine;

namespace {

// Runs two channels of a counting signal through the line in blocks and
// returns the outputs; sample k of channel c is (k + 1) * (c + 1).
std::vector<std::vector<float>> runRamp(DelayLine& line, int total, int block, int delay, bool inPlace) {
    std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(total)));
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < total; ++k) in[c][static_cast<size_t>(k)] = static_cast<float>((k + 1) * (c + 1));
    // The copy gives the output buffers the input signal, which the in-place runs need because
    // they read from these same buffers.
    std::vector<std::vector<float>> out = in;
    for (int start = 0; start < total; start += block) {
        const int n = std::min(block, total - start);
        const float* src[2] = {in[0].data() + start, in[1].data() + start};
        float* dst[2] = {out[0].data() + start, out[1].data() + start};
        // Source and destination become the same memory here, so the line has to save each input
        // sample before it overwrites it.
        if (inPlace) src[0] = dst[0], src[1] = dst[1];
        line.process(src, dst, 2, n, delay);
    }
    return out;
}

}  // namespace

TEST(DelayLine, DelaysByTheAskedOrCarriedLength) {
    struct Case {
        int carried, delay, block;
        bool inPlace;
    };
    // The cases cover blocks shorter and longer than the history, an asked delay below, equal to
    // and above the carried length, no delay at all, and a line that carries nothing.
    const Case cases[] = {{63, 63, 1, false},  {63, 63, 31, true},  {63, 63, 500, false},
                          {63, 20, 31, false}, {63, 100, 31, true}, {512, 300, 500, true},
                          {512, 0, 31, false}, {0, 10, 31, false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "carried " << tc.carried << " delay " << tc.delay << " block "
                                        << tc.block << (tc.inPlace ? " in place" : ""));
        DelayLine line;
        line.prepare(tc.carried);
        const auto out = runRamp(line, 2000, tc.block, tc.delay, tc.inPlace);
        // A request beyond the carried length is cut to it: 100 asked with 63 carried gives 63, so
        // sample 63 is the first one heard, and the shortfall is flagged.
        const int d = std::min(tc.delay, tc.carried);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2000; ++k) {
                const float expected = k < d ? 0.0f : static_cast<float>((k - d + 1) * (c + 1));
                ASSERT_EQ(out[c][static_cast<size_t>(k)], expected) << "channel " << c << " sample " << k;
            }
        EXPECT_EQ(line.shortfall(), tc.delay > tc.carried);
    }
}

TEST(DelayLine, GrowsOnTheAudioThreadWithSilenceInThePast) {
    DelayLine line;
    line.prepare(63);
    std::vector<float> signal(400);
    for (size_t k = 0; k < signal.size(); ++k) signal[k] = static_cast<float>(k + 1);
    std::vector<float> out(signal.size());
    const float* in[1] = {signal.data()};
    float* o[1] = {out.data()};
    line.process(in, o, 1, 200, 100);
    EXPECT_TRUE(line.shortfall());
    // Only 63 samples are carried, so the request for 100 yields index 87, whose value is 88.
    EXPECT_EQ(out[150], signal[150 - 63]);

    // Offering only leaves the larger set waiting; memory is obtained here, outside the trapped
    // process call that puts it to use.
    EXPECT_TRUE(line.offerLength(100));
    EXPECT_FALSE(line.offerLength(120)) << "a second set while one waits";
    EXPECT_EQ(line.carried(), 63) << "the take-over belongs to the audio thread";

    // The second call continues the same stream at sample 200, so its first outputs have to come
    // from the history kept across the change.
    const float* in2[1] = {signal.data() + 200};
    float* o2[1] = {out.data() + 200};
    {
        velotest::AllocationTrap trap;
        line.process(in2, o2, 1, 200, 100);
        EXPECT_EQ(trap.count(), 0u);
    }
    EXPECT_EQ(line.carried(), 100);
    EXPECT_EQ(line.pending(), 0);
    // The grown history holds the last 63 samples; the 37 before them are silence.
    for (int k = 200; k < 400; ++k) {
        const int src = k - 100;
        // Samples 0 to 136 had already left the old history. Outputs 200 to 236 are therefore
        // silent, and output 237 is signal[137], or 138.
        const float expected = src < 200 - 63 ? 0.0f : signal[static_cast<size_t>(src)];
        ASSERT_EQ(out[static_cast<size_t>(k)], expected) << "sample " << k;
    }
    EXPECT_TRUE(line.shortfall()) << "only prepare clears the flag";
    EXPECT_FALSE(line.offerLength(80)) << "the line never shrinks";
}

TEST(DelayLine, HistoryAdvancesWithoutOutputAndWithMissingChannels) {
    DelayLine line;
    line.prepare(40);
    std::vector<float> a(300, 0.0f), b(300, 0.0f);
    for (int k = 0; k < 300; ++k)
        a[static_cast<size_t>(k)] = b[static_cast<size_t>(k)] = static_cast<float>(k + 1);
    // Samples 0..99 without output, 100..199 with channel 0 only, then stereo.
    const float* in0[2] = {a.data(), b.data()};
    // A null output still feeds the history: sample 100, the first with output, must be a[60],
    // which arrived during this call.
    line.process(in0, nullptr, 2, 100, 40);
    std::vector<float> outA(300), outB(300);
    const float* in1[1] = {a.data() + 100};
    float* o1[1] = {outA.data() + 100};
    line.process(in1, o1, 1, 100, 40);
    const float* in2[2] = {a.data() + 200, b.data() + 200};
    float* o2[2] = {outA.data() + 200, outB.data() + 200};
    line.process(in2, o2, 2, 100, 40);
    for (int k = 100; k < 300; ++k) ASSERT_EQ(outA[static_cast<size_t>(k)], a[static_cast<size_t>(k - 40)]);
    // Channel 1 had no input for samples 100..199: its history is silence there.
    for (int k = 200; k < 240; ++k) ASSERT_EQ(outB[static_cast<size_t>(k)], 0.0f) << k;
    for (int k = 240; k < 300; ++k) ASSERT_EQ(outB[static_cast<size_t>(k)], b[static_cast<size_t>(k - 40)]);
}

TEST(DelayLine, CopiesChannelsBeyondTheSecondUndelayed) {
    DelayLine line;
    line.prepare(8);
    std::vector<float> in[3], out[3];
    for (int c = 0; c < 3; ++c) {
        in[c].assign(16, static_cast<float>(c + 1));
        // The fill of -1 matches neither silence nor an input value, so an output that was never
        // written would show up.
        out[c].assign(16, -1.0f);
    }
    const float* src[3] = {in[0].data(), in[1].data(), in[2].data()};
    float* dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    line.process(src, dst, 3, 16, 8);
    EXPECT_EQ(out[0][7], 0.0f);
    EXPECT_EQ(out[0][8], 1.0f);
    // The third channel has no history, so its first sample is already the input, while channel 0
    // waits eight samples.
    EXPECT_EQ(out[2][0], 3.0f);
    EXPECT_EQ(out[2][15], 3.0f);
}

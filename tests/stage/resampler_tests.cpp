/*
 * Drives the sample-rate converter and the rule that decides when it is needed. A converter is
 * designed first, then fed by push and emptied by pull; its buffer and read position last between
 * calls, so output length and delay can be checked sample by sample. The expected figures rest on
 * one layout: 64 silent history samples after a design or a clear, a read position starting at 32,
 * and an output given while 32 samples lie beyond the current one.
 */
#include "stage/resampler.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using tarnwick::nam::NamStage;
using Resampler = NamStage::Resampler;

namespace {

// Pushes the input in blocks and collects everything the converter gives.
std::vector<float> convert(Resampler& r, const std::vector<float>& input, int block) {
    std::vector<float> out;
    // At the steepest rise tested, 48000 to 96000, a block gives about two outputs per input, so
    // this size lets one pull empty the converter.
    std::vector<float> chunk(static_cast<std::size_t>(block) * 4 + 64);
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - at));
        r.push(input.data() + at, n);
        const int got = r.pull(chunk.data(), static_cast<int>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
}

}  // namespace

TEST(RateMatch, ResamplesOnlyBeyondHalfAHertzWithTheConvertersLatency) {
    struct Case {
        double host, model;
        double modelRate;
        bool resample;
        int latency;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The latencies fit 32 * (1 + host / model): 88200 gives 32 + 58.8 = 90.8, so 91, and 192000
    // gives 32 + 128 = 160. Zero, negative and NaN model rates count as 48000, and a gap of 0.4 Hz
    // keeps the model's own rate with no latency.
    const Case cases[] = {
        {48000, 0, 48000, false, 0},       {44100, 48000, 48000, true, 61},  // lround(61.4)
        {48000.4, 48000, 48000, false, 0}, {48000, 48000.4, 48000.4, false, 0},
        {88200, 48000, 48000, true, 91},   {96000, 48000, 48000, true, 96},
        {192000, 48000, 48000, true, 160}, {48000, -1, 48000, false, 0},
        {44100, nan, 48000, true, 61},     {48001, 48000, 48000, true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.host << " / " << c.model);
        const auto m = NamStage::rateMatch(c.host, c.model);
        EXPECT_EQ(m.modelRate, c.modelRate);
        EXPECT_EQ(m.resample, c.resample);
        EXPECT_EQ(m.latencySamples, c.latency);
    }
    EXPECT_EQ(NamStage::maxLatencySamples(48000), 64);
    EXPECT_EQ(NamStage::maxLatencySamples(96000), 96);
    EXPECT_EQ(NamStage::maxLatencySamples(44100), 61);
    // The bound covers every model the stage accepts (48000 ± 0.5 Hz).
    for (double host : {44100.0, 88200.0, 96000.0, 192000.0})
        EXPECT_GE(NamStage::maxLatencySamples(host), NamStage::rateMatch(host, 47999.5).latencySamples);
}

TEST(Resampler, DesignSetsStepIdentityAndANormalisedTable) {
    struct Case {
        double source, target;
        double step;
        bool identity;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The step is the input advance per output, source / target, so 44100 / 48000 = 0.91875. A
    // rate that is zero, negative, NaN or infinite gives the identity instead of an unusable step.
    const Case cases[] = {
        {44100, 48000, 0.91875, false},
        {48000, 44100, 48000.0 / 44100.0, false},
        {48000, 48000, 1.0, true},
        {0, 48000, 1.0, true},
        {-44100, 48000, 1.0, true},
        {nan, 48000, 1.0, true},
        {48000, std::numeric_limits<double>::infinity(), 1.0, true},
        {1e7, 1.0, 1.0, false},  // a ratio beyond 10^6 runs at step 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
        Resampler r;
        r.design(100, c.source, c.target);
        EXPECT_TRUE(r.isDesigned());
        EXPECT_DOUBLE_EQ(r.stepSize(), c.step);
        EXPECT_EQ(r.isIdentity(), c.identity);
        EXPECT_EQ(r.capacity(), 172);
        EXPECT_EQ(r.filled(), 64);
        EXPECT_EQ(r.readPosition(), 32.0);
        if (c.identity) {
            EXPECT_TRUE(r.coefficients().empty());
            continue;
        }
        // The loop below reads through a raw pointer, so a wrong size must stop the test here.
        // Phases run from 0 to 512 inclusive, hence 513 rows.
        ASSERT_EQ(r.coefficients().size(), 513u * 64u);
        for (int p = 0; p <= 512; ++p) {
            const float* row = r.coefficients().data() + p * 64;
            // The 0.0 start makes the sum run in double. A row sum away from 1 would give that
            // phase a gain of its own.
            EXPECT_NEAR(std::accumulate(row, row + 64, 0.0), 1.0, 1e-5) << "phase " << p;
        }
        float out[8];
        EXPECT_EQ(r.pull(out, 8), 0);  // nothing before input arrives
    }
}

// A 64-tap filter with its cutoff at 0.99 of the lower Nyquist frequency: tones
// in the band pass at unit gain, and tones past the transition band that would
// fold back below the target's Nyquist frequency are removed.
TEST(Resampler, PassesTheBandAndRejectsWhatWouldAlias) {
    struct Case {
        double source, target;
        std::vector<double> pass;
        double stop;  // 0: no alias band to test
    };
    // The stop tones would fold to target minus tone: 36000 to 12000, 40000 to 8000 and 34000 to
    // 14000, well inside the target's band.
    const Case cases[] = {
        {44100, 48000, {1000, 10000, 18000}, 0}, {48000, 44100, {1000, 10000, 18000}, 0},
        {48000, 96000, {1000, 18000}, 0},        {96000, 48000, {1000, 18000}, 36000},
        {192000, 48000, {1000, 12000}, 40000},   {88200, 48000, {1000, 18000}, 34000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " -> " << c.target);
        const int n = static_cast<int>(c.source / 4);
        const auto run = [&](double f) {
            Resampler r;
            r.design(2 * 512 + 16, c.source, c.target);
            const auto out = convert(r, velotest::sine(f, c.source, n), 512);
            // The 64 silent history samples last up to 128 outputs at step 0.5, so dropping 200
            // keeps the start-up out of the measurements.
            return std::vector<float>(out.begin() + 200, out.end());
        };
        for (double f : c.pass)
            EXPECT_NEAR(velotest::amplitudeAt(run(f), f, c.target), 1.0, 0.002) << f << " Hz";
        if (c.stop > 0) {
            // The level is taken over the whole output because a remainder of the tone would show
            // at its folded frequency, not at its own.
            EXPECT_LT(velotest::rmsDb(run(c.stop)), -80.0) << c.stop << " Hz";
        }
    }
}

TEST(Resampler, StepOneGivesEverySampleBackThirtyTwoLater) {
    const std::vector<float> input = velotest::whiteNoise(300, 1.0f, 3);
    for (int block : {1, 31, 300}) {
        SCOPED_TRACE(block);
        Resampler identity;
        identity.design(2 * block + 16, 48000, 48000);
        const auto out = convert(identity, input, block);
        ASSERT_EQ(out.size(), input.size());
        for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], 0.0f);
        for (std::size_t i = 32; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - 32]) << i;
    }
    // Step 1 through the filter: one output per input, a step centred 32 late.
    Resampler filtered;
    filtered.design(400, 1e7, 1.0);
    ASSERT_FALSE(filtered.isIdentity());
    const auto out = convert(filtered, std::vector<float>(300, 1.0f), 300);
    ASSERT_EQ(out.size(), 300u);
    // The input's step from 0 to 1 must cross one half between outputs 31 and 32, which ties the
    // filter's delay to the identity's 32.
    EXPECT_LT(out[31], 0.5f);
    EXPECT_GT(out[32], 0.5f);
    EXPECT_NEAR(out[299], 1.0f, 1e-5f);
}

TEST(Resampler, OverfullPushKeepsTheNewestAndClearRestarts) {
    Resampler r;
    r.design(28, 48000, 48000);  // 100 samples of buffer
    std::vector<float> ramp(250);
    std::iota(ramp.begin(), ramp.end(), 1.0f);
    r.push(ramp.data(), 250);
    EXPECT_EQ(r.filled(), 100);
    EXPECT_EQ(r.readPosition(), 31.0);
    std::vector<float> out(100);
    const int got = r.pull(out.data(), 100);
    // The newest 100 of 1 to 250 are 151 to 250, so index 31 holds 182. Outputs read indexes 31 to
    // 67, as 67 + 32 = 99 is the last one filled.
    ASSERT_EQ(got, 100 - 32 - 31);
    EXPECT_EQ(out[0], 250.0f - 100 + 32);  // buffer[31] of the newest 100

    // More input than the free room drops the oldest samples only.
    r.clear();
    r.push(ramp.data(), 30);
    // Dropping 24 would move the read position from 32 to 8; it is held at 31, so the samples
    // before it still exist.
    r.push(ramp.data() + 30, 30);  // 64 + 60 > 100: 24 of the silent history go
    EXPECT_EQ(r.filled(), 100);
    EXPECT_EQ(r.readPosition(), 31.0);

    r.clear();
    EXPECT_EQ(r.filled(), 64);
    EXPECT_EQ(r.readPosition(), 32.0);
    EXPECT_EQ(r.pull(out.data(), 10), 0);
    r.push(ramp.data(), 5);
    ASSERT_EQ(r.pull(out.data(), 10), 5);
    EXPECT_EQ(out[4], 0.0f);  // still the history's silence
}

TEST(Resampler, PushAndPullDoNotAllocate) {
    Resampler r;
    r.design(2 * 64 + 16, 44100, 48000);
    const auto input = velotest::sine(1000, 44100, 64);
    std::vector<float> out(200);
    // Built after the design and the vectors, so their own allocations lie before it. 64 inputs
    // give about 70 outputs, well within the 200.
    velotest::AllocationTrap trap;
    for (int i = 0; i < 50; ++i) {
        r.push(input.data(), 64);
        r.pull(out.data(), 200);
    }
    r.clear();
    EXPECT_EQ(trap.count(), 0u);
    EXPECT_EQ(trap.frees(), 0u);
}

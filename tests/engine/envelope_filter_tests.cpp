/*
 * Checks an envelope-controlled filter and the stage that wraps it by feeding blocks in place and
 * comparing cut-offs, gains and samples with values worked out from formulas. Settings go in
 * through update, first before prepare and in some tests again between blocks; run then filters
 * the channel buffers, steered by a separate key signal or by the audio itself. Where a test needs
 * a known cut-off it holds the key at a constant level, so that the sweep settles and steady-state
 * formulas apply. The stage takes its settings as a snapshot with the block, and its published
 * cut-offs are read back by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effects/envelope_filter.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::EnvelopeFilter;
using velomamp::dsp::EnvelopeFilterStage;

namespace {

// Parameters not set here keep their defaults; a test that needs another one, such as keepLows or
// active, sets it on the returned copy.
EnvelopeFilter::Parameters wah(float amount, int direction = 0, int range = 1, int mode = 0) {
    EnvelopeFilter::Parameters p;
    p.amount = amount;
    p.direction = direction;
    p.range = range;
    p.mode = mode;
    return p;
}

// Runs audio with a separate detector signal held at `level` and returns the
// filter's cut-off afterwards.
double cutoffAfter(EnvelopeFilter& f, float level, int numSamples, int block,
                   std::vector<float>* audio = nullptr) {
    // One block of key serves the whole run because a constant level reads the same at any
    // position.
    std::vector<float> key(static_cast<size_t>(block), level);
    std::vector<float> silence(static_cast<size_t>(block), 0.0f);
    // The audio is filtered in place and must hold at least numSamples. The last block is cut to
    // what remains: 24000 samples in blocks of 31 end with a block of 6.
    for (int start = 0; start < numSamples; start += block) {
        const int n = std::min(block, numSamples - start);
        float* ch[1] = {audio != nullptr ? audio->data() + start : silence.data()};
        const float* k[1] = {key.data()};
        f.run(ch, 1, n, k, true);
    }
    return f.currentCutoffHz();
}

}  // namespace

TEST(EnvelopeFilter, CutoffFollowsTheEnvelopeAcrossItsRange) {
    struct Case {
        double rate;
        int block, direction, range;
        float level;
        double low, high;
    };
    const Case cases[] = {
        {48000.0, 31, 0, 1, 0.5f, 150.0, 3000.0},     // loud: the top of the range
        {48000.0, 31, 0, 1, 0.0f, 150.0, 3000.0},     // silent: the bottom
        {44100.0, 500, 0, 0, 0.01f, 100.0, 1500.0},   // part way
        {96000.0, 64, 1, 2, 0.05f, 300.0, 6000.0},    // downward
        {192000.0, 1, 1, 5, 0.0f, 300.0, 6000.0},     // range 5 behaves as 2
        {48000.0, 64, 0, 1, 0.0003f, 150.0, 3000.0},  // below the threshold
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rate << " Hz, level " << tc.level << ", range " << tc.range
                                        << ", direction " << tc.direction);
        EnvelopeFilter f;
        f.update(wah(1.0f, tc.direction, tc.range));  // amount 1: level 18 dB
        ASSERT_TRUE(f.prepare(tc.rate, 512));
        // Half a second at any rate lets the detector and the sweep settle, so the result can be
        // held against a static formula.
        const double hz = cutoffAfter(f, tc.level, static_cast<int>(0.5 * tc.rate), tc.block);
        // The sweep spans the 30 dB below -18 dBFS.
        double position = 0.0;
        // Level 0.01 is -40 dB and gives (-40 + 48) / 30 = 0.267; level 0.5 gives 1.4, clamped to
        // 1. At or below the threshold the position stays 0.
        if (tc.level > 0.0f && tc.level > f.currentThreshold())
            position = std::clamp((20.0 * std::log10(tc.level) + 18.0 + 30.0) / 30.0, 0.0, 1.0);
        const double span = std::log2(tc.high / tc.low);
        // Equal steps of position are equal frequency ratios: 0.267 of the way from 100 to 1500 Hz
        // is about 206 Hz. Downward the sweep starts from the top, so level 0.05, position 0.733,
        // lands near 668 Hz.
        const double expected =
            tc.direction == 0 ? tc.low * std::exp2(span * position) : tc.high * std::exp2(-span * position);
        EXPECT_NEAR(hz / expected, 1.0, 0.005) << "position " << position;
    }
}

TEST(EnvelopeFilter, SweepShapesTheSoundAndKeepsTheLows) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const int n = static_cast<int>(0.5 * rate);
        // The key sets the cut-off independently of the tone, so the tone can stay at amplitude
        // 0.1 while the filter is held closed or open.
        auto gainAt = [&](double hz, float keyLevel, bool keepLows) {
            EnvelopeFilter f;
            auto p = wah(1.0f);
            p.keepLows = keepLows;
            f.update(p);
            f.prepare(rate, 256);
            auto x = velotest::sine(hz, rate, n, 0.1f);
            cutoffAfter(f, keyLevel, n, 256, &x);
            // Only the second half is measured, which leaves the opening of the sweep out of the
            // gain.
            return velotest::toDb(velotest::amplitudeAt(std::span<const float>(x).subspan(n / 2), hz, rate) /
                                  0.1);
        };
        // Resonance 4 scales the low-pass by 1/sqrt(4).
        EXPECT_LT(gainAt(1000.0, 0.0f, false), -35.0) << "closed at 150 Hz";
        // With f / fc = 1/3 the low-pass gives 0.5 / (1 - 1/9) = 0.5625, about -5.0 dB. The
        // damping term is left out of this estimate; the tolerance of 0.5 dB covers it.
        EXPECT_NEAR(gainAt(1000.0, 0.5f, false), 20.0 * std::log10(0.5 / (1.0 - 1.0 / 9.0)), 0.5)
            << "open at 3 kHz";
        EXPECT_NEAR(gainAt(60.0, 0.5f, false), -6.0, 0.3);
        EXPECT_NEAR(gainAt(60.0, 0.5f, true), 0.0, 1.0) << "the lows stay dry";
    }
}

TEST(EnvelopeFilter, SleepsAtAmountZeroAndWakesFadingIn) {
    EnvelopeFilter f;
    f.update(wah(0.8f));
    ASSERT_TRUE(f.prepare(48000.0, 256));
    const auto in = velotest::sine(700.0, 48000.0, 9600, 0.3f);
    auto x = in;
    // 4800 samples are 75 whole blocks of 64, so the change of settings below falls exactly on a
    // block boundary.
    for (int start = 0; start < 4800; start += 64) {
        float* ch[1] = {x.data() + start};
        f.run(ch, 1, 64, nullptr, false);
    }
    EXPECT_FALSE(f.isSleeping());
    EXPECT_NE(x[4000], in[4000]);
    auto p = wah(0.8f);
    p.active = false;  // the stage switched off counts as amount 0
    f.update(p);
    {
        velotest::AllocationTrap trap;
        for (int start = 4800; start < 9600; start += 64) {
            float* ch[1] = {x.data() + start};
            f.run(ch, 1, 64, nullptr, false);
        }
        EXPECT_EQ(trap.count(), 0u);
    }
    EXPECT_TRUE(f.isSleeping());
    // The 480 samples are 10 ms of fade-out at 48 kHz, with one more block for the filter to fall
    // asleep. From there the comparison is exact, since a sleeping filter must not even round the
    // samples.
    for (size_t k = 4800 + 480 + 64; k < 9600; ++k) ASSERT_EQ(x[k], in[k]) << "asleep: untouched";

    f.update(wah(0.8f));
    auto y = in;
    float* ch[1] = {y.data()};
    f.run(ch, 1, 64, nullptr, false);
    EXPECT_FALSE(f.isSleeping());
    // The second sample is compared because a wake without a fade would show there at once.
    EXPECT_LT(std::fabs(y[1] - in[1]), 0.01f) << "the effect fades in from dry";

    float two[4] = {};
    float* both[2] = {two, two + 2};
    // The reported cut-off is the witness here: a call with more channels than were prepared must
    // leave it as it was.
    const float before = f.reportedCutoff;
    f.run(both, 2, 2, nullptr, false);  // prepared for one channel
    EXPECT_EQ(f.reportedCutoff, before);
}

TEST(EnvelopeFilter, MappingOfTheAmountAndNonFiniteInput) {
    struct Case {
        float amount;
        double levelDb;
    };
    for (const Case tc : {Case{0.25f, 0.0}, Case{1.0f, 18.0}, Case{0.5f, 6.0}}) {
        EnvelopeFilter f;
        f.update(wah(tc.amount));
        f.prepare(48000.0, 64);
        float x[64] = {};
        float* ch[1] = {x};
        // The threshold is read after one block has run with the new settings. For amount 0.5 it
        // is 10^(-36 / 20), about 0.0158.
        f.run(ch, 1, 64, nullptr, false);
        EXPECT_NEAR(f.currentThreshold(), std::pow(10.0, -(tc.levelDb + 30.0) / 20.0), 1e-6) << tc.amount;
    }
    EnvelopeFilter f;
    f.update(wah(1.0f));
    f.prepare(48000.0, 64);
    auto x = velotest::sine(500.0, 48000.0, 4800, 0.2f);
    // The two bad samples fall in different blocks, the second and the fourth, so the filter has
    // to recover twice.
    x[100] = NAN;
    x[200] = INFINITY;
    for (int start = 0; start < 4800; start += 64) {
        float* ch[1] = {x.data() + start};
        f.run(ch, 1, 64, nullptr, false);
    }
    EXPECT_TRUE(std::isnan(x[100])) << "passed through unchanged";
    EXPECT_TRUE(std::isinf(x[200]));
    for (size_t k = 201; k < x.size(); ++k) ASSERT_TRUE(std::isfinite(x[k])) << k;
    // Finite output alone would also be met by silence; the level shows that the filter still
    // plays.
    EXPECT_GT(velotest::rms(std::span<const float>(x).subspan(2400)), 0.01);
}

TEST(EnvelopeFilterStage, FeedPublishesWhileTheSweepMoves) {
    EnvelopeFilterStage stage;
    EnvelopeFilterStage::Snapshot s;
    s.filter = wah(1.0f);
    ASSERT_TRUE(stage.prepare(48000.0, 512, s.filter));
    std::vector<float> block(100, 0.0f);

    // A block shorter than the 240-sample period publishes nothing yet.
    stage.process(block.data(), 100, s, nullptr, 0, true);
    EXPECT_EQ(stage.feedWritten(), 0u);
    // The period is counted across calls: three blocks make 300 samples, which pass 240 once.
    stage.process(block.data(), 100, s, nullptr, 0, true);
    stage.process(block.data(), 100, s, nullptr, 0, true);
    EXPECT_EQ(stage.feedWritten(), 1u);
    float hz = 0.0f;
    ASSERT_TRUE(stage.readFeed(0, hz));
    EXPECT_NEAR(hz, 150.0f, 0.5f);

    // A steady frequency: 48 more periods, then the feed pauses.
    for (int i = 0; i < 240; ++i) stage.process(block.data(), 100, s, nullptr, 0, true);
    // The 240 blocks hold 24000 samples, or 100 periods, yet only 48 entries are added to the
    // first one.
    EXPECT_EQ(stage.feedWritten(), 49u);
    // The sweep moves: published at once.
    std::vector<float> loud = velotest::sine(300.0, 48000.0, 240, 0.5f);
    stage.process(loud.data(), 240, s, nullptr, 0, true);
    EXPECT_EQ(stage.feedWritten(), 50u);
    // Entries are numbered from 0, so the fiftieth is read at index 49.
    ASSERT_TRUE(stage.readFeed(49, hz));
    EXPECT_GT(hz, 150.5f);
    EXPECT_TRUE(stage.envelopeActive);
    EXPECT_TRUE(stage.envelopeRunning);

    // Amount 0: the filter still receives every block, the feed writes nothing.
    s.filter.amount = 0.0f;
    for (int i = 0; i < 20; ++i) EXPECT_NO_ALLOCATION(stage.process(block.data(), 100, s, nullptr, 0, true));
    EXPECT_EQ(stage.feedWritten(), 50u);
    EXPECT_FALSE(stage.envelopeActive);
    EXPECT_FALSE(stage.envelopeRunning) << "faded out and asleep";
}

TEST(EnvelopeFilter, ModeSwitchCrossfadesIntoTheBandPassPath) {
    const double rate = 48000.0;
    const int n = 30016;  // whole blocks
    // The switch is compared with a block's start, so this must be a multiple of 64 (75 * 64) or
    // it would never happen.
    const int at = 4800;
    const auto in = velotest::sine(1000.0, rate, n, 0.2f);
    // A key of 0.2 is about -14 dB, above the -18 dB top of the sweep. The cut-off therefore rests
    // at 3 kHz in both runs and only the mode differs.
    const std::vector<float> key(static_cast<size_t>(n), 0.2f);
    auto run = [&](bool switchLater) {
        EnvelopeFilter f;
        // The reference run is in band-pass mode from its first block and never switches.
        f.update(wah(1.0f, 0, 1, switchLater ? 0 : 1));
        f.prepare(rate, 64);
        auto x = in;
        for (int start = 0; start < n; start += 64) {
            if (switchLater && start == at) f.update(wah(1.0f, 0, 1, 1));
            float* ch[1] = {x.data() + start};
            const float* k[1] = {key.data() + start};
            f.run(ch, 1, 64, k, true);
        }
        return x;
    };
    const auto switched = run(true);
    const auto bandPass = run(false);
    // 25 ms blend, 200 ms all-pass glide, 25 ms crossfade: 12000 samples at 48 kHz.
    const int done = at + 2 * 1200 + 9600;
    for (int k = done + 1; k < n; ++k)
        ASSERT_NEAR(switched[static_cast<size_t>(k)], bandPass[static_cast<size_t>(k)], 1e-5) << k;
    // This sample, 15500, lies 1300 before the end of the change. A difference here proves that
    // the switch is gradual and that the match above is not trivial.
    EXPECT_GT(
        std::fabs(switched[static_cast<size_t>(done - 1300)] - bandPass[static_cast<size_t>(done - 1300)]),
        1e-3)
        << "still crossfading before";
    // A click would show as a step between neighbouring samples far larger than the tone's own;
    // the factor 1.5 leaves room for the change in level and phase.
    EXPECT_LT(velotest::maxStep(std::span<const float>(switched).subspan(at)), 1.5 * velotest::maxStep(in));
}

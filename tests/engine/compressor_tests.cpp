/*
 * Tests the compressor at two levels: the detector's static gain curve and limits are checked by
 * calling it directly, and the running behaviour by pushing tones through whole blocks and reading
 * the gain-reduction meter after each one. The helpers prepare a compressor and run a buffer
 * through it in place, so tests keep a dry copy wherever they compare. State such as learned
 * make-up, amount and path mix carries over between calls on the same object, and several tests
 * rely on that by feeding a second signal. The last test passes the published blocks on to the
 * trace, as a consumer of the compressor would.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/dynamics/compressor.h"
#include "engine/dynamics/compressor_trace.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::Compressor;

// Tests fill this by position, so the order of the fields matters: attack, release, character,
// amount, threshold, ratio. Attack, release and character are indices, not times.
struct Run {
    int attack = 0, release = 1, character = 0;
    double amount = 1.0, thresholdDb = -30.0, ratio = 4.0;
};

// Processes x in blocks with the stage fully on; returns the gain-reduction
// meter after every block.
std::vector<float> compress(Compressor& c, std::vector<float>& x, int block, const Run& run) {
    std::vector<float> meter;
    const Compressor::SwitchRamp on{1.0f, 1.0f, false, 0};
    for (std::size_t pos = 0; pos < x.size(); pos += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, x.size() - pos));
        c.process(x.data() + pos, n, on, run.attack, run.release, run.amount, run.thresholdDb, run.ratio,
                  run.character);
        meter.push_back(c.lastGainReductionDb);
    }
    return meter;
}

// The default of 512 covers the 480 and 500 sample blocks used below; tests that pass a size never
// process a larger block than that.
Compressor prepared(double rate, int block = 512) {
    Compressor c;
    EXPECT_TRUE(c.prepare(block, rate));
    c.setAmount(1.0);
    return c;
}

TEST(Compressor, StaticCurveOfTheDetector) {
    struct Case {
        int curveMode;
        double threshold, ratio, knee, range, level, expected;
    };
    // Mode 0 cuts above the threshold by (1 - 1/ratio) times the excess: 10 dB over at ratio 4
    // gives -7.5. A 6 dB knee replaces the corner with 0.75 (over + 3)² / 12, which is -0.5625 at
    // the threshold, -1 one dB above it and 0 at the lower edge. Mode 1 lifts what is below the
    // threshold, and mode 2 pushes it down by (ratio - 1) times the gap. The range caps the
    // result, so 36 dB becomes 30; an unknown mode, a ratio of 1 or less and a negative range give
    // no change.
    const Case cases[] = {
        {0, -20, 4, 0, 60, -10, -7.5}, {0, -20, 4, 0, 60, -30, 0.0},   {0, -20, 4, 6, 60, -20, -0.5625},
        {0, -20, 1, 0, 60, 0, 0.0},    {0, -20, 0.5, 0, 60, 0, 0.0},   {0, -20, 4, 6, 60, -23, 0.0},
        {0, -20, 4, 6, 60, -16, -3.0}, {0, -20, 4, 6, 60, -19, -1.0},  {0, -40, 10, 0, 30, 0, -30.0},
        {1, -20, 4, 0, 60, -30, 7.5},  {2, -20, 3, 0, 60, -30, -20.0}, {2, -20, 3, 0, 60, -10, 0.0},
        {7, -20, 4, 0, 60, -10, 0.0},  {0, -20, 4, 0, -5, 0, 0.0},     {0, -20, 4, 0, 1000, -400, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.curveMode << " thr " << c.threshold << " ratio "
                                        << c.ratio << " knee " << c.knee << " level " << c.level);
        Compressor comp = prepared(48000.0);
        Compressor::Params p;
        p.curveMode = c.curveMode;
        p.thresholdDb = c.threshold;
        p.ratio = c.ratio;
        p.kneeDb = c.knee;
        p.rangeDb = c.range;
        comp.updateDetector(p);
        EXPECT_NEAR(comp.gainDb(c.level), c.expected, 1e-9);
    }
    Compressor comp = prepared(48000.0);
    // A NaN level gives unity gain, so it can't spread into the gain.
    EXPECT_EQ(comp.gainDb(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(Compressor, AutoMakeupAndLookaheadOfTheDetector) {
    Compressor comp = prepared(48000.0);
    Compressor::Params p;
    p.thresholdDb = -20.0;
    p.ratio = 4.0;
    p.rangeDb = 60.0;
    p.autoMakeup = true;
    p.makeupDb = 1.0;
    comp.updateDetector(p);
    // A 0 dB level is 20 dB over and would lose 15 dB; automatic make-up restores half of that,
    // 7.5 dB, on top of the manual 1 dB.
    EXPECT_NEAR(comp.makeupTarget, 1.0 + 7.5, 1e-12);
    // The compressor runs without look-ahead; a set with room shows the limits.
    p.lookaheadMs = 400.0;
    comp.updateDetector(p);
    EXPECT_EQ(comp.lookahead, 0);
    // Room for 20000 samples exceeds the 19200 that 400 ms asks for at 48 kHz, so the result of
    // 12000, or 250 ms, comes from the time limit and not from the buffer.
    comp.maxLookahead = 20000;
    comp.lookaheadLines.resize(1, 20000);
    comp.updateDetector(p);
    EXPECT_EQ(comp.lookahead, 12000);
    EXPECT_EQ(comp.lookaheadLines.lines[0].delay, 12000);
    // A NaN time has to end as zero rather than be converted to a sample count.
    p.lookaheadMs = std::numeric_limits<double>::quiet_NaN();
    comp.updateDetector(p);
    EXPECT_EQ(comp.lookahead, 0);
}

TEST(Compressor, PrepareFallsBackAndReportsTheDetector) {
    Compressor c;
    // A rate of zero falls back to 48 kHz, which makes a millisecond 48 samples.
    EXPECT_TRUE(c.prepare(256, 0.0));
    EXPECT_EQ(c.rate, 48000.0);
    EXPECT_EQ(c.msSamples, 48);
    Compressor big;
    // Failure is reported for the extreme rate, yet the block buffers are sized all the same.
    EXPECT_FALSE(big.prepare(256, 4'000'000.0));
    EXPECT_EQ(big.dryCopy.size(), 256u);
    // Taps that sum to one pass a constant signal at unity gain, so the filter doesn't shift the
    // level.
    float sum = 0.0f;
    for (float t : c.halfBand) sum += t;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_EQ(Compressor().prepare(0, 44100.0), true);
}

TEST(Compressor, SteadyReductionFollowsTheCurveForEachCharacter) {
    // Well above the knee both the levelling curve and the feedback topology
    // settle at (1 - 1/ratio) (level - threshold) on the level their detector
    // reads: the RMS level for the mean-square characters 0 and 2.
    struct Case {
        int character;
        double threshold, ratio;
        float amplitude;
    };
    const Case cases[] = {
        {0, -30, 4, 0.5f}, {0, -40, 2, 0.3f}, {0, -20, 10, 0.9f}, {2, -30, 4, 0.5f}, {2, -40, 3, 0.3f}};
    for (double rate : {44100.0, 96000.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " character " << c.character << " thr "
                                            << c.threshold << " ratio " << c.ratio);
            Compressor comp = prepared(rate);
            auto x = velotest::sine(1000.0, rate, static_cast<int>(rate), c.amplitude);
            const auto meter = compress(comp, x, 500, {0, 2, c.character, 1.0, c.threshold, c.ratio});
            // RMS level of a sine in dBFS: amplitude 0.5 gives -9.0 dB. With threshold -30 and
            // ratio 4 that is 21 dB over, so the meter should settle near -15.7 dB.
            const double level = 20.0 * std::log10(c.amplitude / std::sqrt(2.0));
            const double expected = -(1.0 - 1.0 / c.ratio) * (level - c.threshold);
            EXPECT_NEAR(meter.back(), expected, 0.3);
        }
    }
}

TEST(Compressor, AttackAndReleaseTimes) {
    // Character 0, attack index 0 (30 ms), release index 1 (80 ms): the gain
    // moves by 63 % of its way in about those times, a little later because
    // the 10 ms mean-square window comes first.
    for (double rate : {44100.0, 48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        // Blocks of one millisecond make the meter index a time in milliseconds. At 44.1 kHz the
        // division is cut to 44 samples, so a step is slightly short of a millisecond there.
        const int ms = static_cast<int>(rate / 1000.0);
        Compressor comp = prepared(rate, ms);
        std::vector<float> x(static_cast<std::size_t>(1500 * ms));
        const auto loud = velotest::sine(1000.0, rate, 500 * ms, 0.5f);
        // The quiet part has an RMS level of about -43 dBFS, below the -30 dB threshold, so the
        // gain recovers all the way to zero reduction.
        const auto quiet = velotest::sine(1000.0, rate, 1000 * ms, 0.01f);
        std::copy(loud.begin(), loud.end(), x.begin());
        std::copy(quiet.begin(), quiet.end(), x.begin() + 500 * ms);
        const auto meter = compress(comp, x, ms, {0, 1, 0, 1.0, -30.0, 4.0});
        // Index 499 is the last loud block. The meter is negative, so attack ends once it falls
        // below 63 % of this value, and release once it has risen back to 37 %.
        const double full = meter[499];
        ASSERT_LT(full, -10.0);
        int attack = 0;
        while (meter[attack] > 0.632 * full) ++attack;
        EXPECT_GE(attack, 30);
        EXPECT_LE(attack, 42);
        int release = 500;
        while (meter[release] < 0.368 * full) ++release;
        EXPECT_GE(release - 500, 80);
        EXPECT_LE(release - 500, 110);
    }
}

TEST(Compressor, LearnedMakeupRestoresTheLevelAndFreezesInSilence) {
    Compressor comp = prepared(48000.0);
    auto x = velotest::sine(500.0, 48000.0, 3 * 48000, 0.5f);
    const auto dry = x;
    comp.recordTrace = true;
    compress(comp, x, 480, {0, 1, 0, 1.0, -30.0, 4.0});
    // The last second is used, when both the gain and the slower learned make-up have settled.
    const std::span<const float> tail(x.data() + 2 * 48000, 48000), dryTail(dry.data() + 2 * 48000, 48000);
    const double reduction = -comp.lastGainReductionDb;
    ASSERT_GT(reduction, 10.0);
    EXPECT_NEAR(comp.makeupDb, reduction, 0.5);
    EXPECT_NEAR(velotest::rmsDb(tail), velotest::rmsDb(dryTail), 0.5);
    ASSERT_TRUE(comp.published);
    // The published compressed signal is taken before make-up, so it sits below the dry level by
    // the full reduction while the output matches it.
    const std::span<const float> compressed(comp.publishedCompressed, comp.publishedLength);
    EXPECT_NEAR(velotest::rmsDb(compressed), velotest::rmsDb(dryTail) - reduction, 0.5);

    // Once the input's peak (0.15 s decay) is below -50 dBFS the learned
    // make-up stops moving.
    std::vector<float> quiet(48000, 0.0f);
    // From a peak of -6 dBFS, a decay with a 0.15 s time constant needs about 0.76 s to pass -50
    // dBFS. This first second therefore ends with learning frozen, and the second one must leave
    // the target exactly equal.
    compress(comp, quiet, 480, {0, 1, 0, 1.0, -30.0, 4.0});
    const double learned = comp.makeupTargetDb;
    EXPECT_GT(learned, 1.0);
    compress(comp, quiet, 480, {0, 1, 0, 1.0, -30.0, 4.0});
    EXPECT_EQ(comp.makeupTargetDb, learned);
}

TEST(Compressor, SwitchingOnStaysDryThenFadesIn) {
    for (int attack : {0, 2}) {
        SCOPED_TRACE(attack);
        const double rate = 48000.0;
        Compressor comp = prepared(rate, 500);
        auto x = velotest::sine(700.0, rate, 24000, 0.6f);
        const auto dry = x;
        // The first block is processed on its own because the helper's meter vector would allocate
        // inside the check.
        EXPECT_NO_ALLOCATION(
            comp.process(x.data(), 500, {1.0f, 1.0f, false, 0}, attack, 1, 1.0, -30.0, 4.0, 0));
        std::vector<float> rest(x.begin() + 500, x.end());
        compress(comp, rest, 500, {attack, 1, 0, 1.0, -30.0, 4.0});
        std::copy(rest.begin(), rest.end(), x.begin() + 500);
        const double attackMs = attack == 0 ? 30.0 : 5.0;
        // The dry time is three attack times plus 30 ms: 120 ms or 5760 samples for attack index
        // 0, and 45 ms or 2160 samples for index 2. The 48 samples taken off or added below allow
        // a millisecond of tolerance at each end of the 15 ms fade.
        const int dryFor = static_cast<int>((3.0 * attackMs + 30.0) * 0.001 * rate);
        for (int i = 0; i < dryFor - 48; ++i) ASSERT_EQ(x[i], dry[i]) << i;
        const int wetFrom = dryFor + static_cast<int>(0.015 * rate) + 48;
        EXPECT_NE(x[wetFrom], dry[wetFrom]);
        EXPECT_LT(velotest::rmsDb(std::span<const float>(x).subspan(wetFrom)),
                  velotest::rmsDb(std::span<const float>(dry).subspan(wetFrom)) - 3.0);
    }
}

TEST(Compressor, AmountZeroGoesIdleAndPassesAudioUnchanged) {
    Compressor comp = prepared(48000.0, 480);
    auto x = velotest::sine(700.0, 48000.0, 48000, 0.6f);
    compress(comp, x, 480, {0, 1, 0, 1.0, -30.0, 4.0});
    auto y = velotest::sine(700.0, 48000.0, 4800, 0.6f);
    const auto dry = y;
    // The compressor is fully engaged from the tone before, so the amount has to fade to zero here
    // rather than start there.
    compress(comp, y, 480, {0, 1, 0, 0.0, -30.0, 4.0});
    EXPECT_EQ(comp.amountNow, 0.0);
    // 1440 samples, or 30 ms, are left for the fade; after that the samples must match exactly,
    // which a path still running at unity gain might not achieve.
    for (int i = 960 + 480; i < 4800; ++i) ASSERT_EQ(y[i], dry[i]) << i;
    EXPECT_EQ(comp.lastGainReductionDb, 0.0f);
}

TEST(Compressor, EveryCharacterSurvivesBadInputAndCrossfadesPaths) {
    for (int character = 0; character < 5; ++character) {
        SCOPED_TRACE(character);
        Compressor comp = prepared(48000.0, 256);
        std::vector<float> bad(256, std::numeric_limits<float>::quiet_NaN());
        bad[7] = std::numeric_limits<float>::infinity();
        // A block without one finite sample comes first. The same object then has to compress a
        // tone normally, which shows that nothing non-finite stayed in its state.
        compress(comp, bad, 256, {1, 0, character, 1.0, -30.0, 6.0});
        auto x = velotest::sine(300.0, 48000.0, 48000, 0.8f);
        const auto meter = compress(comp, x, 256, {1, 0, character, 1.0, -30.0, 6.0});
        EXPECT_TRUE(velotest::allFinite(x));
        EXPECT_LT(meter.back(), -3.0f);
        EXPECT_GT(meter.back(), -61.0f);
        // Characters 0 and 1 run on one path and 2 to 4 on the other; the mix has to arrive fully
        // at its end, since a partial value would blend both.
        EXPECT_NEAR(comp.pathMix, character >= 2 ? 1.0 : 0.0, 1e-12);
        // The colour characters add odd harmonics as they compress.
        const std::span<const float> tail(x.data() + 24000, 24000);
        // 900 Hz is the third harmonic of the 300 Hz tone; the limit of 1e-3 means 0.1 % of the
        // fundamental, or -60 dB.
        const double third =
            velotest::amplitudeAt(tail, 900.0, 48000.0) / velotest::amplitudeAt(tail, 300.0, 48000.0);
        if (character == 3 || character == 4)
            EXPECT_GT(third, 1e-3);
        else
            EXPECT_LT(third, 1e-3);
    }
}

// Non-finite input is silence to every detector: 512 samples of +Inf while a tone
// plays had reset the learned make-up (12 dB quieter for a second, and the next
// note after silence up to 6 dB quieter).
TEST(Compressor, NonFiniteInputKeepsTheLearnedMakeup) {
    for (const float bad :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        const double rate = 48000.0;
        // The leading colons are needed: inside a test body plain Run would find the member
        // function of that name in GoogleTest's Test class.
        const ::Run run{0, 1, 0, 1.0, -30.0, 4.0};
        Compressor clean = prepared(rate), hit = prepared(rate);
        auto tone = velotest::sine(500.0, rate, 3 * 48000, 0.5f);
        auto a = tone, b = tone;
        // The burst starts at 2 s on a block boundary, fills one block of 480 and reaches 32
        // samples into the next, so both a wholly and a partly bad block occur.
        const int burst = 2 * 48000;
        std::fill(b.begin() + burst, b.begin() + burst + 512, bad);
        compress(clean, a, 480, run);
        compress(hit, b, 480, run);
        EXPECT_NEAR(hit.makeupDb, clean.makeupDb, 0.1);
        // From 100 ms after the burst the output is the untouched run's.
        const auto from = static_cast<std::size_t>(burst + 4800);
        const std::span<const float> after(b.data() + from, b.size() - from),
            reference(a.data() + from, a.size() - from);
        EXPECT_NEAR(velotest::rmsDb(after), velotest::rmsDb(reference), 0.5);
    }
}

TEST(CompressorTrace, PointsEvery5msAndNothingInLongSilence) {
    const double rate = 48000.0;
    Compressor comp = prepared(rate, 480);
    comp.recordTrace = true;
    velomamp::dsp::CompressorTrace trace;
    trace.prepare(rate);
    const auto feed = [&](std::vector<float>& x) {
        for (std::size_t pos = 0; pos < x.size(); pos += 480) {
            comp.process(x.data() + pos, 480, {1.0f, 1.0f, false, 0}, 0, 1, 1.0, -30.0, 4.0, 0);
            if (comp.published) {
                // The reset has to come before the push, so that the points of a first block don't
                // continue from older state.
                if (comp.firstBlock) trace.reset();
                trace.push(comp.publishedDry, comp.publishedCompressed, comp.publishedOutput,
                           comp.publishedReduction, comp.publishedLength, true);
            }
        }
    };
    // Silence first: a silent start writes nothing.
    std::vector<float> silence(48000, 0.0f);
    feed(silence);
    EXPECT_EQ(trace.written(), 0u);
    auto tone = velotest::sine(440.0, rate, 48000, 0.5f);
    EXPECT_NO_ALLOCATION(feed(tone));
    // One second at a point every 240 samples makes 200, two for each block of 480; the silence
    // before added none.
    EXPECT_EQ(trace.written(), 200u);
    velomamp::dsp::CompressorTrace::Point first{}, last{};
    ASSERT_TRUE(trace.read(0, first));
    ASSERT_TRUE(trace.read(199, last));
    // The first point follows a gap and the last one follows another point, which is what this
    // flag tells a reader.
    EXPECT_EQ(first.continuous, 0);
    EXPECT_EQ(last.continuous, 1);
    EXPECT_NEAR(last.inputLevel, 0.5f / std::sqrt(2.0f), 0.02f);
    EXPECT_LT(last.deepestReductionDb, -10.0f);
    EXPECT_LT(last.compressedLevel, last.inputLevel * 0.5f);
    // After the tone the levels fall away and the reduction recovers (80 ms
    // release from about -13 dB); 40 silent points later writing stops.
    feed(silence);
    // The total is the 200 tone points, the points while the gain recovers, and 40 silent ones.
    // Another full second would reach 400, so staying below that shows writing stopped within it.
    const auto after = trace.written();
    EXPECT_GT(after, 240u);
    EXPECT_LT(after, 400u);
    feed(silence);
    EXPECT_EQ(trace.written(), after);
}

}  // namespace

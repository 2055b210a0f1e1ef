/*
 * Measures the chorus from its output alone: subtracting the input from the output leaves the wet
 * signal, whose phase against the input gives the momentary delay. The helpers build a configured
 * chorus, run it in place over a mono buffer and turn the result into a curve of delay over time.
 * The tests read LFO rate, depth and wet level from that curve, then cover fading to idle,
 * rejected calls, the phase feed that must stay in step with the LFO, and recovery from non-finite
 * samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/effects/chorus.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::Chorus;

namespace {

Chorus makeChorus(double rate, int channels, float amount, float lfoHz, int block = 512) {
    Chorus c;
    c.update(3.0f * amount, amount, lfoHz, 250.0f, 8.0f);
    EXPECT_TRUE(c.setup(block, channels, rate));
    return c;
}

void runMono(Chorus& c, std::vector<float>& x, int block) {
    for (size_t start = 0; start < x.size(); start += static_cast<size_t>(block)) {
        float* ch[1] = {x.data() + start};
        c.process(ch, 1, static_cast<int>(std::min<size_t>(static_cast<size_t>(block), x.size() - start)));
    }
}

// The wet path's delay over time, one value per 48-sample window, from a sine
// at rate / 48 Hz: the phase of the wet signal against the input, unwrapped.
struct SweepMeasure {
    std::vector<double> delaySeconds;
    double wetAmplitude = 0.0;
};

// A window of 48 samples holds exactly one period of the test sine, so correlating with cosine and
// sine isolates that frequency. For a wet signal A sin(wk - p) the sums are i = -24 A sin p and q
// = 24 A cos p, hence atan2(i, q) = -p and the amplitude is 2 sqrt(i² + q²) / 48 = A. The input
// has to be a sine at rate / 48 Hz, and at least one whole window must follow skip, or the mean
// divides by zero.
SweepMeasure measureSweep(const std::vector<float>& in, const std::vector<float>& out, double rate,
                          size_t skip) {
    const double w = 2.0 * std::numbers::pi / 48.0;
    SweepMeasure m;
    double last = 0.0, unwrap = 0.0, ampSum = 0.0;
    int windows = 0;
    for (size_t start = skip; start + 48 <= in.size(); start += 48) {
        double i = 0.0, q = 0.0;
        for (size_t k = start; k < start + 48; ++k) {
            const double wet = double(out[k]) - in[k];
            i += wet * std::cos(w * static_cast<double>(k));
            q += wet * std::sin(w * static_cast<double>(k));
        }
        const double psi = std::atan2(i, q);
        if (windows > 0) {
            // atan2 jumps by a full turn at its ends; folding the step into half a turn either way
            // is right as long as the delay moves by less than 24 samples per window. A 3 ms sweep
            // at 1 Hz moves it by less than one.
            double step = psi - last;
            while (step > std::numbers::pi) step -= 2.0 * std::numbers::pi;
            while (step < -std::numbers::pi) step += 2.0 * std::numbers::pi;
            unwrap += step;
        }
        last = psi;
        // The first window always gives zero, so delays are relative to the start; amplitude, mean
        // crossings and peak-to-peak range don't depend on that offset.
        m.delaySeconds.push_back(-unwrap / w / rate);
        ampSum += 2.0 * std::sqrt(i * i + q * q) / 48.0;
        ++windows;
    }
    m.wetAmplitude = ampSum / windows;
    return m;
}

}  // namespace

TEST(Chorus, LfoRateAndDepthMeasuredOnASine) {
    struct Case {
        double rate;
        float amount, lfoHz;
        int block;
    };
    const Case cases[] = {{44100.0, 1.0f, 0.5f, 31}, {48000.0, 0.5f, 2.0f, 500}, {96000.0, 1.0f, 1.0f, 1}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.rate << " Hz, amount " << tc.amount << ", LFO " << tc.lfoHz);
        auto c = makeChorus(tc.rate, 1, tc.amount, tc.lfoHz, tc.block);
        const int n = static_cast<int>(4.0 * tc.rate);
        const auto in = velotest::sine(tc.rate / 48.0, tc.rate, n, 0.25f);
        auto out = in;
        {
            velotest::AllocationTrap trap;
            runMono(c, out, tc.block);
            EXPECT_EQ(trap.count(), 0u);
        }
        const auto m = measureSweep(in, out, tc.rate, 0);
        // The curve has one value per 48 samples, so it is itself a signal with this sample rate:
        // 1000 values a second at 48 kHz.
        const double windowRate = tc.rate / 48.0;
        EXPECT_NEAR(m.wetAmplitude / 0.25, tc.amount, 0.02 * tc.amount) << "wet level follows the amount";
        const std::vector<float> sweep(m.delaySeconds.begin(), m.delaySeconds.end());
        const double depth = velotest::amplitudeAt(sweep, tc.lfoHz, windowRate);
        EXPECT_NEAR(depth, 0.003 * tc.amount, 0.00015 * tc.amount) << "sweep depth";
        // The sweep crosses its mean twice per LFO cycle.
        double mean = 0.0;
        // Four seconds hold a whole number of LFO cycles in each case (2, 8 and 4), so the mean is
        // the centre of the sweep and the crossings number about 4, 16 and 8.
        for (double d : m.delaySeconds) mean += d;
        mean /= static_cast<double>(m.delaySeconds.size());
        int crossings = 0;
        for (size_t k = 1; k < m.delaySeconds.size(); ++k)
            if ((m.delaySeconds[k - 1] - mean) * (m.delaySeconds[k] - mean) < 0.0) ++crossings;
        EXPECT_NEAR(crossings, 2.0 * tc.lfoHz * 4.0, 1.0);
    }
}

TEST(Chorus, LeavesTheBassUntouchedAndSleepsWhenFadedOut) {
    for (double rate : {48000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        auto c = makeChorus(rate, 2, 1.0f, 1.0f);
        const int n = static_cast<int>(rate);
        const auto in = velotest::sine(50.0, rate, n, 0.5f);
        std::vector<float> l = in, r = in;
        for (int start = 0; start < n; start += 256) {
            float* ch[2] = {l.data() + start, r.data() + start};
            c.process(ch, 2, std::min(256, n - start));
        }
        const std::span<const float> tailL(l.data() + n / 2, static_cast<size_t>(n / 2));
        EXPECT_NEAR(velotest::toDb(velotest::amplitudeAt(tailL, 50.0, rate) / 0.5), 0.0, 0.05);

        // With the amount at zero, the NaN settings must neither reach the audio nor keep the
        // chorus from falling idle.
        c.update(0.0f, 0.0f, NAN, NAN, NAN);
        std::vector<float> x = velotest::sine(1000.0, rate, n / 4, 0.5f);
        const auto dry = x;
        runMono(c, x, 64);
        EXPECT_TRUE(c.isIdle());
        // Allows 20 ms of fade plus one 64-sample block: 1024 samples at 48 kHz. From there the
        // output must equal the input bit for bit.
        const auto fadeEnd = static_cast<size_t>(0.02 * rate) + 64;
        for (size_t k = fadeEnd; k < x.size(); ++k) ASSERT_EQ(x[k], dry[k]) << k;
        EXPECT_NE(x[10], dry[10]) << "the wet level fades rather than stops";
    }
}

TEST(Chorus, SoftLimitsDepthNearTheDelayAndRejectsBadCalls) {
    auto c = makeChorus(48000.0, 1, 1.0f, 1.0f);
    c.update(10.0f, 1.0f, 1.0f, 250.0f, 5.0f);  // depth 10 ms on a 5 ms delay
    const int n = 4 * 48000;
    const auto in = velotest::sine(1000.0, 48000.0, n, 0.25f);
    auto out = in;
    runMono(c, out, 128);
    // The first second is skipped, so the move from the earlier settings stays out of the range.
    const auto m = measureSweep(in, out, 48000.0, 48000);
    const auto [lo, hi] = std::minmax_element(m.delaySeconds.begin(), m.delaySeconds.end());
    // Depth limited to the delay minus the 1 ms margin (softly): 4 ms either way.
    EXPECT_NEAR((*hi - *lo) / 2.0, 0.004, 0.0003);

    float buf[8] = {};
    float* ch[2] = {buf, buf};
    EXPECT_FALSE(c.process(ch, 2, 8)) << "set up for one channel";
    EXPECT_FALSE(c.process(nullptr, 1, 8));
    EXPECT_FALSE(c.process(ch, 1, -1));
    Chorus unready;
    EXPECT_FALSE(unready.process(ch, 1, 8));
    EXPECT_FALSE(unready.setup(64, 3, 48000.0));
}

TEST(Chorus, PhaseFeedFollowsTheLfo) {
    auto c = makeChorus(48000.0, 1, 1.0f, 1.3f);
    velomamp::dsp::ChorusPhaseFeed feed;
    feed.prepare(48000.0, 1.3f);
    std::vector<float> x = velotest::sine(440.0, 48000.0, 48000, 0.1f);
    for (size_t start = 0; start < x.size(); start += 100) {
        // Read before process, because that call can change the idle state and the feed needs the
        // state the block started with.
        const bool idleBefore = c.isIdle();
        float* ch[1] = {x.data() + start};
        const bool ran = c.process(ch, 1, 100);
        EXPECT_NO_ALLOCATION(feed.advance(idleBefore, ran ? 100 : 0, true, 1.0f, 1.3f));
    }
    EXPECT_NEAR(feed.currentPhase(), c.lfoPhase(), 1e-9);
    // One point per 240 samples, or 5 ms, gives 200. Since 48000 is a multiple of 240 the last
    // point falls on the final sample, so it can be compared with the LFO's current phase, even
    // though blocks of 100 put other points inside a block.
    EXPECT_EQ(feed.written(), 48000u / 240u);
    float phase = -1.0f;
    bool continuous = false;
    ASSERT_TRUE(feed.read(feed.written() - 1, phase, continuous));
    EXPECT_TRUE(continuous);
    EXPECT_NEAR(phase, c.lfoPhase(), 1e-6);
    EXPECT_FALSE(feed.read(feed.written(), phase, continuous)) << "not written yet";
}

TEST(Chorus, NonFiniteInputDoesNotStick) {
    auto c = makeChorus(48000.0, 1, 1.0f, 1.0f);
    auto x = velotest::sine(800.0, 48000.0, 4800, 0.3f);
    x[1000] = NAN;
    x[1001] = INFINITY;
    runMono(c, x, 64);
    // The bad samples lie inside the block 960 to 1023, so the rest of that same block has to be
    // finite already.
    for (size_t k = 1002; k < x.size(); ++k) ASSERT_TRUE(std::isfinite(x[k])) << k;
    EXPECT_GT(velotest::rms(std::span<const float>(x).subspan(2400)), 0.2);
}

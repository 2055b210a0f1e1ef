/*
 * Feeds a NoiseGate tones, bursts, silence and broken input, then checks the gain reported per
 * sample and the gate's internal state. A test prepares the gate for a rate, a channel count and a
 * largest block, and process() leaves the gains in the gate without touching the input. Envelope,
 * hold counter and gain persist between calls, so consecutive calls act as one continuous signal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/dynamics/noise_gate.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::NoiseGate;

// Runs the gate over a mono signal in blocks and returns the gain per sample.
std::vector<float> gateGains(NoiseGate& gate, const std::vector<float>& x, int blockSize, float thresholdDb,
                             bool enabled = true) {
    std::vector<float> gains(x.size());
    // The gains are copied out before the next call because gains() describes the latest block.
    // blockSize must be positive, or the loop would not advance, and no larger than the size given
    // to prepare(), since an oversize block produces nothing.
    for (std::size_t pos = 0; pos < x.size(); pos += blockSize) {
        const int n = static_cast<int>(std::min<std::size_t>(blockSize, x.size() - pos));
        const float* ch[] = {x.data() + pos};
        gate.process(ch, 1, n, enabled, thresholdDb);
        EXPECT_EQ(gate.produced(), n);
        std::copy(gate.gains(), gate.gains() + n, gains.begin() + static_cast<long>(pos));
    }
    return gains;
}

// Returns -1 when no element from `from` on satisfies the predicate.
int firstIndex(const std::vector<float>& g, int from, auto pred) {
    for (int i = from; i < static_cast<int>(g.size()); ++i)
        if (pred(g[i])) return i;
    return -1;
}

TEST(NoiseGate, OpenHoldAndCloseTimesOnToneBursts) {
    struct Case {
        double rate;
        int block;
        float closeMs;
    };
    // The timing must not depend on how the signal is cut, so blocks range from one sample to 500,
    // the maximum passed to prepare().
    const Case cases[] = {{44100.0, 31, 100.0f},
                          {48000.0, 1, 100.0f},
                          {48000.0, 500, 35.0f},
                          {96000.0, 64, 35.0f},
                          {192000.0, 500, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << c.rate << " block " << c.block << " close " << c.closeMs);
        NoiseGate gate;
        NoiseGate::Settings s;
        s.closeMs = c.closeMs;
        gate.settings = s;
        ASSERT_TRUE(gate.prepare(c.rate, 1, 500, true));
        const double ms = c.rate / 1000.0;
        // At 48 kHz the tone starts at sample 4800 and lasts 9600, which leaves 500 ms of silence.
        // Release, hold and a 100 ms close need about 223 ms of it.
        const int onset = static_cast<int>(100 * ms), length = static_cast<int>(200 * ms);
        std::vector<float> x(static_cast<std::size_t>(800 * ms), 0.0f);
        const auto tone = velotest::sine(1000.0, c.rate, length, 0.1f);
        std::copy(tone.begin(), tone.end(), x.begin() + onset);
        const auto g = gateGains(gate, x, c.block, -50.0f);

        const float floor = gate.floorGain;
        EXPECT_NEAR(g[onset - 1], floor, 1e-7f);
        // Opening: the detector crosses -50 dB within a sample or two of the
        // onset, then the gain rises linearly to 1 in 0.3 ms.
        const int opened = firstIndex(g, onset, [](float v) { return v >= 1.0f; });
        EXPECT_NEAR((opened - onset) / ms, 0.3, 0.1);
        for (int i = opened; i < onset + length; ++i) ASSERT_EQ(g[i], 1.0f) << i;

        // Closing: the envelope (about 0.1) falls with the 20 ms release to the
        // closing threshold 6 dB below -50 dB, the gate holds 40 ms, then falls
        // to the floor over closeMs.
        const int end = onset + length;
        // The closing threshold of -56 dB is about 0.00158, so 20 * ln(0.1 / 0.00158) gives about
        // 83 ms. The gain should start to fall about 123 ms after the tone ends.
        const double releaseMs = 20.0 * std::log(0.1 / std::pow(10.0, -56.0 / 20.0));
        const int falling = firstIndex(g, end, [](float v) { return v < 1.0f; });
        EXPECT_NEAR((falling - end) / ms, releaseMs + 40.0, 3.0);
        const int closed = firstIndex(g, falling, [floor](float v) { return v <= floor + 1e-6f; });
        EXPECT_NEAR((closed - falling) / ms, c.closeMs, 0.5);
    }
}

TEST(NoiseGate, HysteresisKeepsTheGateInItsState) {
    NoiseGate gate;
    ASSERT_TRUE(gate.prepare(48000.0, 1, 512, true));
    // -43 dB sits between the opening threshold (-40) and the closing one (-46).
    const auto between = velotest::sine(500.0, 48000.0, 24000, 0.007f);
    const auto loud = velotest::sine(500.0, 48000.0, 4800, 0.1f);
    // The same tone is fed twice, first to a closed gate and then after the loud one has opened
    // it, so the gate's earlier state decides the outcome.
    auto g = gateGains(gate, between, 256, -40.0f);
    EXPECT_FALSE(gate.open);
    EXPECT_LT(g.back(), 1e-3f);
    gateGains(gate, loud, 256, -40.0f);
    g = gateGains(gate, between, 256, -40.0f);
    EXPECT_TRUE(gate.open);
    EXPECT_EQ(*std::min_element(g.begin(), g.end()), 1.0f);
}

TEST(NoiseGate, SilentFastForwardMatchesProcessingTheSilence) {
    for (int count : {1, 37, 480, 4800, 48000}) {
        SCOPED_TRACE(count);
        NoiseGate a;
        ASSERT_TRUE(a.prepare(48000.0, 2, 48000, true));
        const auto burst = velotest::sine(200.0, 48000.0, 4800, 0.3f);
        const float* ch[] = {burst.data(), burst.data()};
        a.process(ch, 2, 4800, true, -50.0f);
        // Let the detector's high-pass ring out on silence so that its input is
        // exactly zero, while the envelope and the gain are still moving.
        const std::vector<float> zeros(48000, 0.0f);
        const float* z[] = {zeros.data(), zeros.data()};
        while (a.highPassOut[0] != 0.0f || a.previousInput[0] != 0.0f) a.process(z, 2, 64, true, -50.0f);
        // Had the gate already settled at its floor, the comparison below would prove little.
        ASSERT_TRUE(a.open || a.gain > a.floorGain);
        // The copy is taken after the ring-out so that both gates start from one state. Both then
        // run disabled, which sets the switch mix moving as well.
        NoiseGate b = a;
        a.process(z, 2, count, false, -50.0f);
        const auto r = b.advanceSilent(count, false, -50.0f);
        EXPECT_EQ(b.envelope, a.envelope);
        EXPECT_EQ(b.gain, a.gain);
        EXPECT_EQ(b.open, a.open);
        EXPECT_EQ(b.holdCounter, a.holdCounter);
        EXPECT_EQ(b.switchMix, a.switchMix);
        EXPECT_EQ(r.effectiveGain, a.lastOutput);
        EXPECT_EQ(r.level, a.envelope);
    }
}

TEST(NoiseGate, SwitchingOffAClosedGateRampsTheBufferToUnityIn25ms) {
    NoiseGate gate;
    ASSERT_TRUE(gate.prepare(48000.0, 1, 2400, true));
    const std::vector<float> silence(2400, 0.0f);
    const float* ch[] = {silence.data()};
    gate.process(ch, 1, 2400, true, -50.0f);
    EXPECT_LT(gate.gains()[2399], 1e-3f);
    EXPECT_NO_ALLOCATION(gate.process(ch, 1, 2400, false, -50.0f));
    // 25 ms at 48 kHz is 1200 samples: the gain is still below one ten samples earlier and exactly
    // one just after.
    EXPECT_LT(gate.gains()[1190], 1.0f);
    EXPECT_EQ(gate.gains()[1201], 1.0f);
}

TEST(NoiseGate, BadInputAndBadCallsLeaveItWorking) {
    NoiseGate gate;
    ASSERT_TRUE(gate.prepare(48000.0, 2, 256, true));
    EXPECT_FALSE(NoiseGate().prepare(48000.0, 17, 256));
    std::vector<float> x(256, std::numeric_limits<float>::quiet_NaN());
    x[3] = std::numeric_limits<float>::infinity();
    const float* ch[] = {x.data(), x.data()};
    gate.process(ch, 2, 256, true, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(gate.envelope));
    // A zero-sample block, an oversize block and too many channels produce nothing.
    const int before = gate.produced();
    gate.process(ch, 2, 0, true, -50.0f);
    gate.process(ch, 2, 257, true, -50.0f);
    gate.process(ch, 3, 16, true, -50.0f);
    EXPECT_EQ(gate.produced(), before);
    const auto tone = velotest::sine(300.0, 48000.0, 256, 0.2f);
    const float* t[] = {tone.data(), tone.data()};
    // A block of 256 samples lasts about 5.3 ms, ample for the gate to open, so a NaN left in its
    // state would show as a gain other than one.
    gate.process(t, 2, 256, true, -50.0f);
    EXPECT_EQ(gate.gains()[255], 1.0f);
    // Going from two channels to one clears the second detector.
    gate.process(t, 1, 256, true, -50.0f);
    EXPECT_EQ(gate.highPassOut[1], 0.0f);
}

}  // namespace

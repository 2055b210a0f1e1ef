/*
 * Checks the steps that join two microphone responses into one: delaying by part of a sample,
 * measuring a level within a band, and mixing with blend, polarity and shift. The mixing tests
 * feed the same rendered cabinet in as both microphones, so that any difference between the parts
 * comes from the pair's settings alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/frequency_response.h"
#include "synth/cab_description.h"
#include "synth/drawn_cab.h"
#include "synth/pair_renderer.h"
#include "synth_test_support.h"

using namespace cabir::synth;

namespace {

std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = u(g);
    return x;
}

// Rendered on first use and then shared, since the tests only read it. The Cab has to be described
// before it is rendered; an empty one gives silence.
const std::vector<double>& guitarResponse() {
    static const std::vector<double> h = [] {
        const cabir::State s = synthtest::capShot("4x12-closed", "sm57");
        Cab c;
        describeCab(c, guitarSections(), s, makeMicShot(s, s.mic_a));
        return render(c, 8192);
    }();
    return h;
}

}  // namespace

// The delay is in seconds, so 1/48000 is one sample. 5e-13 s is far below a sample and must return
// the input bit for bit, not a filtered copy.
TEST(FractionalDelay, ZeroOneSampleAndFractions) {
    const std::vector<double> x = noise(1000, 1);
    EXPECT_EQ(fractionalDelay(x, 0.0), x);
    EXPECT_EQ(fractionalDelay(x, 5e-13), x);
    EXPECT_TRUE(fractionalDelay({}, 0.001).empty());
    const std::vector<double> one = fractionalDelay(x, 1.0 / 48000.0);
    ASSERT_EQ(one.size(), x.size());
    EXPECT_NEAR(one[0], 0.0, 1e-12);
    for (size_t i = 1; i < x.size(); ++i) ASSERT_NEAR(one[i], x[i - 1], 1e-12) << i;
    // Two half-sample steps make one whole one.
    const std::vector<double> half = fractionalDelay(fractionalDelay(x, 0.5 / 48000.0), 0.5 / 48000.0);
    double err = 0.0, ref = 0.0;
    // The ends are left out, where a half-sample step lacks neighbours on one side; the error
    // energy may reach a hundredth of the signal's.
    for (size_t i = 50; i < 900; ++i) {
        err += (half[i] - one[i]) * (half[i] - one[i]);
        ref += one[i] * one[i];
    }
    EXPECT_LT(err / ref, 1e-2);
}

// Silence gives a small floor instead of zero, which keeps the level usable as a divisor. The 1
// kHz tone lies in the measured band and the 6 kHz tone outside it.
TEST(BandLevel, FloorsAndBand) {
    EXPECT_DOUBLE_EQ(bandLevel(8192, std::vector<double>(8192, 0.0)), 1e-15);
    std::vector<double> tone(8192), high(8192);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
        high[i] = std::sin(2.0 * M_PI * 6000.0 * i / 48000.0);
    }
    EXPECT_GT(bandLevel(8192, tone), 100.0 * bandLevel(8192, high));
    // Only the first size samples count.
    std::vector<double> longer = tone;
    longer.resize(20000, 1.0);
    EXPECT_DOUBLE_EQ(bandLevel(8192, longer), bandLevel(8192, tone));
}

TEST(PairMix, BlendInvertAndParts) {
    const std::vector<double>& a = guitarResponse();
    Pair pair;
    pair.blend = 1.0;
    PairMix m = mixResponses(a, a, 8192, pair);
    for (size_t i = 0; i < m.mix.size(); ++i) {
        ASSERT_EQ(m.partA[i], 0.0f);
        ASSERT_EQ(m.mix[i], m.partB[i]);
    }
    pair.blend = 0.5;
    m = mixResponses(a, a, 8192, pair);
    float peak = 0.0f;
    for (size_t i = 0; i < m.mix.size(); ++i) {
        ASSERT_EQ(m.partA[i], m.partB[i]);
        ASSERT_NEAR(m.partA[i] + m.partB[i], m.mix[i], 1e-6f);
        peak = std::max(peak, std::abs(m.mix[i]));
    }
    EXPECT_NEAR(peak, 0.5f, 1e-6f);
    // Equal levels, opposite polarity, no shift: nothing is left (rounding
    // residue at most).
    pair.invert = true;
    m = mixResponses(a, a, 8192, pair);
    for (size_t i = 0; i < m.mix.size(); ++i) {
        // This comparison also fails for NaN, so a mix that cancels to a zero peak still has to
        // come out finite.
        ASSERT_LT(std::abs(m.mix[i]), 1e-6f);
        ASSERT_EQ(m.partA[i], -m.partB[i]);
    }
    // Different lengths: the shorter one sets the length.
    std::vector<double> shorter(a.begin(), a.begin() + 5000);
    EXPECT_EQ(mixResponses(a, shorter, 8192, pair).mix.size(), 5000u);
}

// Two equal microphones half a millisecond apart make a comb: in phase the
// notches fall at odd multiples of 1 kHz, inverted at 0, 2 and 4 kHz.
TEST(PairMix, CombNotchesWhereTheDelayPutsThem) {
    const std::vector<double>& a = guitarResponse();
    struct Case {
        bool invert;
        std::vector<double> notches;
        std::vector<double> peaks;
    };
    // A shift of 0.5 ms is half a cycle at 1 kHz and a whole one at 2 kHz. The inverted notch at 0
    // Hz is probed at 20 Hz, where 2 sin(0.0314) = 0.063 is already about -24 dB.
    const Case cases[] = {{false, {1000.0, 3000.0, 5000.0}, {2000.0, 4000.0}},
                          {true, {2000.0, 4000.0, 20.0}, {1000.0, 3000.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invert);
        Pair pair;
        pair.blend = 0.5;
        pair.invert = c.invert;
        pair.shift = 0.0005;
        const PairMix m = mixResponses(a, a, 8192, pair);
        // Measuring the mix against one part cancels the cabinet's own response and leaves the
        // comb. Two equal parts in phase give 20 log10(2) = 6.02 dB.
        auto gain = [&](double f) {
            return velotest::responseDb(m.mix, f, 48000.0) - velotest::responseDb(m.partA, f, 48000.0);
        };
        for (double f : c.notches) EXPECT_LT(gain(f), -20.0) << f;
        for (double f : c.peaks) EXPECT_NEAR(gain(f), 6.02, 0.5) << f;
        // In between, the comb follows |1 +- exp(-j w t)|.
        for (double f : {60.0, 250.0, 700.0}) {
            // This is half the angle w t, because |1 + exp(-2jp)| = 2|cos p| and |1 - exp(-2jp)| =
            // 2|sin p|. At 250 Hz p is 0.393, giving about 5.3 dB in phase and -2.3 dB inverted.
            const double phase = M_PI * f * pair.shift;
            const double expected =
                20.0 * std::log10(2.0 * std::abs(c.invert ? std::sin(phase) : std::cos(phase)));
            EXPECT_NEAR(gain(f), expected, 1.0) << f;
        }
    }
}

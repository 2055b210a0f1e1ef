/*
 * Measures two filters, a state-variable one run sample by sample and a two-section one run on
 * blocks, against analytic responses and against their own behaviour while settings move. Static
 * designs are checked by taking an impulse response and comparing its level at single frequencies
 * with the analogue prototype on a prewarped axis. Moving designs are checked in the time domain:
 * how far a glide has come, how large the steps between samples are, and how exactly the signal
 * returns to dry. The block filter carries its state and current cut-offs from call to call, so
 * buffers are fed in order and the settings passed with a call are targets for that block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/filter_response.h"
#include "engine/filters/biquad.h"
#include "engine/filters/svf.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::Biquad;
using velomamp::dsp::Svf;
using velotest::engine1::responseDb;
using velotest::engine1::testRates;
using velotest::engine1::warped;

// Runs on channel 0 from whatever state the filter holds, so the caller must hand over a freshly
// prepared or flushed filter to get a pure impulse response.
std::vector<float> svfImpulse(Svf& svf, int n) {
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) out[i] = svf.tick(0, i == 0 ? 1.0f : 0.0f);
    return out;
}

TEST(Svf, MagnitudeMatchesBilinearPrototypeAtEveryRate) {
    struct Case {
        Svf::Type type;
        double k;
    };
    // At the cut-off W is 1 and the low-pass gain is 1 / k, so k = 0.3 gives a peak of about 10.5
    // dB, which tests the damping far more sharply than a flat design.
    const Case cases[] = {{Svf::Type::lowPass, Svf::butterworthK},
                          {Svf::Type::highPass, Svf::butterworthK},
                          {Svf::Type::lowPass, 0.3},
                          {Svf::Type::allPass, Svf::butterworthK}};
    // The highest probe stays below 22050 Hz, half the lowest rate, where the tangent in the
    // warped axis has its pole.
    const double probes[] = {30.0, 200.0, 999.0, 1000.0, 3000.0, 12000.0, 19000.0};
    for (double rate : testRates) {
        for (const auto& c : cases) {
            Svf svf;
            svf.prepare(rate, 1);
            const double fc = 1000.0;
            svf.design(c.type, fc, c.k);
            // 65536 samples last 0.34 s even at 192 kHz, long enough for the resonant case to die
            // away, so cutting the response off does not disturb the measured level.
            const auto h = svfImpulse(svf, 1 << 16);
            for (double f : probes) {
                SCOPED_TRACE(testing::Message()
                             << "rate " << rate << " type " << int(c.type) << " k " << c.k << " f " << f);
                const double W = warped(f, fc, rate);
                // This is s^2 + k * s + 1 at s = jW. The high-pass numerator s^2 becomes -W^2, and
                // the all-pass uses the conjugate, whose equal magnitude makes the expected level
                // 0 dB throughout.
                const std::complex<double> den(1.0 - W * W, c.k * W);
                std::complex<double> num = 1.0;
                if (c.type == Svf::Type::highPass) num = -W * W;
                if (c.type == Svf::Type::allPass) num = std::conj(den);
                EXPECT_NEAR(responseDb(h, f, rate), 20.0 * std::log10(std::abs(num / den)), 0.1);
            }
        }
    }
}

TEST(Svf, IdleOnlyWithPositiveZeroStatesAndFlushClearsTinyOnes) {
    Svf svf;
    svf.prepare(48000.0, 2);
    EXPECT_TRUE(svf.isIdle());
    // Negative zero compares equal to zero, so a plain comparison would call this state idle; the
    // test demands that the sign counts.
    svf.ic2[1] = -0.0f;
    EXPECT_FALSE(svf.isIdle());
    // One tiny state and one NaN, on different channels and integrators. Idle afterwards means
    // that flushStates turned both into positive zero.
    svf.ic1[0] = 1e-20f;
    svf.ic2[1] = std::numeric_limits<float>::quiet_NaN();
    svf.flushStates();
    EXPECT_TRUE(svf.isIdle());
    // The frequency is limited to 0.49 of the rate: a design above it is stable.
    svf.design(Svf::Type::lowPass, 1e9, Svf::butterworthK);
    // At 48 kHz the limit is 23520 Hz. Without it the tangent of a frequency beyond half the rate
    // would give meaningless coefficients.
    const auto h = svfImpulse(svf, 4096);
    EXPECT_TRUE(velotest::allFinite(h));
    float y = 0.0f;
    // Channel 1 is used because svfImpulse has run on channel 0 only. The sum keeps the results in
    // use.
    EXPECT_NO_ALLOCATION(for (int i = 0; i < 64; ++i) y += svf.tick(1, 0.5f));
    EXPECT_TRUE(std::isfinite(y));
    // A response that has decayed by its last sample shows that the limited design is stable,
    // which finite values alone would not.
    EXPECT_LT(std::abs(h.back()), 1e-6f);
}

// The whole impulse goes through in a single call right after prepare. The result equals the
// static design only if that first call starts at the requested cut-offs instead of gliding to
// them.
std::vector<float> biquadImpulse(double rate, const Biquad::Settings& s, int n) {
    Biquad b;
    b.prepare(rate);
    std::vector<float> x = velotest::impulse(n);
    float* ch[] = {x.data()};
    b.process(ch, 1, n, s);
    return x;
}

TEST(Biquad, ButterworthPairMatchesAnalyticResponse) {
    const double probes[] = {20.0, 80.0, 160.0, 1000.0, 4000.0, 9000.0, 18000.0};
    for (double rate : testRates) {
        const double hp = 160.0, lp = 5000.0;
        const auto h = biquadImpulse(rate, {true, hp, true, lp}, 1 << 16);
        for (double f : probes) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " f " << f);
            const double wh = warped(f, hp, rate), wl = warped(f, lp, rate);
            // These are power ratios, hence 10 * log10. At 160 Hz wh is 1 and the high-pass term
            // is -3 dB; at 20 Hz wh is about 1/8, giving about -36 dB.
            const double expected = 10.0 * std::log10(std::pow(wh, 4) / (1.0 + std::pow(wh, 4))) -
                                    10.0 * std::log10(1.0 + std::pow(wl, 4));
            EXPECT_NEAR(responseDb(h, f, rate), expected, 0.1);
        }
    }
}

TEST(Biquad, CutoffIsLimitedTo1HzAndTo045OfTheRate) {
    Biquad b;
    b.prepare(48000.0);
    std::vector<float> x(64, 0.0f);
    float* ch[] = {x.data()};
    b.process(ch, 1, 64, {true, 0.1, true, 40000.0});
    EXPECT_DOUBLE_EQ(b.highPass.currentHz, 1.0);
    EXPECT_DOUBLE_EQ(b.lowPass.currentHz, 0.45 * 48000.0);
}

TEST(Biquad, GlideReachesOnePercentOfTheLogDistanceIn30ms) {
    for (double rate : testRates) {
        SCOPED_TRACE(rate);
        Biquad b;
        b.prepare(rate);
        Biquad::Settings s{false, 20.0, true, 100.0};
        std::vector<float> x(32, 0.0f);
        float* ch[] = {x.data()};
        // The first block fixes the starting point at 100 Hz, so that the next target begins a
        // glide over a ratio of 100.
        b.process(ch, 1, 32, s);
        s.lowPassHz = 10000.0;
        // Rounding to whole blocks makes the time slightly inexact: at 44.1 kHz it is 41 blocks,
        // or 29.75 ms. The tolerance below allows for that.
        const int blocks = static_cast<int>(std::lround(0.03 * rate / 32.0));
        for (int i = 0; i < blocks; ++i) b.process(ch, 1, 32, s);
        // The share of the distance still to go, on a log scale: 1 at 100 Hz and 0 at 10 kHz. One
        // percent left means a cut-off near 9550 Hz.
        const double left = std::log(10000.0 / b.lowPass.currentHz) / std::log(100.0);
        EXPECT_NEAR(left, 0.01, 0.002);
    }
}

TEST(Biquad, MovingBandOnASineNeverClicks) {
    // A 200 Hz sine of amplitude 0.5 steps at most 0.013 per sample at 48 kHz;
    // the filtered signal must stay as smooth while both cut-offs move by an
    // octave and while the sections are switched off.
    for (int blockSize : {1, 31, 500}) {
        SCOPED_TRACE(blockSize);
        const double rate = 48000.0;
        auto x = velotest::sine(200.0, rate, 48000, 0.5f);
        Biquad b;
        b.prepare(rate);
        Biquad::Settings s{true, 50.0, true, 2000.0};
        for (int pos = 0; pos < 48000; pos += blockSize) {
            const int n = std::min(blockSize, 48000 - pos);
            // The targets change at the first block that starts at or after these positions, so
            // with blocks of 31 the move comes a few samples later than with blocks of 1.
            if (pos >= 4800) s = {true, 100.0, true, 1000.0};
            if (pos >= 24000) s = {false, 100.0, false, 1000.0};
            float* ch[] = {x.data() + pos};
            b.process(ch, 1, n, s);
        }
        // The first 100 samples are left out because the filter starts from rest there, which is
        // not part of what is tested.
        EXPECT_LT(velotest::maxStep(std::span<const float>(x).subspan(100)), 0.02);
    }
}

// A glide exists to be quieter than a jump. The transient is what the output
// holds beyond the tone itself: at each sample, the output minus the 200 Hz
// sinusoid fitted over the period around it (a moving cut-off changes the tone's
// level and phase slowly, which that fit follows; a click it cannot). Stepped
// every 32 samples in the direct form, a low-pass moved from 10 kHz to 300 Hz had
// been only 6.5 dB quieter than the same move made at once; moved sample by sample
// in the state-variable form every glide here is at least 15 dB quieter.
TEST(Biquad, GlideIsQuieterThanTheSameJump) {
    const double rate = 48000.0, toneHz = 200.0, amplitude = 0.5;
    // The period must be exactly 48000 / 200 samples: over a whole period sine and cosine are
    // orthogonal, and the two sums in the fit then do not leak into each other.
    const int period = 240, moveAt = 9600, n = 24000;
    const double w = 2.0 * std::numbers::pi * toneHz / rate;
    const auto transientDb = [&](const std::vector<float>& y) {
        double worst = 0.0;
        // The range starts one period before the move and stops one before the end, so the window
        // of 120 samples to either side stays inside the buffer.
        for (int c = moveAt - period; c < n - period; ++c) {
            double s = 0.0, co = 0.0;
            for (int k = c - period / 2; k < c + period / 2; ++k) {
                s += y[k] * std::sin(w * k);
                co += y[k] * std::cos(w * k);
            }
            // The sums are correlations; scaled by 2 / period they are the amplitudes of the sine
            // and cosine parts, which rebuild the tone's value at c.
            const double fit = 2.0 / period * (s * std::sin(w * c) + co * std::cos(w * c));
            worst = std::max(worst, std::abs(y[c] - fit));
        }
        return velotest::toDb(worst / amplitude);
    };
    struct Case {
        const char* name;
        bool highPass;
        double fromHz, toHz;
    };
    const Case cases[] = {
        {"low-pass 10 kHz to 300 Hz", false, 10000.0, 300.0},
        {"low-pass 300 Hz to 10 kHz", false, 300.0, 10000.0},
        {"low-pass 1 kHz to 500 Hz", false, 1000.0, 500.0},
        {"low-pass 500 Hz to 1 kHz", false, 500.0, 1000.0},
        {"high-pass 100 to 200 Hz", true, 100.0, 200.0},
        {"high-pass 400 to 200 Hz", true, 400.0, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other section is switched off, so only the one under test shapes the signal.
        const auto settings = [&](double hz) {
            return c.highPass ? Biquad::Settings{true, hz, false, 20000.0}
                              : Biquad::Settings{false, 20.0, true, hz};
        };
        Biquad b;
        b.prepare(rate);
        auto glided = velotest::sine(toneHz, rate, n, static_cast<float>(amplitude));
        for (int pos = 0; pos < n; pos += 31) {
            const int len = std::min(31, n - pos);
            float* ch[] = {glided.data() + pos};
            // A block that reaches past the move already gets the new target. The one from 9579 to
            // 9609 does, so the glide begins 21 samples before the jump, still inside the measured
            // range.
            b.process(ch, 1, len, settings(pos + len <= moveAt ? c.fromHz : c.toHz));
        }
        // The same move made at once: the designed section switched from one sample
        // to the next.
        auto jumped = velotest::sine(toneHz, rate, n, static_cast<float>(amplitude));
        // The state is kept across the change of coefficients. That mismatch between old state and
        // new coefficients is the jump's transient.
        double z1 = 0.0, z2 = 0.0;
        for (int i = 0; i < n; ++i) {
            const auto k =
                velomamp::dsp::butterworthSection(c.highPass, i < moveAt ? c.fromHz : c.toHz, rate);
            // Transposed direct form II. The input is read before its place is overwritten, and z1
            // takes the old z2, so the order of the two updates matters.
            const double x = jumped[i], y = k.b0 * x + z1;
            z1 = k.b1 * x - k.a1 * y + z2;
            z2 = k.b2 * x - k.a2 * y;
            jumped[i] = static_cast<float>(y);
        }
        const double glideDb = transientDb(glided);
        const double jumpDb = transientDb(jumped);
        RecordProperty(c.name,
                       std::to_string(glideDb) + " dB glided, " + std::to_string(jumpDb) + " dB at once");
        // 12 dB means a transient at most about a quarter as large as the jump's.
        EXPECT_LT(glideDb, jumpDb - 12.0);
    }
}

TEST(Biquad, SwitchedOffFadesIn15msThenPassesAudioUntouched) {
    const double rate = 48000.0;
    Biquad b;
    b.prepare(rate);
    auto x = velotest::sine(1000.0, rate, 4800, 0.5f);
    const auto dry = x;
    float* ch[] = {x.data()};
    b.process(ch, 1, 960, {true, 5000.0, false, 20000.0});
    ch[0] = x.data() + 960;
    {
        velotest::AllocationTrap trap;
        // The rest of the signal goes through in one call, so the fade must end in the middle of a
        // block and the samples after it must already be untouched.
        b.process(ch, 1, 4800 - 960, {false, 5000.0, false, 20000.0});
        EXPECT_EQ(trap.count(), 0u);
    }
    // 15 ms are 720 samples at 48 kHz, counted from the switch at 960, with one sample of slack.
    const int fadeEnd = 960 + 720 + 1;
    EXPECT_NE(x[960 + 100], dry[960 + 100]);
    for (int i = fadeEnd; i < 4800; ++i) ASSERT_EQ(x[i], dry[i]) << i;
    // The state is cleared once the fade is over, so switching on again later would not replay an
    // old tail.
    EXPECT_EQ(b.highPass.channel[0].z1, 0.0);
}

TEST(Biquad, NonFiniteInputDoesNotLeaveTheFilterStuck) {
    Biquad b;
    b.prepare(48000.0);
    std::vector<float> x(256, 0.1f);
    // In a recursive filter a single NaN in the state would return in every later output, so
    // recovery needs the state to be reset.
    x[10] = std::numeric_limits<float>::infinity();
    x[11] = std::numeric_limits<float>::quiet_NaN();
    float* ch[] = {x.data()};
    b.process(ch, 1, 256, {true, 100.0, true, 5000.0});
    std::vector<float> y = velotest::sine(300.0, 48000.0, 4800, 0.5f);
    ch[0] = y.data();
    // The settings are unchanged, so nothing but the earlier bad samples could disturb this block.
    b.process(ch, 1, 4800, {true, 100.0, true, 5000.0});
    EXPECT_TRUE(velotest::allFinite(y));
}

}  // namespace

// A stereo block filters both channels in one pass; each channel must come out
// exactly as the same channel alone through the channel-at-a-time path, with
// the cut-offs gliding, sections switched and the fade running.
TEST(Biquad, BothChannelsInOnePassMatchEachChannelAlone) {
    for (int block : {1, 31, 64, 500}) {
        SCOPED_TRACE(block);
        Biquad both, left, right;
        for (Biquad* b : {&both, &left, &right}) b->prepare(48000.0);
        const int length = 48000;
        // Different seeds give the channels different noise, so swapped or mixed channels cannot
        // pass unnoticed.
        auto l = velotest::whiteNoise(length, 0.5f, 41);
        auto r = velotest::whiteNoise(length, 0.5f, 42);
        auto l1 = l, r1 = r;
        Biquad::Settings s{true, 50.0, false, 4500.0};
        for (int pos = 0, k = 0; pos < length; pos += block, ++k) {
            // The pair of conditions is true for one block only, the first that starts at or after
            // the mark. With blocks of 31 the mark at 12000 is met at 12028, as the block before
            // started at 11997.
            if (pos >= length / 4 && pos - block < length / 4) s.highPassHz = 400.0;  // glides
            if (pos >= length / 2 && pos - block < length / 2) s.lowPassOn = true;    // fades in
            if (pos >= 3 * length / 4 && pos - block < 3 * length / 4) s.highPassOn = false;
            const int n = std::min(block, length - pos);
            float* pair[] = {l.data() + pos, r.data() + pos};
            float* a[] = {l1.data() + pos};
            float* b[] = {r1.data() + pos};
            // The three filters get the same settings and block lengths, so their glides and fades
            // stay in step and exact equality can be asked for.
            both.process(pair, 2, n, s);
            left.process(a, 1, n, s);
            right.process(b, 1, n, s);
        }
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(l[i], l1[i]) << "left " << i;
            ASSERT_EQ(r[i], r1[i]) << "right " << i;
        }
        // Equal output could still hide a state that has drifted apart; this compares the right
        // channel's stored state as well.
        EXPECT_EQ(both.highPass.channel[1].z1, right.highPass.channel[0].z1);
    }
}

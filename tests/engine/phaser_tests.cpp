/*
 * Feeds sines and noise through a phaser and judges it by what comes out: notch depth, envelope
 * period, step size, sample equality. Two tests share a pattern: prepare the effect once, then
 * render a buffer in place, block by block, with the same settings. Most call render directly on a
 * phaser prepared as running; the switching test uses process, which also takes the on/off state.
 * Expected notch positions come from the closed form in notchHz, so the sweep law is checked
 * independently of the audio code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/effects/phaser.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::Phaser;

namespace {

// The four doubles convert silently into one another, so swapping two arguments compiles and tests
// the wrong thing. The order is depth, rate, mix, feedback.
Phaser::Settings settings(double depth, double rate, double mix, double feedback, int sections) {
    Phaser::Settings s;
    s.depth = depth;
    s.rate = rate;
    s.mix = mix;
    s.feedback = feedback;
    s.sections = sections;
    return s;
}

// Gain of each channel for a sine at f, after the phaser has settled.
std::pair<double, double> stereoGain(double f, double rate, const Phaser::Settings& s, int block) {
    Phaser p;
    p.prepare(block, rate, s, true);
    const int n = static_cast<int>(0.5 * rate);
    // Both channels get the same sine, so a difference between the two gains can come only from
    // the phaser.
    std::vector<float> l = velotest::sine(f, rate, n, 0.5f), r = l;
    for (int start = 0; start < n; start += block) {
        float* ch[2] = {l.data() + start, r.data() + start};
        // The last block is cut to what is left: at 48 kHz, 24000 samples in blocks of 31 leave 6
        // for the final call.
        p.render(ch, 2, std::min(block, n - start), s);
    }
    const auto half = static_cast<size_t>(n / 2);
    // Only the second half is measured, which keeps the start-up transient out; dividing by the
    // input amplitude 0.5 turns the level into a gain.
    return {velotest::amplitudeAt(std::span<const float>(l).subspan(half), f, rate) / 0.5,
            velotest::amplitudeAt(std::span<const float>(r).subspan(half), f, rate) / 0.5};
}

// Where N first-order allpasses swept to `sweepHz` put their phase at an odd
// multiple of pi (m = 0, 1, ...).
double notchHz(double sweepHz, int sections, int m, double rate) {
    // The tangent undoes the frequency warping of the bilinear transform. For 4 sections swept to
    // 707.1 Hz at 48 kHz, tan(pi/8) = 0.414 puts notch 0 near 293 Hz and tan(3 pi/8) = 2.414 puts
    // notch 1 near 1701 Hz.
    const double t = std::tan(std::numbers::pi * sweepHz / rate);
    return rate / std::numbers::pi *
           std::atan(t * std::tan((2 * m + 1) * std::numbers::pi / (2.0 * sections)));
}

std::vector<float> envelope(const std::vector<float>& x, int window) {
    std::vector<float> env;
    // Windows do not overlap, and a trailing piece shorter than the window is dropped.
    for (size_t start = 0; start + static_cast<size_t>(window) <= x.size();
         start += static_cast<size_t>(window))
        env.push_back(static_cast<float>(
            velotest::rms(std::span<const float>(x).subspan(start, static_cast<size_t>(window)))));
    return env;
}

}  // namespace

TEST(Phaser, NotchesWhereTheSweepPutsThem) {
    struct Case {
        double rate;
        double depth;
        int sections;
        int block;
    };
    const Case cases[] = {
        {48000.0, 0.0, 4, 31}, {48000.0, 1.0, 6, 500}, {96000.0, 1.0, 4, 1}, {44100.0, 0.5, 6, 64}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message()
                     << tc.rate << " Hz, depth " << tc.depth << ", " << tc.sections << " sections");
        // Equal dry and wet shares are needed for full cancellation, and zero feedback keeps the
        // notches where the plain allpass chain puts them.
        const auto s = settings(tc.depth, 0.0, 0.5, 0.0, tc.sections);
        // With the LFO stopped at phase 0, the left channel sits at the
        // centre and the right one, a quarter cycle ahead, at the top.
        const double sweep[2] = {707.1067811865476,
                                 707.1067811865476 * std::exp2(tc.depth * 1.8219280948873624)};
        if (tc.depth == 1.0) {
            // At full depth the right channel sits 1.8219 octaves above the centre, 2500 Hz; at
            // depth 0.5 it is 0.911 octaves, about 1330 Hz.
            EXPECT_NEAR(sweep[1], 2500.0, 1.0);
        }
        for (int c = 0; c < 2; ++c) {
            // Each pair of sections adds one odd multiple of pi, so 4 sections give two notches
            // and 6 give three.
            for (int m = 0; m < tc.sections / 2; ++m) {
                const double f = notchHz(sweep[c], tc.sections, m, tc.rate);
                const auto g = stereoGain(f, tc.rate, s, tc.block);
                EXPECT_LT(velotest::toDb(c == 0 ? g.first : g.second), -40.0)
                    << "channel " << c << " notch " << m;
            }
            // Between the first two notches the chain's phase is 2 pi.
            const double between = tc.rate / std::numbers::pi *
                                   std::atan(std::tan(std::numbers::pi * sweep[c] / tc.rate) *
                                             std::tan(std::numbers::pi / tc.sections));
            const auto g = stereoGain(between, tc.rate, s, tc.block);
            // With the wet signal back in phase there, dry and wet add up to the input level,
            // hence 0 dB.
            EXPECT_NEAR(velotest::toDb(c == 0 ? g.first : g.second), 0.0, 0.1) << "channel " << c << " peak";
        }
    }
}

// Compares the output's envelope with itself, shifted by one LFO period and by half of one.
TEST(Phaser, SweepsAtTheSetRateClampedTo8Hz) {
    struct Case {
        double lfo, expected;
    };
    for (const Case tc : {Case{2.0, 2.0}, Case{20.0, 8.0}}) {
        SCOPED_TRACE(tc.lfo);
        const double rate = 48000.0;
        Phaser p;
        const auto s = settings(1.0, tc.lfo, 0.5, 0.3, 4);
        p.prepare(256, rate, s, true);
        // 704 Hz fits a whole number of cycles into both LFO periods.
        std::vector<float> x = velotest::sine(704.0, rate, static_cast<int>(2.0 * rate), 0.5f);
        // 96000 samples are exactly 375 blocks of 256. A length that is no multiple of 256 would
        // make the last call run past the buffer.
        for (size_t start = 0; start < x.size(); start += 256) {
            float* ch[1] = {x.data() + start};
            p.render(ch, 1, 256, s);
        }
        const auto env = envelope(x, 48);  // 1 ms
        // Windows last 1 ms, so the period in windows is 500 at 2 Hz and 125 at 8 Hz. An unclamped
        // 20 Hz sweep would be shifted by 2.5 cycles and fail to match.
        const auto period = static_cast<size_t>(1000.0 / tc.expected);
        double same = 0.0, half = 0.0, mean = 0.0;
        const size_t count = env.size() - period;
        for (size_t k = 0; k < count; ++k) {
            same += std::fabs(env[k + period] - env[k]);
            half += std::fabs(env[k + period / 2] - env[k]);
            mean += env[k];
        }
        EXPECT_LT(same / mean, 0.02) << "periodic at the LFO rate";
        // Without this check an LFO that stood still would also pass as periodic.
        EXPECT_GT(half / mean, 0.05) << "but not at half of it";
    }
}

TEST(Phaser, FeedbackIsHeldAtFullMix) {
    const auto noise = velotest::whiteNoise(9600, 0.3f, 4);
    auto run = [&](double mix, double feedback) {
        Phaser p;
        const auto s = settings(0.8, 1.0, mix, feedback, 6);
        p.prepare(128, 48000.0, s, true);
        auto x = noise;
        for (size_t start = 0; start < x.size(); start += 128) {
            float* ch[1] = {x.data() + start};
            p.render(ch, 1, 128, s);
        }
        return x;
    };
    // The comparison is exact, sample by sample: both runs must end up with the very same feedback
    // value, not merely a close one.
    EXPECT_EQ(run(1.0, 0.5), run(1.0, 1.0 / 3.0)) << "at 100 % mix the feedback is held at 1/3";
    EXPECT_NE(run(0.5, 0.5), run(0.5, 1.0 / 3.0)) << "at 50 % up to 0.5 is allowed";
}

TEST(Phaser, SectionMorphAndSwitchingAreClickFree) {
    const double rate = 48000.0;
    Phaser p;
    auto s = settings(0.7, 0.5, 0.5, 0.4, 4);
    p.prepare(64, rate, s, false);
    std::vector<float> x = velotest::sine(300.0, rate, static_cast<int>(rate), 0.5f);
    const auto dry = x;
    const double sineStep = velotest::maxStep(dry);
    // Set up after the buffers exist, so that only allocations made while processing are counted.
    velotest::AllocationTrap trap;
    for (size_t start = 0, block = 0; start < x.size(); start += 64, ++block) {
        if (block == 150) s.sections = 6;
        // On from sample 1280 up to sample 38400; the section change at block 150 falls inside
        // that stretch.
        const bool on = block >= 20 && block < 600;
        float* ch[1] = {x.data() + start};
        p.process(ch, 1, 64, s, on);
    }
    EXPECT_EQ(trap.count(), 0u);
    for (size_t k = 0; k < 20 * 64; ++k) ASSERT_EQ(x[k], dry[k]) << "off: untouched";
    EXPECT_LT(velotest::maxStep(x), 2.0 * sineStep);
    // Allows 15 ms of fade-out plus one block after switching off: 38400 + 720 + 64 = 39184.
    const size_t offEnd = 600 * 64 + static_cast<size_t>(0.015 * rate) + 64;
    for (size_t k = offEnd; k < x.size(); ++k) ASSERT_EQ(x[k], dry[k]) << "switched off: untouched again";
    EXPECT_FALSE(p.isStarted());
    EXPECT_EQ(Phaser::fromParameters(NAN, NAN, NAN, NAN, 1.0f).rate, 0.05);
    EXPECT_EQ(Phaser::fromParameters(150.0f, 9.0f, 2.0f, 1.0f, 0.0f).sections, 4);
}

TEST(Phaser, NonFiniteInputDoesNotStick) {
    Phaser p;
    const auto s = settings(0.8, 1.0, 0.5, 0.5, 6);
    p.prepare(64, 48000.0, s, true);
    auto x = velotest::sine(800.0, 48000.0, 4800, 0.3f);
    x[100] = NAN;
    for (size_t start = 0; start < x.size(); start += 64) {
        float* ch[1] = {x.data() + start};
        p.render(ch, 1, 64, s);
    }
    // The NaN at index 100 lies in the second block, 64 to 127, so damage may not reach past
    // sample 127.
    for (size_t k = 128; k < x.size(); ++k)
        ASSERT_TRUE(std::isfinite(x[k])) << "from the next block on: " << k;
    // Finite output alone could be silence; this shows that the sine is audible again.
    EXPECT_GT(velotest::rms(std::span<const float>(x).subspan(2400)), 0.05);
}

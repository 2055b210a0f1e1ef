#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "engine/drive/drive.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::Drive;

// The diode node equation v / R + Id(v) = i solved by bisection in long double.
long double referenceSolve(bool asym, long double i, long double R) {
    const long double Is = 2.52e-9L, n = 0.0452892L;
    const auto f = [&](long double v) {
        const long double id = asym ? Is * (std::exp(v / (2 * n)) - 1) - Is * (std::exp(-v / n) - 1)
                                    : Is * (std::exp(v / n) - std::exp(-v / n));
        return v / R + id - i;
    };
    long double lo = -5.0L, hi = 5.0L;
    for (int k = 0; k < 100; ++k) {
        const long double mid = (lo + hi) / 2;
        (f(mid) > 0 ? hi : lo) = mid;
    }
    return (lo + hi) / 2;
}

TEST(Drive, DiodeClipAgreesWithAPreciseSolve) {
    for (bool asym : {false, true}) {
        for (double R : {34845.0, 120000.0, 368634.0}) {
            SCOPED_TRACE(testing::Message() << "asym " << asym << " R " << R);
            // As the render uses it: repeated from the previous sample's answer
            // until a step moves less than 1 mV, at most four times.
            double v = 0.0, worst = 0.0;
            for (int k = 0; k <= 2000; ++k) {
                const double i = 2e-4 * std::sin(k * 0.02) * (k / 2000.0);  // up to +-200 uA, both signs
                for (int it = 0; it < 4; ++it) {
                    const double next = Drive::diodeClip(asym, i, R, v);
                    const bool done = std::abs(next - v) < 0.001;
                    v = next;
                    if (done) break;
                }
                worst = std::max(worst, std::abs(v - static_cast<double>(referenceSolve(asym, i, R))));
            }
            EXPECT_LT(worst, 1e-4);
            // From a cold start, the four repeats reach the answer within 1 mV.
            for (double i : {-1e-2, -3e-5, -1e-6, 0.0, 2e-7, 4e-5, 1e-3, 5e-2}) {
                double c = 0.0;
                for (int it = 0; it < 4; ++it) c = Drive::diodeClip(asym, i, R, c);
                EXPECT_NEAR(c, static_cast<double>(referenceSolve(asym, i, R)), 1e-3) << i;
                EXPECT_TRUE(std::isfinite(Drive::diodeClip(asym, i * 1e6, R, 1e3)));
            }
        }
    }
    EXPECT_EQ(Drive::diodeClip(false, 0.0, 50000.0, 0.3), 0.0);
}

// The drive's own solve against the steps it stands for: diodeBracket, then
// diodeStep repeated until a step moves less than 1 mV, at most four times;
// from starts inside and outside the bracket, across both signs of current.
TEST(Drive, PairSolveTakesTheSameStepsAsBracketAndStep) {
    int outsideStarts = 0;
    for (double R : {34845.0, 120000.0, 368634.0}) {
        double v = 0.0, ep = Drive::pairExp(0.0);
        double reference = 0.0;
        for (int k = 0; k <= 4000; ++k) {
            SCOPED_TRACE(testing::Message() << "R " << R << " k " << k);
            // A swept tone with jumps, so that starts also land outside the bracket.
            double i = 2e-4 * std::sin(k * 0.013) * (k / 4000.0);
            if (k % 97 == 0) i = -i * 3.0;
            const auto bracket = Drive::diodeBracket(false, i, R);
            if (reference < bracket.lower || reference > bracket.upper) ++outsideStarts;
            for (int it = 0; it < 4; ++it) {
                const double next = Drive::diodeStep(false, i, R, bracket, reference);
                const bool settled = std::abs(next - reference) < 0.001;
                reference = next;
                if (settled) break;
            }
            Drive::solvePair(i, R, v, ep);
            ASSERT_NEAR(v, reference, 1e-12);
            ASSERT_DOUBLE_EQ(ep, Drive::pairExp(v));
        }
    }
    EXPECT_GT(outsideStarts, 10);  // the bracket's own bounds were needed too
}

// Two nodes solved side by side end exactly where each would alone, though one
// lane settles in fewer steps than the other.
TEST(Drive, TwoNodesSolvedTogetherMatchEachSolvedAlone) {
    double v[2] = {0.0, 0.3}, ep[2] = {Drive::pairExp(0.0), Drive::pairExp(0.3)};
    double single[2] = {v[0], v[1]}, singleExp[2] = {ep[0], ep[1]};
    const double R[2] = {34845.0, 368634.0};
    for (int k = 0; k <= 4000; ++k) {
        double i[2] = {2e-4 * std::sin(k * 0.013), -1.5e-4 * std::sin(k * 0.0071 + 1.0)};
        if (k % 97 == 0) i[0] *= -3.0;
        if (k % 61 == 0) i[1] = 0.0;
        Drive::solvePairs(i, R, v, ep);
        for (int c = 0; c < 2; ++c) {
            Drive::solvePair(i[c], R[c], single[c], singleExp[c]);
            ASSERT_EQ(v[c], single[c]) << "lane " << c << " k " << k;
            ASSERT_EQ(ep[c], singleExp[c]) << "lane " << c << " k " << k;
        }
    }
}

TEST(Drive, KnobsSetTheCircuit) {
    Drive d;
    d.prepare(48000.0);
    d.knobsCurrent.gain = 0.0f;
    d.designTone();
    EXPECT_NEAR(d.feedbackR, 34845.0, 5.0);
    // The feedback pole near 89.6 kHz is held at 0.45 of the rate.
    const double t = std::tan(std::numbers::pi * 0.45);
    EXPECT_DOUBLE_EQ(d.feedbackPole, t / (1.0 + t));
    EXPECT_FALSE(d.toneMoved);
    EXPECT_DOUBLE_EQ(d.toneGain, 1.0);
    d.knobsCurrent.gain = 10.0f;
    d.knobsCurrent.tone = 10.0f;
    d.designTone();
    EXPECT_NEAR(d.feedbackR, 368634.0, 5.0);
    EXPECT_NEAR(20.0 * std::log10(d.toneGain), 13.5, 1e-9);
    EXPECT_TRUE(d.toneMoved);
    // The trim curve passes through its table at the knob positions.
    for (int g = 0; g <= 10; ++g) EXPECT_NEAR(Drive::trimForGain(g), Drive::trimDb[g], 1e-12);
}

struct AliasReport {
    double strongestDb;  // strongest non-harmonic line below 20 kHz, dB below the fundamental
    double frequency;
};

// Drives a sine hard and looks for the lines that aliasing would leave: every
// harmonic (up to the 600th) folded at the oversampled rate, where the clipper
// runs, and at the host rate, where the decimator would let it through.
AliasReport aliasing(double f0, double rate) {
    Drive d;
    d.prepare(rate);
    const int n = static_cast<int>(rate);
    auto x = velotest::sine(f0, rate, n, 0.5f);
    Drive::Knobs k;
    k.gain = 10.0f;
    k.tone = 5.0f;
    for (int pos = 0; pos < n; pos += 256) d.process(x.data() + pos, std::min(256, n - pos), k);
    const std::span<const float> tail(x.data() + n / 4, n - n / 4);
    const double fundamental = velotest::amplitudeAt(tail, f0, rate);
    AliasReport worst{-400.0, 0.0};
    const auto fold = [](double f, double fs) {
        f = std::fmod(f, fs);
        return f > fs / 2 ? fs - f : f;
    };
    std::set<long> candidates;
    for (int h = 2; h <= 600; ++h) {
        for (double f : {fold(h * f0, rate * d.factor), fold(fold(h * f0, rate * d.factor), rate)}) {
            const double nearest = std::round(f / f0) * f0;
            if (f <= 20000.0 && f >= 20.0 && std::abs(f - nearest) >= 30.0) candidates.insert(std::lround(f));
        }
    }
    for (long f : candidates) {
        const double level = 20.0 * std::log10(velotest::amplitudeAt(tail, f, rate) / fundamental);
        if (level > worst.strongestDb) worst = {level, static_cast<double>(f)};
    }
    return worst;
}

TEST(Drive, HardDrivenSineAliasesBelowTheTone) {
    // 1 kHz divides 48 kHz, so its aliases would land on harmonics; 44.1 kHz
    // shows them. 5 kHz folds off the harmonic grid at both rates.
    // A diode pair driven 38 dB into clipping is almost a hard clip, so its
    // harmonics reach past the oversampled rate; the figures go in the notes.
    const struct {
        double f0, rate, bound;
    } cases[] = {{1000.0, 44100.0, -35.0},
                 {5000.0, 44100.0, -35.0},
                 {5000.0, 48000.0, -35.0},
                 {5000.0, 96000.0, -35.0}};
    for (const auto& c : cases) {
        const auto r = aliasing(c.f0, c.rate);
        std::printf("drive aliasing: %.0f Hz at %.0f Hz: strongest alias %.1f dB (at %.0f Hz)\n", c.f0,
                    c.rate, r.strongestDb, r.frequency);
        EXPECT_LT(r.strongestDb, c.bound) << c.f0 << " at " << c.rate;
    }
}

// A stereo pair processed together gives each channel exactly what its own
// process calls give it: through knob glides, blocks longer and shorter than
// a piece, and a bad value on one channel only (which resets that one alone).
TEST(Drive, APairPlaysEachChannelAsItsOwnDrive) {
    struct Case {
        double leftRate, rightRate;
    };
    for (const Case c : {Case{48000.0, 48000.0}, Case{96000.0, 96000.0}, Case{48000.0, 96000.0}}) {
        SCOPED_TRACE(testing::Message() << c.leftRate << " / " << c.rightRate);
        Drive alone[2], pair[2];
        for (Drive* d : {&alone[0], &pair[0]}) d->prepare(c.leftRate);
        for (Drive* d : {&alone[1], &pair[1]}) d->prepare(c.rightRate);
        auto left = velotest::sine(220.0, 48000.0, 6000, 0.8f);
        auto right = velotest::sine(331.0, 48000.0, 6000, 0.2f);
        for (int n = 0; n < 6000; n += 500) left[n] = -left[n] * 1.5f;  // jumps
        right[3000] = std::numeric_limits<float>::quiet_NaN();
        auto leftPair = left, rightPair = right;
        Drive::Knobs k;
        k.gain = 2.0f;
        int at = 0, block = 0;
        for (const int n : {64, 37, 200, 1, 64, 130, 500, 5004}) {
            const int len = std::min(n, 6000 - at);
            if (len <= 0) break;
            if (++block == 3) {
                k.gain = 9.0f;
                k.tone = 2.0f;
                k.volumeDb = -6.0f;
            }
            alone[0].process(left.data() + at, len, k);
            alone[1].process(right.data() + at, len, k);
            if (block == 2) {
                EXPECT_NO_ALLOCATION(
                    Drive::processPair(pair[0], pair[1], leftPair.data() + at, rightPair.data() + at, len, k));
            } else {
                Drive::processPair(pair[0], pair[1], leftPair.data() + at, rightPair.data() + at, len, k);
            }
            at += len;
        }
        ASSERT_EQ(at, 6000);
        for (int n = 0; n < 6000; ++n) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(leftPair[n]), std::bit_cast<std::uint32_t>(left[n])) << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(rightPair[n]), std::bit_cast<std::uint32_t>(right[n])) << n;
        }
        EXPECT_GT(velotest::rms(std::span<const float>(left).subspan(4000)), 0.01);
        EXPECT_GT(velotest::rms(std::span<const float>(right).subspan(4000)), 0.01);
    }
}

TEST(Drive, GlidesKnobsAndRecoversFromBadInput) {
    Drive d;
    d.prepare(48000.0);
    Drive::Knobs k;
    k.gain = 2.0f;
    auto x = velotest::sine(220.0, 48000.0, 4096, 0.3f);
    d.process(x.data(), 4096, k);
    k.gain = 8.0f;
    k.volumeDb = 20.0f;
    EXPECT_NO_ALLOCATION(d.process(x.data(), 64, k));
    EXPECT_GT(d.knobsCurrent.gain, 2.0f);
    EXPECT_LT(d.knobsCurrent.gain, 8.0f);
    for (int i = 0; i < 64; ++i) d.process(x.data(), 64, k);
    EXPECT_NEAR(d.knobsCurrent.gain, 8.0f, 1e-5f);
    EXPECT_NEAR(d.volumeDb, 12.0, 0.01);  // +20 dB is used as +12

    std::vector<float> bad(256, std::numeric_limits<float>::quiet_NaN());
    bad[1] = std::numeric_limits<float>::infinity();
    k.gain = std::numeric_limits<float>::quiet_NaN();
    d.process(bad.data(), 256, k);
    auto y = velotest::sine(220.0, 48000.0, 4800, 0.3f);
    d.process(y.data(), 4800, k);
    EXPECT_TRUE(velotest::allFinite(y));
    EXPECT_GT(velotest::rms(std::span<const float>(y).subspan(2400)), 0.01);
}


// The soft clip passes everything up to -2.5 dBFS, bends continuously above
// it and settles at its top; its slope never rises past 1.
TEST(Drive, SoftClipBendsAboveItsKnee) {
    const float top = Drive::softKnee + Drive::softWidth;
    for (float s : {0.0f, 0.1f, -0.5f, 0.7498f, -0.7498f}) EXPECT_EQ(Drive::softClip(s), s) << s;
    EXPECT_NEAR(Drive::softClip(Drive::softKnee + 1e-5f), Drive::softKnee + 1e-5f, 2e-6f);
    for (float s : {1.1f, 2.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        EXPECT_FLOAT_EQ(Drive::softClip(s), top) << s;
        EXPECT_FLOAT_EQ(Drive::softClip(-s), -top) << s;
    }
    // Halfway up the bend: x = 1.5 gives K * 1.5 * 29.25 / 47.25 above the knee.
    EXPECT_NEAR(Drive::softClip(Drive::softKnee + 1.5f * Drive::softWidth),
                Drive::softKnee + Drive::softWidth * 1.5f * 29.25f / 47.25f, 1e-6f);
    float last = Drive::softClip(0.7f);
    for (int i = 1; i <= 2000; ++i) {
        const float s = 0.7f + i * 1e-4f, y = Drive::softClip(s);
        EXPECT_GE(y, last);
        EXPECT_LE(y - last, 1e-4f * 1.001f);
        last = y;
    }
}

// Plays x through d, prepared at `rate`, with gain, tone and volume at the
// top, in blocks of `block` samples.
void playFlatOut(Drive& d, double rate, std::vector<float>& x, size_t block) {
    d.prepare(rate);
    Drive::Knobs k;
    k.gain = 10.0f;
    k.tone = 10.0f;
    k.volumeDb = 12.0f;
    for (size_t at = 0; at < x.size(); at += block)
        d.process(x.data() + at, static_cast<int>(std::min(block, x.size() - at)), k);
}

// Whatever the input, the drive's output stays within -1 dBFS, and every
// sample it had to cut is counted.
TEST(Drive, OutputNeverLeavesTheCeiling) {
    struct Case {
        const char* name;
        std::vector<float> (*make)();
    };
    const Case cases[] = {
        {"full-scale square", [] {
             std::vector<float> x(48000);
             for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 24) % 2 ? 1.0f : -1.0f;
             return x;
         }},
        {"impulses of 1e6", [] {
             std::vector<float> x(48000, 0.0f);
             for (size_t i = 0; i < x.size(); i += 97) x[i] = i % 2 ? 1e6f : -1e6f;
             return x;
         }},
        {"alternating extremes", [] {
             std::vector<float> x(48000);
             for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? 3.4e38f : -3.4e38f;
             return x;
         }},
        {"loud sine with NaN and infinities", [] {
             auto x = velotest::sine(82.4, 48000.0, 48000, 8.0f);
             for (size_t i = 100; i < x.size(); i += 1000) {
                 x[i] = std::numeric_limits<float>::quiet_NaN();
                 x[i + 1] = -std::numeric_limits<float>::infinity();
             }
             return x;
         }},
    };
    for (const Case& c : cases) {
        for (double rate : {44100.0, 96000.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            Drive d;
            auto x = c.make();
            const auto input = x;
            playFlatOut(d, rate, x, 333);
            float peak = 0.0f;
            std::int64_t atCeiling = 0;
            for (float y : x) {
                ASSERT_TRUE(std::isfinite(y));
                peak = std::max(peak, std::abs(y));
                atCeiling += std::abs(y) == Drive::outputCeiling;
            }
            EXPECT_LE(peak, Drive::outputCeiling);
            EXPECT_GT(peak, Drive::softKnee);  // driven hard, it does reach the clip
            EXPECT_EQ(d.clipCount, atCeiling);
        }
    }
}

// Driven past its knee (a sine 6 and 12 dB over full scale, gain, tone and
// volume at the top), the stage's own output is bent by the soft clip on the
// oversampled signal: it peaks near the bend's top and only the decimator's
// ringing could ever meet the ceiling. Without the bend the ceiling would cut
// half of every such take flat.
TEST(Drive, ALoudStageIsBentBelowTheCeilingNotCutAtIt) {
    const float top = Drive::softKnee + Drive::softWidth;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const float amplitude : {2.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "amplitude " << amplitude << " at " << rate);
            Drive d;
            const int n = static_cast<int>(rate);
            auto x = velotest::sine(110.0, rate, n, amplitude);
            playFlatOut(d, rate, x, 256);
            const std::span<const float> settled(x.data() + n / 4, static_cast<size_t>(n - n / 4));
            long cut = 0;
            for (float y : settled) cut += std::abs(y) == Drive::outputCeiling;
            const double peak = velotest::peak(settled);
            EXPECT_GT(peak, top - 0.01);
            EXPECT_LT(peak, top + 0.03);
            EXPECT_LT(cut, static_cast<long>(settled.size() / 1000)) << cut << " samples at the ceiling";
        }
    }
}

// A change of type fades the channel out over 20 ms, starts its circuit
// clean in the new type and fades it in again; a steady type never fades.
TEST(Drive, AChangeOfTypeFadesOutAndIn) {
    Drive d;
    d.prepare(48000.0);
    Drive::Knobs k;
    k.gain = 3.0f;
    const int n = 48000;
    auto x = velotest::sine(440.0, 48000.0, n, 0.3f);
    auto y = x;
    const int change = 24000;
    for (int at = 0; at < n; at += 64) {
        if (at == change) k.type = 2.0f;
        d.process(y.data() + at, 64, k);
        if (at < change) ASSERT_EQ(d.fadeLevel, 1.0f) << at;
    }
    EXPECT_EQ(d.typeCurrent, 2);
    EXPECT_EQ(d.typeState, 0);
    EXPECT_EQ(d.fadeLevel, 1.0f);
    const auto level = [&](int from, int len) {
        return velotest::rms(std::span<const float>(y).subspan(from, len));
    };
    const double steady = level(change - 4800, 4800);
    ASSERT_GT(steady, 0.01);
    // 20 ms out: about halfway down after 10 ms, silent at the turn.
    const int fade = 960;
    EXPECT_LT(level(change + fade / 2 - 64, 128), 0.7 * steady);
    EXPECT_GT(level(change + fade / 2 - 64, 128), 0.3 * steady);
    EXPECT_LT(level(change + fade - 64, 128), 0.1 * steady);
    // Back at full level once faded in.
    EXPECT_NEAR(level(n - 4800, 4800) / steady, 1.0, 0.05);
}

}  // namespace

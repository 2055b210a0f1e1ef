/*
 * Checks the equaliser from outside, by its output, and from inside, by its sections' coefficients
 * and states. The design test compares measured impulse responses with analogue formulas at
 * several sample rates; the others cover boost against cut, parameter limits, recovery from bad
 * input, moving parameters, and bit equality with a plain section loop. Each equaliser is
 * prepared, then designed, then run. Processing works in place on channel pointers and carries
 * state from call to call, so tests copy their input when they need it later.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/filters/amp_eq.h"
#include "engine/filter_response.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

namespace {

using velomamp::dsp::AmpEq;
using velotest::engine1::responseDb;
using velotest::engine1::testRates;

// Needs a freshly prepared and designed equaliser, since states left from earlier audio would add
// to the response.
std::vector<float> eqImpulse(AmpEq& eq, int n) {
    std::vector<float> x = velotest::impulse(n);
    float* ch[] = {x.data()};
    eq.process(ch, 1, n);
    return x;
}

// Analogue prototypes (s normalised to the section's frequency).
double butterworthDb(int order, bool highPass, double f, double fc) {
    // w is 1 at fc, so both forms give 10 * log10(1/2), about -3 dB, there for any order. An order
    // 2 low-pass one octave up has w = 2^4 = 16 and gives -10 * log10(17), about -12.3 dB.
    const double w = std::pow(f / fc, 2 * order);
    return highPass ? 10.0 * std::log10(w / (1.0 + w)) : -10.0 * std::log10(1.0 + w);
}
double peakDb(double gainDb, double q, double f, double fc) {
    const std::complex<double> s(0.0, f / fc);
    const double g = std::pow(10.0, gainDb / 20.0);
    // At fc s * s is -1, the outer terms cancel and the ratio of the middle terms is g, which is
    // the asked gain. A cut has g below 1 and divides by it in the denominator, which makes it the
    // exact reciprocal of the boost with the same q.
    const auto h = gainDb >= 0.0 ? (s * s + s * g / q + 1.0) / (s * s + s / q + 1.0)
                                 : (s * s + s / q + 1.0) / (s * s + s / (g * q) + 1.0);
    return 20.0 * std::log10(std::abs(h));
}
double shelfDb(bool low, double gainDb, double f, double fc) {
    // Second-order shelf with Q 1/sqrt(2), half its gain (in dB) at fc.
    const std::complex<double> s(0.0, f / fc);
    const double a = std::pow(10.0, gainDb / 40.0);  // sqrt of the gain
    const double r = std::sqrt(a);
    // For the low shelf s = 0 gives a * a, the full gain, and a large s gives 1; the high shelf is
    // the mirror image. At fc the numerator and denominator have equal magnitude and a remains: a
    // 6 dB shelf stands at 3 dB there.
    const auto h =
        low ? a * (s * s + std::sqrt(2.0) * r * s + a) / (a * s * s + std::sqrt(2.0) * r * s + 1.0)
            : a * (a * s * s + std::sqrt(2.0) * r * s + 1.0) / (s * s + std::sqrt(2.0) * r * s + a);
    return 20.0 * std::log10(std::abs(h));
}

struct DesignCase {
    std::string name;
    AmpEq::Params params;
    // The wanted response in dB at f Hz, whatever the sample rate.
    std::function<double(double f)> expected;
    double maxProbe;  // the matched designs hold up to here (fraction of the rate)
};

// A Butterworth high- or low-pass of slope dB per octave (order slope / 6).
DesignCase passCase(bool highPass, double hz, int slope, double maxProbe) {
    AmpEq::Params p;
    (highPass ? p.hpfOn : p.lpfOn) = true;
    (highPass ? p.hpfHz : p.lpfHz) = hz;
    (highPass ? p.hpfSlope : p.lpfSlope) = slope;
    // The lambda copies its captures, so it stays valid after this function returns. Slope 48
    // becomes order 8, slope 18 order 3.
    return {std::string(highPass ? "hpf " : "lpf ") + std::to_string(slope), p,
            [=](double f) { return butterworthDb(slope / 6, highPass, f, hz); }, maxProbe};
}

TEST(AmpEq, EachDesignMatchesItsAnaloguePrototype) {
    const DesignCase cases[] = {
        passCase(true, 100.0, 12, 0.5),
        passCase(true, 150.0, 24, 0.5),
        passCase(true, 200.0, 48, 0.5),
        passCase(true, 100.0, 6, 0.02),
        passCase(true, 100.0, 18, 0.02),
        passCase(false, 2000.0, 12, 0.1),
        passCase(false, 3000.0, 24, 0.1),
        {"peak +6",
         [] {
             AmpEq::Params p;
             p.b1Db = 6.0;
             p.b1Hz = 1000.0;
             p.b1Q = 2.0;
             return p;
         }(),
         [](double f) { return peakDb(6.0, 2.0, f, 1000.0); }, 0.35},
        {"peak -9",
         [] {
             AmpEq::Params p;
             p.b2Db = -9.0;
             p.b2Hz = 3000.0;
             p.b2Q = 0.7;
             return p;
         }(),
         [](double f) { return peakDb(-9.0, 0.7, f, 3000.0); }, 0.35},
        {"peak 3 wide",
         [] {
             AmpEq::Params p;
             // Band 3 has a switch of its own, which the cases for bands 1 and 2 do without.
             p.b3On = true;
             p.b3Db = 4.0;
             p.b3Hz = 8000.0;
             p.b3Q = 0.3;
             return p;
         }(),
         [](double f) { return peakDb(4.0, 0.3, f, 8000.0); }, 0.35},
        {"low shelf",
         [] {
             AmpEq::Params p;
             p.loDb = 6.0;
             p.loHz = 200.0;
             return p;
         }(),
         [](double f) { return shelfDb(true, 6.0, f, 200.0); }, 0.5},
        {"high shelf",
         [] {
             AmpEq::Params p;
             p.hiDb = -5.0;
             p.hiHz = 5000.0;
             return p;
         }(),
         [](double f) { return shelfDb(false, -5.0, f, 5000.0); }, 0.5},
    };
    const double probes[] = {30.0,   70.0,   100.0,  150.0,  200.0,   400.0,  1000.0,
                             2000.0, 3000.0, 5000.0, 8000.0, 12000.0, 18000.0};
    for (double rate : testRates) {
        for (const auto& c : cases) {
            AmpEq eq;
            eq.prepare(rate, 1);
            eq.design(c.params, true);
            // 32768 samples, about 0.68 s at 48 kHz, give the low-frequency designs time to ring
            // out before the response is measured.
            const auto h = eqImpulse(eq, 1 << 15);
            for (double f : probes) {
                // The limit follows the rate: a low-pass case with 0.1 is probed up to 4800 Hz at
                // 48 kHz, so the 5000 Hz probe is left out there.
                if (f > c.maxProbe * rate) continue;
                SCOPED_TRACE(testing::Message() << c.name << " rate " << rate << " f " << f);
                // The 48 dB per octave high-pass at 200 Hz should be near -132 dB at 30 Hz, far
                // below what float states can show, so such a probe takes the depth check instead
                // of the 0.1 dB one.
                const double expected = c.expected(f);
                // Deep in a stopband only the depth matters (float states end near -110 dB).
                if (expected < -50.0)
                    EXPECT_LT(responseDb(h, f, rate), -45.0);
                else
                    EXPECT_NEAR(responseDb(h, f, rate), expected, 0.1);
            }
        }
    }
}

TEST(AmpEq, CutIsTheExactInverseOfTheBoost) {
    for (double rate : testRates) {
        AmpEq up, down;
        up.prepare(rate, 1);
        down.prepare(rate, 1);
        AmpEq::Params p;
        p.b1Db = 6.0;
        p.b1Hz = 2500.0;
        p.b1Q = 1.5;
        up.design(p, true);
        // Everything but the sign of the gain stays the same; another frequency or Q would leave a
        // ripple where boost and cut no longer cancel.
        p.b1Db = -6.0;
        down.design(p, true);
        auto x = velotest::whiteNoise(4096, 0.5f, 3);
        const auto dry = x;
        float* ch[] = {x.data()};
        up.process(ch, 1, 4096);
        // Runs on what up left in x, so the two filters are in series; the same call also checks
        // that processing allocates nothing.
        EXPECT_NO_ALLOCATION(down.process(ch, 1, 4096));
        EXPECT_LT(velotest::relativeErrorDb(x, dry), -100.0) << rate;
    }
}

TEST(AmpEq, DesignLimitsAndDisabledSections) {
    AmpEq eq;
    eq.prepare(48000.0, 2);
    AmpEq::Params p;
    p.hpfOn = true;
    p.hpfHz = 5.0;    // designed at 10 Hz
    p.hpfSlope = 36;  // designed as 12 dB per octave
    p.lpfOn = true;
    p.lpfHz = 30000.0;  // designed at 0.49 of the rate
    p.lpfSlope = 12;
    eq.design(p, true);
    EXPECT_TRUE(eq.sections[AmpEq::highPassFirst].enabled);
    // The slope of 36 falls back to 12, which is order 2 and fits in one section, so the next
    // high-pass section stays off.
    EXPECT_FALSE(eq.sections[AmpEq::highPassFirst + 1].enabled);
    // The shelves and band 3 were left at their defaults and must not be enabled.
    EXPECT_FALSE(eq.sections[AmpEq::lowShelf].enabled);
    EXPECT_FALSE(eq.sections[AmpEq::highShelf].enabled);
    EXPECT_FALSE(eq.sections[AmpEq::bandFirst + 2].enabled);
    // applied holds the parameters as they were asked for, 5 Hz and slope 36 included, not the
    // limited values used in the design.
    EXPECT_EQ(eq.applied, p);
    // 0.70710678 is 1/sqrt(2), the Q of a second-order Butterworth section.
    const auto ten = AmpEq::designPassSection(true, 0.70710678, 0.70710678, 10.0, 48000.0);
    // Looks at the second channel's coefficients, while the low-pass check below takes the first
    // channel's, so neither channel is taken for granted.
    const auto& hp = eq.sections[AmpEq::highPassFirst].k[1];
    EXPECT_DOUBLE_EQ(hp.b0, ten.b0);
    EXPECT_DOUBLE_EQ(hp.a1, ten.a1);
    // 0.49 * 48000 = 23520.
    const auto top = AmpEq::designPassSection(false, 0.70710678, 0.70710678, 23520.0, 48000.0);
    EXPECT_DOUBLE_EQ(eq.sections[AmpEq::lowPassFirst].k[0].b0, top.b0);
    // A 0 dB shelf is designed (g = 1.00001) as an all-but-flat section.
    const auto flat = AmpEq::designShelf(true, 0.0, 300.0, 48000.0);
    // At 0 Hz a section's gain is (b0 + b1 + b2) / (1 + a1 + a2), so nearly equal sums mean a gain
    // of nearly 1.
    EXPECT_NEAR(flat.b0 + flat.b1 + flat.b2, 1.0 + flat.a1 + flat.a2, 1e-4);
    // Non-finite input is flushed from the states.
    std::vector<float> bad(64, std::numeric_limits<float>::quiet_NaN());
    // One buffer serves both channels: NaN in gives NaN out, so the second channel is fed a bad
    // block as well.
    float* ch[] = {bad.data(), bad.data()};
    eq.process(ch, 2, 64);
    // Both channels took the bad block, so both must come back.
    auto x = velotest::sine(1000.0, 48000.0, 4800, 0.5f), y = x;
    ch[0] = x.data();
    ch[1] = y.data();
    eq.process(ch, 2, 4800);
    for (const auto* out : {&x, &y}) {
        EXPECT_TRUE(velotest::allFinite(*out));
        // Leaves out the first half, where the filters start again from cleared states. The sine
        // alone has an RMS of about 0.35, so 0.1 tells a working channel from a silent one.
        EXPECT_GT(velotest::rms(std::span<const float>(*out).subspan(2400)), 0.1);
    }
}

TEST(AmpEq, MovingABandBlockByBlockNeverClicks) {
    // The render redesigns the equaliser when a smoothed parameter moves; a
    // band swept through its range on a sine must stay as smooth as the sine
    // at its largest gain (a 1 kHz sine of 0.25 at +12 dB steps about 0.13).
    const double rate = 48000.0;
    AmpEq eq;
    eq.prepare(rate, 1);
    AmpEq::Params p;
    p.b1Hz = 1000.0;
    p.b1Q = 1.0;
    eq.design(p, true);
    auto x = velotest::sine(1000.0, rate, 48000, 0.25f);
    for (int pos = 0, k = 0; pos < 48000; pos += 64, ++k) {
        // The gain reaches 12 dB at block 150, sample 9600, and the frequency reaches 2000 Hz at
        // block 300, sample 19200. The remaining 450 of the 750 blocks run with settled values.
        p.b1Db = 12.0 * std::min(1.0, k / 150.0);
        p.b1Hz = 1000.0 * std::pow(2.0, std::min(1.0, k / 300.0));
        // Later designs pass false where the first one passed true: here the filter changes while
        // its states run on.
        eq.design(p, false);
        float* ch[] = {x.data() + pos};
        eq.process(ch, 1, 64);
    }
    // The steepest step of the sine is 2 * pi * 1000 / 48000 * 0.25, about 0.033, and 12 dB
    // multiplies it by about 3.98 to 0.130. The 10 percent margin puts the limit near 0.143, which
    // a jump at a block edge would break.
    const double natural = 2.0 * std::numbers::pi * 1000.0 / rate * 0.25 * std::pow(10.0, 12.0 / 20.0);
    EXPECT_LT(velotest::maxStep(x), natural * 1.1);
}

}  // namespace

namespace {

// The cascade one section at a time over a whole block, as it was first
// written: the reference the pipelined form must match to the bit.
void referenceProcess(AmpEq& eq, float* const* ch, int channelCount, int numSamples) {
    // Allows a call with fewer channels than were prepared; the states of the others stay
    // untouched.
    const int n = std::min(channelCount, eq.channels);
    for (auto& s : eq.sections) {
        if (!s.enabled) continue;
        for (int c = 0; c < n; ++c) {
            const auto& k = s.k[c];
            float z1 = s.z1[c], z2 = s.z2[c];
            float* x = ch[c];
            for (int i = 0; i < numSamples; ++i) {
                const double in = x[i];
                // Sums are formed in double and rounded to float where they are stored in z1, z2
                // and x. Rounding at other places would change the last bits and with them the
                // comparison.
                const double y = k.b0 * in + z1;
                z1 = static_cast<float>(z2 + k.b1 * in - k.a1 * y);
                z2 = static_cast<float>(k.b2 * in - k.a2 * y);
                x[i] = static_cast<float>(y);
            }
            // Checked once per block and not per sample, so the moment of clearing depends on the
            // block length; both forms must therefore be given the same blocks.
            if (!std::isfinite(z1) || !std::isfinite(z2)) z1 = z2 = 0.0f;
            // States below 1e-15 become zero, so a decaying tail does not linger in very small
            // numbers.
            const auto flush = [](float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; };
            s.z1[c] = flush(z1);
            s.z2[c] = flush(z2);
        }
    }
}

}  // namespace

TEST(AmpEq, PipelinedSectionsMatchOneSectionAtATimeToTheBit) {
    struct Case {
        const char* name;
        int channels, block;
        bool hpf, lpf, b3;
        int slope;
    };
    // Odd and even counts of enabled sections, so the pairs and the last
    // single section both run.
    const Case cases[] = {
        {"stereo, every section, 64", 2, 64, true, true, true, 48},
        {"stereo, five sections, 1", 2, 1, false, false, true, 12},
        {"mono, ten sections, 31", 1, 31, true, false, true, 30},
        {"stereo, eight sections, 500", 2, 500, true, true, false, 18},
        {"mono, shelves and bands, 7", 1, 7, false, false, false, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AmpEq fast;
        fast.prepare(48000.0, 2);
        AmpEq::Params p;
        p.hpfOn = c.hpf, p.lpfOn = c.lpf, p.b3On = c.b3;
        p.hpfSlope = p.lpfSlope = c.slope;
        p.loDb = 4.0, p.b1Db = -6.0, p.b2Db = 7.5, p.b3Db = -3.0, p.hiDb = 5.0;
        fast.design(p, true);
        // Copied after the design, so both start with the same coefficients and states.
        AmpEq slow = fast;
        const int length = 24000;
        auto l = velotest::whiteNoise(length, 0.5f, 31);
        auto r = velotest::pluckedString({});
        r.resize(length);
        l[5000] = 1e30f;  // a state that overflows clears its section
        auto l2 = l, r2 = r;
        for (int pos = 0, k = 0; pos < length; pos += c.block, ++k) {
            // True for a single block, the first that starts at or after the middle: with blocks
            // of 64 that is sample 12032, since the block before starts at 11968.
            if (pos >= length / 2 && pos - c.block < length / 2) {
                p.b2Hz = 2500.0, p.hiDb = -8.0;  // moved while the states run on
                fast.design(p, false);
                slow.design(p, false);
            }
            // The last block can be short: with blocks of 31 it starts at 23994 and has 6 samples.
            const int n = std::min(c.block, length - pos);
            float* a[] = {l.data() + pos, r.data() + pos};
            float* b[] = {l2.data() + pos, r2.data() + pos};
            fast.process(a, c.channels, n);
            referenceProcess(slow, b, c.channels, n);
        }
        for (int i = 0; i < length; ++i) {
            // NaN is unequal even to itself, so the two sides must first agree on where it occurs,
            // and values are compared at the other samples.
            ASSERT_EQ(std::isnan(l[i]), std::isnan(l2[i])) << i;
            if (!std::isnan(l[i])) {
                ASSERT_EQ(l[i], l2[i]) << "left " << i;
            }
            ASSERT_EQ(r[i], r2[i]) << "right " << i;
        }
        // Equal output could still hide states that drifted apart at the very end, so these are
        // compared too, for both channels.
        for (int s = 0; s < AmpEq::sectionCount; ++s)
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(fast.sections[s].z1[ch], slow.sections[s].z1[ch]);
                EXPECT_EQ(fast.sections[s].z2[ch], slow.sections[s].z2[ch]);
            }
        // Two silent outputs would also match; this shows that the left channel still carries
        // sound long after the huge sample.
        EXPECT_GT(velotest::rms(std::span<const float>(l).subspan(length - 4000)), 0.01);
    }
}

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

std::vector<float> eqImpulse(AmpEq& eq, int n) {
    std::vector<float> x = velotest::impulse(n);
    float* ch[] = {x.data()};
    eq.process(ch, 1, n);
    return x;
}

// Analogue prototypes (s normalised to the section's frequency).
double butterworthDb(int order, bool highPass, double f, double fc) {
    const double w = std::pow(f / fc, 2 * order);
    return highPass ? 10.0 * std::log10(w / (1.0 + w)) : -10.0 * std::log10(1.0 + w);
}
double peakDb(double gainDb, double q, double f, double fc) {
    const std::complex<double> s(0.0, f / fc);
    const double g = std::pow(10.0, gainDb / 20.0);
    const auto h = gainDb >= 0.0 ? (s * s + s * g / q + 1.0) / (s * s + s / q + 1.0)
                                 : (s * s + s / q + 1.0) / (s * s + s / (g * q) + 1.0);
    return 20.0 * std::log10(std::abs(h));
}
double shelfDb(bool low, double gainDb, double f, double fc) {
    // Second-order shelf with Q 1/sqrt(2), half its gain (in dB) at fc.
    const std::complex<double> s(0.0, f / fc);
    const double a = std::pow(10.0, gainDb / 40.0);  // sqrt of the gain
    const double r = std::sqrt(a);
    const auto h =
        low ? a * (s * s + std::sqrt(2.0) * r * s + a) / (a * s * s + std::sqrt(2.0) * r * s + 1.0)
            : a * (a * s * s + std::sqrt(2.0) * r * s + 1.0) / (s * s + std::sqrt(2.0) * r * s + a);
    return 20.0 * std::log10(std::abs(h));
}

struct DesignCase {
    std::string name;
    AmpEq::Params params;
    std::function<double(double f)> expected;
    double maxProbe;  // the matched designs hold up to here (fraction of the rate)
};

// A Butterworth high- or low-pass of slope dB per octave (order slope / 6).
DesignCase passCase(bool highPass, double hz, int slope, double maxProbe) {
    AmpEq::Params p;
    (highPass ? p.hpfOn : p.lpfOn) = true;
    (highPass ? p.hpfHz : p.lpfHz) = hz;
    (highPass ? p.hpfSlope : p.lpfSlope) = slope;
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
            const auto h = eqImpulse(eq, 1 << 15);
            for (double f : probes) {
                if (f > c.maxProbe * rate) continue;
                SCOPED_TRACE(testing::Message() << c.name << " rate " << rate << " f " << f);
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
        p.b1Db = -6.0;
        down.design(p, true);
        auto x = velotest::whiteNoise(4096, 0.5f, 3);
        const auto dry = x;
        float* ch[] = {x.data()};
        up.process(ch, 1, 4096);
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
    EXPECT_FALSE(eq.sections[AmpEq::highPassFirst + 1].enabled);
    EXPECT_FALSE(eq.sections[AmpEq::lowShelf].enabled);
    EXPECT_FALSE(eq.sections[AmpEq::highShelf].enabled);
    EXPECT_FALSE(eq.sections[AmpEq::bandFirst + 2].enabled);
    EXPECT_EQ(eq.applied, p);
    const auto ten = AmpEq::designPassSection(true, 0.70710678, 0.70710678, 10.0, 48000.0);
    const auto& hp = eq.sections[AmpEq::highPassFirst].k[1];
    EXPECT_DOUBLE_EQ(hp.b0, ten.b0);
    EXPECT_DOUBLE_EQ(hp.a1, ten.a1);
    const auto top = AmpEq::designPassSection(false, 0.70710678, 0.70710678, 23520.0, 48000.0);
    EXPECT_DOUBLE_EQ(eq.sections[AmpEq::lowPassFirst].k[0].b0, top.b0);
    // A 0 dB shelf is designed (g = 1.00001) as an all-but-flat section.
    const auto flat = AmpEq::designShelf(true, 0.0, 300.0, 48000.0);
    EXPECT_NEAR(flat.b0 + flat.b1 + flat.b2, 1.0 + flat.a1 + flat.a2, 1e-4);
    // Non-finite input is flushed from the states.
    std::vector<float> bad(64, std::numeric_limits<float>::quiet_NaN());
    float* ch[] = {bad.data(), bad.data()};
    eq.process(ch, 2, 64);
    // Both channels took the bad block, so both must come back.
    auto x = velotest::sine(1000.0, 48000.0, 4800, 0.5f), y = x;
    ch[0] = x.data();
    ch[1] = y.data();
    eq.process(ch, 2, 4800);
    for (const auto* out : {&x, &y}) {
        EXPECT_TRUE(velotest::allFinite(*out));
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
        p.b1Db = 12.0 * std::min(1.0, k / 150.0);
        p.b1Hz = 1000.0 * std::pow(2.0, std::min(1.0, k / 300.0));
        eq.design(p, false);
        float* ch[] = {x.data() + pos};
        eq.process(ch, 1, 64);
    }
    const double natural = 2.0 * std::numbers::pi * 1000.0 / rate * 0.25 * std::pow(10.0, 12.0 / 20.0);
    EXPECT_LT(velotest::maxStep(x), natural * 1.1);
}

}  // namespace

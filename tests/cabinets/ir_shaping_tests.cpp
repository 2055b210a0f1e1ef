/*
 * Checks the steps that shape a response before it is played: Butterworth filters, the trim with
 * its fade, inversion, the complex transform and the loudness gain. Filters are judged by the
 * spectrum of a filtered impulse and by exact equality between settings that must act alike. The
 * combined shaping is compared with the same steps applied by hand, and the transform with a
 * direct sum in double precision. Each test builds its own signals, so none depends on another
 * having run.
 */
#include "cabinets/ir_shaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "cabinets/complex_fft.h"
#include "cabinets/loudness_gain.h"
#include "support/frequency_response.h"
#include "support/signals.h"

namespace {

using velomamp::cabs::applyButterworth;

using velotest::responseDb;

// The filter works in place on an impulse, so what comes back is its impulse response, long enough
// for responseDb to read the magnitude at any of the tested frequencies.
std::vector<float> filteredImpulse(double rate, bool highPass, int slope, float cutoff) {
    auto h = velotest::impulse(32768);
    applyButterworth(h, rate, highPass, slope, cutoff);
    return h;
}

struct SlopeCase {
    int slope;
    int order;
};

// -3 dB at the cut-off, flat a decade inside the pass band, and the analogue
// Butterworth attenuation two octaves into the stop band.
TEST(ApplyButterworth, MagnitudeAtNamedFrequencies) {
    // Each order adds 6 dB per octave, so a slope of 48 means order 8.
    const SlopeCase cases[] = {{6, 1}, {12, 2}, {18, 3}, {24, 4}, {48, 8}};
    constexpr double fc = 1000.0;
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (const auto& c : cases) {
            for (bool highPass : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, slope " << c.slope << (highPass ? " high" : " low"));
                const auto h = filteredImpulse(rate, highPass, c.slope, static_cast<float>(fc));
                // Half the power at the cut-off whatever the order: 10 * log10(1/2) = -3.01 dB.
                EXPECT_NEAR(responseDb(h, fc, rate), -3.01, 0.25);
                const double pass = highPass ? 10.0 * fc : fc / 10.0;
                EXPECT_NEAR(responseDb(h, pass, rate), 0.0, 0.15);
                const double stop = highPass ? fc / 4.0 : 4.0 * fc;
                // Four times beyond the cut-off the power falls by 1 + 4^(2 * order): order 1
                // gives 1 + 16 = 17, or -12.3 dB, and order 8 about -96.3 dB.
                const double analogue = -10.0 * std::log10(1.0 + std::pow(4.0, 2.0 * c.order));
                EXPECT_NEAR(responseDb(h, stop, rate), analogue, 1.0);
            }
        }
    }
}

TEST(ApplyButterworth, OddSlopesAndCutoffLimits) {
    const double rate = 48000.0;
    // Slopes outside the table act as 12. The vectors are compared exactly, so both calls must end
    // up with the same coefficients.
    EXPECT_EQ(filteredImpulse(rate, false, 36, 2000.0f), filteredImpulse(rate, false, 12, 2000.0f));
    EXPECT_EQ(filteredImpulse(rate, true, 5, 2000.0f), filteredImpulse(rate, true, 12, 2000.0f));
    // Cut-offs are held between 10 Hz and 0.49 of the sample rate, here 0.49 * 48000 = 23520 Hz,
    // which keeps them below half the rate.
    EXPECT_EQ(filteredImpulse(rate, true, 12, 5.0f), filteredImpulse(rate, true, 12, 10.0f));
    EXPECT_EQ(filteredImpulse(rate, false, 24, 30000.0f), filteredImpulse(rate, false, 24, 23520.0f));
}

TEST(ShapeIr, TrimFadesTheCutEnd) {
    velomamp::cabs::IrShaping trim;
    trim.trimOn = true;
    trim.trim = 0.1f;
    auto x = velotest::whiteNoise(1000, 0.5f, 3);
    const auto original = x;
    velomamp::cabs::shapeIr(trim, x, 48000.0);
    ASSERT_EQ(x.size(), 100u);
    // A quarter of 100 (25) is shorter than 4 ms (192 samples).
    for (int i = 0; i < 75; ++i) EXPECT_EQ(x[i], original[i]);
    for (int i = 0; i < 25; ++i) {
        // Half a cosine counted from i + 1: the first faded sample already has a gain of about
        // 0.996, and the last has (cos(pi) + 1) / 2 = 0.
        const float g = 0.5f * std::cos(std::numbers::pi_v<float> * (i + 1) / 25.0f) + 0.5f;
        EXPECT_FLOAT_EQ(x[75 + i], original[75 + i] * g);
    }
    EXPECT_EQ(x[99], 0.0f);

    // Half of 40 would be 20 samples, below the shortest length of 64, so a response that is
    // already shorter stays as it is, without a fade.
    trim.trim = 0.5f;
    auto shortOne = velotest::whiteNoise(40, 0.5f, 4);
    const auto shortOriginal = shortOne;
    velomamp::cabs::shapeIr(trim, shortOne, 48000.0);
    EXPECT_EQ(shortOne, shortOriginal);

    // A fraction of one or more keeps the whole response, however large it is;
    // one that is not a number keeps the shortest length.
    for (const float fraction : {1.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(fraction);
        trim.trim = fraction;
        auto whole = original;
        velomamp::cabs::shapeIr(trim, whole, 48000.0);
        EXPECT_EQ(whole, original);
    }
    trim.trim = std::numeric_limits<float>::quiet_NaN();
    auto shortest = original;
    velomamp::cabs::shapeIr(trim, shortest, 48000.0);
    EXPECT_EQ(shortest.size(), 64u);
}

TEST(ShapeIr, FiltersThenInverts) {
    velomamp::cabs::IrShaping s;
    s.highPassOn = true;
    s.highPassHz = 120.0f;
    s.highPassSlope = 24;
    s.lowPassOn = true;
    s.lowPassHz = 6000.0f;
    s.lowPassSlope = 6;
    s.invert = true;
    auto x = velotest::whiteNoise(4000, 0.5f, 5);
    auto expected = x;
    // High pass first, then low pass, then the sign. Float rounding depends on the order, so exact
    // equality also pins the sequence.
    applyButterworth(expected, 96000.0, true, 24, 120.0f);
    applyButterworth(expected, 96000.0, false, 6, 6000.0f);
    for (float& v : expected) v = -v;
    velomamp::cabs::shapeIr(s, x, 96000.0);
    EXPECT_EQ(x, expected);
}

TEST(ComplexFft, MatchesDirectTransformAndRoundTrips) {
    constexpr int n = 64;
    const auto re = velotest::whiteNoise(n, 1.0f, 6);
    const auto im = velotest::whiteNoise(n, 1.0f, 7);
    std::vector<std::complex<float>> x(n);
    for (int i = 0; i < n; ++i) x[i] = {re[i], im[i]};
    auto y = x;
    velomamp::dsp::complexFft(y.data(), n, false);
    for (int k = 0; k < n; ++k) {
        // The reference uses the forward sign, exp(-2 * pi * i * k / n), and no scaling.
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += std::complex<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
        EXPECT_NEAR(y[k].real(), sum.real(), 1e-4);
        EXPECT_NEAR(y[k].imag(), sum.imag(), 1e-4);
    }
    velomamp::dsp::complexFft(y.data(), n, true);
    for (int i = 0; i < n; ++i) {
        // Neither direction divides by n, so a round trip returns 64 times the input and the
        // caller has to scale.
        EXPECT_NEAR(y[i].real(), n * x[i].real(), 1e-4);
        EXPECT_NEAR(y[i].imag(), n * x[i].imag(), 1e-4);
    }
    // A transform of one point is the value itself.
    std::complex<float> one{3.0f, 1.0f};
    velomamp::dsp::complexFft(&one, 1, false);
    EXPECT_EQ(one, std::complex<float>(3.0f, 1.0f));
    // Six is not a power of two: the data must come back untouched, not half transformed.
    auto six = std::vector<std::complex<float>>(x.begin(), x.begin() + 6);
    const auto sixBefore = six;
    velomamp::dsp::complexFft(six.data(), 6, false);
    EXPECT_EQ(six, sixBefore);
}

TEST(LoudnessGain, BringsWeightedPowerToOneWithinThirtyDb) {
    using velomamp::cabs::LoudnessWeighting;
    // The gain is one over the root of the weighted mean power, held within 30 dB. 0.25 gives 1 /
    // 0.25 = 4, while 0.01 would need 100 and stops at 10^(30/20) = 31.62. Silence keeps a gain of
    // 1 instead of dividing by zero.
    const struct {
        float value;  // a single sample: a flat spectrum of power value^2
        LoudnessWeighting weighting;
        float gain;
    } cases[] = {
        {0.0f, LoudnessWeighting::guitar, 1.0f},
        {1.0f, LoudnessWeighting::guitar, 1.0f},
        {1.0f, LoudnessWeighting::bass, 1.0f},
        {0.5f, LoudnessWeighting::guitar, 2.0f},
        {0.25f, LoudnessWeighting::bass, 4.0f},
        {0.01f, LoudnessWeighting::guitar, 31.622776f},
        {100.0f, LoudnessWeighting::guitar, 0.031622775f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<float> x(1000);
        x[0] = c.value;
        EXPECT_NEAR(velomamp::cabs::loudnessGain(x.data(), 1000, 48000.0, c.weighting), c.gain,
                    1e-4 * c.gain);
    }
    EXPECT_EQ(velomamp::cabs::loudnessGain(nullptr, 10, 48000.0, LoudnessWeighting::guitar), 1.0f);

    // At 4 MHz a second of response is longer than the largest transform: only
    // what fits is measured (a flat spectrum of power 0.25 still wants +6 dB),
    // and nothing is written past the transform.
    std::vector<float> fast(3000000);
    fast[0] = 0.5f;
    EXPECT_NEAR(velomamp::cabs::loudnessGain(fast.data(), 3000000, 4.0e6, LoudnessWeighting::guitar), 2.0f,
                2e-4f);

    // A 1 kHz tone: the weighted mean follows the guitar weighting's shape, so
    // the same tone at 8 kHz gets more gain.
    const auto low = velotest::sine(1000.0, 48000.0, 48000, 0.1f);
    const auto high = velotest::sine(8000.0, 48000.0, 48000, 0.1f);
    EXPECT_GT(velomamp::cabs::loudnessGain(high.data(), 48000, 48000.0, LoudnessWeighting::guitar),
              velomamp::cabs::loudnessGain(low.data(), 48000, 48000.0, LoudnessWeighting::guitar));
}

}  // namespace

/*
 * Checks the tracker's numerical parts one at a time against results obtained independently: an
 * FFT, a stiff-string formula or a small system solved by hand. The fit, the solver and the mains
 * test are called as plain functions. The kernel and hum tests start from a configured Tracker and
 * set its fields directly instead of pulling audio through a ring, so they must leave those fields
 * consistent with each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "support/signals.h"
#include "tuner/tracker.h"
#include "tuner_rig.h"

using namespace velomamp::tuner;

namespace {

// The window's angle and rotation both derive from its length, so all four fields change together;
// n = 1000 gives an angle of about 0.00628 radians per sample.
void setWindow(Tracker& t, int n, int f) {
    t.windowLength = n;
    t.fftSize = f;
    t.windowBin = 2 * std::numbers::pi / n;
    t.windowRotation = Complex(std::cos(t.windowBin), std::sin(t.windowBin));
}

}  // namespace

// The closed-form kernel of a damped partial equals the FFT of the
// Hann-windowed partial itself, own term and mirror image together.
TEST(TrackerBlocks, PartialKernelMatchesTheWindowedSpectrum) {
    auto t = tunertest::configuredTracker();
    const int n = 1000, f = 2048;
    setWindow(*t, n, f);
    struct Case {
        double omega, decay;
        Complex a;
    } const cases[] = {{0.31, 0.0, {0.3, -0.2}},
                       {0.05, 2e-4, {1.0, 0.5}},
                       {1.2, 1e-3, {-0.1, 0.7}},
                       {2 * std::numbers::pi * 40 / f, 0.0, {0.5, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.omega);
        // Starts at zero, so the samples from n up to f are the zero padding.
        std::vector<Complex> x(f);
        for (int i = 0; i < n; ++i) {
            const Complex z = std::exp(Complex(-c.decay, c.omega) * double(i));
            // Divides by n, not n - 1: this is the periodic Hann window.
            const double h = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
            x[i] = h * (c.a * z + std::conj(c.a) * std::conj(z));
        }
        radix2Fft(x.data(), f, t->twiddles.data());
        // Starts 20 bins below the partial but never at DC. For omega 0.05 the partial lies near
        // bin 16, so the range becomes bins 1 to 40, close to the mirror image at negative
        // frequency.
        const int first = std::max(1, static_cast<int>(c.omega * f / (2 * std::numbers::pi)) - 20);
        Complex g0[40], g1[40], g0i[40], g1i[40];
        t->partialKernel(first, 40, g0, g1, g0i, c.omega, c.decay, g1i, true);
        for (int j = 0; j < 40; ++j) {
            const Complex model = c.a * g0[j] + std::conj(c.a) * g0i[j];
            ASSERT_LT(std::abs(model - x[first + j]), 1e-8 * n) << "bin " << first + j;
        }
    }
    // Undamped on a bin: the Hann window's coherent gain.
    Complex s0, s1;
    const double omega = 2 * std::numbers::pi * 64 / f;
    Complex g0[1], g1[1], g0i[1], g1i[1];
    t->partialKernel(64, 1, g0, g1, g0i, omega, 0.0, g1i, false);
    EXPECT_NEAR(g0[0].real(), n / 2.0, 1e-6);
    // g1 weights each sample by its index, which sums to n squared / 4, or 250000 here, against
    // 500 for g0.
    EXPECT_NEAR(g1[0].real(), n * double(n) / 4, 1e-3);
    // With the last argument false the mirror term comes out as zero.
    EXPECT_EQ(g0i[0], Complex(0, 0));
    // Both forms of the geometric sums agree around their switch-over.
    for (double d : {0.99e-10, 1.01e-10}) {
        // The usual closed form divides by one minus the ratio, which loses its digits as the
        // ratio nears 1, hence the second form.
        t->hannGeometricSums(s0, s1, Complex(1 + d, 0), std::pow(Complex(1 + d, 0), n));
        EXPECT_NEAR(s0.real(), n / 2.0, 1e-4) << d;
    }
}

TEST(TrackerBlocks, SeriesFitAndSolver) {
    // One point: the prior holds B at 1e-4.
    SeriesPoint one{4, std::log(0.2), 1e-8, true, false};
    SeriesFit fit;
    fitInharmonicity(fit, &one, 1);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.inharmonicity, 1e-4, 1e-12);
    // The point's first field is the squared partial number, so partial 2 with B = 1e-4 is
    // stretched by 0.5 * log1p(4 * 1e-4), which the fit must take off again.
    EXPECT_NEAR(fit.logOmega0, std::log(0.2) - 0.5 * std::log1p(4e-4), 1e-12);

    // Exact stiff-string points recover B; points implying a huge B clamp.
    struct Case {
        double b, expected;
    } const cases[] = {{5e-4, 5e-4}, {2e-3, 2e-3}, {0.02, 0.003}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        SeriesPoint pts[8];
        for (int k = 1; k <= 8; ++k)
            pts[k - 1] =
                SeriesPoint{double(k * k), std::log(0.1) + 0.5 * std::log1p(c.b * k * k), 1e-12, true, false};
        fitInharmonicity(fit, pts, 8);
        ASSERT_TRUE(fit.valid);
        EXPECT_NEAR(fit.inharmonicity, c.expected, 1e-6);
        // B is held at its upper limit of 0.003, where the covariance must be exactly zero.
        if (c.expected == 0.003) {
            EXPECT_EQ(fit.covariance, 0.0);
        }
    }
    SeriesPoint none{1, 0, 1, false, false};
    // Its fourth field is false, which excludes the only point and leaves nothing to fit.
    fitInharmonicity(fit, &none, 1);
    EXPECT_FALSE(fit.valid);

    // Only the lower triangle is filled, so the solver may not rely on m[0][1]. The factor is
    // [[2,0],[1,sqrt 2]], and the solution replaces rhs.
    double m[32][32] = {};
    m[0][0] = 4;
    m[1][0] = 2;
    m[1][1] = 3;
    double rhs[2] = {2, 5};
    ASSERT_TRUE(choleskySolve(m, rhs, 2));
    EXPECT_NEAR(rhs[0], -0.5, 1e-12);  // [[4,2],[2,3]] x = [2,5]
    EXPECT_NEAR(rhs[1], 2.0, 1e-12);
    double bad[32][32] = {};
    // A negative pivot has no real square root, so the matrix must be refused.
    bad[0][0] = -1;
    double r1[1] = {1};
    EXPECT_FALSE(choleskySolve(bad, r1, 1));
}

TEST(TrackerBlocks, MainsMultiples) {
    // The tolerance is not the whole allowance: 100.5 passes at 0.1 although it is 0.5 Hz off,
    // while 151.0, 1 Hz off, needs the larger 1.1.
    struct Case {
        double hz, tolerance;
        bool mains;
    } const cases[] = {{100.0, 0.1, true}, {100.5, 0.1, true}, {151.0, 0.1, false}, {151.0, 1.1, true},
                       {180.2, 0.1, true}, {25.0, 0.1, false}, {440.0, 0.5, false}, {59.9, 0.1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(isMainsMultiple(c.hz, c.tolerance), c.mains);
    }
}

// The hum estimate over a second of decimated input.
TEST(TrackerBlocks, HumEstimate) {
    struct Case {
        const char* name;
        double base;
        std::vector<double> harmonics;
        bool decaying;
        double humHz;
        // Bit k stands for harmonic k and bit 0 stays clear: 0b1010 is harmonics 1 and 3, as the
        // second has no amplitude.
        std::uint32_t mask;
    } const cases[] = {
        {"50 Hz", 50.02, {0.02, 0.01, 0.01, 0.005, 0.005}, false, 50.02, 0b111110},
        {"60 Hz", 59.97, {0.02, 0.0, 0.01}, false, 59.97, 0b1010},
        {"plucked 55 Hz", 55, {0.1, 0.05, 0.03}, true, 0, 0},
        {"440 Hz alone", 440, {0.05}, false, 0, 0},
        {"silence", 50, {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = tunertest::configuredTracker();
        const double dr = t->decimatedRate;
        auto x = tunertest::harmonicTone(c.base, dr, 2400, c.harmonics);
        for (int i = 0; i < 2400; ++i) {
            // A time constant of 0.5 s takes the tone down by about 17 dB over the second.
            if (c.decaying) x[i] *= static_cast<float>(std::exp(-i / dr / 0.5));
            t->analysisRing[static_cast<std::size_t>(i)] = x[i];
        }
        // Set by hand because the samples went straight into the analysis ring.
        t->ringCount = 2400;
        t->humHz = 77;  // a qualifying window replaces what was there
        t->humMask = 1;
        t->analyse();
        // Advances even when the window does not qualify and the estimate is kept.
        EXPECT_EQ(t->lastHumAt, 2400u);
        if (c.decaying) {
            // Not steady: the previous estimate stays.
            EXPECT_EQ(t->humHz, 77);
            continue;
        }
        // A steady window without mains, silence included, must clear the 77 and the mask set
        // above.
        EXPECT_NEAR(t->humHz, c.humHz, 0.02);
        EXPECT_EQ(t->humMask, c.mask);
    }
}

/*
 * Checks the response resampler by its output length, the input it answers with an empty result,
 * and the values it gives for a constant. The constant is resampled both bare and inside silence,
 * so the ends are judged against a second run instead of a formula. The kernel cache is driven on
 * its own, with a hand-made kernel and plain lookups.
 */
#include "cabinets/ir_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/signals.h"

namespace {

using velomamp::cabs::resampleIr;
using velomamp::cabs::ResamplerParameters;

TEST(ResampleIr, LengthFollowsTheRatio) {
    const std::vector<float> x(48000, 0.25f);
    EXPECT_EQ(resampleIr(x.data(), 48000, 48000.0, 44100.0, {}).size(), 44100u);
    EXPECT_EQ(resampleIr(x.data(), 48000, 48000.0, 96000.0, {}).size(), 96000u);
    EXPECT_EQ(resampleIr(x.data(), 1, 96000.0, 8000.0, {}).size(), 1u);
}

// Each call spoils one thing and keeps the rest valid, so an empty result can be traced to a
// single cause.
TEST(ResampleIr, RefusesBadInput) {
    const std::vector<float> x(1000, 1.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ResamplerParameters wide;
    wide.halfWidth = 4097;
    ResamplerParameters sharp;
    sharp.beta = 53.5;
    EXPECT_TRUE(resampleIr(nullptr, 1000, 48000.0, 44100.0, {}).empty());
    EXPECT_TRUE(resampleIr(x.data(), 0, 48000.0, 44100.0, {}).empty());
    EXPECT_TRUE(resampleIr(x.data(), 1000, 0.0, 44100.0, {}).empty());
    EXPECT_TRUE(resampleIr(x.data(), 1000, 48000.0, nan, {}).empty());
    EXPECT_TRUE(resampleIr(x.data(), 1000, 48000.0, -44100.0, {}).empty());
    EXPECT_TRUE(resampleIr(x.data(), 1000, 1.0, 20000.0, {}).empty());  // 2e7 outputs
    EXPECT_TRUE(resampleIr(x.data(), 1000, 48000.0, 44100.0, wide).empty());
    EXPECT_TRUE(resampleIr(x.data(), 1000, 48000.0, 44100.0, sharp).empty());
}

// A constant keeps its value away from the ends and falls off towards them
// as if the input were padded with zeros: resampling the same constant with
// silence around it gives the same samples at the same positions.
TEST(ResampleIr, ConstantStaysConstantAwayFromTheEnds) {
    constexpr int h = 32;
    const struct {
        double rateOut;
        int pad;     // input samples of silence put around the constant
        // Whole numbers at both rates keep the two runs in phase: 160 * 44100 / 48000 = 147 and 64
        // * 2 = 128.
        int padOut;  // the same time in output samples
    } cases[] = {{44100.0, 160, 147}, {96000.0, 64, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rateOut);
        const std::vector<float> x(2000, 0.5f);
        std::vector<float> padded(2000 + 2 * c.pad, 0.0f);
        std::fill(padded.begin() + c.pad, padded.end() - c.pad, 0.5f);
        const auto y = resampleIr(x.data(), 2000, 48000.0, c.rateOut, {});
        const auto yPadded =
            resampleIr(padded.data(), static_cast<unsigned>(padded.size()), 48000.0, c.rateOut, {});
        const double r = c.rateOut / 48000.0;
        double edge = 0.0;
        for (int j = 0; j < static_cast<int>(y.size()); ++j) {
            // Middle of output sample j, counted in input samples: at twice the rate, outputs 0
            // and 1 lie at -0.25 and 0.25.
            const double centre = (j + 0.5) / r - 0.5;
            if (centre >= h && centre <= 2000 - h - 1) {
                ASSERT_NEAR(y[j], 0.5f, 1e-6f) << j;
            } else {
                edge = std::max(edge, std::abs(y[j] - 0.5));
            }
            ASSERT_NEAR(y[j], yPadded[j + c.padOut], 1e-6f) << j;
        }
        EXPECT_GT(edge, 1e-3);
    }
}

TEST(KernelCache, StoresAndGivesUpWhenItDoesNotPay) {
    velomamp::cabs::KernelCache cache(2, 100);
    const double kernel[5] = {0.1, 0.2, 0.3, 0.4, 1.0};
    EXPECT_EQ(cache.find(0.25), nullptr);
    cache.store(0.25, kernel);
    const double* hit = cache.find(0.25);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit[4], 1.0);
    // Nothing was stored under zero. A cache that marked unused entries with a key of 0.0 and
    // compared with == would report a hit here.
    EXPECT_EQ(cache.find(-0.0), nullptr);

    velomamp::cabs::KernelCache cold(2, 100000);
    // The keys run from 0 to 4095/8192 and are exact in binary, so every lookup misses. The cache
    // must survive 4095 misses and give up on the 4096th.
    for (int i = 0; i < 4096; ++i) {
        EXPECT_TRUE(cold.isEnabled());
        cold.find(i / 8192.0);
    }
    EXPECT_FALSE(cold.isEnabled());
}

}  // namespace

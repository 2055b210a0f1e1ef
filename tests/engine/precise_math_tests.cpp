/*
 * Holds the project's own double-precision maths functions against the standard library over
 * ordinary, tiny and huge arguments, then pins their results at the edges of their domains and the
 * threshold below which a setting counts as unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/utilities/precise_math.h"

namespace dsp = velomamp::dsp;

TEST(PreciseMath, AgreesWithTheLibraryToDoublePrecision) {
    for (double x : {1e-310, 1e-300, 0.001, 0.35, 0.70710678, 1.0, 1.5, 3.0, 1000.0, 1e300}) {
        SCOPED_TRACE(x);
        // The tolerance is absolute for results up to 1 and relative above: log2(1e300) is about
        // 996.6, which allows 4e-12.
        EXPECT_NEAR(dsp::log2(x), std::log2(x), 4e-15 * std::max(1.0, std::fabs(std::log2(x))));
    }
    for (double x : {-1074.5, -1030.0, -20.3, -1.0, -0.5, 0.0, 0.49, 7.25, 1023.5}) {
        SCOPED_TRACE(x);
        // Below 2^-1022 results are subnormal and carry fewer bits, so a relative error of 1e-3 is
        // accepted there.
        EXPECT_NEAR(dsp::exp2(x) / std::exp2(x), 1.0, x < -1022.0 ? 1e-3 : 4e-15);
    }
    for (double x : {-1e7, -100.0, -3.0, -1.0, 0.0, 0.3, 1.5707963267948966, 2.5, 6.0, 1e6}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(dsp::sin(x), std::sin(x), 2e-15 * std::max(1.0, std::fabs(x) * 1e-9));
    }
    for (double x : {-25.0, -3.0, -0.05, 0.0, 0.01, 0.0625, 0.5, 2.0, 19.0, 21.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(dsp::tanh(x), std::tanh(x), 2e-15);
    }
    for (double x : {0.0, 0.3, 0.5, 1.0, 2.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(dsp::darkToFactor(x) / std::pow(20.0, -x), 1.0, 3e-15);
    }
}

TEST(PreciseMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(dsp::log2(nan)));
    EXPECT_TRUE(std::isnan(dsp::log2(-1.0)));
    EXPECT_EQ(dsp::log2(0.0), -inf);
    EXPECT_EQ(dsp::log2(inf), inf);
    EXPECT_TRUE(std::isnan(dsp::exp2(nan)));
    EXPECT_EQ(dsp::exp2(1024.0), inf);
    EXPECT_EQ(dsp::exp2(-1075.0), 0.0);
    // An argument as large as 2^24 is refused with NaN rather than answered imprecisely.
    EXPECT_TRUE(std::isnan(dsp::sin(0x1p24)));
    EXPECT_EQ(dsp::darkToFactor(0.0), 1.0);
    EXPECT_TRUE(std::isnan(dsp::darkToFactor(nan)));
}

TEST(PreciseMath, SettingChangeTolerance) {
    // Near 1 the threshold lies between 2^-24 and 2^-22; near 0 it is an absolute one, between
    // 2^-127 and 2^-125.
    EXPECT_FALSE(dsp::settingChanged(1.0, 1.0 + 0x1p-24));
    EXPECT_TRUE(dsp::settingChanged(1.0, 1.0 + 0x1p-22));
    EXPECT_FALSE(dsp::settingChanged(0.0, 0x1p-127));
    EXPECT_TRUE(dsp::settingChanged(0.0, 0x1p-125));
    EXPECT_TRUE(dsp::settingChanged(1.0, std::numeric_limits<double>::quiet_NaN()));
}

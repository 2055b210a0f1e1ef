/*
 * Checks the rounding, clamping and carried remainders behind the console's level text, tap tempo
 * and tempo drag.
 */
#include <gtest/gtest.h>

#include "panel/console/console_values.h"

namespace {

using namespace velomamp::face;

TEST(ConsoleValues, LeverText) {
    // Rounding comes before the sign: 0.02 and -0.04 both read as an unsigned zero, while 0.06
    // rounds up to +0.1.
    const std::pair<float, const char*> cases[] = {
        {3.5f, "+3.5 dB"}, {0.02f, "0.0 dB"}, {-0.04f, "0.0 dB"}, {0.06f, "+0.1 dB"}, {-12.0f, "-12.0 dB"}};
    for (const auto& [db, text] : cases) EXPECT_EQ(leverText(db), text) << db;
}

TEST(ConsoleValues, TapTempoKeepsTheLastFourGapsWithinTheWindow) {
    std::vector<double> gaps;
    EXPECT_TRUE(addTapInterval(gaps, 500.0));
    EXPECT_FLOAT_EQ(tapTempoBpm(gaps), 120.0f);
    EXPECT_FALSE(addTapInterval(gaps, 2500.0));
    EXPECT_EQ(gaps.size(), 1u);
    for (double g : {1000.0, 1000.0, 1000.0, 1000.0}) addTapInterval(gaps, g);
    EXPECT_EQ(gaps.size(), 4u);  // the 500 ms gap has left the run
    EXPECT_FLOAT_EQ(tapTempoBpm(gaps), 60.0f);
    // 200 ms would be 300 BPM and 1800 ms 33.3, so the ends clamp to 240 and 40.
    EXPECT_FLOAT_EQ(tapTempoBpm({200.0}), 240.0f);
    EXPECT_FLOAT_EQ(tapTempoBpm({1800.0}), 40.0f);
    EXPECT_FLOAT_EQ(tapTempoBpm({333.0, 334.0}), 180.0f);
}

TEST(ConsoleValues, BpmDragCarriesTheFraction) {
    float rest = 0.0f;
    EXPECT_FALSE(bpmDragStep(rest, 2.0f, 120.0f).has_value());
    const auto up = bpmDragStep(rest, 1.0f, 120.0f);
    ASSERT_TRUE(up.has_value());
    EXPECT_FLOAT_EQ(*up, 121.0f);
    EXPECT_NEAR(rest, 0.0f, 1e-6f);
    // Three units make one BPM: -7 is two whole steps and -1/3 kept in rest. 120.4 rounds to 120
    // first, giving 118.
    const auto down = bpmDragStep(rest, -7.0f, 120.4f);
    ASSERT_TRUE(down.has_value());
    EXPECT_FLOAT_EQ(*down, 118.0f);
    EXPECT_NEAR(rest, -1.0f / 3.0f, 1e-5f);
    float fast = 0.0f;
    EXPECT_FLOAT_EQ(*bpmDragStep(fast, 900.0f, 200.0f), 240.0f);
}

}  // namespace

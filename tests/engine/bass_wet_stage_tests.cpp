/*
 * Checks how the bass delay and reverb stages add wet signal to a buffer in place, and when they
 * stop running. Each test prepares an effect core and a stage separately and hands the core to the
 * stage with every block, so both must be ready before the first call. One test measures echo
 * level against frequency; the other switches the stage off and counts the blocks until it idles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effects/bass_wet_stage.h"
#include "support/alloc_trap.h"
#include "support/measures.h"
#include "support/signals.h"

using velomamp::dsp::BassDelayStage;
using velomamp::dsp::BassReverbStage;
using velomamp::dsp::Reverb;
using velomamp::dsp::TempoDelay;

namespace {

// Echo level of a tone through the bass delay stage, relative to the tone.
double echoGainDb(double hz, double rate) {
    TempoDelay core;
    core.prepare(256, 1, rate);
    core.setTime(50.0f);
    core.setFeedback(0.0f);
    core.setDarkHz(100000.0f);
    core.setMix(1.0f);
    BassDelayStage stage;
    stage.prepare(rate, 256, 1);
    const int n = static_cast<int>(rate);
    const auto in = velotest::sine(hz, rate, n, 0.01f);
    auto x = in;
    for (int start = 0; start < n; start += 256) {
        float* ch[1] = {x.data() + start};
        stage.process(core, ch, 1, std::min(256, n - start), true, true);
    }
    // The stage adds its echoes to the dry signal, so subtracting the input leaves the echoes
    // alone.
    for (int k = 0; k < n; ++k) x[static_cast<size_t>(k)] -= in[static_cast<size_t>(k)];
    // The second half starts 0.5 s in, long after the first echo at 50 ms, so start-up transients
    // stay out of the level.
    return velotest::toDb(
        velotest::amplitudeAt(std::span<const float>(x).subspan(static_cast<size_t>(n / 2)), hz, rate) /
        0.01);
}

}  // namespace

TEST(BassWetStage, HighPassesTheEchoes) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        EXPECT_NEAR(echoGainDb(2000.0, rate), 0.0, 0.2);
        EXPECT_NEAR(echoGainDb(300.0, rate), -3.0, 0.3) << "corner at 300 Hz";
        EXPECT_LT(echoGainDb(60.0, rate), -25.0);
    }
}

TEST(BassWetStage, FadesOutThenResetsItsCore) {
    Reverb core;
    ASSERT_TRUE(core.prepare(128, 2, 48000.0));
    BassReverbStage stage;
    stage.prepare(48000.0, 128, 2);
    std::vector<float> l = velotest::whiteNoise(9600, 0.3f, 2), r = l;
    std::vector<float> quiet(128, 0.0f), quiet2 = quiet;
    // Set up after the vectors are filled, so their own allocations stay out of the count.
    velotest::AllocationTrap trap;
    for (size_t start = 0; start < l.size(); start += 128) {
        float* ch[2] = {l.data() + start, r.data() + start};
        stage.process(core, ch, 2, 128, true, true);
    }
    EXPECT_TRUE(stage.ranThisBlock());
    EXPECT_EQ(stage.wetGain(), 1.0f);
    EXPECT_GT(stage.historyWritten(), 15u);
    int blocks = 0;
    // At 48 kHz the 15 ms ramp is 720 samples, or 5.6 blocks of 128, hence six; the limit of 100
    // ends the loop if the stage never idles.
    while (!stage.isIdle() && blocks < 100) {
        float* ch[2] = {quiet.data(), quiet2.data()};
        stage.process(core, ch, 2, 128, false, false);
        ++blocks;
    }
    EXPECT_EQ(trap.count(), 0u);
    EXPECT_EQ(blocks, 6) << "15 ms of ramp at 128-sample blocks";
    EXPECT_TRUE(core.clean) << "the core was reset";
    float* ch[2] = {quiet.data(), quiet2.data()};
    stage.process(core, ch, 2, 128, false, false);
    EXPECT_FALSE(stage.ranThisBlock()) << "an idle stage costs nothing";
}

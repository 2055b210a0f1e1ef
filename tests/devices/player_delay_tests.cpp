// The dry path keeps time with the wet path at every host rate: an impulse
// comes out of both at the latency the player reports.

#include <gtest/gtest.h>

#include "player_test_rigs.h"

namespace {

using namespace rigtest;
using tarnwick::nam::NamStage;

Json blendStage() {
    Json blend = {{"name", "Mix"},
                  {"reference", "dry"},
                  {"positions", Json::array({{{"value", "dry"}, {"dry_db", 0.0}, {"wet_db", -120.0}},
                                             {{"value", "wet"}, {"dry_db", -120.0}, {"wet_db", 0.0}}})}};
    return gainStage({{"g4.nam", {{"Gain", "4"}, {"Bright", "Off"}}, 0.5f}},
                     {{"blend", Json::array({blend})}});
}

// Index of the largest output sample after an impulse at the start of a block.
int impulsePeak(Harness& h, float* value = nullptr) {
    long clock = 0;
    for (int i = 0; i < 400; ++i) h.render([](long) { return 0.0f; }, clock);
    const long start = clock;
    int best = -1;
    float bestValue = 0.0f;
    for (int b = 0; b < 8; ++b) {
        const auto out = h.render([start](long t) { return t == start ? 1.0f : 0.0f; }, clock);
        for (int i = 0; i < h.blockSize; ++i)
            if (std::abs(out[static_cast<std::size_t>(i)]) > bestValue) {
                bestValue = std::abs(out[static_cast<std::size_t>(i)]);
                best = b * h.blockSize + i;
            }
    }
    if (value != nullptr) *value = bestValue;
    return best;
}

TEST(RigDelays, DryAndWetPathsArriveTogether) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        velotest::TempDir dir;
        const Json stage = blendStage();
        Harness h(rate, 64, 1);
        h.add(writePack(devtest::folderOf(dir), rigOf(stage), {{"g4.nam", linearCapture(0.5f)}}, false));
        h.prepare();
        h.block.select(0);
        ASSERT_TRUE(h.settle());
        const int reported = h.block.player.latencySamples();
        EXPECT_EQ(reported, NamStage::rateMatch(rate, 48000.0).latencySamples);

        float peak = 0.0f;
        ASSERT_TRUE(h.block.player.setControl("Mix", "dry"));
        EXPECT_EQ(impulsePeak(h, &peak), reported);
        EXPECT_NEAR(peak, 1.0f, 1e-4f);
        ASSERT_TRUE(h.block.player.setControl("Mix", "wet"));
        EXPECT_EQ(impulsePeak(h, &peak), reported);
        EXPECT_GT(peak, 0.2f);  // the capture's half gain, spread by the rate converters
        EXPECT_LT(peak, 0.55f);

        // The amp blend below a full-band crossover: all dry, through the
        // blend block's own aligned dry path.
        ASSERT_TRUE(h.block.player.setControl("Mix", "wet"));
        velomamp::core::syncCapturedBlock(h.block, 0.0f, std::nullopt, 20000.0f, false);
        for (int i = 0; i < 10; ++i) h.tick();
        EXPECT_EQ(impulsePeak(h, &peak), reported);
        EXPECT_NEAR(peak, 1.0f, 1e-3f);  // the dry signal alone
    }
}

TEST(RigDelays, DryRingHoldsTheLatencyOfEveryAcceptedModelRate) {
    // A 44.1 kHz capture at a 48 kHz host lags more than a 48 kHz one: the
    // ring that delays the dry path must hold it, or the blend combs.
    for (const double host : {44100.0, 48000.0, 96000.0, 192000.0}) {
        tarnwick::rigplayer::RigPlayer p;
        p.prepare(host, 64, 2);
        for (const double model : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 768000.0}) {
            SCOPED_TRACE(std::to_string(host) + " / " + std::to_string(model));
            EXPECT_GE(p.dryDelayLimit(), NamStage::rateMatch(host, model).latencySamples);
        }
    }
}

}  // namespace

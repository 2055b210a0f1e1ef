// The player's block walk, channel changes, silence counter and preparation.

#include <gtest/gtest.h>

#include "player_test_rigs.h"

namespace {

using namespace rigtest;
using tarnwick::rigplayer::BlendBlock;
using tarnwick::rigplayer::RigPlayer;

TEST(RigProcess, LongCallsRunInSubBlocks) {
    RigPlayer p;
    p.prepare(48000.0, 512, 1);
    std::vector<float> x(1000, 0.5f);
    float* ch[1] = {x.data()};
    p.process(ch, 1, 1000);
    EXPECT_EQ(p.recorderWritten.load(), 1000u);
    EXPECT_EQ(p.recorderBlockStart.load(), 512u);  // the second sub-block started at 512
    EXPECT_EQ(p.recorderIn[999], 0.5f);
}

TEST(RigProcess, DroppedChannelStartsFromSilence) {
    RigPlayer p;
    p.prepare(48000.0, 64, 2);
    p.slotLines[0].clear(20);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* ch[2] = {l.data(), r.data()};
    p.process(ch, 2, 64);
    ASSERT_NE(p.slotLines[0].history[1][127], 0.0f);
    p.process(ch, 1, 64);
    for (float v : p.slotLines[0].history[1]) EXPECT_EQ(v, 0.0f);
}

TEST(RigProcess, SilenceCounterSaturates) {
    RigPlayer p;
    p.prepare(48000.0, 64, 1);
    EXPECT_EQ(p.silentSamples.load(), (std::int64_t{1} << 61) - 1);
    std::vector<float> x(64, 0.0f);
    float* ch[1] = {x.data()};
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), (std::int64_t{1} << 61) - 1);
    x[3] = 0.1f;
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), 0);
    std::fill(x.begin(), x.end(), 0.0f);
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), 64);
}

TEST(RigProcess, BlendBlockPreparation) {
    struct Case {
        double rate;
        int block;
        int reach, ringSize, ramp;
    };
    for (const Case c : {Case{48000.0, 512, 2048, 4096, 480}, Case{44100.0, 64, 1882, 2048, 441}}) {
        SCOPED_TRACE(c.rate);
        BlendBlock b;
        b.prepare(c.block, 2, c.rate);
        EXPECT_EQ(b.reach, c.reach);
        EXPECT_EQ(b.ringSize, c.ringSize);
        EXPECT_EQ(b.ringMask, c.ringSize - 1);
        EXPECT_EQ(b.rampSteps, c.ramp);
    }
    BlendBlock b;
    b.prepare(64, 1, 48000.0);
    b.crossoverHz.store(0.0f);
    b.designCrossover();
    velomamp::dsp::Svf oneHz;
    oneHz.prepare(48000.0, 1);
    oneHz.design(velomamp::dsp::Svf::Type::lowPass, 1.0, velomamp::dsp::Svf::butterworthK);
    EXPECT_DOUBLE_EQ(b.filters[0].a1, oneHz.a1);
    EXPECT_FALSE(b.blendActive);
}

TEST(RigProcess, PreparingAtANewRateRescalesTheModelDelays) {
    CapturedBlock b;
    Json stage = gainStage({{"a.nam", {{"Gain", "0"}, {"Bright", "Off"}}, 1.0f, {{"lag_samples", 10}}},
                            {"b.nam", {{"Gain", "8"}, {"Bright", "Off"}}, 1.0f, {{"lag_samples", 30}}}});
    b.library.packs.add(packOf(rigOf(stage)));
    b.player.prepare(48000.0, 64, 1);
    b.select(0);
    ASSERT_TRUE(b.player.applyControl("Gain", 0.0));
    EXPECT_EQ(b.player.slotDelay[0].load() & 0xffffffffu, 20u);
    b.player.prepare(96000.0, 64, 1);
    EXPECT_EQ(b.player.slotDelay[0].load() & 0xffffffffu, 40u);
    EXPECT_EQ(b.player.slotDelay[0].load() >> 32, 1u);
}

}  // namespace

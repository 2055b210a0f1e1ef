// The player's block walk, channel changes, silence counter and preparation.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "player_test_rigs.h"
#include "support/measures.h"

namespace {

using namespace rigtest;
using tarnwick::rigplayer::BlendBlock;
using tarnwick::rigplayer::RigPlayer;

// With 512 frames prepared, a call of 1000 is walked as 512 and then 488. The recorder's total
// covers both parts, while its block start names only the latest one.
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

// The stereo call fills the second channel's delay history and the mono call must wipe it, or a
// channel that comes back later would first play old samples.
TEST(RigProcess, DroppedChannelStartsFromSilence) {
    RigPlayer p;
    p.prepare(48000.0, 64, 2);
    p.slotLines[0].clear(20);
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* ch[2] = {l.data(), r.data()};
    p.process(ch, 2, 64);
    // Proves the history held signal, so the zeros checked below come from the channel drop.
    ASSERT_NE(p.slotLines[0].history[1][127], 0.0f);
    p.process(ch, 1, 64);
    for (float v : p.slotLines[0].history[1]) EXPECT_EQ(v, 0.0f);
}

// The counter starts at its cap of 2^61 - 1, so a freshly prepared player already counts as long
// silent, and another 64 silent frames must not push it past the cap.
TEST(RigProcess, SilenceCounterSaturates) {
    RigPlayer p;
    p.prepare(48000.0, 64, 1);
    EXPECT_EQ(p.silentSamples.load(), (std::int64_t{1} << 61) - 1);
    std::vector<float> x(64, 0.0f);
    float* ch[1] = {x.data()};
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), (std::int64_t{1} << 61) - 1);
    // One non-zero sample resets the count to 0 for the whole block, even though 60 zeros follow
    // it. Only the next silent block counts, giving 64.
    x[3] = 0.1f;
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), 0);
    std::fill(x.begin(), x.end(), 0.0f);
    p.process(ch, 1, 64);
    EXPECT_EQ(p.silentSamples.load(), 64);
}

// Sizes follow the host rate: the reach is 2048 samples at 48 kHz, so 2048 * 44100 / 48000 =
// 1881.6 becomes 1882, and the ramp lasts 10 ms, 480 or 441 steps. The ring is a power of two so
// that size - 1 works as an index mask, and it holds the reach plus one block: 2048 + 512 = 2560
// fits in 4096, 1882 + 64 = 1946 in 2048.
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
    // A crossover of 0 Hz must be designed as if it were 1 Hz, so its coefficient is compared with
    // that of a 1 Hz Butterworth low-pass.
    b.crossoverHz.store(0.0f);
    b.designCrossover();
    velomamp::dsp::Svf oneHz;
    oneHz.prepare(48000.0, 1);
    oneHz.design(velomamp::dsp::Svf::Type::lowPass, 1.0, velomamp::dsp::Svf::butterworthK);
    EXPECT_DOUBLE_EQ(b.filters[0].a1, oneHz.a1);
    EXPECT_FALSE(b.blendActive);
}

// A model is delayed by the largest lag minus its own, so the capture at Gain 0 waits 30 - 10 = 20
// samples. Lags count samples at 48 kHz, so preparing at 96 kHz must double that to 40 without a
// new selection.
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
    // The upper 32 bits name the model the delay belongs to. They must survive the new
    // preparation, because the audio thread leaves a word naming another model waiting.
    EXPECT_EQ(b.player.slotDelay[0].load() >> 32, 1u);
}

// A NaN or an infinity that reaches a recursive filter of the player stays in
// its state for good unless the filter lets it go: after one bad block the
// device must play the signal again, for every kind of filter it runs.
TEST(RigProcess, NonFiniteInputLeavesNoFilterStuck) {
    // The default of 10 stands away from the reference of 5, so the band is not tested at its
    // reference position.
    const auto tone = [](const char* placement) {
        return Json::array(
            {{{"name", "Mid"},
              {"sweep", 10},
              {"reference", "5"},
              {"default", "10"},
              {"placement", placement},
              {"sections",
               Json::array({{{"type", "bell"}, {"hz", 1000}, {"q", 1.0}, {"range_db", {-12, 12}}}})}}});
    };
    const auto filter = [](int hz, const char* placement) {
        return Json{{"hz", hz}, {"db_per_oct", 24}, {"placement", placement}};
    };
    struct Case {
        const char* name;
        Json more;
        bool blend = false;  // the device's dry blend, through the captures' all-pass match
    };
    // Each case switches on one kind of filter in one place, so a failure points at it. The 80 Hz
    // and 5000 Hz corners leave the 440 Hz test tone in the passband.
    const Case cases[] = {
        {"tone band before the models", {{"tone", tone("pre")}}},
        {"tone band after the models", {{"tone", tone("post")}}},
        {"high-pass before the models", {{"high_pass", filter(80, "pre")}}},
        {"low-pass after the models", {{"low_pass", filter(5000, "post")}}},
        {"dry blend", Json::object(), true},
    };
    for (const auto& c : cases) {
        for (const float bad :
             {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bad);
            auto captures = knobCaptures();
            // The all-pass goes into every capture, so whichever ones the knob loads carry the
            // match.
            if (c.blend)
                for (auto& capture : captures) capture.extra["clean_match"] = {{"allpass_hz", {120}}};
            velotest::TempDir dir;
            // A new harness for each bad value keeps a filter stuck by one from spoiling the next
            // run.
            Harness h;
            h.add(writePack(devtest::folderOf(dir), rigOf(gainStage(captures, c.more)), entriesOf(captures),
                            false));
            h.prepare();
            h.block.select(0);
            if (c.blend) h.block.player.blendBlock.blendAmount.store(0.5f);
            ASSERT_TRUE(h.settle());
            long clock = 0;
            const auto sine = [](long t) {
                return 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                          static_cast<double>(t) / 48000.0));
            };
            for (int i = 0; i < 20; ++i) h.render(sine, clock);
            // Every sample of this block is bad, and the same clock then carries the sine on.
            h.render([bad](long) { return bad; }, clock);
            std::vector<float> after;
            for (int i = 0; i < 100; ++i) {
                const auto out = h.render(sine, clock);
                // The first 50 blocks are left out as time to recover; only the later 50 are
                // judged.
                if (i >= 50) after.insert(after.end(), out.begin(), out.end());
            }
            EXPECT_TRUE(velotest::allFinite(after));
            // Finite output alone would also pass for a muted device. The sine's RMS is 0.3 /
            // sqrt(2) = 0.21, and the default knob's gain of 0.625 makes it about 0.13 before any
            // filter, well above the limit.
            EXPECT_GT(rms(after), 0.05);
        }
    }
}

}  // namespace

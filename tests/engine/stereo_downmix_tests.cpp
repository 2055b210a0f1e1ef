/*
 * Feeds constant inputs through StereoDownmix and reads the mix gains straight off the output
 * levels. A small rig supplies two inputs and up to four outputs, and the tests set the routing
 * word, prepare, run and then compare samples. They cover the routing modes, the glide when the
 * word changes during play, and the peak meters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/utilities/stereo_downmix.h"
#include "support/alloc_trap.h"

namespace {

using velomamp::dsp::StereoDownmix;

// Input levels of 1 and 0.25 make each mix recognisable. Outputs start at -7, a value no routing
// can produce here, so a buffer that was never written stands out.
struct Rig {
    std::vector<float> in0 = std::vector<float>(4096, 1.0f);
    std::vector<float> in1 = std::vector<float>(4096, 0.25f);
    std::vector<float> out[4];
    Rig() {
        for (auto& o : out) o.assign(4096, -7.0f);
    }
    void run(StereoDownmix& d, int n, int outputs = 3) {
        const float* in[] = {in0.data(), in1.data()};
        float* o[] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        d.process(in, 2, o, outputs, n);
    }
};

TEST(StereoDownmix, RoutingModesSendTheRightInputsToEachBus) {
    struct Case {
        const char* name;
        std::uint32_t word;
        float bus[3];
    };
    // With both inputs at half, a bus gets 0.5 * 1 + 0.5 * 0.25 = 0.625. An absent input counts as
    // silence and its half is not made up for, which leaves 0.5.
    const Case cases[] = {
        {"stereo_mode 0: left alone", StereoDownmix::routingForStereoMode(0), {1.0f, 1.0f, 1.0f}},
        {"stereo_mode 1: right alone", StereoDownmix::routingForStereoMode(1), {0.25f, 0.25f, 0.25f}},
        {"stereo_mode 2: both at half", StereoDownmix::routingForStereoMode(2), {0.625f, 0.625f, 0.625f}},
        {"mode 2: split", StereoDownmix::makeRouting(2, 1, 0), {0.25f, 1.0f, 0.0f}},
        {"mode byte 3 counts as 0", StereoDownmix::makeRouting(3, 1, 0), {0.25f, 0.25f, 0.25f}},
        {"absent first input", StereoDownmix::makeRouting(0, 64, 0), {0.0f, 0.0f, 0.0f}},
        {"mode 1 with one absent input", StereoDownmix::makeRouting(1, 0, 70), {0.5f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StereoDownmix d;
        // Set before prepare, so sample 100 must already be at the final level; a 20 ms glide
        // would still be under way there.
        d.routing = c.word;
        d.prepare(0x3, 48000.0);
        Rig rig;
        EXPECT_NO_ALLOCATION(rig.run(d, 256, 4));
        for (int b = 0; b < 3; ++b) EXPECT_FLOAT_EQ(rig.out[b][100], c.bus[b]) << "bus " << b;
        EXPECT_FLOAT_EQ(rig.out[3][100], c.bus[2]);  // further outputs copy bus 2
    }
    EXPECT_EQ(StereoDownmix::routingForStereoMode(1), 0x000100u);
    // The mode sits in the low byte, the first input in the next and the second input in the one
    // above.
    EXPECT_EQ(StereoDownmix::routingForStereoMode(2), 0x010001u);
}

TEST(StereoDownmix, RoutingChangesGlideAtFullScalePer20ms) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        StereoDownmix d;
        d.prepare(0x3, rate);
        Rig rig;
        rig.run(d, 64);
        d.routing = StereoDownmix::routingForStereoMode(2);
        const int glide = static_cast<int>(std::ceil(rate * 0.02));
        std::vector<float> bus0;
        // Blocks of 31 do not line up with the glide's end, so the ramp has to carry on across
        // calls.
        for (int pos = 0; pos < glide + 200; pos += 31) {
            rig.run(d, 31, 1);
            bus0.insert(bus0.end(), rig.out[0].begin(), rig.out[0].begin() + 31);
        }
        // Gains move by 1 per 20 ms: input 0 falls 1 -> 0.5 while input 1 rises
        // 0 -> 0.5, both in 10 ms, so bus 0 goes 1 -> 0.625 without a jump.
        const float perSample = 0.75f / static_cast<float>(rate * 0.02);
        // At 48 kHz a step is 0.75 / 960, so sample 240 should be near 0.812.
        EXPECT_NEAR(bus0[glide / 4], 1.0f - perSample * (glide / 4 + 1), 0.002f);
        EXPECT_GT(bus0[glide / 2 - 3], 0.625f);
        EXPECT_FLOAT_EQ(bus0[glide / 2 + 2], 0.625f);
        for (std::size_t i = 1; i < bus0.size(); ++i)
            ASSERT_LE(std::abs(bus0[i] - bus0[i - 1]), perSample + 1e-6f);
        EXPECT_EQ(d.rampCount, 0);
    }
}

TEST(StereoDownmix, PeaksAndEmptyBlocks) {
    StereoDownmix d;
    d.prepare(0x5, 48000.0);  // positions 0 and 2 active
    // in1 is the second buffer but belongs to position 2; position 1 is inactive and maps to -1.
    EXPECT_EQ(d.inputIndex[2], 1);
    EXPECT_EQ(d.inputIndex[1], -1);
    Rig rig;
    rig.in1[10] = -0.9f;
    rig.run(d, 0);
    EXPECT_EQ(d.peakLevel(0), 0.0f);
    rig.run(d, 64);
    EXPECT_EQ(d.peakLevel(0), 1.0f);
    // The peak is the absolute value, so the single -0.9 sample counts as 0.9.
    EXPECT_EQ(d.peakLevel(2), 0.9f);
    d.clearPeak(2);
    rig.in1[10] = 0.25f;
    rig.run(d, 64);
    EXPECT_EQ(d.peakLevel(2), 0.25f);
}

}  // namespace

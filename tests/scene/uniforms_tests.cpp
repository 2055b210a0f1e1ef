// The values a Titan frame hands its GL programs.

#include <gtest/gtest.h>

#include <cmath>

#include "scene/drive/titan_uniforms.h"

using namespace velomamp::sorrelby;

namespace {

// Sets up small worlds by hand, passes them through frameUniforms and checks the values that come
// out: positions reduced to wrapped offsets, lists cut to fixed arrays, and times and levels
// turned into shader inputs. worldAt sets the clock first and then writes the position directly;
// the worlds are not built, so no maps are involved.
TitanWorld worldAt(double x, double y, double clock) {
    TitanWorld w(3);
    w.setClock(clock, 0.0);
    w.x = x;
    w.y = y;
    return w;
}

}  // namespace

TEST(TitanUniforms, OffsetsFollowTheCraft) {
    const TitanWorld w = worldAt(23000.0, -6500.0, 0.0);
    const FrameUniforms f = frameUniforms(w, 1672, 418);
    EXPECT_NEAR(f.tx, 4.0 * halfViewTan, 1e-15);
    // The same coordinates as the world's land level (x / 46000 + 0.137 etc).
    EXPECT_NEAR(f.land0[0], 0.637, 1e-12);
    EXPECT_NEAR(f.land0[1], 0.713 - 6500.0 / 46000.0, 1e-12);
    EXPECT_NEAR(f.land1[1], 0.769, 1e-12);
    // Cells are 1500 wide and rounded down, not towards zero: 23000 / 1500 = 15.33 gives cell 15
    // and 1/3 left over, and -6500 / 1500 = -4.33 gives cell -5 and 2/3. The remainder is thus
    // never negative.
    EXPECT_EQ(f.magicBase, (std::array<int, 2>{15, -5}));
    EXPECT_NEAR(f.magicFrac[0], 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(f.magicFrac[1], 2.0 / 3.0, 1e-12);
    for (const Vec2& r : f.ripples)
        for (double v : r) {
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 1.0);
        }
    for (double v : f.boxBase) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 64.0);
    }
    EXPECT_NEAR(f.boxCentre[1], -18.0, 1e-12);  // heading 0: ahead is -y
    // The 49.71 is the drop of the moon's curve over 16000: 16000 squared / (2 * 2574700), with
    // the radius from the profile block.
    EXPECT_NEAR(f.volcanoTop, (760.0 - w.eyeHeight - 49.714529848137644) / 16000.0, 1e-15);
    EXPECT_NEAR(f.horizonV, (std::tan(w.pitch) / -halfViewTan + 0.1) * 0.5 + 0.5, 1e-15);
}

TEST(TitanUniforms, ListsAreCutToWhatTheProgramsTake) {
    TitanWorld w = worldAt(0.0, 0.0, 30.0);
    for (int k = 0; k < 10; ++k) w.buoys.push_back({1.0 + k, 2.0, k % 3, 0.1 * k});
    w.fields = {{5.0, 6.0, 40.0, 26.0, 0.25}, {7.0, 8.0, 30.0, 30.0, 0.75}, {9.0, 9.0, 30.0, 30.0, 0.5}};
    FrameUniforms f = frameUniforms(w, 800, 400);
    EXPECT_EQ(f.buoyCount, 8);
    // Ten buoys were added and eight fit, so the last one kept is k = 7: x = 8 and 7 % 3 = 1.
    EXPECT_EQ(f.buoys[7], (Vec4{8.0, 2.0, 1.0, 0.1 * 7}));
    // The fourth value grows with the clock's lead over the field's own time: 30 against 26 gives
    // 1, and 30 against 30 gives 0. The third field is dropped.
    EXPECT_EQ(f.fields[0], (Vec4{5.0, 6.0, 40.0, 1.0}));
    EXPECT_EQ(f.fields[1], (Vec4{7.0, 8.0, 30.0, 0.0}));
    EXPECT_EQ(f.fieldSeed, (Vec2{0.25, 0.75}));

    w.buoys.resize(2);
    w.fields.clear();
    f = frameUniforms(w, 800, 400);
    EXPECT_EQ(f.buoyCount, 2);
    // Slots beyond the count are zero, with nothing left from the longer list before.
    EXPECT_EQ(f.buoys[2], (Vec4{}));
    EXPECT_EQ(f.fields[0], (Vec4{}));
}

TEST(TitanUniforms, SprayNeedsMoreThanAHundredth) {
    TitanWorld w = worldAt(0.0, 0.0, 1.0);
    w.downLevel = 0.01;
    w.fieldLevel = 0.0;
    w.turboLevel = 0.0;
    EXPECT_FALSE(frameUniforms(w, 100, 100).spray);
    w.fieldLevel = 0.0001;
    // The levels count together: 0.01 alone sits on the limit and fails, while 0.01 + 0.0001
    // passes.
    EXPECT_TRUE(frameUniforms(w, 100, 100).spray);
}

TEST(TitanUniforms, WipersAndRotor) {
    TitanWorld w = worldAt(0.0, 0.0, 50.0);
    w.rotorPhase = 7.0;
    w.speed = 13.5;
    w.turboLevel = 1.0;
    FrameUniforms f = frameUniforms(w, 100, 100);
    // With no wipe started, the elapsed time is the marker -10 rather than 50 + 1e9.
    EXPECT_EQ(f.wipe[3], -10.0);  // parked
    EXPECT_EQ(f.wipe[0], -1e9);
    EXPECT_EQ(f.wipe[2], 50.0);
    // The phase is reduced to one turn, so 7.0 becomes about 0.717.
    EXPECT_NEAR(f.rotor[0], 7.0 - 2.0 * 3.14159265358979323846, 1e-12);
    EXPECT_NEAR(f.rotor[1], 0.06981317007977318 + 0.03 + 0.05, 1e-15);

    w.wipeStart = 49.5;
    f = frameUniforms(w, 100, 100);
    EXPECT_NEAR(f.wipe[3], 0.5, 1e-12);
    EXPECT_EQ(f.stroke, (Vec4{1.0, 0.3, 1.0, 0.3}));
}

TEST(TitanUniforms, TheGuitarBrightensLampsAndBuoys) {
    TitanWorld w = worldAt(0.0, 0.0, 1.0);
    w.lampLevels = {1.0, 0.5};
    w.ear.onset = 1.0f;
    w.ear.fast = 0.5f;
    FrameUniforms f = frameUniforms(w, 100, 100);
    // Both lamps are scaled by the same 1.8, so a lamp at 0.5 reaches 0.9.
    EXPECT_NEAR(f.lamps[0], 1.8, 1e-6);
    EXPECT_NEAR(f.lamps[1], 0.9, 1e-6);
    EXPECT_NEAR(f.play, 0.975, 1e-7);
    w.ear.fast = 1.0f;
    f = frameUniforms(w, 100, 100);
    // Full loudness stops at exactly 1.
    EXPECT_EQ(f.play, 1.0);
}

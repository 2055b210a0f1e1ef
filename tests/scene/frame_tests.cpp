// The CPU side of a Titan frame: camera, sky, offscreen size, glass geometry,
// hearing and the world's description.

#include <gtest/gtest.h>

#include <cmath>

#include "scene/drive/titan_frame.h"
#include "support/alloc_trap.h"

using namespace velomamp::sorrelby;

namespace {

// Checks each component against the same absolute tolerance, and a failure names the component's
// index.
void expectVec(const Vec3& got, const Vec3& expected, double tolerance) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << "component " << k;
}

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

TEST(TitanFrame, SkyDirectionsMatchTheirTable) {
    const SkyDirections& s = skyDirections();
    // All six vectors have unit length, and both "right" vectors have y = 0, so each lies level.
    // The 1e-14 tolerance leaves room only for rounding in the last digits.
    expectVec(s.sun, {0.43235915020743126, 0.16504760586067765, -0.8864676266122562}, 1e-14);
    expectVec(s.sunRight, {-0.898794046299167, 0, -0.4383711467890774}, 1e-14);
    expectVec(s.sunUp, {-0.07235210825593692, 0.9862856015372314, 0.14834380550350856}, 1e-14);
    expectVec(s.saturn, {-0.29077006193290933, 0.10452846326765347, -0.951066018450052}, 1e-14);
    expectVec(s.saturnRight, {0.9563047559630354, 0, -0.29237170472273677}, 1e-14);
    expectVec(s.saturnUp, {0.030561164997611825, 0.9945218953682734, 0.0999610665563645}, 1e-14);
    // A second call must return the very same object, so a reference such as s stays usable across
    // calls.
    EXPECT_EQ(&skyDirections(), &s);
}

TEST(TitanFrame, CameraIsAnOrthonormalFrameAlongTheHeading) {
    struct Case {
        double h, p, r;
    };
    // The level case also reaches the exact-axis checks below; the other two tilt the camera both
    // ways, with headings of either sign.
    for (const Case c : {Case{0, 0, 0}, Case{0.7, -0.02, 0.05}, Case{-2.5, 0.1, -0.2}}) {
        SCOPED_TRACE(c.h);
        const Camera cam = cameraFor(c.h, c.p, c.r);
        // Three unit lengths and three zero dot products prove the axes orthonormal. They do not
        // fix the handedness; the level case below does that through the exact axes.
        EXPECT_NEAR(dot(cam.right, cam.right), 1.0, 1e-12);
        EXPECT_NEAR(dot(cam.up, cam.up), 1.0, 1e-12);
        EXPECT_NEAR(dot(cam.forward, cam.forward), 1.0, 1e-12);
        EXPECT_NEAR(dot(cam.right, cam.up), 0.0, 1e-12);
        EXPECT_NEAR(dot(cam.right, cam.forward), 0.0, 1e-12);
        EXPECT_NEAR(dot(cam.up, cam.forward), 0.0, 1e-12);
        // Level forward is where the world moves: (sin h, -cos h) in x and z.
        expectVec(cam.levelForward, {std::sin(c.h), 0.0, -std::cos(c.h)}, 1e-15);
        // Without pitch and roll nothing may separate the camera's axes from the level ones, so up
        // is exactly the world's y axis.
        if (c.p == 0 && c.r == 0) {
            expectVec(cam.forward, cam.levelForward, 1e-15);
            expectVec(cam.right, cam.levelRight, 1e-15);
            expectVec(cam.up, {0, 1, 0}, 1e-15);
        }
    }
}

TEST(TitanFrame, OffscreenSizeRoundsAndKeepsTwoPixels) {
    struct Case {
        int w, h;
        float scale;
        int ew, eh;
    };
    // Ties go to the even number: 418 * 0.75 = 313.5 gives 314, 7 * 0.5 = 3.5 gives 4, but 5 * 0.5
    // = 2.5 gives 2. Smaller results are raised to 2, as with 500 * 0.001 = 0.5.
    for (const Case c : {Case{1672, 418, 1.0f, 1672, 418}, Case{1672, 418, 0.75f, 1254, 314},
                         Case{1672, 418, 0.5f, 836, 209}, Case{1000, 500, 0.001f, 2, 2},
                         Case{5, 1, 0.5f, 2, 2}, Case{7, 6, 0.5f, 4, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scale);
        EXPECT_EQ(offscreenSize(c.w, c.h, c.scale), std::make_pair(c.ew, c.eh));
    }
}

TEST(TitanFrame, DropsArePackedAsSixEqualVertices) {
    TitanWorld w(3);
    w.setClock(5.0, 0.0);
    // More drops than one pass takes: 200 go in and 180 are packed.
    for (int k = 0; k < 200; ++k) w.spawnDrop(0);
    // The two ages show up in the fifth float of a vertex: 0.06 gives 0.5, and 1.0 gives the full
    // 1.0.
    w.drops[0].age = 0.06;
    w.drops[1].age = 1.0;
    std::vector<float> vertices(maxDrops * floatsPerDrop, 0.0f);
    // The horizontal half-view tangent of a picture four times as wide as it is high, like 1672 x
    // 418.
    const double tx = halfViewTan * 4.0;
    int n = 0;
    EXPECT_NO_ALLOCATION(n = packDrops(w, tx, vertices));
    ASSERT_EQ(n, 180);
    const auto [u, v] = TitanWorld::glassToUV(w.drops[0].x, w.drops[0].y, tx);
    EXPECT_FLOAT_EQ(vertices[0], static_cast<float>(u));
    EXPECT_FLOAT_EQ(vertices[1], static_cast<float>(v));
    EXPECT_GT(vertices[2], 0.0f);
    EXPECT_GT(vertices[3], 0.0f);
    EXPECT_FLOAT_EQ(vertices[4], 0.5f);
    EXPECT_FLOAT_EQ(vertices[floatsPerDrop + 4], 1.0f);
    // The six vertices repeat the same five floats, so these values alone cannot tell the corners
    // of a drop apart.
    for (int corner = 1; corner < 6; ++corner)
        for (int k = 0; k < 5; ++k) EXPECT_EQ(vertices[corner * 5 + k], vertices[k]);
}

TEST(TitanFrame, TrailsCarryTheirWidthAndFade) {
    TitanWorld w(3);
    w.setClock(10.0, 0.0);
    // Each streak runs from (0, 0) to (0.01, 0.02), is 0.001 wide and was laid at 9.0. With the
    // clock at 10.0 its age is 1, which gives the fade 1 - 1 / 3.5 checked below.
    w.streaks.assign(950, {0.0, 0.0, 0.01, 0.02, 0.001, 9.0});
    std::vector<float> vertices(maxTrails * floatsPerTrail, 0.0f);
    const double tx = halfViewTan * 4.0;
    int n = 0;
    EXPECT_NO_ALLOCATION(n = packTrails(w, tx, vertices));
    ASSERT_EQ(n, 900);
    EXPECT_FLOAT_EQ(vertices[0], 0.5f);
    EXPECT_FLOAT_EQ(vertices[1], 0.0f);
    EXPECT_FLOAT_EQ(vertices[4], static_cast<float>(0.001 / (0.7 * 2.0 * halfViewTan)));
    EXPECT_FLOAT_EQ(vertices[5], static_cast<float>(1.0 - 1.0 / 3.5));
    // Float 35 is the last of a trail's 36, so the sixth vertex carries the same fade as the
    // first.
    EXPECT_EQ(vertices[35], vertices[5]);
}

TEST(TitanFrame, HearingKeepsTheLoudestUntilTheStep) {
    TitanWorld w(3);
    hearInto(w, 0.3f, 0.4f);
    hearInto(w, -0.5f, 0.2f);
    // Peak and ratio are kept apart: the peak 0.5 is the magnitude of the second call's -0.5,
    // while the ratio 0.4 stays from the first call.
    EXPECT_EQ(w.ear.peakIn, 0.5f);
    EXPECT_EQ(w.ear.ratioIn, 0.4f);
    w.step(1.0 / 60.0);
    EXPECT_EQ(w.ear.peakIn, 0.0f);
    EXPECT_EQ(w.ear.ratioIn, 0.0f);
}

TEST(TitanFrame, DescriptionListsBuoysThenFieldsWithinTheRadius) {
    TitanWorld w(3);
    w.x = 10.0;
    w.y = 20.0;
    // Seen from (10, 20), the first buoy is off by (3, 4), exactly 5 away, so the radius includes
    // its edge. The second is 90 away and drops out; the third sits on the spot.
    w.buoys = {{13.0, 24.0, 2, 0.0}, {100.0, 20.0, 0, 0.0}, {10.0, 20.0, 1, 0.0}};
    w.fields = {{10.0, 15.0, 30.0, 0.0, 0.0}};
    EXPECT_EQ(describeWorld(w, 5.0),
              "buoy-amber 13.000000 24.000000 3.000000 4.000000 5.000000\n"
              "buoy-green 10.000000 20.000000 0.000000 0.000000 0.000000\n"
              "field 10.000000 15.000000 0.000000 -5.000000 5.000000\n");
    // A radius of zero still lists what lies exactly at the position.
    EXPECT_EQ(describeWorld(w, 0.0), "buoy-green 10.000000 20.000000 0.000000 0.000000 0.000000\n");
    w.buoys.pop_back();
    EXPECT_EQ(describeWorld(w, 0.0), "");
}

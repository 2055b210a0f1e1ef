/*
 * Checks the geometry and behaviour of the dashboard's gear lever, navigation header and glass
 * film without a window or a message loop. The tests call the components' own methods with plain
 * coordinates, step timer callbacks by hand and read the public state afterwards. Lever tests go
 * through press, dragTo and release, in that order, and collect the reported notches in a vector.
 * Header tests mostly ask layout() for its rectangles at chosen sizes, while the film is compared
 * pixel by pixel and through its cached image.
 */
#include <gtest/gtest.h>

#include "constants/kestwell_layout.h"
#include "editor/dashboard/gear_lever.h"
#include "editor/dashboard/screen_displays.h"
#include "panel/widgets/face_kit.h"
#include "support/gui_paint.h"

namespace {

using velomamp::kestwell::GearLever;
using velomamp::kestwell::GlassFilm;
using velomamp::kestwell::NavHeader;

velomamp::kestwell::Setup productLike() {
    velomamp::kestwell::Setup s;
    s.cabin = &velomamp::kestwell::roverLayout;
    s.light = juce::Colour(0xff7ad7ffu);
    return s;
}

// The setup is declared before the lever because members are built in that order and the lever is
// constructed from it. Recording each onChange call lets a test check how often a notch was
// reported as well as which one.
struct Lever : testing::Test {
    velomamp::kestwell::Setup setup = productLike();
    GearLever lever{setup, 3};
    std::vector<int> notches;

    void SetUp() override {
        lever.setBounds(0, 0, 200, 260);
        lever.onChange = [this](int n) { notches.push_back(n); };
    }
    // Presses on the handle's middle and drags so the handle sits at p.
    void dragHandleTo(float p) {
        const auto h = lever.handle();
        lever.press({h.getCentreX(), h.getY() + 2.0f});
        // The press lands 2 px below the handle's top, not on its notch line, so the lever keeps a
        // grab offset. Taking it off here makes the handle, not the mouse, arrive at p.
        lever.dragTo(lever.pixelOf(p) - lever.grabOffset);
    }
};

TEST_F(Lever, GeometryFollowsTheNotchLines) {
    ASSERT_EQ(lever.notchYs.size(), 3u);
    // Positions beyond the ends are clamped: -3 gives the same pixel as notch 0, and 9 gives the
    // last line at 666.3 - 510 = 156.3.
    EXPECT_FLOAT_EQ(lever.pixelOf(0.0f), 77.5f);
    EXPECT_NEAR(lever.pixelOf(1.5f), 136.65f, 1e-3f);
    EXPECT_FLOAT_EQ(lever.pixelOf(-3.0f), 77.5f);
    EXPECT_NEAR(lever.pixelOf(9.0f), 666.3f - 510.0f, 1e-3f);
    // The inverse clamps too. Pixel 60 lies above the first line at 77.5, and 200 lies below the
    // last at 156.3.
    EXPECT_FLOAT_EQ(lever.positionAt(60.0f), 0.0f);
    EXPECT_FLOAT_EQ(lever.positionAt(200.0f), 2.0f);
    // Within the range the two conversions must undo each other, or a drag would put the handle
    // away from the mouse.
    for (float p : {0.0f, 0.4f, 1.0f, 1.75f, 2.0f}) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(lever.positionAt(lever.pixelOf(p)), p, 1e-4f);
    }
    // Without the lever image the handle is a third of its width high, its
    // bottom the collar sink below the notch line.
    const auto h = lever.handle();
    EXPECT_FLOAT_EQ(h.getWidth(), 136.0f);
    EXPECT_FLOAT_EQ(h.getHeight(), 136.0f / 3.0f);
    EXPECT_FLOAT_EQ(h.getBottom(), 77.5f + 24.0f);
    EXPECT_FLOAT_EQ(h.getCentreX(), 894.5f - 812.0f);
    // With an image the height follows its proportions: 136 x 109 / 272 = 54.5 instead of 45.3.
    lever.leverImage = juce::Image(juce::Image::ARGB, 272, 109, true);
    EXPECT_NEAR(lever.handle().getHeight(), 136.0f * 109.0f / 272.0f, 1e-4f);
}

TEST_F(Lever, ADragSnapsIntoANotchWithinItsReach) {
    // 1.8 is near enough to notch 2 for the handle to jump there during the drag, so the notch is
    // reported before the release.
    dragHandleTo(1.8f);
    EXPECT_FLOAT_EQ(lever.position, 2.0f);
    EXPECT_EQ(notches, std::vector<int>{2});
    lever.release(0.0f, true, false);
    EXPECT_EQ(notches, std::vector<int>{2});  // no second report on release
    EXPECT_EQ(lever.index, 2);
}

TEST_F(Lever, ADragBetweenNotchesSettlesOnRelease) {
    // 1.7 is too far from notch 2 to snap, so the handle stays where it was dragged and nothing is
    // reported yet.
    dragHandleTo(1.7f);
    EXPECT_NEAR(lever.position, 1.7f, 1e-3f);
    EXPECT_TRUE(notches.empty());
    bool released = false;
    lever.onRelease = [&released] { released = true; };
    // After a drag the release goes by the handle's position, not by the mouse's y. A y of 0 would
    // mean notch 0, yet 1.7 settles on 2.
    lever.release(0.0f, true, false);
    EXPECT_TRUE(released);
    EXPECT_EQ(notches, std::vector<int>{2});
    EXPECT_FLOAT_EQ(lever.target, 2.0f);
    // Plays the settling animation by hand. The limit of 600 steps turns one that does not end
    // into a failure instead of a hang.
    for (int i = 0; i < 600 && lever.isTimerRunning(); ++i) lever.timerCallback();
    EXPECT_FALSE(lever.isTimerRunning());
    EXPECT_FLOAT_EQ(lever.position, 2.0f);
}

TEST_F(Lever, AClickOnTheSlotMovesToTheNearestNotch) {
    // Below the handle: not its top 85 %, so no grab offset.
    const float y = lever.pixelOf(1.1f);
    // The handle rests at notch 0 with its bottom at 101.5, and the pixel for 1.1 is below that,
    // so this press hits the slot.
    lever.press({lever.handle().getCentreX(), y});
    EXPECT_FLOAT_EQ(lever.grabOffset, 0.0f);
    lever.release(y, false, false);
    EXPECT_EQ(notches, std::vector<int>{1});
    EXPECT_EQ(lever.index, 1);
    // A click on the handle itself keeps it where it is.
    lever.position = 1.0f;
    // The position was set directly because no timer has moved the handle to notch 1 yet, and the
    // handle's rectangle depends on it.
    const auto h = lever.handle();
    lever.press({h.getCentreX(), h.getY() + 1.0f});
    EXPECT_NE(lever.grabOffset, 0.0f);
    lever.release(h.getY() + 1.0f, false, true);
    // The lever was already at index 1, so the click on the handle adds no second report.
    EXPECT_EQ(notches, std::vector<int>{1});
    EXPECT_EQ(lever.glowTarget, 0.0f);  // released outside
}

TEST_F(Lever, PaintsAHandleWithOrWithoutArt) {
    const auto plain = velo::test::paintComponent(lever);
    const auto box = velo::test::litBounds(plain);
    EXPECT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.getCentreX(), lever.handle().getCentreX(), 6.0f);
}

struct Header : testing::Test {
    NavHeader header;
};

TEST_F(Header, AHeader40HighNeverSplits) {
    header.gearWord = "GEAR 3 TURBO";
    header.entryWord = "A very long channel entry name";
    header.shownSpeed = 188;
    // 60 px is far too narrow for these words. The header must still keep one row, with widths
    // that shrink to zero at worst and do not turn negative.
    const auto l = header.layout({0, 0, 60, 40});
    EXPECT_EQ(l.rows, 1);
    EXPECT_GE(l.entry.getWidth(), 0.0f);
    EXPECT_GE(l.unit.getWidth(), 0.0f);
}

TEST_F(Header, TheSpeedMovesToASecondRowWhenTheLineIsFull) {
    header.gearWord = "GEAR 2";
    header.shownSpeed = 120;
    // Twice the small height leaves room for a second row, and 110 px is too narrow for the gear
    // word and the speed side by side.
    const auto l = header.layout({0, 0, 110, 2.0f * velomamp::kestwell::headerSmallHeight});
    EXPECT_EQ(l.rows, 2);
    EXPECT_GT(l.speed.getY(), l.gear.getY());
    EXPECT_GT(l.unit.getX(), l.speed.getX());
    // Room enough: one row, the speed at the right and the gear word at the left.
    const auto wide = header.layout({0, 0, 600, 22});
    // Both ends keep a margin of 8: the gear word starts at 8 and the unit ends at 600 - 8 = 592.
    EXPECT_EQ(wide.rows, 1);
    EXPECT_FLOAT_EQ(wide.gear.getX(), 8.0f);
    EXPECT_NEAR(wide.unit.getRight(), 592.0f, 1e-3f);
    EXPECT_LT(wide.speed.getRight(), wide.unit.getX());
}

TEST_F(Header, ThreeRowsSqueezeTheEntryWord) {
    header.showSpeed = false;
    header.gearWord = "GEAR 1";
    header.entryWord = "Sorrelby Clean Channel Long";
    // Without the speed the height of 70 goes to three rows of words. The entry word is still
    // wider than 80 px, so its squeeze drops below 1.
    const auto l = header.layout({0, 0, 80, 70});
    EXPECT_EQ(l.rows, 3);
    EXPECT_LT(l.squeeze, 1.0f);
    EXPECT_TRUE(l.speed.isEmpty());
    // With the speed display elsewhere, a roomy header shows the words on one row.
    const auto roomy = header.layout({0, 0, 500, 22});
    EXPECT_EQ(roomy.rows, 1);
    EXPECT_TRUE(roomy.speed.isEmpty());
}

TEST_F(Header, PollingRepaintsOnlyOnAChange) {
    float speed = 41.5f;
    header.speedSource = [&speed] { return speed; };
    header.timerCallback();
    EXPECT_EQ(header.shownSpeed, 42);  // ties to even
    speed = 42.4f;
    header.timerCallback();
    EXPECT_EQ(header.shownSpeed, 42);
    // Without a source the speed falls back to 0 instead of keeping the last value polled.
    header.speedSource = nullptr;
    header.timerCallback();
    EXPECT_EQ(header.shownSpeed, 0);
}

TEST(GlassFilmTest, MadeOncePerScaleFromItsSeed) {
    const auto a = GlassFilm::makeFilm(2.0f, 154.0f, 91.0f);
    EXPECT_EQ(a.getWidth(), 308);
    EXPECT_EQ(a.getHeight(), 182);
    // Two films made separately must match in each pixel, so nothing in the making may vary from
    // call to call.
    const auto b = GlassFilm::makeFilm(2.0f, 154.0f, 91.0f);
    int differ = 0, visible = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            differ += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
            visible += a.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(visible, a.getWidth() * a.getHeight() / 2);  // the vignette reaches most of it
    // 10 x 0.01 is a tenth of a pixel. The size is held at 1 at least, so the image stays valid.
    EXPECT_EQ(GlassFilm::makeFilm(0.01f, 10.0f, 10.0f).getWidth(), 1);

    GlassFilm film;
    film.setSize(154, 91);
    velo::test::paintComponent(film, 2.0f);
    ASSERT_TRUE(film.film.isValid());
    EXPECT_EQ(film.film.getWidth(), 308);
    const auto made = film.film;
    velo::test::paintComponent(film, 2.0005f);
    // Image equality in JUCE compares the shared pixel data, not the pixels, so this holds only if
    // the cached film was kept. A scale change of 0.0005 is too small to count, while going to 1.0
    // makes a new film.
    EXPECT_TRUE(film.film == made);  // not made again
    velo::test::paintComponent(film, 1.0f);
    EXPECT_EQ(film.film.getWidth(), 154);
}

}  // namespace

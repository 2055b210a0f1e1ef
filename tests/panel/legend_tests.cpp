/*
 * Tests the text widgets of the face: Legend, WordKey, Sheet and NameTag. Layout is compared with
 * measured text widths, painting is judged by the bounds or number of pixels in a given colour,
 * and input arrives as mouse and key events passed straight to the handlers. Effects that depend
 * on time are ended by hand, so the tests need not wait for them.
 */
#include <gtest/gtest.h>

#include "panel/widgets/face_kit.h"
#include "panel/widgets/legend.h"
#include "panel/widgets/sheet.h"
#include "panel/widgets/word_key.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::mouseAt;
using velo::test::wheel;

TEST(Legend, LayoutGapsAndDot) {
    Legend legend(14.0f);
    legend.caption = "gain";
    const auto alone = legend.layout();
    EXPECT_EQ(alone.caption, "GAIN");
    // The gap exists just between a caption and a value, so a caption alone takes no more than its
    // own width.
    EXPECT_FLOAT_EQ(alone.gap, 0.0f);
    EXPECT_FLOAT_EQ(alone.total, alone.captionWidth);
    legend.value = "7.5";
    const auto both = legend.layout();
    EXPECT_FLOAT_EQ(both.gap, 14.0f);
    EXPECT_FLOAT_EQ(both.total, both.captionWidth + 14 + both.valueWidth);
    legend.dot = true;
    EXPECT_FLOAT_EQ(legend.layout().total, both.total + 16);
    legend.caption = legend.value = "";
    // The dot keeps its 16 pixels even when there is no text for it to follow.
    EXPECT_FLOAT_EQ(legend.layout().total, 16);
}

TEST(Legend, DotSits12p5PixelsAfterTheText) {
    Legend legend(14.0f);
    legend.setBounds(0, 0, 200, 30);
    // Left alignment starts the text at x = 0, so the caption's width alone tells where the dot
    // belongs.
    legend.leftAligned = true;
    legend.caption = "mix";
    legend.dot = true;
    const auto l = legend.layout();
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(legend, scale);
        const auto orange = velo::test::litBounds(image, [](juce::Colour c) {
            return c.getRed() > 240 && c.getGreen() > 120 && c.getGreen() < 150 && c.getAlpha() > 250;
        });
        // Image pixels are divided by the scale to get back to component units; both scales must
        // agree.
        EXPECT_NEAR(orange.toFloat().getCentreX() / scale, l.captionWidth + 12.5f, 1.0f);
        EXPECT_NEAR(orange.toFloat().getCentreY() / scale, 15.0f, 1.0f);
    }
}

TEST(Legend, ShrinkToFitNeverOverflows) {
    for (bool left : {false, true})
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "left " << left << " scale " << scale);
            Legend legend(16.0f);
            legend.setBounds(0, 0, 90, 24);
            legend.caption = "reverb";
            legend.value = "cathedral hall";
            legend.leftAligned = left;
            legend.captionColour = legend.valueColour = juce::Colours::white;
            // Guards the test itself: text that already fitted would prove nothing about
            // shrinking.
            ASSERT_GT(legend.layout().total, 90.0f);
            legend.shrinkToFit = true;
            const auto ink = velo::test::litBounds(velo::test::paintComponent(legend, scale));
            EXPECT_GE(ink.getX(), 0);
            EXPECT_LE(ink.getRight(), juce::roundToInt(90 * scale));
            EXPECT_LT(ink.getX(), juce::roundToInt(6 * scale));  // both ends reach the edges
            EXPECT_GT(ink.getRight(), juce::roundToInt(84 * scale));
            legend.shrinkToFit = false;
            const auto clipped = velo::test::paintInto(200, 24, scale, [&](juce::Graphics& g) {
                // Moves the legend of 90 to the middle of a canvas of 200, (200 - 90) / 2 = 55, so
                // that ink beyond either edge is caught instead of cut off.
                g.addTransform(juce::AffineTransform::translation(55, 0));
                legend.paintEntireComponent(g, false);
            });
            // Without squeezing, the run overhangs the legend: both sides when
            // centred, the right one when left-aligned.
            const auto over = velo::test::litBounds(clipped).toFloat() / scale;
            if (!left) EXPECT_LT(over.getX(), 55);
            EXPECT_GT(over.getRight(), 55 + 90);
        }
}

TEST(Legend, DragThresholdClickAndWheel) {
    Legend legend(14.0f);
    legend.setBounds(0, 0, 100, 30);
    int clicks = 0, starts = 0, ends = 0;
    float moved = 0;
    legend.onClick = [&] { ++clicks; };
    legend.onDragStart = [&] { ++starts; };
    legend.onDragEnd = [&] { ++ends; };
    legend.onDrag = [&](float d) { moved += d; };
    legend.mouseDown(mouseAt(legend, {50, 15}));
    // Three pixels stay under the drag threshold of 4, so the release still counts as a click.
    legend.mouseDrag(mouseAt(legend, {50, 12}, {}, {50, 15}));
    legend.mouseUp(mouseAt(legend, {50, 12}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(starts, 0);
    legend.mouseDown(mouseAt(legend, {50, 25}));
    // Twenty events of one pixel each. The first four only get past the threshold, which leaves 16
    // to report; upwards is positive.
    for (int y = 24; y >= 5; --y)
        legend.mouseDrag(mouseAt(legend, {50, static_cast<float>(y)}, {}, {50, 25}));
    legend.mouseUp(mouseAt(legend, {50, 5}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FLOAT_EQ(moved, 20 - 4);  // the threshold event moves nothing
    EXPECT_EQ(clicks, 1);
    moved = 0;
    legend.mouseWheelMove(mouseAt(legend, {50, 15}), wheel(0.1f));
    EXPECT_FLOAT_EQ(moved, 4.0f);
    legend.mouseWheelMove(mouseAt(legend, {50, 15}), wheel(0.1f, true));
    EXPECT_FLOAT_EQ(moved, 0.0f);
    // Each of the two wheel moves opened a gesture of its own, on top of the one drag.
    EXPECT_EQ(starts, 3);
    legend.mouseDown(mouseAt(legend, {50, 15}));
    legend.mouseUp(mouseAt(legend, {150, 15}));  // released outside
    EXPECT_EQ(clicks, 1);
}

TEST(Legend, FlashBrightensForAMoment) {
    Legend legend(14.0f);
    legend.setBounds(0, 0, 100, 30);
    legend.caption = "tap";
    // The colour has no green at all, so green in the image can only come from blending towards
    // white.
    legend.captionColour = juce::Colour(0xff4000c0u);
    auto brightest = [&] {
        const auto image = velo::test::paintComponent(legend);
        int best = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getGreen()));
        return best;
    };
    const int normal = brightest();
    legend.flash();
    EXPECT_GT(brightest(), normal + 150);  // 85 % of the way to white
    // Ends the flash at once by moving its deadline into the past.
    legend.flashUntil = 0;
    EXPECT_EQ(brightest(), normal);
    // Let the delayed second repaint run, so no timer is left pending at exit.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
}

TEST(WordKey, ClicksOnlyInsideWhenEnabledAndFlashes) {
    panel::WordKey key("Copy");
    key.setBounds(0, 0, 86, 28);
    int clicks = 0;
    // Calling an empty std::function throws, so the key has to test for an action first.
    key.mouseUp(mouseAt(key, {10, 10}));  // no action set: nothing
    key.onClick = [&] { ++clicks; };
    key.mouseUp(mouseAt(key, {100, 10}));
    EXPECT_EQ(clicks, 0);
    key.mouseUp(mouseAt(key, {10, 10}));
    EXPECT_EQ(clicks, 1);
    key.setEnabled(false);
    key.mouseUp(mouseAt(key, {10, 10}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(key.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    // Enabled again so that the colours below are those of a working key.
    key.setEnabled(true);

    auto amber = [&] {
        return velo::test::countPixels(velo::test::paintComponent(key), [](juce::Colour c) {
            return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 160 && c.getBlue() < 100;
        });
    };
    EXPECT_EQ(amber(), 0);
    // The flash replaces the word for 1400 ms; calling timerCallback below stands in for that
    // wait.
    key.flashWord("Copied", 1400);
    EXPECT_TRUE(key.isTimerRunning());
    EXPECT_GT(amber(), 20);
    key.timerCallback();
    EXPECT_TRUE(key.flash.isEmpty());
    EXPECT_FALSE(key.isTimerRunning());
    EXPECT_EQ(amber(), 0);
    // Being lit is a separate lasting state that gives the same colour without a flash or a timer.
    key.lit = true;
    EXPECT_GT(amber(), 20);
}

TEST(Sheet, CentresContentAndClosesOutsideTheCard) {
    Sheet sheet;
    sheet.setBounds(0, 0, 400, 300);
    auto content = std::make_unique<juce::Component>();
    content->setSize(200, 101);
    // The sheet takes ownership, so from here on the content is reached through sheet.content.
    sheet.setContent(std::move(content));
    // (300 - 101) / 2 is 99.5, rounded down to 99. The card is the content grown by 12 on all
    // sides.
    EXPECT_EQ(sheet.content->getPosition(), juce::Point<int>(100, 99));
    EXPECT_EQ(sheet.card(), juce::Rectangle<int>(88, 87, 224, 125));
    int closes = 0;
    sheet.onClose = [&] { ++closes; };
    sheet.mouseDown(mouseAt(sheet, {311, 150}));  // last column of the card
    EXPECT_EQ(closes, 0);
    // The card covers x from 88 up to but not including 88 + 224 = 312, and y up to but not
    // including 87 + 125 = 212.
    sheet.mouseDown(mouseAt(sheet, {312, 150}));  // right edge: outside
    sheet.mouseDown(mouseAt(sheet, {150, 212}));  // bottom edge: outside
    EXPECT_EQ(closes, 2);
    // Only a plain Escape closes the sheet. Returning false leaves other keys to whoever else
    // handles them.
    EXPECT_FALSE(
        sheet.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(sheet.keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(sheet.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closes, 3);
    sheet.content->setSize(600, 101);  // a content that resizes itself stays centred
    // (400 - 600) / 2 = -100: content wider than the sheet overhangs equally on both sides.
    EXPECT_EQ(sheet.content->getPosition(), juce::Point<int>(-100, 99));
}

TEST(NameTag, SizedAroundTheAnchorAndKeptInsideItsParent) {
    juce::Component parent;
    parent.setBounds(0, 0, 500, 300);
    NameTag tag;
    // Added without being shown, so that its visibility below is the work of setText. The parent
    // is needed before that call, because its bounds limit the tag.
    parent.addChildComponent(tag);
    tag.setText("gain", {250, 100});
    EXPECT_TRUE(tag.isVisible());
    const float w =
        faceFont(NameTag::fontHeight).withExtraKerningFactor(0.06f).getStringWidthFloat("GAIN") + 30;
    // The tag is the text width plus 30 of padding and 4 more; rounding to whole pixels may shift
    // it by one.
    EXPECT_NEAR(tag.getWidth(), w + 4, 1.01);
    // The anchor is the tag's middle: 100 - 36 / 2 = 82.
    EXPECT_EQ(tag.getY(), 82);
    EXPECT_EQ(tag.getHeight(), 36);
    EXPECT_NEAR(tag.getBounds().toFloat().getCentreX(), 250, 1.0);
    const auto before = tag.getBounds();
    tag.setText("", {10, 10});
    EXPECT_FALSE(tag.isVisible());
    // An empty text just hides the tag and leaves its place untouched.
    EXPECT_EQ(tag.getBounds(), before);
    // Centred on this anchor, the tag would stick out at the left and the bottom, so it is pushed
    // back to x = 0 and y = 300.
    tag.setText("drop to add a cabinet", {8, 295});
    EXPECT_EQ(tag.getX(), 0);
    EXPECT_EQ(tag.getBottom(), 300);
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(tag, scale);
        const auto text = velo::test::litBounds(
            image, [](juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 200; });
        EXPECT_GT(text.getX(), juce::roundToInt(2 * scale));
        EXPECT_LT(text.getRight(), image.getWidth() - juce::roundToInt(2 * scale));
    }
}

// A click handled late (a busy message thread) still tells when it was pressed.
TEST(Legend, AClickTellsWhenItWasPressed) {
    Legend legend(14.0f);
    legend.setBounds(0, 0, 100, 30);
    legend.onClick = [] {};
    // Event times come from the wall clock, while pressedAtMs is compared with the high resolution
    // counter, so the legend has to carry the press over from one clock to the other.
    const auto pressed = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds(700);
    legend.mouseDown(mouseAt(legend, {50, 15}, {}, {50, 15}, 1, false, pressed));
    legend.mouseUp(mouseAt(legend, {50, 15}, {}, {50, 15}, 1, false, pressed));
    // The lines between the press and the look take microseconds, and a
    // scheduler busy on every core may add some tens of milliseconds: the
    // upper bound leaves 300 ms for that. A click that told when it was
    // handled would be some 0 ms old, one late twice over some 1400 ms.
    const double age = juce::Time::getMillisecondCounterHiRes() - legend.pressedAtMs;
    EXPECT_GT(age, 700.0 - 2.0);  // the clocks' whole milliseconds
    EXPECT_LT(age, 700.0 + 300.0);
}

}  // namespace

/*
 * Drives the push button and the lamp by hand, so results depend on neither a message loop nor
 * real time. The button's springs advance one step per direct timerCallback() call, and its timer
 * stops once they rest, which is what settle() waits for. The lamp is given its times as arguments
 * to poll() and reads its level from a lambda that captures a local by reference, so a test sets
 * the level first and then polls. Painted pixels are checked where the brightness or the enabled
 * state must show.
 */
#include <gtest/gtest.h>

#include "panel/widgets/push_button.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::mouseAt;

// Steps the button until its timer stops and returns the number of steps. The limit ends the loop
// for a spring that doesn't come to rest, so the checks that follow fail instead of the test
// hanging.
int settle(PushButton& b, int limit = 600) {
    int steps = 0;
    while (b.isTimerRunning() && steps < limit) {
        b.timerCallback();
        ++steps;
    }
    return steps;
}

TEST(PushButton, LatchingClickTogglesOnceAndTheCapRestsAt045) {
    PushButton button("BOOST");
    button.setBounds(0, 0, 40, 40);
    std::vector<bool> toggles;
    button.onToggle = [&](bool v) { toggles.push_back(v); };
    button.mouseDown(mouseAt(button, {20, 20}));
    EXPECT_TRUE(button.pressed);
    // The press spring (1800, 46; damping ratio 0.54) overshoots the bottom a little.
    float deepest = 0;
    // The peak is tracked at each step because the spring has swung back by the end of the loop. A
    // damping ratio of 0.54 gives an ideal overshoot of about 13 %, which lies between the two
    // bounds.
    for (int i = 0; i < 30; ++i) {
        button.timerCallback();
        deepest = std::max(deepest, button.press.position);
    }
    EXPECT_GT(deepest, 1.02f);
    EXPECT_LT(deepest, 1.15f);
    // The release is a pixel away from the press but still inside, so it counts as a click.
    button.mouseUp(mouseAt(button, {21, 19}));
    EXPECT_EQ(toggles, std::vector<bool>{true});
    EXPECT_TRUE(button.on);
    const int steps = settle(button);
    EXPECT_FLOAT_EQ(button.press.position, 0.45f);
    EXPECT_FLOAT_EQ(button.glow.position, 1.0f);
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 60);  // both springs settle within a second
    // No timer step runs between this press and release: the toggle depends on the mouse events,
    // not on how far the cap has travelled.
    button.mouseDown(mouseAt(button, {20, 20}));
    button.mouseUp(mouseAt(button, {20, 20}));
    settle(button);
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    EXPECT_FLOAT_EQ(button.press.position, 0.0f);
    EXPECT_FLOAT_EQ(button.glow.position, 0.0f);
}

TEST(PushButton, GlowSpringNeverOvershoots) {
    PushButton button("X");
    button.setBounds(0, 0, 40, 40);
    button.setOn(true);
    float highest = 0;
    while (button.isTimerRunning()) {
        button.timerCallback();
        highest = std::max(highest, button.glow.position);
    }
    // The damping ratio is 50 / (2 * sqrt(600)), about 1.02; the margin is for float rounding.
    EXPECT_LE(highest, 1.0f + 1e-4f);  // 600 / 50: just over critical damping
}

TEST(PushButton, ReleaseOutsideDoesNothingButReturnTheCap) {
    PushButton button("X");
    button.setBounds(0, 0, 40, 40);
    int toggles = 0, clicks = 0;
    button.onToggle = [&](bool) { ++toggles; };
    button.mouseDown(mouseAt(button, {20, 20}));
    // x = 60 lies beyond the 40 wide button; the second release, at y = -3, lies above it.
    button.mouseUp(mouseAt(button, {60, 20}));
    button.latching = false;
    button.onClick = [&] { ++clicks; };
    button.mouseDown(mouseAt(button, {20, 20}));
    button.mouseUp(mouseAt(button, {20, -3}));
    settle(button);
    EXPECT_EQ(toggles + clicks, 0);
    EXPECT_FALSE(button.on);
    EXPECT_FLOAT_EQ(button.press.position, 0.0f);
    button.mouseDown(mouseAt(button, {20, 20}));
    button.mouseUp(mouseAt(button, {20, 20}));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.on);  // momentary
}

TEST(PushButton, SetOnAnimatesWithoutCallingBackDisabledIgnoresAndDims) {
    PushButton button("X");
    button.setBounds(0, 0, 40, 40);
    int toggles = 0;
    button.onToggle = [&](bool) { ++toggles; };
    // The button is already off, so there is nothing to animate and the timer stays idle.
    button.setOn(false);
    EXPECT_FALSE(button.isTimerRunning());
    button.setOn(true);
    EXPECT_TRUE(button.isTimerRunning());
    settle(button);
    EXPECT_EQ(toggles, 0);
    EXPECT_FLOAT_EQ(button.press.position, 0.45f);

    const auto enabledPicture = velo::test::paintComponent(button);
    button.setEnabled(false);
    EXPECT_EQ(button.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    button.mouseDown(mouseAt(button, {20, 20}));
    EXPECT_FALSE(button.pressed);
    const auto disabledPicture = velo::test::paintComponent(button, 2.0f);
    // The bezel's edge, opaque when enabled, at 30 % when disabled.
    EXPECT_EQ(enabledPicture.getPixelAt(20, 4).getAlpha(), 255);
    // This picture is painted at twice the scale, so (40, 8) is the same spot as (20, 4) above. 30
    // % of 255 is 76.5.
    EXPECT_NEAR(disabledPicture.getPixelAt(40, 8).getAlpha(), 77, 3);
    button.setEnabled(true);
    EXPECT_EQ(button.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST(Lamp, HoldsThePeakThenFadesLinearly) {
    const juce::Image noArt;
    float level = 1.0f;
    Lamp lamp(
        noArt, [&] { return level; }, 1000, 500);
    lamp.poll(10000);
    EXPECT_FLOAT_EQ(lamp.brightness, 1.0f);
    level = 0.0f;
    lamp.poll(10999);
    EXPECT_FLOAT_EQ(lamp.brightness, 1.0f);
    // The peak of 10000 is held for 1000 ms, then fades over 500 ms: at 11250 the fade is 250 /
    // 500 through, leaving 0.5, and at 11400 it is 400 / 500 through, leaving 0.2.
    lamp.poll(11250);
    EXPECT_NEAR(lamp.brightness, 0.5f, 1e-4);
    lamp.poll(11400);
    EXPECT_NEAR(lamp.brightness, 0.2f, 1e-4);
    lamp.poll(11500);
    EXPECT_FLOAT_EQ(lamp.brightness, 0.0f);
    lamp.poll(11600);
    EXPECT_FLOAT_EQ(lamp.brightness, 0.0f);

    Lamp quick(
        noArt, [&] { return level; }, 0, 0);
    // A release of 0 is raised to 1 ms, so half a millisecond after the peak the lamp is at half
    // brightness.
    EXPECT_DOUBLE_EQ(quick.releaseMs, 1.0);
    level = 1.0f;
    quick.poll(0);
    level = 0.0f;
    quick.poll(0.5);
    EXPECT_NEAR(quick.brightness, 0.5f, 1e-4);
    quick.poll(1.0);
    EXPECT_FLOAT_EQ(quick.brightness, 0.0f);
}

TEST(Lamp, RepaintsOnSmallStepsOnlyToAndFromZero) {
    const juce::Image noArt;
    float level = 0.005f;
    Lamp lamp(
        noArt, [&] { return level; }, 0, 1);
    lamp.poll(0);
    EXPECT_FLOAT_EQ(lamp.brightness, 0.005f);  // from zero: taken
    level = 0.0f;
    lamp.poll(100);
    EXPECT_FLOAT_EQ(lamp.brightness, 0.0f);  // to zero: taken
    level = 0.5f;
    lamp.poll(200);
    level = 0.505f;
    lamp.poll(300);
    EXPECT_FLOAT_EQ(lamp.brightness, 0.5f);  // 0.005 apart: not worth a repaint
}

TEST(Lamp, DrawsArtAtItsBrightnessOrAGlowingDot) {
    juce::Image art(juce::Image::ARGB, 10, 10, true);
    art.clear(art.getBounds(), juce::Colours::white);
    float level = 0.5f;
    Lamp lamp(
        art, [&] { return level; }, 0, 1);
    lamp.setBounds(0, 0, 20, 20);
    lamp.poll(0);
    EXPECT_NEAR(velo::test::paintComponent(lamp).getPixelAt(10, 10).getAlpha(), 128, 3);
    const juce::Image noArt;
    Lamp dot(
        noArt, [&] { return level; }, 0, 1);
    dot.setBounds(0, 0, 30, 30);
    dot.dotSize = 10;
    dot.dotColour = juce::Colours::red;
    // The level is already 0.5, but the lamp hasn't been polled yet and paints its unlit colour.
    EXPECT_EQ(velo::test::paintComponent(dot).getPixelAt(15, 15), juce::Colour(0xff070709u));
    dot.poll(0);
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(dot, scale);
        const auto centre = image.getPixelAt(juce::roundToInt(15 * scale), juce::roundToInt(15 * scale));
        EXPECT_GT(centre.getRed(), 100);
        EXPECT_LT(centre.getGreen(), 20);
    }
}

}  // namespace

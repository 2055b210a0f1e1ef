/*
 * Checks the mouse handling, geometry and painting of a slider, a fader and a level meter without
 * opening a window. Mouse events are made up and passed straight to the handlers, and the meter's
 * timer is stepped by hand, so no test waits for real time. Callbacks record what a widget
 * reports, while its public value shows what it holds. Expected numbers follow from the layout:
 * without cap art, slider and fader keep a margin of 26 px at both ends, and the value runs
 * linearly over the travel between them. Painted results are read back as single pixels or as the
 * bounds of lit ones.
 */
#include <gtest/gtest.h>

#include "constants/palette_brand.h"
#include "panel/widgets/plate_slider.h"
#include "panel/widgets/segment_meter.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::mouseAt;

TEST(PlateSlider, PressJumpsFarFromTheCapThenDragsRelative) {
    const juce::Image noCap;
    PlateSlider slider(noCap, juce::Colours::blue, juce::Colours::red, 0);
    slider.setBounds(0, 0, 200, 40);
    // 200 px less the two margins of 26 leaves 148.
    EXPECT_FLOAT_EQ(slider.travel(), 148.0f);
    std::vector<float> changes;
    int starts = 0, ends = 0;
    slider.onChange = [&](float v) { changes.push_back(v); };
    slider.onGestureStart = [&] { ++starts; };
    slider.onGestureEnd = [&] { ++ends; };
    // The press is far from the cap, so the cap jumps there: (100 - 26) / 148 = 0.5.
    slider.mouseDown(mouseAt(slider, {100, 20}));
    EXPECT_FLOAT_EQ(slider.value, 0.5f);
    // The last point is where the press began. The drag adds its distance to the value held then:
    // 37 / 148 = 0.25, giving 0.75.
    slider.mouseDrag(mouseAt(slider, {137, 20}, {}, {100, 20}));
    EXPECT_FLOAT_EQ(slider.value, 0.75f);
    slider.mouseUp(mouseAt(slider, {137, 20}));
    EXPECT_EQ(changes, (std::vector<float>{0.5f, 0.75f}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // A jump would have set (152 - 26) / 148, about 0.85; a press this close only takes hold of
    // the cap.
    slider.mouseDown(mouseAt(slider, {100 + 37 + 15, 20}));  // within 16 px of the cap at 137
    EXPECT_FLOAT_EQ(slider.value, 0.75f);
    slider.mouseUp(mouseAt(slider, {152, 20}));

    PlateSlider narrow(noCap, juce::Colours::blue, juce::Colours::red, 0);
    // 50 px is less than two margins, so the travel would be -2. It is held at zero instead, and
    // even at value 1 the cap stays at 26.
    narrow.setBounds(0, 0, 50, 40);
    narrow.setValue(1.0f);
    EXPECT_FLOAT_EQ(narrow.capCentreX(), 26.0f);
}

TEST(PlateSlider, SteppedSliderReportsStepsNeverValues) {
    const juce::Image noCap;
    PlateSlider slider(noCap, juce::Colours::blue, juce::Colours::red, 5);
    slider.setBounds(0, 0, 200, 40);
    std::vector<int> stepsSeen;
    int changes = 0;
    slider.onStep = [&](int i) { stepsSeen.push_back(i); };
    slider.onChange = [&](float) { ++changes; };
    // 26 is the cap's centre at value 0, so the press moves nothing and reports no step.
    slider.mouseDown(mouseAt(slider, {26, 20}));
    slider.mouseDrag(mouseAt(slider, {26 + 18, 20}, {}, {26, 20}));  // 0.122 of the travel: step 0
    EXPECT_TRUE(stepsSeen.empty());
    slider.mouseDrag(mouseAt(slider, {26 + 19, 20}, {}, {26, 20}));  // 0.128: step 1
    EXPECT_EQ(stepsSeen, std::vector<int>{1});
    EXPECT_FLOAT_EQ(slider.value, 0.25f);
    // Five steps lie 0.25 apart and change over halfway between. A quick drag from step 1 to the
    // end reports 4 alone, not the steps it passed.
    slider.mouseDrag(mouseAt(slider, {26 + 148, 20}, {}, {26, 20}));
    EXPECT_EQ(stepsSeen, (std::vector<int>{1, 4}));
    slider.mouseUp(mouseAt(slider, {174, 20}));
    slider.mouseDoubleClick(mouseAt(slider, {174, 20}));
    EXPECT_FLOAT_EQ(slider.value, 1.0f);
    EXPECT_EQ(changes, 0);
}

TEST(PlateSlider, SetValueShowsTheNearestStepMarkInFillTo) {
    const juce::Image noCap;
    PlateSlider slider(noCap, juce::Colours::blue, juce::Colour(0xffff0000u), 5);
    slider.setBounds(0, 0, 200, 40);
    slider.setValue(0.3f);
    EXPECT_FLOAT_EQ(slider.value, 0.3f);  // unsnapped
    // The cap follows the raw value to 70.4, although step 1 lies at 26 + 0.25 x 148 = 63. Only
    // the lit mark is rounded: 0.3 x 4 = 1.2, so step 1.
    EXPECT_FLOAT_EQ(slider.capCentreX(), 26 + 0.3f * 148);
    EXPECT_EQ(slider.stepIndex(), 1);
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(slider, scale);
        auto at = [&](float x, float y) {
            return image.getPixelAt(juce::roundToInt(x * scale), juce::roundToInt(y * scale));
        };
        const float markY = 20 + 15;
        EXPECT_EQ(at(26 + 37, markY), juce::Colour(0xffff0000u));  // step 1
        EXPECT_NE(at(26, markY).getRed(), 255);                    // step 0: faint lilac
        EXPECT_GT(at(26, markY).getAlpha(), 0);
    }
}

TEST(ColumnFader, GeometryJumpsAndDragDirection) {
    const juce::Image noCap;
    ColumnFader fader(noCap);
    fader.setBounds(0, 0, 40, 300);
    const auto geo = fader.geometry();
    EXPECT_FLOAT_EQ(geo.margin, 26);
    EXPECT_FLOAT_EQ(geo.low, 274);
    EXPECT_FLOAT_EQ(geo.travel, 248);
    int changes = 0;
    fader.onChange = [&](float) { ++changes; };
    // The fader starts at 0.5, whose centre is 274 - 0.5 x 248 = 150, so this press lands on the
    // cap.
    fader.mouseDown(mouseAt(fader, {20, 150}));
    EXPECT_EQ(changes, 0);                                     // the cap is there
    fader.mouseDrag(mouseAt(fader, {20, 88}, {}, {20, 150}));  // 62 px up = +0.25
    EXPECT_FLOAT_EQ(fader.value, 0.75f);
    fader.mouseUp(mouseAt(fader, {20, 88}));
    // The cap now stands at 88, far from this press, so it jumps to the low end.
    fader.mouseDown(mouseAt(fader, {20, 274}));
    EXPECT_FLOAT_EQ(fader.value, 0.0f);
    fader.mouseUp(mouseAt(fader, {20, 274}));
    fader.mouseDoubleClick(mouseAt(fader, {20, 274}));
    EXPECT_FLOAT_EQ(fader.value, 0.5f);

    ColumnFader across(noCap);
    across.horizontal = true;
    across.setBounds(0, 0, 300, 40);
    across.mouseDown(mouseAt(across, {150, 20}));
    across.mouseDrag(mouseAt(across, {212, 20}, {}, {150, 20}));  // right raises
    EXPECT_FLOAT_EQ(across.value, 0.75f);
    across.mouseUp(mouseAt(across, {212, 20}));
    const auto image = velo::test::paintComponent(across);
    const auto ticks = velo::test::litBounds(
        image, [](juce::Colour c) { return c.getRed() > 200 && c.getBlue() < 120 && c.getAlpha() > 100; });
    // Along the bottom edge, spanning the travel from x = 26 to 274.
    EXPECT_GE(ticks.getY(), 20);
    EXPECT_NEAR(ticks.getBottom(), 34, 1);
    EXPECT_NEAR(ticks.getX(), 26, 1);
    // getRight() lies one past the last lit pixel, hence 275 for a travel that ends at 274.
    EXPECT_NEAR(ticks.getRight(), 275, 1);
}

TEST(ColumnFader, SquashedCapSetsTheMargins) {
    juce::Image cap(juce::Image::ARGB, 40, 20, true);
    cap.clear(cap.getBounds(), juce::Colours::white);
    ColumnFader fader(cap);
    fader.setBounds(0, 0, 48, 300);
    fader.capSquash = 0.5f;
    // m = (20 x 0.5 x 40 / 40) x 0.5 + 3
    EXPECT_FLOAT_EQ(fader.geometry().margin, 8.0f);
}

TEST(SegmentMeter, BarsLitForTheLevelWithTheirColours) {
    float level = 6.0f;
    SegmentMeter meter([&] { return level; });
    // 14 px of margin above and below 26 bars with a pitch of 10 px.
    meter.setBounds(0, 0, 40, 28 + 26 * 10);
    struct Case {
        float db;
        int lit;
    } cases[] = {{-90, 0}, {-60, 0}, {6, 26}, {20, 26}, {-27, 13}, {-60 + 66 * 0.5f / 26 - 0.01f, 0}};
    // The 26 bars span 66 dB from -60 to 6, and the count is rounded and clamped. -27 gives 33 /
    // 66 x 26 = 13; the last case lies just under half a bar and still lights none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        meter.shownDb = c.db;
        EXPECT_EQ(meter.litCount(), c.lit);
    }
    meter.shownDb = 6.0f;
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(meter, scale);
        auto barColour = [&](int i) {  // bar i from the bottom, 1-based
            const float y = 14 + 260 - (i - 0.5f) * 10;
            return image.getPixelAt(juce::roundToInt(20 * scale), juce::roundToInt(y * scale));
        };
        EXPECT_EQ(barColour(26), juce::Colour(0xffff4646u));
        EXPECT_EQ(barColour(25), juce::Colour(0xffff4646u));
        EXPECT_EQ(barColour(24), Palette::orange);
        EXPECT_EQ(barColour(22), Palette::orange);
        EXPECT_EQ(barColour(21), Palette::accent);
        EXPECT_EQ(barColour(1), Palette::accent);
    }
    meter.shownDb = -60.0f;
    const auto dark = velo::test::paintComponent(meter);
    EXPECT_NEAR(dark.getPixelAt(20, 14 + 260 - 5).getAlpha(), 26, 2);  // unlit, still faintly there
}

TEST(SegmentMeter, FallsAt1p3DbPerStepAndWithoutLevelShowsMinus90) {
    float level = 0.0f;
    SegmentMeter meter([&] { return level; });
    meter.timerCallback();
    EXPECT_FLOAT_EQ(meter.shownDb, 0.0f);
    level = -200.0f;
    // 46 steps of 1.3 dB reach -59.8, just above the bottom of the scale; the 47th reaches -61.1.
    for (int i = 0; i < 46; ++i) meter.timerCallback();
    EXPECT_GT(meter.shownDb, -60.0f);
    meter.timerCallback();
    EXPECT_LE(meter.shownDb, -60.0f);  // 47 steps, about 1.6 s
    level = -3.0f;
    meter.timerCallback();
    EXPECT_FLOAT_EQ(meter.shownDb, -3.0f);  // rises at once

    SegmentMeter none(nullptr);
    for (int i = 0; i < 5; ++i) none.timerCallback();
    EXPECT_FLOAT_EQ(none.shownDb, -90.0f);
}

TEST(SegmentMeter, NarrowInsetAndDotMode) {
    SegmentMeter meter(nullptr);
    meter.setBounds(0, 0, 30, 288);
    meter.shownDb = 6;
    const auto image = velo::test::paintComponent(meter);
    const auto ink = velo::test::litBounds(image);
    // At 30 px wide the bars keep 6 px clear on both sides, so ink runs from 6 to 24.
    EXPECT_EQ(ink.getX(), 6);
    EXPECT_EQ(ink.getRight(), 24);

    SegmentMeter dots(nullptr);
    dots.setBounds(0, 0, 20, 200);
    dots.dots = 10;
    dots.dotSize = 8;
    // 0.35 of the range over 10 dots is 3.5, which rounds up to 4.
    dots.shownDb = 0.35f * 66 - 60;
    EXPECT_EQ(dots.litCount(), 4);
    const auto picture = velo::test::paintComponent(dots);
    int drawn = 0;
    for (int i = 0; i < 10; ++i) {
        // Dots fill the whole height without a margin: the pitch is 200 / 10 = 20 px, counted from
        // the bottom. Full opacity marks a lit dot.
        const auto c = picture.getPixelAt(10, juce::roundToInt(200 - (i + 0.5f) * 20));
        if (c.getAlpha() == 255) {
            ++drawn;
            EXPECT_EQ(c, Palette::accent);
        }
    }
    EXPECT_EQ(drawn, 4);
}

}  // namespace

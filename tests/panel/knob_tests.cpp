/*
 * Exercises ArtKnob, DetentLever and KnobRing by sending them mouse events directly and stepping
 * their time by hand, without a window. Painting is checked by measuring pixels in a rendered
 * image, and behaviour through the callbacks, which Calls tallies for the knob tests. The widgets
 * keep a precise inner state, such as a raw value or a spring position, beside the one they
 * report, and the tests compare the two.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "panel/widgets/art_knob.h"
#include "panel/widgets/word_key.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::mouseAt;
using velo::test::paintComponent;
using velo::test::wheel;

struct Calls {
    int starts = 0, ends = 0, changes = 0, popups = 0;
    float last = -1;
    // The hooks capture this, so the object must outlive any event sent to the knob. It replaces
    // hooks set earlier but leaves onPopup alone, since merely setting that one changes how the
    // knob behaves.
    void attach(ArtKnob& k) {
        k.onGestureStart = [this] { ++starts; };
        k.onGestureEnd = [this] { ++ends; };
        k.onChange = [this](float v) {
            ++changes;
            last = v;
        };
    }
};

// The angle of the pointer's ink about the knob's centre, degrees clockwise from up.
double pointerAngleOf(const juce::Image& image) {
    double sx = 0, sy = 0, n = 0;
    const double cx = image.getWidth() / 2.0, cy = image.getHeight() / 2.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const auto c = image.getPixelAt(x, y);
            if (c.getRed() > 180 && c.getGreen() > 160 && c.getBlue() > 200) {
                // The half moves from a pixel's corner to its middle, so the angle does not lean
                // up and to the left.
                sx += x + 0.5 - cx;
                sy += y + 0.5 - cy;
                ++n;
            }
        }
    // Without ink the result is NaN, which fails the EXPECT_NEAR instead of passing for an angle
    // of 0.
    if (n == 0) return std::nan("");
    return std::atan2(sx, -sy) * 180.0 / juce::MathConstants<double>::pi;
}

TEST(ArtKnob, PointerLandsAtTheValuesAngleAtBothScales) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.35f, 0.9f}, 0.16f);
    knob.setBounds(0, 0, 80, 60);  // wider than high: a centred square of 60
    for (float scale : {1.0f, 2.0f})
        for (float v : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " value " << v);
            knob.setValue(v);
            const auto image = paintComponent(knob, scale);
            // The sweep is 270 degrees and symmetric about up: 0 points to -135, 0.25 to -67.5 and
            // 1 to +135. It stays clear of the jump at 180.
            EXPECT_NEAR(pointerAngleOf(image), v * 270.0 - 135.0, 3.0);
            EXPECT_FLOAT_EQ(knob.drawnValue, v);
            // The pointer stays inside the centred square.
            const auto ink = velo::test::litBounds(
                image, [](juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 160; });
            // A square of 60 centred in a width of 80 runs from 10 to 70; one pixel is allowed for
            // smoothed edges.
            EXPECT_GE(ink.getX(), juce::roundToInt(10 * scale) - 1);
            EXPECT_LE(ink.getRight(), juce::roundToInt(70 * scale) + 1);
        }
}

TEST(ArtKnob, DragCoversTheRangeIn280PixelsOr1400WithShift) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(0, 0, 60, 60);
    Calls calls;
    calls.attach(knob);
    knob.setValue(0.0f);
    knob.mouseDown(mouseAt(knob, {30, 300}));
    // The press was at y = 300, so this is 140 pixels upwards, half of 280.
    knob.mouseDrag(mouseAt(knob, {30, 160}, {}, {30, 300}));
    EXPECT_NEAR(knob.value, 0.5f, 1e-6);
    knob.mouseDrag(mouseAt(knob, {30, 20}, {}, {30, 300}));
    EXPECT_FLOAT_EQ(knob.value, 1.0f);
    const int changesAtTop = calls.changes;
    knob.mouseDrag(mouseAt(knob, {30, -200}, {}, {30, 300}));  // beyond the end
    // The value is held at 1, and a drag that does not alter it makes no callback.
    EXPECT_EQ(calls.changes, changesAtTop);
    knob.mouseUp(mouseAt(knob, {30, -200}));
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.ends, 1);

    knob.setValue(0.0f);
    knob.mouseDown(mouseAt(knob, {30, 300}, juce::ModifierKeys::shiftModifier));
    knob.mouseDrag(mouseAt(knob, {30, 20}, juce::ModifierKeys::shiftModifier, {30, 300}));
    EXPECT_NEAR(knob.value, 280.0f / 1400.0f, 1e-6);
    knob.mouseUp(mouseAt(knob, {30, 20}));
}

TEST(ArtKnob, PopupClickCallsOnlyOnPopupWithoutItDrags) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(0, 0, 60, 60);
    Calls calls;
    calls.attach(knob);
    knob.onPopup = [&] { ++calls.popups; };
    // While onPopup is set, the press is used up by the popup, and the drag and release that
    // follow must not start a gesture.
    knob.mouseDown(mouseAt(knob, {30, 30}, juce::ModifierKeys::rightButtonModifier));
    knob.mouseDrag(mouseAt(knob, {30, 0}, juce::ModifierKeys::rightButtonModifier, {30, 30}));
    knob.mouseUp(mouseAt(knob, {30, 0}));
    EXPECT_EQ(calls.popups, 1);
    EXPECT_EQ(calls.starts + calls.ends + calls.changes, 0);
    knob.onPopup = nullptr;
    knob.mouseDown(mouseAt(knob, {30, 30}, juce::ModifierKeys::rightButtonModifier));
    knob.mouseDrag(mouseAt(knob, {30, 2}, juce::ModifierKeys::rightButtonModifier, {30, 30}));
    EXPECT_EQ(calls.starts, 1);
    // 28 pixels of 280 are 0.1, added to the 0.5 that an untouched knob starts with.
    EXPECT_NEAR(knob.value, 0.6f, 1e-6);
}

TEST(ArtKnob, SnapKeepsTheRawDragAndWheelStepsFromIt) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(0, 0, 60, 60);
    Calls calls;
    calls.attach(knob);
    knob.snap = [](float v) { return std::round(v * 10.0f) / 10.0f; };
    knob.setValue(0.5f);
    knob.mouseDown(mouseAt(knob, {30, 100}));
    knob.mouseDrag(mouseAt(knob, {30, 90}, {}, {30, 100}));  // +0.0357: still 0.5
    EXPECT_EQ(calls.changes, 0);
    // Small movements collect in rawValue. If the drag went on from the snapped value, slow steps
    // would be rounded away and the knob would stick.
    EXPECT_NEAR(knob.rawValue, 0.5f + 10.0f / 280.0f, 1e-6);
    knob.mouseDrag(mouseAt(knob, {30, 80}, {}, {30, 100}));  // 0.571 -> 0.6
    EXPECT_EQ(calls.changes, 1);
    EXPECT_FLOAT_EQ(knob.value, 0.6f);
    knob.mouseUp(mouseAt(knob, {30, 80}));
    const float raw = knob.rawValue;
    knob.mouseWheelMove(mouseAt(knob, {30, 30}), wheel(0.5f));  // +0.06 from the raw value
    EXPECT_NEAR(knob.rawValue, raw + 0.06f, 1e-6);
    EXPECT_FLOAT_EQ(knob.value, 0.6f);                                // 0.631 snaps back to 0.6
    // The raw value goes from about 0.631 to 0.511, which snaps to 0.5. A full wheel unit is
    // therefore worth 0.12.
    knob.mouseWheelMove(mouseAt(knob, {30, 30}), wheel(1.0f, true));  // reversed: -0.12
    EXPECT_NEAR(knob.rawValue, raw + 0.06f - 0.12f, 1e-6);
    EXPECT_FLOAT_EQ(knob.value, 0.5f);
    // One drag and two wheel moves. A wheel move is a complete gesture even when the snapped value
    // stays the same.
    EXPECT_EQ(calls.starts, 3);
    EXPECT_EQ(calls.ends, 3);
}

TEST(ArtKnob, DoubleClickRestoresTheDefaultAndSetValueNeverCallsBack) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(0, 0, 60, 60);
    Calls calls;
    calls.attach(knob);
    // Out-of-range values are clamped to 0 and 1. Staying silent matters when a value comes from
    // outside, as a callback would send it straight back.
    knob.setValue(1.7f);
    EXPECT_FLOAT_EQ(knob.value, 1.0f);
    knob.setValue(-2.0f);
    EXPECT_FLOAT_EQ(knob.value, 0.0f);
    EXPECT_EQ(calls.changes, 0);
    knob.defaultValue = 0.3f;
    knob.mouseDoubleClick(mouseAt(knob, {30, 30}, {}, {30, 30}, 2));
    EXPECT_FLOAT_EQ(knob.value, 0.3f);
    EXPECT_EQ(calls.starts, 1);
    EXPECT_EQ(calls.changes, 1);
    EXPECT_EQ(calls.ends, 1);
}

// Four detents, indexes 0 to 3, placed 20 pixels apart. The two conversions must remain inverses
// of each other.
class TestLever : public DetentLever {
public:
    TestLever() {
        detents = 4;
        stiffness = 300;
        damping = 30;
    }
    float pixelOf(float p) const override { return p * 20; }
    float positionAt(float px) const override { return px / 20; }
    void paint(juce::Graphics&) override {}
};

TEST(DetentLever, WheelStepsDetentsAndTheSpringSettlesOnThem) {
    TestLever lever;
    std::vector<int> changes;
    lever.onChange = [&](int i) { changes.push_back(i); };
    lever.mouseWheelMove(mouseAt(lever, {}), wheel(0.2f));  // up at detent 0
    EXPECT_EQ(lever.index, 0);
    EXPECT_TRUE(changes.empty());
    // There is no detent above the first, so the index holds and no change is reported, yet the
    // spring is set in motion.
    EXPECT_TRUE(lever.isTimerRunning());
    // A wheel event without movement takes no step; otherwise the list below would hold more than
    // 1 and 2.
    lever.mouseWheelMove(mouseAt(lever, {}), wheel(0.0f));
    lever.mouseWheelMove(mouseAt(lever, {}), wheel(-0.2f));  // down: next detent
    lever.mouseWheelMove(mouseAt(lever, {}), wheel(0.2f, true));
    EXPECT_EQ(changes, (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(lever.target, 2.0f);
    float seen = -1;
    lever.onMove = [&](float p) { seen = p; };
    int steps = 0;
    // The limit on steps ends the loop should the spring never come to rest.
    while (lever.isTimerRunning() && steps < 1000) {
        lever.timerCallback();
        ++steps;
    }
    EXPECT_FLOAT_EQ(lever.position, 2.0f);
    // The last move reported is the detent itself, not a point just short of it.
    EXPECT_FLOAT_EQ(seen, 2.0f);
    // Stiffness 300, damping 30 at 1/60 s: near-critical, settled well within a second.
    EXPECT_GT(steps, 10);
    EXPECT_LT(steps, 60);
}

TEST(KnobRing, GlowsWhileHeldAndForASecondAfter) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(100, 100, 40, 40);
    KnobRing ring(knob, juce::Colours::cyan, {120.3f, 120.6f}, 26, 3);
    // The half width is 37, so the exact box runs from 83.3 to 157.3 and from 83.6 to 157.6.
    // Rounded outwards, both become 83 to 158.
    EXPECT_EQ(ring.getBounds(), juce::Rectangle<int>(83, 83, 75, 75));  // 2 x (26 + 3 + 8) around the centre
    double now = 5000;
    for (int i = 0; i < 10; ++i) ring.tick(false, now += 33);
    EXPECT_FLOAT_EQ(ring.glow, 0.0f);  // never touched: no glow
    float peak = 0;
    // The glow eases towards its target instead of jumping, so a second of holding is given to
    // come close to 1.
    for (int i = 0; i < 30; ++i) {
        ring.tick(true, now += 1000.0 / 30);
        peak = std::max(peak, ring.glow);
    }
    EXPECT_GT(peak, 0.95f);
    ring.tick(false, now += 1000.0 / 30);  // released
    const double releasedAt = now;
    // 29 ticks reach about 967 ms, so the last one checked comes about 1000 ms after the first
    // released tick, with the target still at 1.
    while (now - releasedAt < 990) {
        ring.tick(false, now += 1000.0 / 30);
        EXPECT_FLOAT_EQ(ring.target, 1.0f);
    }
    // Three more seconds: the target drops to 0 and the glow has time to die away.
    for (int i = 0; i < 90; ++i) ring.tick(false, now += 1000.0 / 30);
    EXPECT_FLOAT_EQ(ring.target, 0.0f);
    EXPECT_LT(ring.glow, 0.01f);
}

TEST(KnobRing, ArcFollowsTheValueToTheFullSweep) {
    const juce::Image noArt;
    ArtKnob knob(noArt, {0.3f, 0.9f}, 0.15f);
    knob.setBounds(0, 0, 40, 40);
    KnobRing ring(knob, juce::Colour(0xff00ff00u), {50, 50}, 30, 4);
    // Returns a count of arc-coloured pixels; the fractions are formed below. At a constant stroke
    // width that count grows in proportion to the arc's length.
    auto litFraction = [&](float v) {
        knob.setValue(v);
        // The ring draws from its own shownValue, so setting the knob's value would not be enough.
        ring.shownValue = v;
        const auto image = paintComponent(ring, 2.0f);
        return velo::test::countPixels(image,
                                       [](juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 80; });
    };
    const int quarter = litFraction(0.25f), half = litFraction(0.5f), full = litFraction(1.0f);
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.05);
    EXPECT_NEAR(static_cast<double>(quarter) / full, 0.25, 0.05);
    ring.shownValue = 1.7f;  // above 1: the full arc
    const auto image = paintComponent(ring, 2.0f);
    EXPECT_EQ(
        velo::test::countPixels(image, [](juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 80; }),
        full);
}

}  // namespace

/*
 * Turns mouse travel into a value from 0 to 1 for two linear controls and draws them from that
 * value. In both, a press opens a gesture, may jump the cap, and then stores the value the drag
 * starts from; drags add the whole distance since the press to that start, and the release closes
 * the gesture. A change by the user runs through userSet or store, which call the owner back,
 * while setValue only updates the picture. Drawing and hit testing share the same margin and
 * travel figures, so a change to one must hold for the other.
 */
#include "panel/widgets/plate_slider.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "panel/widgets/face_kit.h"
#include "panel/widgets/widget_motion.h"

namespace velomamp::face {

namespace {

// True while a mouse button is held on the component or a child; hovering alone does not count.
bool heldOnOrInside(const juce::Component& c) {
    return c.isMouseButtonDown(true);
}

// Scales to the step range before rounding: 0.4 with 3 steps gives 0.8, so step 1. In the default
// rounding mode a tie goes to the even step, so 0.5 with 2 steps gives step 0. Needs at least 2
// steps to tell positions apart.
int nearestStep(float v, int steps) {
    return static_cast<int>(std::nearbyint(v * static_cast<float>(steps - 1)));
}

}  // namespace

PlateSlider::PlateSlider(const juce::Image& capImage, juce::Colour from, juce::Colour to, int stepCount)
    : cap(&capImage), fillFrom(from), fillTo(to), steps(stepCount) {
    setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
}

// A width of 200 leaves 148 px between the margins. At 52 px or less the result is 0, never
// negative, so callers must check it before dividing.
float PlateSlider::travel() const {
    return std::max(static_cast<float>(getWidth()) - margin, margin) - margin;
}

float PlateSlider::capCentreX() const {
    return margin + value * travel();
}

int PlateSlider::stepIndex() const {
    return steps > 1 ? nearestStep(value, steps) : 0;
}

void PlateSlider::setValue(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (!movedEnough(v, value)) return;
    value = v;
    repaint();
}

void PlateSlider::userSet(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (steps < 2) {
        if (movedEnough(x, value)) {
            value = x;
            repaint();
            if (onChange) onChange(x);
        }
        return;
    }
    // Snaps to the nearest step and stores that step's exact position: with 5 steps, 0.6 becomes
    // step 2 and the value 0.5.
    const int k = std::clamp(nearestStep(x, steps), 0, steps - 1);
    const float next = std::min(static_cast<float>(k) / static_cast<float>(steps - 1), 1.0f);
    const float old = value;
    if (movedEnough(next, value)) {
        value = next;
        repaint();
    }
    if (onStep) {
        // Compares steps, not values, because setValue may have left the old value between steps.
        // With 3 steps, going from 0.4 to 0.5 moves the cap but stays on step 1, so onStep is not
        // called.
        const int oldIndex = nearestStep(old, steps);
        const int newIndex = nearestStep(value, steps);
        if (oldIndex != newIndex) onStep(newIndex);
    }
}

void PlateSlider::mouseEnter(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(true);
}

void PlateSlider::mouseExit(const juce::MouseEvent&) {
    repaint();
    // With a button held the exit waits for the release.
    if (onHover && !isMouseButtonDown()) onHover(false);
}

void PlateSlider::mouseDown(const juce::MouseEvent& e) {
    // A popup click returns before the dragging flag is set, so the drag and release that follow
    // neither move the value nor end a gesture that was not begun.
    if (isPopupClick(e.mods) && onPopup) {
        onPopup();
        return;
    }
    dragging = true;
    if (onGestureStart) onGestureStart();
    const float T = travel();
    if (std::abs(e.position.x - capCentreX()) > jumpDistance && T > 0) userSet((e.position.x - margin) / T);
    // Taken after the possible jump, so the drag continues from where the cap landed.
    dragStartValue = value;
}

void PlateSlider::mouseDrag(const juce::MouseEvent& e) {
    if (!dragging) return;
    const float T = travel();
    if (T <= 0) return;
    // Works from the press, not from the last drag event. On a stepped slider, movements too small
    // to reach the next step therefore add up instead of being lost to snapping.
    userSet(dragStartValue + static_cast<float>(e.getDistanceFromDragStartX()) / T);
}

void PlateSlider::mouseUp(const juce::MouseEvent& e) {
    if (dragging) {
        dragging = false;
        if (onGestureEnd) onGestureEnd();
    }
    // Delivers the hover exit that mouseExit held back while the button was down.
    if (onHover && !getLocalBounds().contains(e.getPosition())) onHover(false);
    repaint();
}

void PlateSlider::mouseDoubleClick(const juce::MouseEvent&) {
    if (steps > 1) return;
    // The reset gets its own gesture pair, which is closed even when the value was already at its
    // default.
    if (onGestureStart) onGestureStart();
    const float d = std::clamp(defaultValue, 0.0f, 1.0f);
    if (movedEnough(d, value)) {
        value = d;
        repaint();
        if (onChange) onChange(d);
    }
    if (onGestureEnd) onGestureEnd();
}

void PlateSlider::paint(juce::Graphics& g) {
    const float H = static_cast<float>(getHeight());
    const float T = travel();
    const float cy = H / 2;
    const float hx = capCentreX();
    g.setColour(juce::Colour(0xff020205u));
    g.fillRoundedRectangle(20, cy - 3.5f, T + 12, 7, 3.5f);
    // The cap centre starts at 26, so at or near zero there is no fill; this also keeps the two
    // ends of the gradient apart.
    if (hx > 27) {
        juce::Path fill;
        fill.addRoundedRectangle(22, cy - 1.8f, hx - 22, 3.6f, 1.8f);
        juce::DropShadow(fillTo.withAlpha(0.9f), 7, {0, 0}).drawForPath(g, fill);
        g.setGradientFill(juce::ColourGradient(fillFrom, 26, cy, fillTo, hx, cy, false));
        g.fillPath(fill);
    }
    if (steps > 1) {
        const int current = stepIndex();
        for (int i = 0; i < steps; ++i) {
            const float x = margin + static_cast<float>(i) * T / static_cast<float>(steps - 1);
            g.setColour(i == current ? fillTo : Palette::lavender.withAlpha(0.45f));
            g.fillRoundedRectangle(x - 1.5f, cy + 10.5f, 3, 9, 1.5f);
        }
    }
    const float width = capSize > 0 ? capSize : H - 4;
    drawArtCentred(g, *cap, {hx, cy}, width, capAngle, 1.0f);
    if (heldOnOrInside(*this)) drawArtPressGlow(g, *cap, pressColour, {hx, cy}, width, capAngle, 1.0f);
}

ColumnFader::ColumnFader(const juce::Image& capImage) : cap(&capImage) {
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

ColumnFader::Geometry ColumnFader::geometry() const {
    Geometry geo{};
    geo.axis = static_cast<float>(horizontal ? getWidth() : getHeight());
    geo.cross = static_cast<float>(horizontal ? getHeight() : getWidth());
    geo.capWidth = capSize > 0 ? capSize : geo.cross - 8;
    geo.margin = 26 * unit;
    // A squashed cap is shorter along the travel, so the margin becomes half its drawn height plus
    // 3 units. With opaque bounds of 100 by 60, a cap width of 50, a squash of 0.8 and unit 1,
    // that is 15 * 0.8 + 3 = 15 instead of 26.
    if (capSquash < 1.0f && cap != nullptr && cap->isValid()) {
        const auto b = cachedOpaqueBounds(*cap);
        geo.margin =
            (b.getHeight() * 0.5f * geo.capWidth / std::max(b.getWidth(), 1.0f)) * capSquash + 3 * unit;
    }
    geo.low = std::max(geo.axis - geo.margin, geo.margin);
    geo.travel = geo.low - geo.margin;
    return geo;
}

float ColumnFader::capPosition() const {
    const auto geo = geometry();
    // Positions count down from the far end, so value 0 sits at `low` and value 1 at `margin`.
    // With an axis of 200 and a margin of 26, value 0.5 gives 174 - 74 = 100.
    return geo.low - value * geo.travel;
}

void ColumnFader::setValue(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (!movedEnough(v, value)) return;
    value = v;
    repaint();
}

void ColumnFader::store(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (!movedEnough(v, value)) return;
    value = v;
    repaint();
    if (onChange) onChange(v);
}

float ColumnFader::along(juce::Point<float> p) const {
    // Measures a horizontal fader from its right edge, so that low values lie at the left while
    // the vertical formulas still apply.
    return horizontal ? static_cast<float>(getWidth()) - p.x : p.y;
}

void ColumnFader::mouseEnter(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(true);
}

void ColumnFader::mouseExit(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(false);
}

void ColumnFader::mouseDown(const juce::MouseEvent& e) {
    if (isPopupClick(e.mods) && onPopup) {
        onPopup();
        return;
    }
    dragging = true;
    if (onGestureStart) onGestureStart();
    const auto geo = geometry();
    const float s = along(e.position);
    if (std::abs(s - capPosition()) > 16 && geo.travel > 0) store((geo.low - s) / geo.travel);
    dragStartValue = value;
}

void ColumnFader::mouseDrag(const juce::MouseEvent& e) {
    if (!dragging) return;
    const auto geo = geometry();
    if (geo.travel <= 0) return;
    // The sign is turned for the same reason: moving right must raise the value, just as moving up
    // does.
    const int d = horizontal ? -e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY();
    store(dragStartValue - static_cast<float>(d) / geo.travel);
}

void ColumnFader::mouseUp(const juce::MouseEvent&) {
    if (dragging) {
        dragging = false;
        if (onGestureEnd) onGestureEnd();
    }
    repaint();
}

void ColumnFader::mouseDoubleClick(const juce::MouseEvent&) {
    if (onGestureStart) onGestureStart();
    store(defaultValue);
    if (onGestureEnd) onGestureEnd();
}

void ColumnFader::paint(juce::Graphics& g) {
    const auto geo = geometry();
    juce::Graphics::ScopedSaveState saved(g);
    // Draws the upright fader turned a quarter: a point (x, y) lands at (width - y, x), the
    // inverse of what along() measures.
    if (horizontal)
        g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi)
                           .translated(static_cast<float>(getWidth()), 0));
    const float C = geo.cross;
    const float cx = C / 2;
    const float m = geo.margin, e = geo.low, R = geo.travel;
    g.setColour(juce::Colour(0xff020205u));
    g.fillRoundedRectangle(cx - 3 * unit, m - 8 * unit, 6 * unit, R + 16 * unit, 3 * unit);
    // Counts the gaps between marks, so 10 ticks draw 11 lines; at least one gap avoids a division
    // by zero.
    const int count = std::max(ticks, 1);
    for (int i = 0; i <= count; ++i) {
        const float y = e - static_cast<float>(i) * R / static_cast<float>(count) - 0.8f;
        const bool major = i == majorTick;
        const float L = (major ? 12.0f : 7.0f) * unit;
        g.setColour(Palette::orange.withAlpha(major ? 0.95f : 0.6f));
        g.fillRect(C - 6 * unit - L, y, L, 1.6f);
    }
    const juce::Point<float> at{cx, e - value * R};
    drawArtCentred(g, *cap, at, geo.capWidth, 0.0f, capSquash);
    if (heldOnOrInside(*this)) drawArtPressGlow(g, *cap, pressColour, at, geo.capWidth, 0.0f, capSquash);
}

}  // namespace velomamp::face

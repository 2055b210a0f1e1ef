#include "panel/widgets/art_knob.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "panel/widgets/face_kit.h"
#include "panel/widgets/widget_motion.h"

namespace velomamp::face {

ArtKnob::ArtKnob(const juce::Image& artImage, std::pair<float, float> pointerSpan, float width)
    : art(&artImage), pointerInner(pointerSpan.first), pointerOuter(pointerSpan.second), pointerWidth(width) {
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

void ArtKnob::setValue(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    rawValue = v;
    if (movedEnough(v, value)) {
        value = v;
        repaint();
    }
}

float ArtKnob::snapped(float v) const {
    v = std::clamp(v, 0.0f, 1.0f);
    if (snap) v = std::clamp(snap(v), 0.0f, 1.0f);
    return v;
}

void ArtKnob::apply(float v) {
    v = snapped(v);
    if (!movedEnough(v, value)) return;
    value = v;
    repaint();
    if (onChange) onChange(v);
}

float ArtKnob::shownValue() const {
    return snap ? std::clamp(snap(value), 0.0f, 1.0f) : value;
}

float ArtKnob::pointerAngle(float shown) noexcept {
    return juce::degreesToRadians(shown * 270.0f - 135.0f);
}

void ArtKnob::paint(juce::Graphics& g) {
    const auto local = getLocalBounds().toFloat();
    const float side = std::min(local.getWidth(), local.getHeight());
    const auto square = juce::Rectangle<float>(side, side).withCentre(local.getCentre());
    const float r = side / 2;
    if (art != nullptr && art->isValid())
        drawArtTrimmed(g, *art, square);
    else {
        g.setColour(juce::Colour(0xff1a1822u));
        g.fillEllipse(square);
    }
    const float shown = shownValue();
    drawnValue = shown;

    const float t = pointerWidth * r;
    juce::Path pointer;
    pointer.addRoundedRectangle(-t / 2, -r * pointerOuter, t, (pointerOuter - pointerInner) * r, t / 2);
    pointer.applyTransform(juce::AffineTransform::rotation(pointerAngle(shown))
                               .translated(square.getCentreX(), square.getCentreY()));
    const bool held = isMouseButtonDown();
    juce::DropShadow(Palette::accent.withAlpha(held ? 1.0f : 0.85f), std::max(1, juce::roundToInt(0.1f * r)),
                     {0, 0})
        .drawForPath(g, pointer);
    auto fill = juce::Colour(0xffd9c8ffu);
    if (held) fill = fill.brighter(0.15f);
    g.setColour(fill);
    g.fillPath(pointer);
}

void ArtKnob::mouseEnter(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(true);
}

void ArtKnob::mouseExit(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(false);
}

void ArtKnob::mouseDown(const juce::MouseEvent& e) {
    if (isPopupClick(e.mods) && onPopup) {
        onPopup();
        return;
    }
    dragging = true;
    dragStartValue = snap ? snapped(value) : value;
    dragStartY = e.getScreenY();
    if (onGestureStart) onGestureStart();
}

void ArtKnob::mouseDrag(const juce::MouseEvent& e) {
    if (!dragging) return;
    const float d = e.mods.isShiftDown() ? fineDragPixels : dragPixels;
    const float raw =
        std::clamp(dragStartValue + static_cast<float>(dragStartY - e.getScreenY()) / d, 0.0f, 1.0f);
    rawValue = raw;
    apply(raw);
}

void ArtKnob::mouseUp(const juce::MouseEvent&) {
    if (!dragging) return;
    dragging = false;
    if (onGestureEnd) onGestureEnd();
}

void ArtKnob::mouseDoubleClick(const juce::MouseEvent&) {
    if (onGestureStart) onGestureStart();
    rawValue = std::clamp(defaultValue, 0.0f, 1.0f);
    apply(rawValue);
    if (onGestureEnd) onGestureEnd();
}

void ArtKnob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
    if (onGestureStart) onGestureStart();
    const float s = wheel.isReversed ? -wheelStep : wheelStep;
    rawValue = std::clamp(rawValue + s * wheel.deltaY, 0.0f, 1.0f);
    apply(rawValue);
    if (onGestureEnd) onGestureEnd();
}

void DetentLever::timerCallback() {
    if (springStep(position, velocity, target, stiffness, damping, animationStep)) stopTimer();
    repaint();
    if (onMove) onMove(position);
}

void DetentLever::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) {
    if (wheel.deltaY == 0.0f || std::isnan(wheel.deltaY)) return;
    const float d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const int next = std::clamp(d < 0 ? index + 1 : index - 1, 0, std::max(detents, 1) - 1);
    const bool changed = next != index;
    index = next;
    target = static_cast<float>(next);
    startTimerHz(animationHz);
    if (changed && onChange) onChange(next);
}

}  // namespace velomamp::face

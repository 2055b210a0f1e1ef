/*
 * Draws a caption and value as one measured line and turns mouse input into callbacks. layout()
 * measures the texts, and paint() walks a pen through caption, value and dot using those widths. A
 * press becomes either a click or a drag: mouseDrag sets the dragging flag once the threshold is
 * passed, and mouseUp reads it to choose between onDragEnd and onClick. Wheel input goes through
 * the same drag callbacks.
 */
#include "panel/widgets/legend.h"

#include <algorithm>

#include "constants/palette_brand.h"
#include "panel/widgets/face_kit.h"

namespace velomamp::face {

Legend::Legend(float fontHeight) : height(fontHeight) {
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

Legend::LegendLayout Legend::layout() const {
    LegendLayout l;
    l.caption = upperCase ? caption.toUpperCase() : caption;
    l.value = upperCase ? value.toUpperCase() : value;
    l.captionFont = faceFont(height).withExtraKerningFactor(0.08f);
    l.valueFont = faceFont(height).withExtraKerningFactor(0.03f);
    l.captionWidth = textWidth(l.captionFont, l.caption);
    l.valueWidth = textWidth(l.valueFont, l.value);
    // The gap exists only between two visible texts. Widths of 40 and 30 with a dot give 40 + 14 +
    // 30 + 16 = 100.
    l.gap = l.captionWidth > 0 && l.valueWidth > 0 ? 14.0f : 0.0f;
    l.total = l.captionWidth + l.gap + l.valueWidth + (dot ? 16.0f : 0.0f);
    return l;
}

void Legend::flash() {
    flashUntil = juce::Time::getMillisecondCounterHiRes() + 110.0;
    repaint();
    juce::Component::SafePointer<Legend> self(this);
    // Fires 10 ms after the flash runs out, so that repaint finds it over and restores the normal
    // colours. The safe pointer covers a legend deleted in the meantime.
    juce::Timer::callAfterDelay(120, [self] {
        if (self != nullptr) self->repaint();
    });
}

void Legend::paint(juce::Graphics& g) {
    const auto l = layout();
    const bool pressed = isMouseButtonDown(false);
    const bool flashed = flashUntil > juce::Time::getMillisecondCounterHiRes();
    auto shade = shadeColour;
    if (pressed) shade = shade.withMultipliedAlpha(1.6f);
    const float width = static_cast<float>(getWidth());
    const float boxHeight = static_cast<float>(getHeight());

    juce::Graphics::ScopedSaveState saved(g);
    if (shrinkToFit && l.total > width && l.total > 0) {
        // Scales about the edge or centre the box is aligned to. A total of 120 in a width of 90
        // is centred from -15 to 105, and scaling by 0.75 about 45 brings it to 0 to 90.
        const float pivot = leftAligned ? 0.0f : width / 2;
        g.addTransform(juce::AffineTransform::scale(width / l.total, 1.0f, pivot, 0.0f));
    }
    juce::Rectangle<float> box;
    if (leftAligned)
        box = {0.0f, 0.0f, std::max(l.total, 0.0f), boxHeight};
    else
        box = juce::Rectangle<float>(l.total, boxHeight).withCentre(getLocalBounds().toFloat().getCentre());
    float pen = box.getX();
    float remaining = box.getWidth();

    auto drawPart = [&](const juce::String& text, const juce::Font& font, float t, juce::Colour c,
                        bool isCaption) {
        if (t <= 0) return;
        if (flashed)
            c = c.interpolatedWith(juce::Colours::white, 0.85f);
        else if (pressed)
            c = shadeColour.isTransparent() ? c.brighter(0.5f) : c.darker(0.6f);
        // Two extra pixels on each side leave room around the measured width; the pen below
        // advances without them.
        const juce::Rectangle<float> area{pen - 2, box.getY(), std::max(std::min(remaining, t) + 4, 0.0f),
                                          std::max(box.getHeight(), 0.0f)};
        if (!highlightColour.isTransparent()) {
            g.setColour(highlightColour.withMultipliedAlpha(c.getFloatAlpha()));
            drawWeightedText(g, text, font, area.translated(0, -1), weight);
        }
        if (!shadeColour.isTransparent()) {
            g.setColour(shade.withMultipliedAlpha(c.getFloatAlpha()));
            drawWeightedText(g, text, font, area.translated(0, 1), weight);
        }
        g.setColour(c);
        drawWeightedText(g, text, font, area, weight);
        const float used = std::min(remaining, t);
        const float gap = isCaption ? std::min(remaining - used, l.gap) : 0.0f;
        pen += used + gap;
        remaining -= used + gap;
    };
    // The caption must come first, since each call moves the shared pen and uses up the remaining
    // width.
    drawPart(l.caption, l.captionFont, l.captionWidth, captionColour, true);
    drawPart(l.value, l.valueFont, l.valueWidth, valueColour, false);

    if (dot) {
        juce::Path circle;
        circle.addEllipse(
            juce::Rectangle<float>(7, 7).withCentre({pen + 12.5f, box.getY() + box.getHeight() / 2}));
        juce::DropShadow(Palette::orange, 5, {0, 0}).drawForPath(g, circle);
        g.setColour(Palette::orange);
        g.fillPath(circle);
    }
}

void Legend::mouseEnter(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(true);
}

void Legend::mouseExit(const juce::MouseEvent&) {
    repaint();
    if (onHover) onHover(false);
}

void Legend::mouseDown(const juce::MouseEvent& e) {
    dragging = false;
    lastDragY = e.getScreenY();
}

void Legend::mouseDrag(const juce::MouseEvent& e) {
    if (!onDrag) return;
    const int y = e.getScreenY();
    if (!dragging) {
        if (std::abs(y - lastDragY) < dragThreshold) return;
        dragging = true;
        // Restarting from here keeps the threshold distance out of the first onDrag, so the value
        // does not jump.
        lastDragY = y;
        if (onDragStart) onDragStart();
        return;
    }
    if (y != lastDragY) {
        // Screen y grows downward: moving from 200 to 195 reports +5.
        onDrag(static_cast<float>(lastDragY - y));
        lastDragY = y;
    }
}

void Legend::mouseUp(const juce::MouseEvent& e) {
    // A press that became a drag never also counts as a click.
    if (dragging) {
        dragging = false;
        if (onDragEnd) onDragEnd();
    } else if (onClick && getLocalBounds().contains(e.getPosition())) {
        const double late = static_cast<double>(juce::Time::currentTimeMillis() - e.mouseDownTime.toMilliseconds());
        // Carries the age of the press over to the other clock: 30 ms old at counter 5000 gives
        // 4970. The limit of 10 seconds bounds the effect of a wall clock change. Set before
        // onClick so the handler can read it.
        pressedAtMs = juce::Time::getMillisecondCounterHiRes() - juce::jlimit(-10000.0, 10000.0, late);
        onClick();
    }
    repaint();
}

void Legend::mouseDoubleClick(const juce::MouseEvent&) {
    if (onDoubleClick) onDoubleClick();
}

void Legend::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    if (!onDrag || wheel.deltaY == 0.0f) {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    // Each wheel event is a complete gesture with its own start and end, so listeners see the same
    // sequence as for a mouse drag.
    if (onDragStart) onDragStart();
    onDrag(wheelPixels * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY));
    if (onDragEnd) onDragEnd();
}

}  // namespace velomamp::face

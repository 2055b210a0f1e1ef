/*
 * Draws a panel's word key and the glowing value ring around a knob, and steps the ring's
 * animation. The key repaints when hover, enablement or its flash word changes, and its timer ends
 * the flash. The ring polls its knob at 30 Hz: a timer pass feeds the held state and the clock
 * into one spring step, and asks for a repaint while the glow moves or the value differs from the
 * one last shown.
 */
#include "panel/widgets/word_key.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "constants/palette_text.h"
#include "panel/widgets/art_knob.h"
#include "panel/widgets/face_kit.h"
#include "panel/widgets/widget_motion.h"

namespace velomamp::face {

void drawKeyText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                 juce::Justification justification, float height) {
    g.setColour(colour);
    g.setFont(faceFont(height).withExtraKerningFactor(0.08f));
    g.drawText(text.toUpperCase(), area, justification, true);
}

namespace panel {

WordKey::WordKey(juce::String text) : word(std::move(text)) {
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// A flash set while another is showing replaces its text and restarts the countdown.
void WordKey::flashWord(const juce::String& text, int ms) {
    flash = text;
    startTimer(ms);
    repaint();
}

void WordKey::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    // The inset is half the 1.2 stroke, so the outline stays inside the bounds; the max keeps a
    // tiny key from getting a negative size.
    const juce::Rectangle<float> box{b.getX() + 0.6f, b.getY() + 0.6f, std::max(b.getWidth() - 1.2f, 0.0f),
                                     std::max(b.getHeight() - 1.2f, 0.0f)};
    const bool enabled = isEnabled();
    const bool hovered = enabled && isMouseOver(false);
    if (hovered) {
        g.setColour(Palette::accent.withAlpha(0.18f));
        g.fillRoundedRectangle(box, 5.0f);
    }
    if (lit)
        g.setColour(Palette::orange.withAlpha(hovered ? 1.0f : 0.85f));
    else
        g.setColour(Palette::accent.withAlpha(hovered ? 0.9f : (enabled ? 0.55f : 0.22f)));
    g.drawRoundedRectangle(box, 5.0f, 1.2f);

    juce::Colour textColour;
    if (flash.isNotEmpty() || lit)
        textColour = Palette::orange;
    else if (hovered)
        textColour = Palette::keyLit;
    else if (!enabled)
        textColour = Palette::keyDim.withMultipliedAlpha(0.7f);
    else
        textColour = Palette::keyText;
    drawKeyText(g, flash.isNotEmpty() ? flash : word, getLocalBounds(), textColour,
                juce::Justification::centred, 13.0f);
}

void WordKey::mouseEnter(const juce::MouseEvent&) {
    repaint();
}
void WordKey::mouseExit(const juce::MouseEvent&) {
    repaint();
}

void WordKey::mouseUp(const juce::MouseEvent& e) {
    // The release must fall inside the key, so dragging off it before letting go cancels the
    // click.
    if (isEnabled() && getLocalBounds().contains(e.getPosition()) && onClick) onClick();
}

void WordKey::enablementChanged() {
    setMouseCursor(isEnabled() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void WordKey::timerCallback() {
    // A JUCE timer repeats until stopped; this makes the flash end once.
    stopTimer();
    flash.clear();
    repaint();
}

}  // namespace panel

KnobRing::KnobRing(ArtKnob& ringed, juce::Colour ringColour, juce::Point<float> centre, float r, float width)
    : colour(ringColour), knob(&ringed), radius(r), thickness(width) {
    setInterceptsMouseClicks(false, false);
    // The stroke reaches thickness / 2 past the radius and the arc's shadow blur is at most 7, so
    // 8 more leaves room for both. Centre 50, radius 20 and thickness 3 give bounds from 19 to 81.
    const float half = radius + thickness + 8;
    const int left = static_cast<int>(std::floor(centre.x - half));
    const int top = static_cast<int>(std::floor(centre.y - half));
    const int right = static_cast<int>(std::ceil(centre.x + half));
    const int bottom = static_cast<int>(std::ceil(centre.y + half));
    setBounds(left, top, right - left, bottom - top);
    repaint();
    startTimerHz(30);
}

void KnobRing::tick(bool down, double now) {
    // The hold is timed from the change from held to released: let go at 5000 ms, the target stays
    // 1 until 6000 ms.
    if (wasDown && !down) releasedAt = now;
    wasDown = down;
    target = (down || now - releasedAt < holdAfterReleaseMs) ? 1.0f : 0.0f;
    const bool settled = springStep(glow, velocity, target, stiffness, damping, 1.0f / 30.0f);
    // With the spring at rest, a repaint needs a value change above 0.0001, so an idle ring costs
    // no drawing.
    if (settled && std::abs(knob->value - shownValue) <= 0.0001f) return;
    shownValue = knob->value;
    repaint();
}

void KnobRing::timerCallback() {
    tick(knob->isMouseButtonDown(), juce::Time::getMillisecondCounterHiRes());
}

void KnobRing::paint(juce::Graphics& g) {
    // A negative value means nothing has been shown yet.
    if (shownValue < 0) shownValue = knob->value;
    const auto c = getLocalBounds().toFloat().getCentre();
    const float gl = std::clamp(glow, 0.0f, 1.0f);
    if (gl > 0.01f) {
        juce::Path halo;
        const float r = 0.46f * static_cast<float>(knob->getWidth());
        halo.addEllipse(c.x - r, c.y - r, 2 * r, 2 * r);
        drawShadowedPath(g, halo, Palette::orange.withAlpha(0.8f * gl));
    }
    g.setColour(colour.interpolatedWith(juce::Colour(0xff05090bu), 0.62f));
    g.drawEllipse(c.x - radius, c.y - radius, 2 * radius, 2 * radius, thickness);

    // Angles run clockwise from the top, in radians. Value 0 ends at -135 degrees, 0.5 at 0.5 x
    // 270 - 135 = 0 (straight up), and 1 or more at 135.
    const float start = -2.3561945f;
    const float end =
        shownValue < 0 ? start : juce::degreesToRadians(std::min(shownValue, 1.0f) * 270.0f - 135.0f);
    juce::Path arc;
    arc.addCentredArc(c.x, c.y, radius, radius, 0.0f, start, end, true);
    juce::Path outline;
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(outline, arc);
    juce::DropShadow(colour.withAlpha(0.4f * gl + 0.35f), juce::roundToInt(4 * gl + 3), {0, 0})
        .drawForPath(g, outline);
    g.setColour(colour.withAlpha(0.3f * gl + 0.7f));
    g.fillPath(outline);
}

}  // namespace velomamp::face

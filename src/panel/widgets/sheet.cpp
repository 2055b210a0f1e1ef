/*
 * Draws and places two overlays. Sheet works out its card afresh from the content's current size
 * for painting and for hit-testing, so what looks like the card is also what swallows a press;
 * closing itself is left to the owner through onClose. NameTag turns a text and an anchor into its
 * own bounds, then paints a bubble slightly inset from them.
 */
#include "panel/widgets/sheet.h"

#include <algorithm>
#include <cmath>

#include "constants/palette_brand.h"
#include "panel/widgets/face_kit.h"

namespace velomamp::face {

void Sheet::setContent(std::unique_ptr<juce::Component> c) {
    // Destroys the previous content, and a JUCE component leaves its parent in its destructor, so
    // no removal call is needed. A null argument just empties the sheet.
    content = std::move(c);
    if (content != nullptr) addAndMakeVisible(*content);
    resized();
}

juce::Rectangle<int> Sheet::card() const {
    if (content == nullptr) return {};
    const int w = content->getWidth() + 24;
    const int h = content->getHeight() + 24;
    return {(getWidth() - w) / 2, (getHeight() - h) / 2, w, h};
}

void Sheet::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::black.withAlpha(0.22f));
    const auto c = card().toFloat();
    if (c.isEmpty()) return;
    g.setColour(juce::Colour(0xff0b0a12u));
    g.fillRoundedRectangle(c, 8.0f);
    g.setColour(Palette::accent.withAlpha(0.7f));
    g.drawRoundedRectangle(
        c.reduced(0.6f).withSize(std::max(c.getWidth() - 1.2f, 0.0f), std::max(c.getHeight() - 1.2f, 0.0f)),
        8.0f, 1.2f);
}

void Sheet::resized() {
    if (content == nullptr) return;
    content->setTopLeftPosition((getWidth() - content->getWidth()) / 2,
                                (getHeight() - content->getHeight()) / 2);
}

// The move made by resized() reports back here, but that second pass asks for the position the
// content already has, which JUCE treats as no change, so the recursion ends.
void Sheet::childBoundsChanged(juce::Component*) {
    resized();
    repaint();
}

void Sheet::mouseDown(const juce::MouseEvent& e) {
    // Right and bottom edges are outside: the card's rectangle is half-open.
    if (card().contains(e.getPosition())) return;
    if (onClose) onClose();
}

bool Sheet::keyPressed(const juce::KeyPress& key) {
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown()) {
        if (onClose) onClose();
        return true;
    }
    return false;
}

void NameTag::setText(const juce::String& newText, juce::Point<float> anchor) {
    text = newText;
    setVisible(text.isNotEmpty());
    if (text.isEmpty()) return;
    const float w =
        faceFont(fontHeight).withExtraKerningFactor(kerning).getStringWidthFloat(text.toUpperCase()) + 30.0f;
    // The 2 px margin on each side is the one paint() takes off again. A 50 px text gives w = 80,
    // so an anchor at x = 100 yields bounds from 58 to 142 and a body 80 wide.
    const float left = anchor.x - w / 2 - 2;
    const float right = left + std::max(w + 4, 0.0f);
    const int x0 = static_cast<int>(std::floor(left));
    const int y0 = static_cast<int>(std::floor(anchor.y - 18));
    const int x1 = static_cast<int>(std::ceil(right));
    const int y1 = static_cast<int>(std::ceil(anchor.y + 18));
    juce::Rectangle<int> r{x0, y0, x1 - x0, y1 - y0};
    if (auto* parent = getParentComponent()) r = r.constrainedWithin(parent->getLocalBounds());
    setBounds(r);
    // Controls added after the tag would otherwise cover it.
    toFront(false);
    repaint();
}

void NameTag::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    const juce::Rectangle<float> body{b.getX() + 2, b.getY() + 2, std::max(b.getWidth() - 4, 0.0f),
                                      std::max(b.getHeight() - 4, 0.0f)};
    g.setColour(juce::Colour(0xe8050509u));
    g.fillRoundedRectangle(body, 6.0f);
    g.setColour(Palette::accent.withAlpha(0.7f));
    g.drawRoundedRectangle(body, 6.0f, 1.2f);
    drawFaceText(g, text.toUpperCase(), juce::Colour(0xffece9f6u), body, fontHeight, kerning, 0.0f);
}

}  // namespace velomamp::face

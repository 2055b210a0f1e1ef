/*
 * Builds the tracked label font and fits engraved lines: callers measure a text, get a factor from
 * squeezeFor and pass it to drawSqueezedEngraved.
 */
#include "editor/dashboard/face_text.h"

#include "app/face_typeface.h"

namespace velomamp::kestwell {

juce::Font labelFont(float height, float tracking) {
    return face::faceFont(height).withExtraKerningFactor(tracking);
}

float squeezeFor(float width, float room) {
    return width > room && width > 0.0f && room > 0.0f ? room / width : 1.0f;
}

void drawSqueezedEngraved(juce::Graphics& g, const face::Engraving& style, const juce::String& text,
                          juce::Colour colour, juce::Rectangle<float> box, float height, float tracking,
                          float squeeze) {
    // Restores the caller's transform and colour, so one label's squeeze does not reach the next.
    const juce::Graphics::ScopedSaveState saved(g);
    if (squeeze < 1.0f)
        g.addTransform(juce::AffineTransform::scale(squeeze, 1.0f, box.getCentreX(), box.getCentreY()));
    face::drawEngravedText(style, g, text, colour, box, height, tracking);
}

}  // namespace velomamp::kestwell

/*
 * Builds the lettering typeface from font bytes linked into the program and derives fonts of a
 * given height from it.
 */
#include "app/face_typeface.h"

#include "FaceFontData.h"

namespace velomamp::face {

juce::Typeface::Ptr loadFaceTypeface() {
    return juce::Typeface::createSystemTypefaceFor(
        FaceFontData::michromaregular_woff, static_cast<size_t>(FaceFontData::michromaregular_woffSize));
}

juce::Typeface::Ptr faceTypeface() {
    // A failed load is kept too: null stays null and is not retried.
    static const juce::Typeface::Ptr shared = loadFaceTypeface();
    return shared;
}

juce::Font faceFont(float height) {
    if (auto typeface = faceTypeface()) return juce::Font(typeface).withHeight(height);
    return juce::Font(height, juce::Font::bold);
}

}  // namespace velomamp::face

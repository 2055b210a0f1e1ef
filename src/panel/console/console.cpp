#include "panel/console/console.h"

namespace velomamp::face {

juce::String spaceInnerCapitals(const juce::String& text) {
    juce::String spaced;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        const juce::juce_wchar c = *p;
        if (previous != 0 && juce::CharacterFunctions::isUpperCase(c) &&
            juce::CharacterFunctions::isLowerCase(previous))
            spaced << ' ';
        spaced << juce::String::charToString(c);
        previous = c;
    }
    return spaced;
}

FacePlaces Console::Places::facePlaces() const {
    FacePlaces face;
    face.knobRow = knobRow;
    face.knobSize = knobSize;
    face.knobLabelY = knobLabelY;
    face.knobLabelDrop = knobLabelDrop;
    face.knobArtSize = knobArtSize;
    face.filterKeyCentres[0] = filterKeyCentres[0];
    face.filterKeyCentres[1] = filterKeyCentres[1];
    face.keySize = keySize;
    face.filterKeyWidth = filterKeyWidth;
    face.filterKeyHeight = filterKeyHeight;
    face.keyRow = keyRow;
    face.plateMarginLeft = plateMarginLeft;
    face.plateMarginRight = plateMarginRight;
    face.plateHeight = plateHeight;
    face.upperCaptionY = upperCaptionY;
    face.captionY = captionY;
    face.captionWidth = captionWidth;
    face.staggerCaptions = staggerCaptions;
    face.captionsOnKeys = captionsOnKeys;
    face.filterKeys = filterKeys;
    return face;
}

Console::TextStyle Console::Look::textStyle() const {
    TextStyle style;
    style.textColour = textColour;
    style.warnColour = warnColour;
    style.alertColour = alertColour;
    style.shadeColour = shadeColour;
    style.textAlpha = juce::jmax(textAlpha, 0.85f);
    style.highlightColour = highlightColour;
    style.textWeight = textWeight;
    return style;
}

}  // namespace velomamp::face

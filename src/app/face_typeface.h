#pragma once

#include <juce_graphics/juce_graphics.h>

// The typeface of the faceplate's lettering, compiled into the program. It
// lives here, below the faceplate, because the about panel letters its title
// with it too. Message thread (creation is guarded, so any thread may call).
namespace velomamp::face {

// Makes the typeface from the embedded font; null when it cannot be made.
juce::Typeface::Ptr loadFaceTypeface();

// The one shared typeface, made on first use; null when making it failed.
juce::Typeface::Ptr faceTypeface();

// The face typeface at `height`; the bold default sans-serif font of that
// height when the typeface is missing, so text always draws.
juce::Font faceFont(float height);

}  // namespace velomamp::face

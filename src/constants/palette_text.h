#pragma once

#include <juce_graphics/juce_graphics.h>

// Text colours of the tuner face and of the word keys and lists. Constants
// that share a value stay separate so each widget names its own.
namespace velomamp::face::Palette {

inline const juce::Colour inTune{0xff5fc97au};
inline const juce::Colour tunerNote{0xffece9f6u};
inline const juce::Colour keyLit{0xffece9f6u};
inline const juce::Colour keyText = juce::Colour(0xffc9b8f5u).withAlpha(0.85f);
inline const juce::Colour keyDim = juce::Colour(0xffc9b8f5u).withAlpha(0.45f);

}  // namespace velomamp::face::Palette

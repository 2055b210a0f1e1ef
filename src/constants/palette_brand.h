#pragma once

#include <juce_graphics/juce_graphics.h>

// The brand colours that nearly every painting source shares. Readers derive
// tints at their point of use (withAlpha, blends); nothing writes these.
namespace velomamp::face::Palette {

inline const juce::Colour accent{0xff9778ffu};
inline const juce::Colour lavender{0xffb9a6ffu};
inline const juce::Colour orange{0xffff8a3du};

}  // namespace velomamp::face::Palette

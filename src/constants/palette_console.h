#pragma once

#include <juce_graphics/juce_graphics.h>

#include "constants/palette_brand.h"

// Colours of the console and the editor. lampGlow belongs to the editor alone
// and moves there once the editor exists.
namespace velomamp::face::Palette {

inline const juce::Colour aboutLilac{0xffac93ffu};
inline const juce::Colour labelLilac{0xffc9b8f5u};
inline const juce::Colour lampGlow = orange.withAlpha(0.8f);

}  // namespace velomamp::face::Palette

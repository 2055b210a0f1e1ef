#pragma once

#include <juce_graphics/juce_graphics.h>

#include "constants/palette_brand.h"

// Colours of the overlays, the missing-file banner and the load report.
namespace velomamp::face::Palette {

inline const juce::Colour backdrop{0xff08080du};
inline const juce::Colour panelFill{0xff111119u};
inline const juce::Colour bannerFill{0xff15151fu};
inline const juce::Colour chartFill{0xff050509u};
inline const juce::Colour accentFaint = accent.withAlpha(0.12f);
inline const juce::Colour accentSoft = accent.withAlpha(0.24f);
inline const juce::Colour text{0xffece9f6u};
inline const juce::Colour textMuted{0xffa6a2bdu};
inline const juce::Colour textFaint{0xff6f6b86u};

}  // namespace velomamp::face::Palette

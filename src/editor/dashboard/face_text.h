#pragma once

// Lettering shared by the dashboard and the editor's key painters: the face
// font at a height with extra letter spacing and engraved labels squeezed
// into a width (a line's width is face::textWidth). Message thread, inside paint.

#include <juce_graphics/juce_graphics.h>

#include "panel/widgets/face_kit.h"

namespace velomamp::kestwell {

// The face font of `height` with `tracking` x height of extra letter spacing.
juce::Font labelFont(float height, float tracking);

// The horizontal factor that brings a text of `width` within `room` (1 when
// it fits or when either is not positive).
float squeezeFor(float width, float room);

// An engraved text centred in `box` under a horizontal scale `squeeze` about
// the box's centre.
void drawSqueezedEngraved(juce::Graphics& g, const face::Engraving& style, const juce::String& text,
                          juce::Colour colour, juce::Rectangle<float> box, float height, float tracking,
                          float squeeze);

}  // namespace velomamp::kestwell

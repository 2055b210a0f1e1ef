#pragma once

#include <span>

#include <juce_graphics/juce_graphics.h>

#include "app/face_typeface.h"

// The drawing kit every faceplate widget shares: three ways to letter a line
// (tracked, weighted, engraved), art trimmed to its opaque pixels, art caps
// with their press glow, a shadowed outline and two small curve strokes.
// Message thread only, inside paint routines; the opaque-bounds cache has no
// lock. The face typeface itself lives in app/face_typeface.h.
namespace velomamp::face {

// What drawEngravedText reads of a look: the shade drawn 1 px below, the
// highlight 1 px above (transparent = none), and the stroke that thickens
// the glyphs (0 = plain).
struct Engraving {
    juce::Colour shade;
    juce::Colour highlight;
    float weight = 0.0f;
};

// One line with `tracking` x font height of extra space between glyphs. Only
// the horizontal flags of the justification count; the baseline centres the
// font's ascent and descent in the area.
void drawTrackedText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Justification justification, juce::Rectangle<float> area, float tracking);

// One line centred in the area in the current colour. weight <= 0: plain text,
// never ellipsised; weight > 0: glyphs curtailed to the area width, filled and
// stroked with that width.
void drawWeightedText(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Rectangle<float> area, float weight);

// drawWeightedText in the face font of `height` with extra kerning `kerning`.
void drawFaceText(juce::Graphics& g, const juce::String& text, juce::Colour colour,
                  juce::Rectangle<float> area, float height, float kerning, float weight);

// Highlight 1 px up, shade 1 px down, then the text.
void drawEngravedText(const Engraving& style, juce::Graphics& g, const juce::String& text,
                      juce::Colour colour, juce::Rectangle<float> area, float height, float kerning);

// The width of the text's glyph bounding box laid out as one line in the
// font, trailing white space included; 0 for an empty text.
float textWidth(const juce::Font& font, const juce::String& text);

// The box of the pixels whose alpha is above 0x80; empty when none or invalid.
juce::Rectangle<float> opaqueBounds(const juce::Image& image);
// The same, computed once per pixel data and kept for the program's life.
juce::Rectangle<float> cachedOpaqueBounds(const juce::Image& image);

// The opaque part of the art fitted, centred, into the area.
void drawArtTrimmed(juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);
// The opaque part centred on `centre`, `width` wide, turned by `angle`
// (radians, clockwise) and squashed vertically by yScale; a grey bar when the
// image is invalid.
void drawArtCentred(juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float width,
                    float angle, float yScale);
// A glowing outline over the extent drawArtCentred gives the same art.
void drawArtPressGlow(juce::Graphics& g, const juce::Image& image, juce::Colour colour,
                      juce::Point<float> centre, float width, float angle, float yScale);

// A 1.6 px outline of the path with a soft shadow of the same colour.
void drawShadowedPath(juce::Graphics& g, const juce::Path& path, juce::Colour colour);

// A polyline through values 0..1 (clamped) across the area, bottom = 0.
void strokeSeries(juce::Graphics& g, std::span<const float> values, juce::Colour colour,
                  juce::Rectangle<float> area);

// A soft-knee transfer curve in a small box centred in the area; falling when
// `rising` is false.
void drawKneeCurve(juce::Graphics& g, bool rising, juce::Colour colour, juce::Rectangle<float> area);

// The 48 values drawKneeCurve strokes.
std::array<float, 48> kneeCurveValues(bool rising);

}  // namespace velomamp::face

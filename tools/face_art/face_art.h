#pragma once

#include <functional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

// The faceplate art of the product, drawn in code: the dashboard picture, the
// sprites the editor fits into its layout, the product mark and the still
// picture of the windscreen. Everything is drawn at design scale 2 (two pixels
// per design unit of the 1672 x 941 face), so "dashboard.webp" is 3344 pixels
// wide, and each sprite is as large as the box the layout fits it into.
// Deterministic: the same build draws the same pixels.
namespace faceart {

inline constexpr float designScale = 2.0f;

struct Sprite {
    const char* file;  // the art file name, ".webp"
    int width;         // pixels
    int height;
    std::function<void(juce::Graphics&, juce::Rectangle<float>)> draw;  // into the whole image
};

// Every WebP image of the art folder with its size and painter, in the order
// the editor loads them.
std::vector<Sprite> sprites();

// The windscreen's still picture ("still.jpg"), as large as the windscreen.
juce::Image stillPicture();

// The product mark as an SVG document ("mark.svg").
juce::String markSvg();

// The program's icon: the mark on a clear square of size x size pixels, in
// the colours of "mark.svg".
juce::Image appIcon(int size);

// The console's MIDI commands as the MIDI panel lays them out ("midi.txt").
juce::String midiCommands();

// An ARGB image of the sprite's size with the painter run over it.
juce::Image render(const Sprite& sprite);

}  // namespace faceart

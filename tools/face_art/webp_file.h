#pragma once

#include <juce_graphics/juce_graphics.h>

namespace faceart {

// Writes the image as a lossy WebP file with its alpha; false when the image
// cannot be encoded or the file cannot be written.
bool writeWebP(const juce::File& target, const juce::Image& image, float quality);

}  // namespace faceart

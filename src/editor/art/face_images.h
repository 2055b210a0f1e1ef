#pragma once

// The product's face art, read from the art folder (the folder that the
// setup's environment variable names, file by file, else the factory data
// folder's "Faces/<key>"): decoded images, the mark's text, and the cache of
// the 23 face images that every editor of the product shares. Nothing here
// reports errors: a missing or undecodable file is a null image or an empty
// text, and the users test each image before drawing it.

#include <array>

#include <juce_graphics/juce_graphics.h>

#include "editor/setup/setup.h"

namespace velomamp::kestwell {

// The face images of one product, decoded once per process; never changed
// after they are built, so any thread may read them. Pairs are indexed by
// state: 0 up, 1 down (pressed or lit).
struct FaceImages {
    juce::Image dashboard;
    std::array<juce::Image, 4> lamps;
    juce::Image knobDrive, knobTone, socket;
    juce::Image keyFrameLeft, keyFrameCell, keyFrameRight;
    juce::Image lever, leverGlow;
    juce::Image sliderCap, faderCap, faderCapLight;
    std::array<juce::Image, 2> toggle, key, turbo;
    juce::Image emblem;
};

// The decoded art file in the ARGB format (WebP by its own decoder into
// premultiplied pixels, anything else through the framework's readers); null
// when missing or undecodable. Any thread.
juce::Image artImage(const char* key, const juce::String& fileName, const char* artEnv);
// artImage when the file exists, else null without reading anything.
juce::Image optionalArtImage(const Setup& setup, const juce::String& fileName);
// The text of "mark.svg"; empty when there is none.
juce::String markText(const Setup& setup);
// The product's mark as SVG text: "mark.svg", else the maker's built-in logo.
juce::String markOrLogo(const Setup& setup);

// Decodes WebP bytes: refuses animations and sides outside 1..16383;
// premultiplies with (c x a + 127) / 255.
juce::Image decodeArtWebp(const void* data, size_t size);

// The cabin picture with the cabin's patch disc painted over from the strip
// above it (mirrored downwards), at the picture's design scale (width / 1672).
juce::Image patchDashboard(const juce::Image& picture, const Cabin& cabin);

// The product's face images, built on the first call for its key (the cache
// lock is held while they load, so two first calls build once). Any thread.
const FaceImages& faceImage(const Setup& setup);

}  // namespace velomamp::kestwell

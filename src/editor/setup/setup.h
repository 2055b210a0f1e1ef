#pragma once

// The product's setup: the one static record through which a product of the
// editor family describes itself to the shared editor (key, art folder
// variable, label colours, the text of "midi.txt", the scene factory, the
// landscape names and labels) and points to its face layout and its channel
// record. Built once on first use; read-only afterwards, from any thread.

#include <functional>
#include <memory>

#include <juce_graphics/juce_graphics.h>

#include "constants/kestwell_layout.h"
#include "constants/rover_spec.h"

namespace velomamp::kestwell {

class Drive;

// The face layout in design units of the 1672 x 941 face; this product's
// values live in the shared constants (roverLayout).
using Cabin = Layout;

struct Setup {
    struct LabelStyle {
        juce::Colour label, words, lit, shadow;
        float minAlpha = 0.0f;
        juce::Colour highlight;
        float last = 0.0f;
    };
    struct MarkStyle {
        juce::Colour top, bottom;
        float darkAlpha = 0.0f, lightAlpha = 0.0f;
        juce::Colour light;
    };

    const char* key = "";
    const RoverSpec* device = nullptr;
    const Cabin* cabin = nullptr;
    const char* artEnv = "";
    juce::Colour light;
    LabelStyle labelStyle;
    juce::Colour textShadow;
    juce::String midiText;
    // Makes a new, unbuilt scene driver; empty until the product's scene exists,
    // which the editor takes as "no scene".
    std::function<std::unique_ptr<Drive>()> scene;
    juce::StringArray landscapes;
    const char* driveLabel = "";
    bool showMark = false;
    const char* inLabel = "";
    const char* outLabel = "";
    bool packOnScreen = false;
    int firstScreen = 0;
    juce::Colour plateTop, plateBottom;
    MarkStyle plateMarkStyle;
    juce::Colour plateLamp;
    float plateGrain = 0.0f;
    bool drawnPlate = false;
    juce::Colour emblemLamp;
    MarkStyle markStyle;
    bool emblemImage = false;
};

// This product's setup, built on the first call (thread-safe; a build that
// throws is tried again by the next call).
const Setup& setup();

// This product's channel record, built on the first call (thread-safe).
const RoverSpec& roverSpec();

// Where an art file is looked for: the file in the folder that `artEnv`
// names when it exists there, else its place in the factory data folder's
// "Faces/<key>" folder (which may not exist).
juce::File artFile(const char* key, const char* artEnv, const juce::String& fileName);

// The text of an art file: the file in the folder that `setup.artEnv` names,
// else in the factory data folder's "Faces/<key>" folder; empty when neither
// exists.
juce::String artText(const char* key, const char* artEnv, const juce::String& fileName);

}  // namespace velomamp::kestwell

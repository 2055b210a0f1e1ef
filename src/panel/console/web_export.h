#pragma once

// The pieces of the faceplate's web export that stand apart from the console:
// how values are written into the face document, the channel line-up, the
// tone sweeps, the emblem's light, the poster entries and the document file.
// The console (console.h) runs the export with them. Message thread only.

#include <functional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "panel/console/face_layout.h"

namespace velomamp::channels {
class Channels;
}

namespace velomamp::face {

class Emblem;

namespace web {

// The face's design size; every rectangle and point of the document is in
// these units except the sprites' own bounds.
inline constexpr int stageWidth = 1672;
inline constexpr int stageHeight = 941;

// Makes `holder` a fresh object (keys keep the order they are first set in)
// and gives the object.
juce::DynamicObject* makeObject(juce::var& holder);
// A float the console holds, as the document writes it: widened unchanged.
inline double widened(float v) {
    return static_cast<double>(v);
}

// {"x", "y", "w", "h"}; floats are widened to double as they are.
juce::var rect(juce::Rectangle<float> r);
// The same with a fifth key "name" after "h".
juce::var namedRect(juce::Rectangle<float> r, const juce::String& name);
// {"x", "y"}.
juce::var point(juce::Point<float> p);
// {"inner", "outer", "width"}.
juce::var ring(float inner, float outer, float width);
// "#rrggbbaa", lower-case hexadecimal.
juce::String colourText(juce::Colour c);
// An array of the values, in order.
juce::var list(const std::vector<juce::var>& items);
juce::var points(const std::vector<juce::Point<float>>& ps);
juce::var rects(const std::vector<juce::Rectangle<float>>& rs);
// {"param", "value", "min", "max"}: the range only when the parameters hold a
// ranged parameter of that id.
juce::var parameter(juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value);

// How long the emblem's light spring (stiffness, damping) takes from 0 to
// 0.95, stepped at 1/60 s in single precision; at most about 5 seconds.
float settleSeconds(float stiffness, float damping);

// The emblem's light, or null when it gives none at scale 2. `writeSprite`
// writes the light picture under a sprite name and gives its path or null.
using SpriteWriter = std::function<juce::var(const juce::String& name, const juce::Image& image)>;
juce::var emblemLight(Emblem& emblem, const SpriteWriter& writeSprite);

// The sweep of one placed control, drawn at scale 2: the curve (a flat line
// at half height for fewer than two values) min(w, 52) wide and `curveHeight`
// high, centred in the control's curve box, in `ink`.
juce::Image sweepImage(const FaceLayout::Knob& control, float curveHeight, juce::Colour ink);

// The face object of one channel from its face layout and switch keys;
// `icon` writes a control's sweep sprite and gives its path or null.
juce::var faceObject(const FaceLayout& layout, const std::vector<KeyRecord>& keys,
                     const juce::String& darkSuffix,
                     const std::function<juce::var(const FaceLayout::Knob&)>& icon);

// The channel object of channel c; `face` is its face object.
juce::var channelObject(channels::Channels& channels, juce::AudioProcessorValueTreeState& parameters, int c,
                        const juce::var& face);

// The cabinets the line-up lists: the fixed slots, or the user's library as
// the channel model lists it (the caller loads the list first).
juce::var cabinetObjects(const channels::Channels& channels, const juce::File& userIrs);
// The default cabinet's name.
juce::String defaultCabinet(const channels::Channels& channels);
// {"division", "bpm"} from channel 0's values.
juce::var delayObject(const channels::Channels& channels);
// Whether a stage the record's stage defaults may switch off ("reverb_present",
// "delay_present") is there: a missing default counts as present.
bool stagePresent(const channels::Channels& channels, const char* id);

// {"param": "out_boost", "levels", "default"}.
juce::var boostLevel(juce::AudioProcessorValueTreeState& parameters);

// The console's seven text values for the look's "ink".
struct Ink {
    juce::Colour words, values, state, edge, shade;
    float weight = 0.0f, leastAlpha = 0.0f;
};
// The look object.
juce::var lookObject(const float drivePointer[3], const float tonePointer[3], juce::Colour press,
                     const Ink& ink);

// The document value of one poster: "poster", "poster1x", "posterHalf" of the
// live files (or the still's when not live), "still", "hole".
juce::var posterFiles(const juce::String& name, bool live);
// What "posterWindow" says for `live` live posters out of `shot`.
juce::String posterWindowText(int live, int shot, const juce::String& liveText);

// Writes text as UTF-8 without a byte-order mark, every line end CR LF,
// replacing the file; false when it could not.
bool writeTextFile(const juce::File& file, const juce::String& text);
// The document as multi-line JSON (at most 15 decimals) in that form.
bool writeJsonFile(const juce::File& file, const juce::var& document);

}  // namespace web

}  // namespace velomamp::face

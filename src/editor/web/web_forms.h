#pragma once

// The editor family's part of the faceplate's web export, in the pieces that
// need no editor: the JSON forms, the rover object (windscreen, lever, TURBO
// key, wiper keys), the knob rings and names, the claimed keys, the wipers,
// the speeds, the monitor's and the header's looks, the filter signs and the
// header lines. The editor's webExtras (web_extras.cpp) puts them together.
// Message thread only.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/setup/setup.h"

namespace velomamp::kestwell {

class Drive;

namespace web {

// rect {"x", "y", "w", "h"} and point {"x", "y"}: the console's encodings.
juce::var writeRect(juce::Rectangle<float> r);
juce::var writePoint(juce::Point<float> p);
// {"centre", "radius", "width", "knob"} of a cabin knob.
juce::var writeKnob(const Cabin::Dial& knob);
// {"text", "sizeOfHeight", "kerning", "centreYOfHeight"}.
juce::var writeTextLook(const juce::String& text, float sizeOfHeight, float kerning, float centreYOfHeight);

// The gear names the lever shows for `gears` gears: the last `gears` of
// `names` (clamped at both ends).
juce::StringArray leverNames(const juce::StringArray& names, int gears);

// The rover object: "windscreen", "windscreenCorners", "lever", "turbo",
// "wiperKeys", "wiperKeySize", "gears".
juce::var roverObject(const Cabin& cabin, int gears, const juce::StringArray& gearNames);

// The world's "knobRing" and "knobNames".
juce::var knobRingObject(const Setup& setup, const Cabin& cabin);
juce::var knobNamesObject(const Setup& setup, const Cabin& cabin);
// "claimedKeys": the two searchlight keys, or none when the left one is
// negative.
juce::var claimedKeysArray(const Cabin& cabin);
juce::var wipersObject();
// "speeds" from the scene's gears (km/h) and its speed easing.
juce::var speedsObject(const Drive& drive, int gears);
// The speed display's look; the monitor's shape screen; the header's type.
juce::var speedHudLook();
juce::var shapeObject(juce::Rectangle<float> band, bool fades);
juce::var typeObject();

// A filter sign (high-pass or low-pass) for the state of its key: a cleared
// square of nearest(2 x signSize) pixels drawn at scale 2, the sign in the
// box the key image's opaque part fits in the square (the whole square for a
// null key image).
juce::Image filterSign(bool highPass, const juce::Image& keyImage, float signSize, juce::Colour colour);

// How the navigation header lays out one line: the one-row need, the room,
// the rows and a text of what it shows.
struct HeaderLine {
    double wanted = 0.0, room = 0.0;
    int lines = 1;
    juce::String shown;
};
using HeaderLayout = std::function<HeaderLine(const juce::String& gear, const juce::String& text, int kmh)>;

// The "lines" of the navigation screen: one per channel of the record.
juce::var navLines(const Setup& setup, const Drive& drive, int gears, const juce::StringArray& gearNames,
                   const HeaderLayout& layout);

// The rover object's members copied into the world object (nested objects
// shared, not copied).
void copyMembers(const juce::var& from, juce::DynamicObject& to);

}  // namespace web

}  // namespace velomamp::kestwell

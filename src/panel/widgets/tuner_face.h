#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "panel/widgets/tuner_readings.h"

namespace velomamp::face {

// The faceplate's tuner display, drawn with vector graphics and text from the
// tuner's last readings: a needle (or cents scale), strobe rings or bands, or
// one meter per string, each in a placed layout (the art's round window,
// needleLength > 0), a compact strip or a small full panel. It repaints at
// 30 Hz and takes no clicks. The readings belong to the processor and
// outlive the face. Message thread.
class TunerFace : public juce::Component, public juce::Timer {
public:
    TunerFace(const tuner::PitchReading* pitch, const tuner::StrobeReading* strobe,
              const tuner::StringsReading* strings);
    ~TunerFace() override;

    const tuner::PitchReading* pitchReading;
    const tuner::StrobeReading* strobeReading;
    const tuner::StringsReading* stringsReading;
    bool on = true;
    bool mute = false;
    bool compact = false;
    juce::Point<float> pivot;        // parent coordinates
    float needleLength = 0.0f;       // > 0 selects the placed layout
    float sweep = 0.0f;              // needle deflection at 50 cents, radians
    juce::Rectangle<float> readout;  // parent coordinates

    static constexpr float fontHeight = 21.2265625f;

    // The note the face shows and its name with octave ("E2" for 40).
    int displayedNote() const;
    static juce::String noteName(int note);
    static int octaveOf(int note);
    // The needle's angle for the current cents (clamped to +-50).
    float needleAngle() const;
    juce::String title() const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
};

}  // namespace velomamp::face

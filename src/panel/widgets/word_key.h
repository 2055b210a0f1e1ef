#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::face {

class ArtKnob;

// A text in capitals in the face font with wide spacing (kerning 0.08),
// ellipsised when it does not fit.
void drawKeyText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                 juce::Justification justification, float height);

namespace panel {

// A panel's action key: an outlined rounded box with its word in capitals.
// `lit` shows an engaged state; a flash word (set `flash`, start the timer
// with its display time, repaint) stands in for the word until the timer
// fires. Message thread.
class WordKey : public juce::Component, public juce::Timer {
public:
    explicit WordKey(juce::String word);

    std::function<void()> onClick;
    juce::String word;
    juce::String flash;
    bool lit = false;

    // Shows `text` in place of the word for `ms` milliseconds.
    void flashWord(const juce::String& text, int ms);

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void timerCallback() override;
};

}  // namespace panel

// An arc around a knob showing its value from -135 degrees, glowing on a
// damped spring (stiffness 40, damping 13, 30 Hz) while the knob is held and
// for 1000 ms after its release. Created after its knob, destroyed before it.
class KnobRing : public juce::Component, public juce::Timer {
public:
    KnobRing(ArtKnob& knob, juce::Colour colour, juce::Point<float> centre, float radius, float thickness);

    juce::Colour colour;
    ArtKnob* knob;
    float radius;
    float thickness;
    float shownValue = -1.0f;
    float glow = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
    float stiffness = 40.0f;
    float damping = 13.0f;
    double releasedAt = 0.0;
    bool wasDown = false;

    static constexpr double holdAfterReleaseMs = 1000.0;

    // One 30 Hz tick with the knob's held state and the time given.
    void tick(bool down, double nowMs);

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
};

}  // namespace velomamp::face

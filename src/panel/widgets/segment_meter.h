#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::face {

// A level in dB as a vertical column: 26 drawn bars lit from the bottom, or
// (dots > 0) glowing dots over the faceplate's meter art. The scale runs from
// -60 dB (empty) to +6 dB (full); the meter rises at once and falls 1.3 dB
// per 30 Hz poll. Takes no clicks. Message thread.
class SegmentMeter : public juce::Component, public juce::Timer {
public:
    explicit SegmentMeter(std::function<float()> levelDb);

    std::function<float()> levelDb;
    float shownDb = -90.0f;
    int dots = 0;  // 0: bars
    float dotSize = 0.0f;

    static constexpr int bars = 26;
    static constexpr float fallPerStep = 1.3f;

    // The lit fraction of the scale for shownDb.
    float fill() const noexcept;
    // The colour of a position 0..1 of the scale.
    static juce::Colour segmentColour(float t);
    // How many bars (or dots) the current level lights.
    int litCount() const noexcept;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;
};

}  // namespace velomamp::face

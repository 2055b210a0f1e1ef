#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/render/render.h"

namespace velomamp {

// The load report: how much of each block's real-time budget every stage
// uses (running mean and worst), the recent total load and the overruns,
// with RESET (clears the worst values, overruns and history) and COPY (a
// plain-text report). It only reads the render's meters, except for what
// RESET clears. Message thread; the meters are atomics the audio thread
// keeps writing.
class LoadBreakdown : public juce::Component, private juce::Timer {
public:
    // What the report reads of the processor.
    struct Source {
        engine::Render::Meters* meters = nullptr;
        engine::Render::ChainFlags chain;
        juce::String productName;  // display name, or the product key
        double sampleRate = 0.0;
        int blockSize = 0;
        int stereoMode = 0;  // 0 mono, 1 stereo, 2 stereo space
        // The plain value of a stage's on switch; nothing when the processor lacks it.
        std::function<std::optional<float>(const char* id)> switchValue;
    };

    explicit LoadBreakdown(Source source);
    ~LoadBreakdown() override;

    // Starts the 15 Hz refresh.
    void start() { startTimerHz(15); }

    // Copies the report; the system clipboard unless replaced.
    std::function<void(const juce::String&)> copyText;

    static bool rowShown(int row, const engine::Render::ChainFlags& chain);
    juce::String rowLabel(int row) const;
    int shownRows() const;
    juce::String reportText() const;
    int copiedTicks() const { return countdown; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    void drawButton(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, bool hot) const;
    juce::Colour labelColour(int row) const;

    Source source;
    int countdown = 0;
};

}  // namespace velomamp

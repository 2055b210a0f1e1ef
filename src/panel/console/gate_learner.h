#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp {

// Learns the gate threshold: listens to the input level for three seconds
// while the strings are kept quiet, takes the loudest level heard between
// the first half second and the last half second, adds a margin and writes it
// to "gate_threshold", switching the gate on. Touching either gate parameter
// during the run cancels it, so a value the player sets is never overridden.
// Message thread; the level function is polled on each tick (the console's
// gives the input level of the latest block, the floor once blocks stop).
class GateLearner : public juce::Timer {
public:
    struct Take {
        enum Outcome : int { learnt = 0, nothingHeard = 1, cancelled = 2 };
        int outcome = nothingHeard;
        float thresholdDb = -999.0f;
    };

    // `parameters` must hold "gate_on" and "gate_threshold".
    GateLearner(juce::AudioProcessorValueTreeState& parameters, std::function<float()> inputLevelDb);
    ~GateLearner() override;

    std::function<void()> onStart;
    std::function<void(const Take&)> onDone;

    // Starts a run, or restarts one that is running.
    void start();
    // Ends a running run as cancelled.
    void cancel();
    void timerCallback() override;

    bool isActive() const { return active; }
    float peakDb() const { return peak; }
    const std::vector<float>& samples() const { return levels; }
    // The threshold a peak would give.
    float thresholdFor(float peakDb) const;

    static constexpr int ticksPerRun = 90;  // three seconds at 30 Hz

private:
    std::function<float()> level;
    juce::RangedAudioParameter& gateOn;
    juce::RangedAudioParameter& gateThreshold;
    juce::ParameterAttachment onAttachment, thresholdAttachment;
    float margin = 6.0f, lowest = -80.0f, highest = -10.0f;
    bool active = false;
    int ticks = 0;
    float peak = -120.0f;
    std::vector<float> levels;
    float startOn = 0.0f, startThreshold = 0.0f;
};

namespace face {

// The overlay that shows a learning run live (the level trace and the
// would-be threshold) and then its result for ten seconds. A click cancels a
// run or hides the result. The product editor places it; a glass nobody adds
// to a parent never shows. Message thread.
class LearnGlass : public juce::Component, private juce::Timer {
public:
    explicit LearnGlass(GateLearner& learner);
    ~LearnGlass() override;

    std::function<void(bool)> onShow;
    juce::Point<float> inset;

    bool isShown() const { return shown; }
    const juce::String& resultText() const { return result; }
    bool succeeded() const { return success; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;
    void timerCallback() override;

private:
    void begin();
    void finish(const GateLearner::Take& take);
    void hide();

    GateLearner& learner;
    bool shown = false;
    juce::String result;
    bool success = false;
    int countdown = 0;
};

}  // namespace face
}  // namespace velomamp

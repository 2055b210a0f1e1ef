#pragma once

#include <array>
#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/convolution/real_fft.h"
#include "panel/widgets/monitor_feed.h"

namespace velomamp::face {

// The dashboard's small signal screen: a spectrum (mode 1), a scrolling
// level history (2), a triggered oscilloscope (3), a peak envelope (4) or an
// input-to-output transfer plot (5) of the two signals the render publishes.
// Mode 0 hides it. All buffers are made at construction. Message thread; the
// feed is written by the audio thread.
class Monitor : public juce::Component, public juce::Timer {
public:
    explicit Monitor(MonitorFeed* feed);

    enum Mode { None = 0, Spectrum = 1, Wave = 2, Shape = 3, Envelope = 4, Transfer = 5 };

    struct Analyser {
        static constexpr float peakFall = 0.8f;
        static constexpr float smoothing = 0.25f;
        static constexpr int order = 11;
        static constexpr int size = 1 << order;
        static constexpr int bins = size / 2 + 1;
        std::vector<float> window;
        std::vector<float> input = std::vector<float>(MonitorFeed::maxFrame, 0.0f);
        std::vector<float> work = std::vector<float>(size, 0.0f);
        std::vector<float> smoothed = std::vector<float>(8193, -200.0f);
        std::vector<float> held = std::vector<float>(8193, -200.0f);
        int idleTicks = 0;
        bool first = true;
        dsp::RealFft fft;

        Analyser();
        // One frame of 2048 samples (already in input).
        void analyse();
        void idle();
    };

    bool fade = false;
    MonitorFeed* feed;
    // Called at the start of every tick to bring the feed up to date (the
    // editor hands the render's publications over here); may be empty.
    std::function<void()> refreshFeed;
    int mode = None;
    juce::Rectangle<float> plotArea;
    Analyser spectrumA, spectrumB;
    std::array<std::vector<float>, 2> scope{std::vector<float>(MonitorFeed::ringSize, 0.0f),
                                            std::vector<float>(MonitorFeed::ringSize, 0.0f)};
    std::vector<std::array<float, 4>> history = std::vector<std::array<float, 4>>(MonitorFeed::maxColumns);
    int historyColumns = 0;
    float fadeLevel = 1.0f;
    double quietSince = -1.0;
    float scopePeak = 0.0f;
    double lastTick = 0.0;

    void setMode(int newMode);
    // One tick at a millisecond time (the timer passes the counter).
    void tick(double nowMs);
    juce::Rectangle<float> plot() const;

    void timerCallback() override;
    void paint(juce::Graphics& g) override;

private:
    void copyRings();
    void paintSpectrum(juce::Graphics& g, juce::Rectangle<float> area);
    void paintWave(juce::Graphics& g, juce::Rectangle<float> area);
    void paintShape(juce::Graphics& g, juce::Rectangle<float> area);
    void paintEnvelope(juce::Graphics& g, juce::Rectangle<float> area);
    void paintTransfer(juce::Graphics& g, juce::Rectangle<float> area);
};

// {"colour": "#rrggbbaa", "width": width, "tap": tap} for the web export.
juce::var describeTrace(juce::uint32 argb, const juce::String& tap, float width);

}  // namespace velomamp::face

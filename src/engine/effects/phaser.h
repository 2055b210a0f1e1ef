#pragma once

#include <cstdint>
#include <vector>

namespace velomamp::dsp {

// The phaser: four or six first-order allpass sections swept by a sine LFO
// between about 200 Hz and 2500 Hz at full depth, with feedback around the
// chain solved without a one-sample delay, and a dry/wet mix. The second
// channel's LFO runs a quarter cycle ahead.
//
// Threads: prepare() runs with the audio stopped and allocates; process()
// and render() run on the audio thread.
class Phaser {
public:
    struct Settings {
        double mix = 0.5;       // 0 .. 1
        double rate = 0.5;      // Hz, 0 .. 8
        double depth = 0.7;     // 0 .. 1
        double feedback = 0.0;  // 0 .. 0.5
        int sections = 4;       // 4 or 6
    };

    // The stage's parameters ("phaser_mix" in percent, "phaser_rate",
    // "phaser_depth", "phaser_feedback", "phaser_stages") as settings, with
    // the fallbacks for values that are not finite.
    static Settings fromParameters(float mixPercent, float rateHz, float depth, float feedback,
                                   float stages) noexcept;

    // Audio stopped: rate, smoothing, cleared states, smoothed values at the
    // settings, and the dry buffers of the switch crossfade. `enabled` sets
    // where the switch ramp starts.
    void prepare(int maximumBlockSize, double sampleRate, const Settings& settings, bool enabled);

    // The stage: the 15 ms switch ramp around render(). While off with the
    // ramp ended the block passes untouched and nothing runs.
    void process(float* const* channels, int channelCount, int numSamples, const Settings& settings,
                 bool enabled) noexcept;

    // The phaser itself, in place on at most two channels.
    void render(float* const* channels, int channelCount, int numSamples, const Settings& settings) noexcept;

    double lfoPhase() const noexcept { return phase; }
    bool isStarted() const noexcept { return started; }

private:
    void clearStates() noexcept;
    void settle(const Settings& s) noexcept;

    double sampleRate = 44100.0;
    double smoothing = 0.0;
    double rateSmoothing = 0.0;
    double sections[2][6] = {};
    int activeChannels = 0;
    double phase = 0.0;
    double mix = 0.0, depth = 0.0, feedback = 0.0, stageBlend = 0.0, rate = 0.0;
    bool started = false;

    float switchValue = 0.0f;
    float switchStep = 1.0f;
    std::vector<float> dry[2];
};

}  // namespace velomamp::dsp

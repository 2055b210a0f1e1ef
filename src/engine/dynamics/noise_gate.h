#pragma once

#include <cstdint>
#include <vector>

namespace velomamp::dsp {

// Downward noise gate with a high-passed peak detector, hysteresis, hold, a
// linear opening and an exponential closing ramp, and a crossfaded on/off
// switch. It never touches the audio: it fills a per-sample gain buffer that
// the render applies at the chosen mute point.
//
// prepare and update run on the message thread (or in prepareToPlay) while
// the audio thread is not processing; process and advanceSilent run on the
// audio thread and never allocate.
class NoiseGate {
public:
    struct Settings {
        float hysteresisDb = 6.0f;
        float attackMs = 0.5f;
        float releaseMs = 20.0f;
        float holdMs = 40.0f;
        float openMs = 0.3f;
        float closeMs = 100.0f;  // 100 "Normal", 35 "Metal"
        float rangeDb = -90.0f;
        float switchMs = 25.0f;
        float detectorHighPassHz = 75.0f;
        float detectorClip = 16.0f;
        std::int32_t stereoRms = 0;
    };

    struct SilentResult {
        float level;
        float effectiveGain;
    };

    // Sizes the gain buffer and starts closed; false (and not ready) unless the
    // channel count is 1..16 and the block is at least 1. The switch starts at
    // startEnabled (the guitar gate starts off and fades in).
    bool prepare(double rate, int channels, int maxBlock, bool startEnabled = false);

    // Copies the settings, recomputes every derived value and resets the detector level.
    void update(const Settings& newSettings) noexcept;

    // Fills gainBuffer[0..numSamples) from the channels (read, never written) and
    // returns the last gain written. With no channels the gate only moves on over
    // numSamples of silence.
    float process(const float* const* channels, int channelCount, int numSamples, bool enabled,
                  float thresholdDb) noexcept;

    // Moves the gate on over at most count samples of silent input, stopping as
    // soon as a sample changes nothing; writes no buffer.
    SilentResult advanceSilent(int count, bool enabled, float thresholdDb) noexcept;

    const float* gains() const noexcept { return gainBuffer.data(); }
    int produced() const noexcept { return producedLength; }
    bool isReady() const noexcept { return ready; }

    Settings settings;

    double sampleRate = 48000.0;
    float detectorPole = 0.0f;
    float floorGain = 0.0f;
    float openStep = 1.0f;
    float closeFactor = 0.0f;
    float switchStep = 1.0f;
    std::int32_t holdSamples = 0;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float envelope = 0.0f;
    std::int32_t activeChannels = 0;
    float previousInput[2] = {};
    float highPassOut[2] = {};
    float gain = 0.0f;
    float lastGain = 0.0f;
    float lastOutput = 1.0f;
    float switchMix = 0.0f;
    bool open = false;
    std::int32_t holdCounter = 0;
    std::vector<float> gainBuffer;
    std::int32_t maxChannels = 0;
    std::int32_t producedLength = 0;
    bool ready = false;

private:
    struct Thresholds {
        float open;
        float close;
    };
    Thresholds thresholdsFor(float thresholdDb) const noexcept;
    // One sample of the state machine for detector level u; returns the gain to apply.
    float step(float u, const Thresholds& t, bool enabled) noexcept;
    // Silent samples, stopping early when nothing changes; with a
    // buffer the remaining samples get the settled gain.
    int runSilent(int count, const Thresholds& t, bool enabled, float* buffer) noexcept;
    void finishBlock() noexcept;
};

}  // namespace velomamp::dsp

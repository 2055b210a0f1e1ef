#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/filters/svf.h"

namespace velomamp::dsp {

// A one- or two-channel chorus that leaves the low end untouched: a
// fourth-order high-pass at the crossover feeds a delay line whose read point
// a sine LFO sweeps (the second channel by the cosine), and the swept signal
// is added to the full dry signal. One amount sets the wet level and depth.
//
// Threads: setup() runs with the audio stopped and allocates; everything
// else runs on the audio thread and never allocates.
class Chorus {
public:
    struct Settings {
        float depthMs = 0.0f;        // 0 .. 10
        float mix = 0.0f;            // 0 .. 1
        float rateHz = 0.8f;         // 0.05 .. 10
        float crossoverHz = 250.0f;  // 100 .. 1000
        float delayMs = 8.0f;        // 5 .. 25
    };

    // Audio stopped: sizes the rings and smoothers for the rate and restarts.
    // False for a channel count other than 1 or 2 or a block size below 1.
    bool setup(int maximumBlockSize, int channelCount, double sampleRate);

    // Takes each finite value clamped to its range; a new mix ramps the wet
    // level over 20 ms, the others glide.
    void update(float depthMs, float mix, float rateHz, float crossoverHz, float delayMs) noexcept;

    // The restart: clears rings, states and the LFO, settles every smoother.
    void prepare() noexcept;

    // In place. False only when the call is rejected (bad sizes, not set up,
    // more channels than set up); the caller then keeps its phase feed still.
    // With no channels nothing is written; the chorus moves on as over silence.
    bool process(float* const* channels, int channelCount, int numSamples) noexcept;

    // Zeroes every filter state pair of which one value is not finite.
    void sanitizeStates() noexcept;

    bool isIdle() const noexcept { return idle; }
    bool isReady() const noexcept { return ready; }
    const Settings& settings() const noexcept { return stored; }
    double lfoPhase() const noexcept { return phase; }
    float wetLevel() const noexcept { return static_cast<float>(wetCurrent); }

private:
    void designCrossover(double fc) noexcept;
    void clearChannel(int c) noexcept;
    void flushStates() noexcept;

    double sampleRate = 44100.0;
    int maxBlock = 0;
    int channels = 2;
    bool ready = false;
    Settings stored;

    double wetCurrent = 0.0, wetTarget = 0.0, wetStep = 0.0;
    int wetRamp = 0;
    int wetRampLength = 1;

    double depthOut = 0.0, depthStage = 0.0, depthTarget = 0.0, depthCoef = 0.0;
    double delayOut = 0.0, delayStage = 0.0, delayTarget = 0.0, delayCoef = 0.0;
    double rateValue = 0.8, rateTarget = 0.8, rateCoef = 0.0;
    double crossoverValue = 250.0, crossoverTarget = 250.0, crossoverCoef = 0.0;
    double margin = 44.1;
    double maxDelay = 0.0;
    int ringMask = 0;
    std::vector<float> rings[2];
    int writeIndex = 0;
    double phase = 0.0;

    Svf crossover[2];  // two Butterworth high-pass sections in series
    int controlCounter = 0;
    int fadeInLength = 1;
    double fadeInStep = 1.0;
    int fadeIn[2] = {0, 0};
    bool active[2] = {false, false};
    bool idle = true;
    bool running = false;
    int stateCount = 4;
};

// Follows the chorus LFO for the faceplate and publishes its phase every 5 ms
// into a ring whose entries carry a sequence number written last.
class ChorusPhaseFeed {
public:
    struct Entry {
        std::atomic<std::uint32_t> sequence{0};
        std::atomic<float> phase{0.0f};
        std::atomic<std::uint8_t> continuous{0};
    };

    void prepare(double sampleRate, float rateHz) noexcept;

    // Audio thread.
    void advance(bool chorusIdle, int numSamples, bool publish, float amount, float rateHz) noexcept;

    // Any thread: reads entry `index` (mod 256); false while it is being
    // written or has not been written.
    bool read(std::uint32_t index, float& phaseOut, bool& continuousOut) const noexcept;
    std::uint32_t written() const noexcept { return writeCounter.load(std::memory_order_acquire); }
    double currentPhase() const noexcept { return phase; }

private:
    std::array<Entry, 256> ring;
    std::atomic<std::uint32_t> writeCounter{0};
    double sampleRate = 48000.0;
    double smoothing = 0.0;
    double smoothedRate = 0.0;
    double phase = 0.0;
    int period = 1;
    int counter = 0;
    bool lastContinuity = false;
};

}  // namespace velomamp::dsp

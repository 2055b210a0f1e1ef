#pragma once

#include <cstdint>

#include "engine/filters/svf.h"

namespace velomamp::dsp {

// The octave generator: tracks the period of the played note and synthesises
// a square wave one octave below (and one two octaves below) that follows the
// note's amplitude, filters it and adds it to the dry signal. Its gate borrows
// the noise gate's threshold. A silent, zero-gain generator sleeps.
//
// Threads: prepare() with the audio stopped; update() and process() on the
// audio thread. Nothing allocates.
class Octaver {
public:
    // The record setParameters() takes.
    struct Parameters {
        float shapeGain = 1.25f;
        float reserved = 0.0f;
        float octaveGain = 1.25f;
        float doubleOctaveGain = 0.0f;
        float toneHz = 120.0f;
        float highPassHz = 25.0f;
        float gateDb = -50.0f;
        bool operator==(const Parameters&) const = default;
    };

    // What the chain knows about the stage each block: the guitar chain reads
    // it from its parameters, the bass chain from its snapshot.
    struct Controls {
        bool gateOn = false;            // GATE stage present and on
        bool hasGateThreshold = false;  // the "gate_threshold" parameter exists
        float gateThreshold = -50.0f;
        bool octaveOn = false;  // OCTAVE stage active
        float octave = 0.0f;    // "octave", 0 .. 1
        float toneHz = 120.0f;  // "octave_tone_hz"
    };

    Octaver();

    // Maps the controls onto the record and applies it when it changed.
    // Returns whether the octave is audible (amount above 0).
    bool update(const Controls& c) noexcept;

    void setParameters(const Parameters& p) noexcept;

    // Audio stopped: false unless 8000 <= sampleRate <= 768000 and
    // maximumBlockSize > 0.
    bool prepare(int maximumBlockSize, int channelLimit, double sampleRate) noexcept;

    // Adds the generated signal to every channel in place; with no channels
    // only the generator's time moves on.
    void process(float* const* channels, int numChannels, int numSamples) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isAsleep() const noexcept { return asleep; }
    bool isLocked() const noexcept { return locked; }
    std::int64_t triggerCount() const noexcept { return triggers; }
    int minimumPeriod() const noexcept { return minPeriod; }
    int maximumPeriod() const noexcept { return maxPeriod; }
    int holdSamples() const noexcept { return holdLength; }
    int fadeSamples() const noexcept { return fadeLength; }
    float currentOctaveGain() const noexcept { return octaveGain.target; }
    float gateLevel() const noexcept { return gateOpenLevel; }

    // The last record applied by update(); prepareToPlay clears `applied`.
    Parameters appliedRecord;
    bool applied = false;

private:
    struct Ramp {
        float start = 0.0f, target = 0.0f;
        int counter = 1, length = 1;
        float inverse = 1.0f;
        float value() const noexcept {
            return counter >= length ? target
                                     : start + (target - start) * static_cast<float>(counter) * inverse;
        }
        bool running() const noexcept { return counter < length; }
        void advance() noexcept {
            if (counter < length) ++counter;
        }
        void retarget(float next) noexcept;
        void jump() noexcept {
            start = target;
            counter = length;
        }
        void setLength(int n) noexcept {
            length = n;
            inverse = 1.0f / static_cast<float>(n);
        }
    };

    float tick(float x) noexcept;
    void designFilters() noexcept;
    void updateGateLevels() noexcept;
    void resetTracker() noexcept;
    void loseLock(float bandMagnitude) noexcept;
    void flushStates() noexcept;
    bool quiet() const noexcept;
    void goToSleep() noexcept;

    Svf trackHighPass, trackLowPass, toneLow1, toneLow2, highPass1, highPass2;
    double detectorRate = 48000.0, attackMs = 10.0, releaseMs = 100.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float envelope = 0.0f;
    Ramp octaveGain, doubleOctaveGain, inputFade, log2Tone, log2HighPass;
    float gateDb = -50.0f, gateOpenLevel = 0.0f, gateHoldLevel = 0.0f, floorLevel = 0.0f;
    double sampleRate = 48000.0;
    double trackSmooth = 0.0, peakDecay = 0.0, ampAttack = 0.0, ampRelease = 0.0;
    float fadeStep = 1.0f;
    int minPeriod = 1, maxPeriod = 1, fadeLength = 1, holdLength = 1;

    float track = 0.0f, previousTrack = 0.0f, positivePeak = 0.0f, negativePeak = 0.0f, periodMax = 0.0f;
    float amplitude = 0.0f, lastPeriodMax = 0.0f;
    float polarity1 = -1.0f, polarity2 = -1.0f;
    bool armed = false, gateOpen = false, filtersCleared = true, negativeSeen = false;
    float dcAverage = 0.0f, rawPeak = 0.0f, windowMax = 0.0f, lastWindowMax = 0.0f;
    double dcSmooth = 0.0, rawDecay = 0.0;
    int schmitt = 0;
    int windowCount = 0, windowLength = 1;
    bool risingEdge = false, fallingEdge = false;
    int lastPeriod = 0, previousPeriod = 0, olderPeriod = 0, negativeCount = 0, periodCounter = 0;
    int periodEstimate = 0, lockLimit = 0, periodLimit = 0, triggersSeen = 0, fadeCounter = 0,
        holdCounter = 0;
    std::int64_t triggers = 0;

    bool locked = false;
    int blockPos = 0;
    bool asleep = true, initialised = false, prepared = false;
    int maxBlock = 0, channels = 1;
};

}  // namespace velomamp::dsp

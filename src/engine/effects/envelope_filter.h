#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/filters/svf.h"

namespace velomamp::dsp {

// The auto-wah: an envelope follower on the playing level sweeps a resonant
// state-variable filter between the two ends of a range, up or down, in
// low-pass or band-pass mode, optionally keeping the lows below a crossover
// dry. Mode and range changes run through counter-driven crossfades, with a
// gliding all-pass keeping the two paths in phase while they overlap, so
// nothing clicks. A filter whose amount has faded to 0 sleeps.
//
// Threads: prepare() with the audio stopped; update() and run() on the audio
// thread. Nothing allocates.
class EnvelopeFilter {
public:
    struct Parameters {
        bool active = true;      // stage present and on
        float amount = 0.0f;     // "filter", 0 .. 1
        int mode = 0;            // 0 low-pass, 1 band-pass
        int direction = 0;       // 0 up, 1 down
        float resonance = 4.0f;  // Q
        int range = 1;           // sweep range index
        bool keepLows = true;
        float keepHz = 150.0f;
        float releaseMs = 120.0f;
    };

    EnvelopeFilter();

    // Maps the parameters onto the filter's targets; cheap when nothing changed.
    void update(const Parameters& p) noexcept;

    // Audio stopped: false (unprepared) unless 8000 <= sampleRate <= 768000 and
    // maximumBlockSize > 0.
    bool prepare(double sampleRate, int maximumBlockSize) noexcept;

    // Filters channel 0 in place (numChannels 0 or 1); `key`, when given with
    // keyValid, is the detector's signal instead of the channel.
    void run(float* const* channels, int numChannels, int numSamples, const float* const* key,
             bool keyValid) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isInitialised() const noexcept { return initialised; }
    bool isSleeping() const noexcept { return sleeping; }
    double currentCutoffHz() const noexcept { return cutoffHz; }
    float currentThreshold() const noexcept { return threshold; }
    float envelopeLevel() const noexcept { return envelope; }

    // The swept cut-off after the last run(), for the display.
    float reportedCutoff = 150.0f;

    // The last mapped set that update() applied; prepareToPlay clears `applied`
    // so that the next update redesigns.
    std::array<float, 11> appliedSet{};
    bool applied = false;

private:
    enum Smoothed { kMix, kLevelDb, kKeepLows, kQ, kDown, kLog2Low, kLog2High, kLog2Keep, kSmoothedCount };

    bool tickControl(float detectorInput) noexcept;
    float tickAudio(float x) noexcept;
    void stepCounters() noexcept;
    void updateFades() noexcept;
    void updateThreshold() noexcept;
    void updateResonance() noexcept;
    void designKeepFilters() noexcept;
    void designCrossover(float frequency) noexcept;
    void designPhaseMatch() noexcept;
    void designSwept() noexcept;
    double restingLog2Cutoff() const noexcept;
    void updateDetectorCoefficients() noexcept;
    void clearFilterStates() noexcept;
    void flushFilterStates() noexcept;
    void initialise() noexcept;
    void wake() noexcept;
    void sleep() noexcept;
    int totalB() const noexcept { return 2 * lengthB + lengthGlide; }

    std::array<double, kSmoothedCount> target{};
    float attackMs = 3.0f, releaseMs = 120.0f;
    float lowHz = 150.0f, highHz = 3000.0f, keepHz = 150.0f;
    bool lowPassMode = true;
    std::array<double, kSmoothedCount> smooth{};
    double k = 0.25, resonanceGain = 0.5;
    double log2Cutoff = 0.0, cutoffHz = 150.0;
    float threshold = 0.0f;
    int counterA = 1, counterB = 0, lengthA = 1, lengthB = 1, lengthGlide = 1;
    double fadeA = 1.0, fadePhase = 0.0, fadeB = 0.0;
    double log2GlideStart = 14.4, filterRate = 48000.0, maxCutoff = 21600.0;
    double paramSmoothing = 1.0, cutoffSmoothing = 1.0;
    double detectorRate = 48000.0;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float envelope = 0.0f;
    float mappedLevelDb = 6.0f, mappedMix = 1.0f;  // kept when the amount is not finite

    Svf keepSplit;
    float crossoverHz = 1000.0f;
    Svf crossoverLow1, crossoverLow2, crossoverHigh1, crossoverHigh2;
    Svf phaseMatch;
    // The swept filter: one set of coefficients, path A's states in slot 0,
    // path B's in slot 1.
    Svf swept;

    int blockPos = 0;
    bool channelActive[2] = {false, false};
    bool initialised = false;
    bool sleeping = false;
    bool prepared = false;
    int maxBlock = 0;
    int channels = 1;
};

// The ENVELOPE stage around the filter: hands it the block's parameters, runs
// it on the first channel and, while the faceplate asks, publishes the swept
// frequency every 5 ms into a ring whose entries carry a sequence number
// written last.
class EnvelopeFilterStage {
public:
    struct Snapshot {
        bool hasFilter = true;  // the product has the "filter" parameter
        EnvelopeFilter::Parameters filter;
        bool octaveEnabled = false;
        float octave = 0.0f;
        bool chorusEnabled = false;
        float chorusAmount = 0.0f;
    };

    // Audio stopped: applies the parameters once and prepares the filter.
    bool prepare(double sampleRate, int maximumBlockSize, const EnvelopeFilter::Parameters& p) noexcept;

    // Audio thread, once per block. `clean` is the block's raw instrument
    // input (cleanLength samples valid), or null.
    void process(float* channel, int numSamples, const Snapshot& s, const float* clean, int cleanLength,
                 bool feedRequested) noexcept;

    // Any thread: entry `index` (mod 256) of the display feed; false while it
    // is being written or not written yet.
    bool readFeed(std::uint32_t index, float& hz) const noexcept;
    std::uint32_t feedWritten() const noexcept { return writeCounter.load(std::memory_order_acquire); }

    EnvelopeFilter filter;
    bool octaveActive[2] = {false, false};
    bool envelopeActive = false;
    bool chorusActive = false;
    bool envelopeRunning = true;
    bool feedWasActive = false;

private:
    void runStretch(float* channel, int offset, int length, const float* clean, int cleanLength) noexcept;
    void publish(float hz) noexcept;

    std::array<std::atomic<float>, 256> feedValues{};
    std::array<std::atomic<std::int32_t>, 256> feedSequence{};
    std::atomic<std::uint32_t> writeCounter{0};
    float lastPublished = 0.0f;
    int period = 240;
    int sampleCounter = 0;
    int unchangedPeriods = 0;
};

}  // namespace velomamp::dsp

#pragma once

#include <cstdint>
#include <vector>

namespace velomamp::dsp {

// Polyphase FIR up- and down-sampler with a Kaiser-windowed (beta 9) sinc
// prototype, cut off at 0.9 of the original Nyquist. Each history is a line of
// twice its window, filled oldest first and moved back to its start when full,
// so every filter window is one contiguous run and runs of host samples are
// filtered together; the prototype, tap by tap, is the phase table of the
// interpolator, and its symmetry lets the decimator read its window oldest
// first. `phases` keeps the table phase by phase (rows padded to four floats).
// The round trip (interpolate, then decimate) delays the signal by exactly
// tapsPerPhase - 1 host-rate samples.
//
// prepare allocates (prepareToPlay only); interpolate, decimate and reset run
// on the audio thread and never allocate.
class Oversampler {
public:
    // Element counts that prepare allocates, in order.
    struct Requirements {
        std::int32_t prototype = 0;
        std::int32_t phases = 0;
        std::int32_t upHistory = 0;
        std::int32_t downHistory = 0;
        std::int32_t upPositions = 0;
        std::int32_t downPositions = 0;
        std::int32_t unused[4] = {};
        std::int32_t mode = 0;
    };

    // Checks parameters before anything is prepared (mode 0 is the only mode):
    // fails unless 4 <= tapsPerPhase <= 1024 and factor <= 64.
    static bool requirements(int mode, int factor, int channels, int tapsPerPhase, Requirements& out,
                             double sampleRate) noexcept;

    // False, leaving the object untouched, unless 2 <= factor <= 64 and
    // 4 <= tapsPerPhase <= 1024; channels are limited to 16.
    bool prepare(unsigned factor, unsigned channels, unsigned tapsPerPhase);

    // Clears the histories and positions.
    void reset() noexcept;

    // Writes factor * numSamples samples per channel (up to the prepared channels).
    void interpolate(const float* const* input, int channelCount, int numSamples,
                     float* const* output) noexcept;

    // Reads factor * numSamples oversampled samples per channel and writes
    // numSamples host-rate samples (the prototype low-pass, then every
    // factor-th sample).
    void decimate(const float* const* input, int channelCount, int numSamples, float* const* output) noexcept;

    // The prototype low-pass at the oversampled rate for one window of paddedTaps
    // samples, newest first (decimate's filter, for callers that keep their own
    // history and want every oversampled output).
    float lowPassWindow(const float* window) const noexcept;

    // lowPassWindow for count overlapping windows at once: out[k] is the
    // window starting at windows + k (so windows holds count + paddedTaps - 1
    // samples, newest first). The same sums in the same order as one window at
    // a time, to the bit, with the prototype's loads shared between windows.
    void lowPassWindows(const float* windows, int count, float* out) const noexcept;

    // Host-rate delay of interpolate followed by decimate.
    int latencySamples() const noexcept { return tapsPerPhase > 1 ? tapsPerPhase - 1 : 0; }

    std::int32_t factor = 0;
    std::int32_t tapsPerPhase = 0;
    std::int32_t taps = 0;
    std::int32_t channels = 0;
    std::int32_t phaseStride = 0;
    std::int32_t paddedTaps = 0;
    std::vector<float> prototype;
    std::vector<float> phases;
    std::vector<float> upHistory;
    std::vector<float> downHistory;
    std::vector<std::int32_t> upPos;
    std::vector<std::int32_t> downPos;
};

}  // namespace velomamp::dsp

#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "cabinets/ir_convolver.h"
#include "cabinets/ir_shaping.h"

namespace velomamp::cabs {

// The response side of the cabinet stage: the raw response the choice names,
// its rate and the shaping settings, and from them the response the engine
// convolves: shaped, loudness-normalised at its own rate, converted to the
// running rate and stripped of leading and trailing near-silence.
//
// Threads: loadFromMemory, clear, setShaping and retryCommit run on the
// message thread and take `mutex` themselves; rebuild needs it held; prepare
// runs in the processor's prepareToPlay with the audio callback stopped. All
// the expensive work (decoding, resampling, filtering, transforms) happens
// there, never on the audio thread, which only runs `convolver.convolver` (the
// processor makes it the render's cabinet convolver) and reads its changed
// flag and response length (atomics).
class IrSlot {
public:
    double runningRate = 48000.0;
    dsp::IrConvolver convolver;     // its normalise flag stays off
    std::vector<float> samples;     // first channel of the decoded response, unshaped
    double responseRate = 48000.0;  // rate of samples
    std::vector<float> resampled;   // samples at runningRate, scaled, unshaped; empty until made
    IrShaping shaping;
    bool bassWeighting = false;  // loudness with the bass weighting
    std::mutex mutex;            // every writer of the fields above holds it

    // Decodes a response file (first channel) and makes it the slot's
    // response. False, and nothing changes, when decodeIr refuses it.
    bool loadFromMemory(const void* bytes, std::size_t size);

    // One zero sample at 48000 Hz: the stage goes silent.
    void clear();

    // Prepares the held response for the convolver. Caller holds `mutex`.
    void rebuild();

    // The cabinet part of the processor's prepareToPlay: the bass weighting
    // (rebuilding when it changed and samples exist), then for a rate in
    // (0, 3 MHz] the convolver's plan for 5 s of response with 50 ms
    // crossfades, the running rate, and an empty slot that waits for the
    // chosen response to be loaded again. True when it was planned (the
    // caller then asks its timer to reload the response).
    bool prepare(double rate, int maximumBlockSize, int channels, bool bass);

    // The cabinet sync's shaping step: stores settings and rebuilds (when
    // samples exist) if any of them differs from the slot's beyond float
    // rounding. True when something changed.
    bool setShaping(const IrShaping& settings);

    // The cabinet sync's last step: commits a response that the audio thread
    // had not yet let in. True when one reached the convolver now.
    bool retryCommit();

    // The prepared response's length in seconds at its own rate (any thread).
    float responseSeconds() const noexcept { return convolver.convolver.irSeconds.load(); }
};

}  // namespace velomamp::cabs

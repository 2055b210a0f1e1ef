#pragma once

#include <cstdint>
#include <vector>

#include "engine/convolution/partitioned_convolver.h"

namespace velomamp::dsp {

// One loaded response and the partitioned convolver it feeds: the one way a
// response reaches a convolver, for the cabinet stage and the captured
// device's player.
//
// The owner prepares the convolver (setting rate and prepared) and
// serialises the loading calls for one IrConvolver (the cabinet slot holds
// its mutex); none of them runs on the audio thread. The audio thread only
// runs `convolver`.
class IrConvolver {
public:
    // Cuts the pending response into the convolver's spare bank (the direct
    // head plus every partition's spectrum) and asks the audio thread to
    // switch banks. True when nothing is pending afterwards; false while the
    // convolver is unprepared or a previous switch has not been taken, in
    // which case the response stays pending for the next call.
    bool commitPending();

    double rate = 48000.0;  // the running sample rate
    float gain = 1.0f;      // linear gain applied to the loaded response
    float gainDb = 0.0f;
    bool normalise = false;  // measure and normalise the loudness of each loaded response
    bool prepared = false;   // the convolver's plan succeeded
    PartitionedConvolver convolver;
    std::vector<std::vector<float>> responses;  // the loaded response channels
    std::int32_t channelCount = 0;
    std::int32_t length = 0;
    bool pending = false;  // a loaded response waits to be committed to a bank
};

}  // namespace velomamp::dsp

namespace velomamp::cabs {

// Brings a response to the convolver's rate (resampling from samplesRate when
// that is at least 8000 Hz and differs) and gain (loudness-normalised, or
// scaled by samplesRate / rate when resampled), makes it the convolver's one
// pending response and commits it when it can. Nothing happens for a missing
// or empty response, or when the resampler refuses it.
void processIrSpectrum(dsp::IrConvolver& convolver, const float* samples, int count, double samplesRate);

}  // namespace velomamp::cabs

#pragma once

// The unit the model stage swaps and runs: one or two channel models with their
// sample-rate converters, output gain and tail bookkeeping, and how it is built
// from the bytes of a capture.
//
// Building and configure, reset and destroy run off the audio thread (never
// while runChannel runs on the same model); runChannel runs on the audio thread
// and allocates nothing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "nam/dsp.h"
#include "stage/model_summary.h"
#include "stage/nam_stage.h"
#include "stage/resampler.h"

namespace tarnwick::nam {

struct NamStage::ChannelPath {
    Resampler input;   // host rate to model rate
    Resampler output;  // model rate to host rate
    std::vector<float> modelIn;
    std::vector<float> modelOut;
};

struct NamStage::LoadedModel {
    std::array<std::unique_ptr<::nam::DSP>, 2> models;
    // Held only while model 1 may still have to be built.
    std::shared_ptr<const std::vector<std::byte>> bytes;
    const bool* gainSwitchRef = nullptr;
    std::atomic<std::uint64_t>* drainedRef = nullptr;
    bool ready = false;
    float gain = 1.0f;
    double declaredRate = 0.0;
    double loudness = 0.0;
    bool hasLoudness = false;
    std::int32_t prewarm = 0;  // model samples
    double hostRate = 48000.0;
    std::int32_t block = 512;  // the chunk length of the stage's process
    RateMatch rateMatch{48000.0, false, 0};
    std::int32_t modelBlock = 1024;
    std::int32_t tail = 0;  // host samples
    std::int32_t extraTail = 0;
    bool recurrent = false;
    std::array<std::int32_t, 2> tailLeft{0, 0};
    std::array<bool, 2> live{false, false};
    std::vector<float> scratch;
    std::array<ChannelPath, 2> paths;

    int channelModels() const { return (models[0] ? 1 : 0) + (models[1] ? 1 : 0); }

    // Sizes everything for the host settings and warms the models up; sets ready.
    // Never throws.
    void configure(int block, int channels, double sampleRate) noexcept;
    // Audio thread: frames samples in place, frames at most block.
    void runChannel(ChannelPath& path, ::nam::DSP& model, float* io, int frames, float gain) noexcept;
    // Feeds `count` samples of silence through one channel, output discarded.
    void feedSilence(int channel, int count) noexcept;
    // Flushes the live channels' tails and clears the converters.
    void reset() noexcept;
    // Frees the models, buffers and converters and releases the bytes.
    void destroy() noexcept;
};

struct NamStage::Prepared {
    std::unique_ptr<LoadedModel> model;  // null once installed
};

namespace detail {

// Builds `count` (1 or 2) channel models from a JSON model document or a compact
// container; recurrent models always get 2. Returns how many were built and
// fills the summary. Throws on any failure.
int loadDsps(const std::byte* data, std::size_t size, int count,
             std::array<std::unique_ptr<::nam::DSP>, 2>& out, Summary& summary);

}  // namespace detail

}  // namespace tarnwick::nam

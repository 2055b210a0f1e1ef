#pragma once

// The model stage: the one object through which the rest of the program runs a
// capture. Models are built and warmed up off the audio thread (prepareModel),
// handed over on the message thread (install), swapped in with one atomic
// exchange and, once the audio thread has provably left them, freed again on the
// message thread (collectGarbage). The audio thread only ever runs process: it
// takes no lock and never allocates or frees.
//
// Threads:
// - process: the audio thread only (a single thread; reclamation relies on its
//   calls being sequential).
// - prepareModel: any non-audio thread; it touches no stage.
// - install, loadModelFromMemory, clearModel, collectGarbage, prepare, reset:
//   one non-audio thread at a time (the message thread). prepare, reset and the
//   destructor must not overlap process.
// - The queries (latencySamples, prewarmSamples, modelSampleRate,
//   drainedSamples) and the static helpers: any thread.
// No operation throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwick::nam {

class NamStage {
public:
    // How prepareModel warms a model up. Full: the model runs its own prewarm
    // when it is reset during preparation. Light: that prewarm is suppressed and
    // only one block of silence runs through the model (recurrent models are
    // always warmed fully); the caller arranges the rest using prewarmSamples.
    enum class Warm : int { Full = 0, Light = 1 };

    // Whether a model needs sample-rate converters at a host rate and what
    // latency they add, in host samples.
    struct RateMatch {
        double modelRate = 48000.0;  // the rate the model runs at
        bool resample = false;       // host and model rates differ by more than 0.5 Hz
        int latencySamples = 0;      // 0 without resampling
    };

    class Resampler;     // stage/resampler.h
    struct ChannelPath;  // stage/loaded_model.h
    struct LoadedModel;  // stage/loaded_model.h
    struct Prepared;     // stage/loaded_model.h

    struct PreparedDeleter {
        // Frees the model the Prepared still holds, then the Prepared.
        void operator()(Prepared* prepared) const noexcept;
    };
    using PreparedPtr = std::unique_ptr<Prepared, PreparedDeleter>;

    NamStage();
    // Frees the pending, the active and every retired model. Not while process runs.
    ~NamStage();
    NamStage(const NamStage&) = delete;
    NamStage& operator=(const NamStage&) = delete;

    // Message thread, audio stopped: records the host settings and reconfigures
    // the pending and the active model in place. The two-argument form means 2
    // channels; any channel count but 1 means 2.
    void prepare(double sampleRate, int maxBlockSize);
    void prepare(double sampleRate, int maxBlockSize, int channels);

    // Any non-audio thread: builds, rate-matches and warms up a model from a JSON
    // model document or a compact container. Null when the bytes are null or the
    // model cannot be built. The model keeps the shared bytes only while it may
    // still have to build its second channel.
    static PreparedPtr prepareModel(std::shared_ptr<const std::vector<std::byte>> bytes, double sampleRate,
                                    int maxBlockSize, float trimDb, int channels, Warm warm);

    // Message thread: takes the model, reconfigures it for this stage's settings
    // when they differ and queues it for the audio thread. False when there is no
    // model or it cannot be made ready (it is freed then). A true result with a
    // full retire list leaves the model pending until a later collectGarbage.
    bool install(PreparedPtr prepared);

    // Message thread: prepareModel with this stage's settings and a full warm-up,
    // then install. The caller's buffer is copied when the model needs it later.
    bool loadModelFromMemory(const void* data, std::size_t size, float trimDb);

    // Audio thread: runs the active model in place on 1 or 2 channels, in chunks
    // of the configured block size. With 0 channels it only drains the tails of
    // channels that were fed before (channelData may then be null). Without a
    // model the buffers are left as they are and the result is true. False for
    // bad arguments, a channel count above the prepared one or the model's, or a
    // model that is not ready; the buffers are untouched then.
    bool process(float* const* channelData, int numChannels, int numFrames, bool applyGain) noexcept;

    // Message thread, not during process: flushes the active model's tails and
    // clears its converters.
    void reset();
    // Message thread: drops the pending model and retires the active one.
    void clearModel();
    // Message thread, periodically: frees retired models the audio thread has
    // left and publishes a pending model.
    void collectGarbage();

    double modelSampleRate() const;
    int latencySamples() const;
    int prewarmSamples() const;
    std::uint64_t drainedSamples() const;

    static RateMatch rateMatch(double hostRate, double modelRate);
    // The worst latency any model can need at this host rate.
    static int maxLatencySamples(double sampleRate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    static PreparedPtr build(const std::byte* data, std::size_t size,
                             std::shared_ptr<const std::vector<std::byte>>& holder, int block, int channels,
                             double sampleRate, float trimDb, Warm warm);
};

}  // namespace tarnwick::nam

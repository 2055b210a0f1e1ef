/*
 * Swaps models under a running audio thread using one atomic pointer, with an epoch counter to
 * decide when a replaced model can be deleted. install and clearModel set pending and raise
 * publishRequested, then publish moves pending into active and puts the old model on the retired
 * list. process increments the epoch, loads active once and uses that model for the whole call.
 * Since retired models wait for a later process call, collectGarbage has to be called repeatedly
 * to free them and to retry a publish that found the list full.
 */
#include "stage/nam_stage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "stage/loaded_model.h"

namespace tarnwick::nam {

struct NamStage::Impl {
    struct Retired {
        LoadedModel* model = nullptr;  // owned
        std::uint64_t epoch = 0;
    };
    // Fixed size, so retiring a model allocates nothing; publish refuses to swap rather than
    // overrun it.
    static constexpr int retireCapacity = 64;

    std::atomic<std::int32_t> publishedPrewarm{0};
    std::atomic<double> publishedModelRate{0.0};
    // Written and read inside process; installed models reach it through gainSwitchRef.
    bool gainSwitch = true;
    std::atomic<std::uint64_t> drained{0};
    double hostRate = 48000.0;
    std::int32_t hostBlock = 512;
    std::int32_t hostChannels = 2;
    std::atomic<LoadedModel*> active{nullptr};
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::int32_t> latency{0};
    std::array<Retired, retireCapacity> retired{};
    std::int32_t retiredCount = 0;
    bool publishRequested = false;
    LoadedModel* pending = nullptr;  // owned

    // Deletes without looking at the epoch, so process must have ended. Unused retired slots hold
    // null, which delete ignores.
    ~Impl() {
        delete pending;
        delete active.load();
        for (Retired& entry : retired) delete entry.model;
    }

    void configureForHost(LoadedModel& model, int block) const {
        model.configure(block, hostChannels, hostRate);
    }

    // Frees every retired model that the audio thread has provably left: one whose
    // tag is below the epoch now, since a process call has begun after its
    // retirement, and process calls run one after another.
    void reclaimRetired() {
        // Example: call 5 may hold the old model, which is retired with tag 5. At epoch 5 it
        // stays; at epoch 6 call 5 has returned, so it is freed.
        const std::uint64_t now = epoch.load();
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < retiredCount; ++i) {
            Retired entry = retired[static_cast<std::size_t>(i)];
            // Emptied before the entry is kept or deleted, so compaction leaves no second copy of
            // a pointer for the destructor to delete again.
            retired[static_cast<std::size_t>(i)] = Retired{};
            if (entry.epoch < now)
                delete entry.model;
            else
                retired[static_cast<std::size_t>(kept++)] = entry;
        }
        retiredCount = kept;
    }

    // Needs a free slot unless previous is null; publish checks that before the exchange.
    void retire(LoadedModel* previous) {
        if (previous == nullptr) return;
        // Read after the exchange: a process call that could still hold the old
        // pointer incremented the epoch before it loaded it.
        retired[static_cast<std::size_t>(retiredCount++)] = Retired{previous, epoch.load()};
    }

    bool publish() {
        reclaimRetired();
        // A null pending is a valid request to publish no model, so this flag, not the pointer,
        // tells whether there is work.
        if (!publishRequested) return false;
        // An empty active needs no slot. On refusal pending and the flag stay set, so the next
        // call tries again.
        if (active.load() != nullptr && retiredCount == retireCapacity) return false;
        LoadedModel* next = pending;
        latency.store(next != nullptr && next->ready ? next->rateMatch.latencySamples : 0,
                      std::memory_order_relaxed);
        retire(active.exchange(next));
        pending = nullptr;
        publishRequested = false;
        // Copied out of the model so that queries from other threads never dereference a pointer
        // that may be freed.
        publishedPrewarm.store(next != nullptr ? next->prewarm : 0, std::memory_order_relaxed);
        publishedModelRate.store(next != nullptr ? next->declaredRate : 0.0, std::memory_order_relaxed);
        return true;
    }
};

NamStage::NamStage() : impl(std::make_unique<Impl>()) {}

NamStage::~NamStage() = default;

void NamStage::prepare(double sampleRate, int maxBlockSize) {
    prepare(sampleRate, maxBlockSize, 2);
}

void NamStage::prepare(double sampleRate, int maxBlockSize, int channels) {
    Impl& s = *impl;
    s.hostRate = sampleRate;
    // At least 1, because the block is the step of the loop in process.
    s.hostBlock = std::max(maxBlockSize, 1);
    s.hostChannels = channels == 1 ? 1 : 2;
    if (s.pending != nullptr) s.configureForHost(*s.pending, s.hostBlock);
    if (LoadedModel* model = s.active.load()) {
        s.configureForHost(*model, s.hostBlock);
        // The latency depends on the host rate, so it is stored again after the active model is
        // reconfigured.
        s.latency.store(model->ready ? model->rateMatch.latencySamples : 0, std::memory_order_relaxed);
    }
    s.publish();
}

NamStage::PreparedPtr NamStage::prepareModel(std::shared_ptr<const std::vector<std::byte>> bytes,
                                             double sampleRate, int maxBlockSize, float trimDb, int channels,
                                             Warm warm) {
    if (!bytes) return nullptr;
    return build(bytes->data(), bytes->size(), bytes, maxBlockSize, channels, sampleRate, trimDb, warm);
}

bool NamStage::install(PreparedPtr prepared) {
    if (!prepared || !prepared->model) return false;
    Impl& s = *impl;
    std::unique_ptr<LoadedModel> model = std::move(prepared->model);
    // Both pointers lead into the heap-allocated Impl, which also owns the model from here on, so
    // they stay valid for the model's life.
    model->gainSwitchRef = &s.gainSwitch;
    model->drainedRef = &s.drained;

    // NaN on either side counts as a different rate.
    const bool rateDiffers = !(model->hostRate == s.hostRate);
    if (rateDiffers || model->block != s.hostBlock)
        s.configureForHost(*model, s.hostBlock);
    else if (model->channelModels() < s.hostChannels)
        s.configureForHost(*model, model->block);
    // Leaving here frees the new model and keeps the earlier pending and active ones.
    if (!model->ready) return false;

    // A pending model was never visible to the audio thread, so it can be deleted without
    // retiring.
    delete s.pending;
    s.pending = model.release();
    s.publishRequested = true;
    s.publish();
    return true;
}

bool NamStage::loadModelFromMemory(const void* data, std::size_t size, float trimDb) {
    const Impl& s = *impl;
    std::shared_ptr<const std::vector<std::byte>> holder;
    PreparedPtr prepared = build(static_cast<const std::byte*>(data), size, holder, s.hostBlock,
                                 s.hostChannels, s.hostRate, trimDb, Warm::Full);
    if (!prepared) return false;
    return install(std::move(prepared));
}

bool NamStage::process(float* const* channelData, int numChannels, int numFrames, bool applyGain) noexcept {
    Impl& s = *impl;
    if (channelData == nullptr && numChannels > 0 && numFrames > 0) return false;
    s.gainSwitch = applyGain;
    if (numChannels < 0 || numFrames < 0 || numChannels > s.hostChannels) return false;

    // The increment comes before the load: this ordering is what lets publish tag
    // a retired model with an epoch that every holder of it has already passed.
    s.epoch.fetch_add(1);
    LoadedModel* model = s.active.load();
    if (model == nullptr) return true;
    if (!model->ready) return false;
    if (numChannels == 2 && !model->models[1]) return false;
    // Comes after the epoch increment, so even an empty call with an active model lets older ones
    // be reclaimed.
    if (numFrames == 0) return true;

    const float gain = model->gainSwitchRef != nullptr && *model->gainSwitchRef ? model->gain : 1.0f;
    const int block = std::max(model->block, 1);

    // Feeds silence through one channel's remaining tail, at most `count` samples.
    const auto drain = [&](std::size_t channel, int count) {
        // With 1000 samples of tail and chunks of 512, this feeds 512, then 488, then nothing.
        const int t = std::min(model->tailLeft[channel], count);
        if (t <= 0) return;
        model->feedSilence(static_cast<int>(channel), t);
        model->tailLeft[channel] -= t;
        if (model->drainedRef != nullptr) model->drainedRef->fetch_add(static_cast<std::uint64_t>(t));
        // Only a non-recurrent model is marked not live once its tail is spent.
        if (model->tailLeft[channel] == 0 && !model->recurrent) model->live[channel] = false;
    };
    const auto feed = [&](std::size_t channel, float* io, int frames) {
        // A NaN or an infinity would stay in a recurrent model's state for
        // good (a convolutional one lets it go after its receptive field):
        // the model hears silence in its place.
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(io[i])) io[i] = 0.0f;
        model->runChannel(model->paths[channel], *model->models[channel], io, frames, gain);
        // Each fed chunk restores the full tail, so draining counts from the last real input.
        model->tailLeft[channel] = model->tail;
        model->live[channel] = true;
    };

    // 1200 frames with a block of 512 run as 512, 512 and 176.
    for (int offset = 0; offset < numFrames; offset += block) {
        const int chunk = std::min(block, numFrames - offset);
        if (numChannels == 1) {
            feed(0, channelData[0] + offset, chunk);
            // After a change from stereo to mono, the second channel still gets its remaining
            // silence.
            drain(1, chunk);
        } else if (numChannels == 2) {
            feed(0, channelData[0] + offset, chunk);
            feed(1, channelData[1] + offset, chunk);
        } else {
            drain(0, chunk);
            drain(1, chunk);
        }
    }
    return true;
}

void NamStage::reset() {
    if (LoadedModel* model = impl->active.load()) model->reset();
}

// With a full retired list the active model keeps playing until a later collectGarbage succeeds.
void NamStage::clearModel() {
    Impl& s = *impl;
    delete s.pending;
    s.pending = nullptr;
    s.publishRequested = true;
    s.publish();
}

void NamStage::collectGarbage() {
    impl->publish();
}

double NamStage::modelSampleRate() const {
    return impl->publishedModelRate.load(std::memory_order_relaxed);
}

int NamStage::latencySamples() const {
    return impl->latency.load(std::memory_order_relaxed);
}

int NamStage::prewarmSamples() const {
    return impl->publishedPrewarm.load(std::memory_order_relaxed);
}

std::uint64_t NamStage::drainedSamples() const {
    // A running total across model swaps; reset does not clear it.
    return impl->drained.load();
}

}  // namespace tarnwick::nam

// The player's side of model loading: the next job, its preparation on the pool
// thread and the placement of an installed model in its slot.

#include <cmath>

#include "devices/player/rig_player.h"

namespace tarnwick::rigplayer {

using tarnwick::nam::NamStage;

// Turns the audio thread's packed load request into a job, prepares the model and puts the
// finished stage in its slot. nextLoadJob decodes the request and copies what the job needs, so
// prepareLoaded works from the job alone and uses no player fields. placeModel swaps the stage in
// and then raises the placed flag that runSlots picks up. The request word stays set while a job
// runs; it is cleared when the request is refused or when a model lands in the slot it names.
std::optional<RigPlayer::LoadJob> RigPlayer::nextLoadJob() {
    const std::uint64_t r = request.load();
    if (jobInFlight || !active || r == 0) return std::nullopt;
    const int s = static_cast<int>(r & 1u);
    const std::uint64_t m = r >> 1;
    // Model numbers start at 1, so a word of 1 names slot 1 with no model and is refused.
    // failedSlot holds the slot plus one, because 0 means no failure.
    if (r == 1 || m > files.size()) {
        request.store(0);
        failedSlot.store(s + 1);
        return std::nullopt;
    }
    jobInFlight = true;
    LoadJob job;
    job.slot = s;
    job.modelId = m;
    job.fileName = files[static_cast<std::size_t>(m - 1)].name;
    job.bytes = files[static_cast<std::size_t>(m - 1)].bytes;
    job.readEntry = readEntry;
    job.sampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    job.blockSize = blockSize > 0 ? blockSize : 512;
    job.channels = channels;
    job.generation = generation;
    return job;
}

RigPlayer::Loaded RigPlayer::prepareLoaded(LoadJob job) {
    Loaded out;
    static_cast<LoadJob&>(out) = std::move(job);
    // Bytes already in the job skip the read; bytesRead marks bytes that were fetched here.
    if (!out.bytes && out.readEntry) {
        out.bytes = std::make_shared<const Bytes>(out.readEntry(out.fileName));
        out.bytesRead = true;
    }
    if (out.bytes && !out.bytes->empty())
        out.prepared = NamStage::prepareModel(out.bytes, out.sampleRate, out.blockSize, 0.0f, out.channels,
                                              NamStage::Warm::Light);
    return out;
}

void RigPlayer::placeModel(unsigned slot, NamStage* stageIn, std::uint64_t model) {
    const unsigned k = slot & 1u;
    slotStage[k].exchange(stageIn);
    if (model >= 1 && model <= modelRates.size())
        modelRates[static_cast<std::size_t>(model - 1)] = stageIn->modelSampleRate();
    const unsigned delay = delayOfModel(model, *stageIn);
    const std::uint64_t r = request.load();
    // A waiting request for the other slot must survive this placement.
    if (r != 0 && (r & 1u) == k) request.store(0);
    placedSlot.store(static_cast<int>(slot), std::memory_order_relaxed);
    placedModelId.store(model, std::memory_order_relaxed);
    settleSamples.store(settleFor(*stageIn), std::memory_order_relaxed);
    placedDelay.store(static_cast<int>(delay), std::memory_order_relaxed);
    if (model >= 1 && model <= modelRates.size()) {
        rebuildAlignment();
        if (alignment.relativeInputLags) recomputeSlotDelays();
    }
    // This store comes last: its release makes the relaxed stores above visible to runSlots, which
    // takes the flag with acquire.
    placed.store(true, std::memory_order_release);
}

}  // namespace tarnwick::rigplayer

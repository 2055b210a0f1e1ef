// The player's life: construction, preparation, clearing a device.

#include "devices/player/rig_player.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::rigplayer {

using tarnwick::nam::NamStage;

// ---- SlotDelay ----------------------------------------------------------------

void SlotDelay::prepare(int maxBlock) {
    // The scratch holds 128 history samples followed by one block, so it fits no block longer than
    // maxBlock.
    work.assign(static_cast<std::size_t>(length + std::max(maxBlock, 1)), 0.0f);
}

void SlotDelay::clear(int d) {
    // The history holds fixed arrays and needs no allocation, so this can also run before prepare.
    for (auto& h : history) h.fill(0.0f);
    jump(d);
}

void SlotDelay::run(int channel, float* io, int n) noexcept {
    // An unprepared line or an oversized block passes through undelayed, with the history left as
    // it was.
    if (work.size() < static_cast<std::size_t>(length + n)) return;
    auto& h = history[static_cast<std::size_t>(channel)];
    float* w = work.data();
    // After both copies, w[length + i] is input sample i, and smaller indices reach back into the
    // history. With a delay of 5, sample 2 reads w[125], the third newest sample of the history.
    // Delays must therefore stay within 0 to 128.
    std::copy(h.begin(), h.end(), w);
    std::copy(io, io + n, w + length);
    // The fade position is only read here, so every channel of a block gets the same fade. It
    // moves on when advance is called, which must happen once per block and not per channel.
    const int fadeLeft = fadeLength - fadePos;
    for (int i = 0; i < n; ++i) {
        const float cur = w[length + i - delay];
        if (i < fadeLeft && fadeLength > 0) {
            const float prev = w[length + i - previousDelay];
            // The weight counts from 1, so a 480-sample fade starts at 1/480 and reaches exactly 1
            // on its last sample, with no step when the plain branch takes over.
            io[i] =
                prev + static_cast<float>(fadePos + i + 1) / static_cast<float>(fadeLength) * (cur - prev);
        } else {
            io[i] = cur;
        }
    }
    // Saves the undelayed input, so a later delay change finds real samples at every distance. The
    // range also suits short blocks: with n = 32 it keeps 96 old samples and adds 32 new ones.
    std::copy(w + n, w + n + length, h.begin());
}

void DelayFade::jump(int d) noexcept {
    delay = previousDelay = targetDelay = d;
    // A zero length counts as a finished fade, so the next moveTo can start one immediately.
    fadePos = fadeLength = 0;
}

void DelayFade::advance(int n) noexcept {
    fadePos = std::min(fadePos + n, fadeLength);
    // A target set during a fade is picked up here, reusing the last fade length. Only the newest
    // one counts: while fading from 0 to 10, requests for 20 and then 30 lead to one further fade,
    // from 10 to 30.
    if (fadePos >= fadeLength && fadeLength > 0 && targetDelay != delay) {
        previousDelay = delay;
        delay = targetDelay;
        fadePos = 0;
    }
}

void DelayFade::moveTo(int d, int fade) noexcept {
    targetDelay = d;
    if (fade < 1) {
        // With both delays equal, a fade length left from earlier has no effect, because run then
        // blends two identical samples.
        delay = previousDelay = d;
        fadePos = 0;
    } else if (fadePos >= fadeLength && d != delay) {
        // While a fade is still running, neither branch applies and only targetDelay has changed;
        // jumping to the new delay midway would click.
        previousDelay = delay;
        delay = d;
        fadePos = 0;
        fadeLength = fade;
    }
}

// ---- BlendBlock -----------------------------------------------------------------

void BlendBlock::prepare(int maxBlock, int channelCount, double r) {
    rate = r;
    channels = channelCount < 2 ? 1 : 2;
    // The reach is a fixed time, so it grows with the rate: 2048 samples at 48 kHz, 4096 at 96
    // kHz.
    reach = static_cast<std::int32_t>(std::ceil(r * 0.042666666666666665));
    const int block = std::max(maxBlock, 1);
    // A power of two lets ringMask wrap positions with a bitwise AND. A block of 512 at 48 kHz
    // needs 2561 samples and gets 4096, with mask 4095.
    ringSize = 1;
    while (ringSize < block + reach + 1) ringSize *= 2;
    for (auto& ring : rings) ring.assign(static_cast<std::size_t>(ringSize), 0.0f);
    for (auto& w : work) w.assign(static_cast<std::size_t>(block), 0.0f);
    for (auto& w : slotDry) w.assign(static_cast<std::size_t>(block), 0.0f);
    ringMask = ringSize - 1;
    rampSteps = std::max(1, static_cast<int>(0.01 * r));
    for (auto& line : dryLines) line.prepare(block);
    for (auto& f : filters) f.prepare(rate, channels);
}

void BlendBlock::designSections(double hz) {
    // Keeps the corner at least 1 Hz and below half the sample rate, where the filter design
    // breaks down. At 48 kHz the upper limit is 23520 Hz.
    const double f = std::min(0.49 * rate, std::max(1.0, hz));
    filters[0].design(velomamp::dsp::Svf::Type::lowPass, f, velomamp::dsp::Svf::butterworthK);
    filters[1].design(velomamp::dsp::Svf::Type::lowPass, f, velomamp::dsp::Svf::butterworthK);
    filters[2].design(velomamp::dsp::Svf::Type::highPass, f, velomamp::dsp::Svf::butterworthK);
    filters[3].design(velomamp::dsp::Svf::Type::highPass, f, velomamp::dsp::Svf::butterworthK);
}

void BlendBlock::designCrossover() {
    // Takes one copy of the atomic amount, so the switch, the wet gain and the dry amount derived
    // from it agree even if a control moves meanwhile.
    blend = blendAmount.load(std::memory_order_relaxed);
    blendOn = blend > 0.0f;
    wetGain = blendOn ? 1.0f : 0.0f;
    dryAmount = 1.0f - blend;
    designed = true;
    crossoverCopy = crossoverHz.load(std::memory_order_relaxed);
    designSections(crossoverCopy);
    clearProcessingState();
    blendActive = blendOn ? !bypassed : false;
}

void BlendBlock::clearProcessingState() {
    for (auto& f : filters) f.reset();
    for (auto& ring : rings) std::fill(ring.begin(), ring.end(), 0.0f);
    // Empties the line but keeps its current delay, ending any fade.
    for (auto& line : dryLines) line.clear(line.delay);
    writePos = 0;
    readCounter = 0;
    for (auto& s : slots) {
        for (auto& section : s.allpassState) section.fill(0.0);
        // No model number is negative, so -1 differs from all of them, including 0 for no model.
        s.lastModel = -1;
        s.jump(0);
        s.polarity = 1.0f;
        s.coeff = {1.0f, 1.0f};
    }
}

// ---- RigPlayer ----------------------------------------------------------------------

RigPlayer::RigPlayer() {
    // The slot pointers must be valid from the start, since latencySamples dereferences them
    // without a check.
    slotStage[0].store(&fixedStages[0]);
    slotStage[1].store(&fixedStages[1]);
    slotDelay[0].store(0);
    slotDelay[1].store(0);
    flat[0].store(true);
    flat[1].store(true);
    // Logarithmic grid with 40 points per decade: i = 40 gives 200 Hz and i = 80 gives 2000 Hz.
    // The last point is added as a literal, so the top is exactly 20000 whatever pow rounds to.
    for (int i = 0; i < 120; ++i) playerGrid.push_back(20.0 * std::pow(1000.0, i / 120.0));
    playerGrid.push_back(20000.0);
    for (auto* f : {&filterStage[0], &filterStage[1], &blendStage}) f->rate = 48000.0;
}

RigPlayer::~RigPlayer() = default;

int RigPlayer::latencySamples() const {
    return std::max(slotStage[0].load()->latencySamples(), slotStage[1].load()->latencySamples());
}

void RigPlayer::prepare(double rate, int maxBlockSize, int channelCount) {
    // Stays false until all buffers are sized, and also after the early return for an unsupported
    // channel count.
    prepared = false;
    if (channelCount != 1 && channelCount != 2) return;
    // A NaN rate fails both comparisons and so also falls back to 48000.
    sampleRate = rate > 0.0 && rate <= 3000000.0 ? rate : 48000.0;
    blockSize = std::max(maxBlockSize, 1);
    channels = channelCount;

    for (auto& c : cascades) c.state = {};
    redesignFilters = true;
    parkAfter = parkSeconds > 0.0 ? std::llround(parkSeconds * sampleRate) : 0;
    xfadeSamples = std::max<std::int64_t>(1, std::llround(0.015 * sampleRate));

    for (auto& s : fixedStages) s.prepare(sampleRate, blockSize, channels);

    bool planned = true;
    for (auto* f : {&filterStage[0], &filterStage[1], &blendStage}) {
        f->rate = sampleRate;
        // The first failed plan stops the chain: later stages are not planned and are marked
        // unprepared too.
        f->prepared = planned && f->convolver.plan(
                                     static_cast<int>(std::ceil(0.1 * sampleRate)),
                                     std::max(1, static_cast<int>(std::lround(0.05 * sampleRate))), channels);
        planned = f->prepared;
    }

    // The ring must hold the latency of the slowest model rate a slot may play,
    // or the blend's dry path runs early against such a model.
    dryRingLength = std::max(maxSlotLatency(sampleRate), 1) + 1;
    dryRingStride = blockSize;
    dryRing.assign(static_cast<std::size_t>(std::max(channels, 1)),
                   std::vector<float>(static_cast<std::size_t>(dryRingLength), 0.0f));
    dryRingPos = 0;
    recorderOn = 2048;
    recorderCapacity = 2 * static_cast<std::uint64_t>(blockSize) + 2048;
    recorderIn.assign(recorderCapacity, 0.0f);
    recorderOut.assign(recorderCapacity, 0.0f);
    recorderCopy.assign(static_cast<std::size_t>(blockSize), 0.0f);
    for (auto* set : {&slotBInput, &dryBuffer, &scratch})
        for (auto& v : *set) v.assign(static_cast<std::size_t>(blockSize), 0.0f);
    for (auto& line : slotLines) line.prepare(blockSize);
    blendBlock.prepare(blockSize, channels, sampleRate);
    delayFade = std::max(1, static_cast<int>(0.01 * sampleRate));

    // Has to follow the allocations above, since it fills the buffers at their present size.
    resetSignalState();
    // Starts as a very long silence. The value is about a quarter of the 64-bit range, so adding
    // block lengths to it has ample room before overflow.
    silentSamples.store((std::int64_t{1} << 61) - 1, std::memory_order_relaxed);
    activeBands[0].count = activeBands[1].count = 0;

    // The smoothed gains start on their targets, so the first block does not ramp from values of
    // an earlier run.
    inputNow.value = inputGain.load(std::memory_order_relaxed);
    outputNow.value = outputGain.load(std::memory_order_relaxed);
    trimNow.value = trimGain.load(std::memory_order_relaxed);
    const bool levels = useCaptureLevels.load(std::memory_order_relaxed);
    levelNowA.value = levels ? levelGainA.load(std::memory_order_relaxed) : 1.0f;
    levelNowB.value = levels ? levelGainB.load(std::memory_order_relaxed) : 1.0f;
    blendDryNow.value = blendDry.load(std::memory_order_relaxed);
    blendWetNow.value = blendWet.load(std::memory_order_relaxed);

    blendBlock.designCrossover();
    prepared = true;

    if (active) {
        rebuildFilters(0);
        rebuildBands(0);
        rebuildFilters(1);
        rebuildBands(1);
        rebuildBlend();
    }
    // Runs without an active device too, because it records the rate that the next change is
    // measured against.
    rescaleModelDelays();
    if (active) rebuildAlignment();
}

void RigPlayer::resetSignalState() {
    // Settles on the latest requested delay, even if a fade had not reached it yet.
    for (auto& line : slotLines) line.clear(line.targetDelay);
    for (auto& runner : bandRunners)
        for (auto& b : runner.bands) b.state = {};
    for (auto& c : cascades) c.state = {};
    blendBlock.clearProcessingState();
    blendBlock.active = false;
    blendBlock.onValue = blendBlock.dryShare = 0.0f;
    blendBlock.processedShare = 1.0f;
    for (auto& ring : dryRing) std::fill(ring.begin(), ring.end(), 0.0f);
    dryRingPos = 0;
    for (auto* set : {&slotBInput, &dryBuffer, &scratch})
        for (auto& v : *set) std::fill(v.begin(), v.end(), 0.0f);
}

std::int64_t RigPlayer::settleFor(const NamStage& s) const {
    const int p = s.prewarmSamples();
    if (p < 1) return 0;
    const double modelRate = NamStage::rateMatch(sampleRate, s.modelSampleRate()).modelRate;
    const double ratio = sampleRate > 0.0 && modelRate > 0.0 ? sampleRate / modelRate : 1.0;
    // Prewarm counts model samples, the result host samples. For example, 4800 samples of a 48 kHz
    // model on a 96 kHz host become 9600, plus the stage's latency and one block.
    return static_cast<std::int64_t>(std::ceil(p * ratio)) + s.latencySamples() + blockSize;
}

void RigPlayer::recomputeSlotDelays() {
    const int captures[2] = {slotCaptureA, slotCaptureB};
    for (int k = 0; k < 2; ++k) {
        const int c = captures[k];
        // Model numbers are the file index plus one, so 0 can mean none. A capture index out of
        // range, such as -1, gives 0 as well.
        const std::uint64_t m =
            c >= 0 && c < static_cast<int>(captureModel.size())
                ? static_cast<std::uint64_t>(captureModel[static_cast<std::size_t>(c)] + 1)
                : 0;
        // Model and delay share one word, so a reader can never pair a delay with the wrong model.
        // Model 5 with delay 7 is stored as (5 << 32) | 7.
        slotDelay[static_cast<std::size_t>(k)].store((m << 32) | delayOfModel(m, *slotStage[k].load()),
                                                     std::memory_order_relaxed);
    }
}

void RigPlayer::rescaleModelDelays() {
    const double ratio = previousRate > 0.0 ? sampleRate / previousRate : 1.0;
    // Must be updated before the return below, or a later change would scale by the wrong ratio.
    previousRate = sampleRate;
    if (!active) return;
    recomputeSlotDelays();
    for (int k = 0; k < 2; ++k) {
        SlotState& s = schedule.slot[static_cast<std::size_t>(k)];
        if (s.installed == 0) continue;
        const NamStage& st = *slotStage[k].load();
        const bool settling = s.runSamples < s.settle;
        s.settle = settling ? 0 : settleFor(st);
        // The run count is in host samples, so it is scaled to keep the same time: 48000 at 48 kHz
        // becomes 96000 at 96 kHz.
        if (ratio > 0.0 && ratio < 1e9)
            s.runSamples = std::llround(static_cast<double>(s.runSamples) * ratio);
        // Uses the model installed in the slot, which can differ from the planned one that
        // recomputeSlotDelays has just stored. The wet and dry lines get the same delay, without a
        // fade.
        const int d = static_cast<int>(delayOfModel(s.installed, st));
        appliedDelay[static_cast<std::size_t>(k)] = d;
        slotLines[static_cast<std::size_t>(k)].clear(d);
        blendBlock.dryLines[static_cast<std::size_t>(k)].clear(d);
    }
    // A model placed but not yet taken over still carries numbers for the old rate and block size,
    // so its record is refreshed.
    if (placed.load()) {
        const int slot = placedSlot.load() & 1;
        const NamStage& st = *slotStage[slot].load();
        settleSamples.store(settleFor(st));
        placedDelay.store(static_cast<int>(delayOfModel(placedModelId.load(), st)));
    }
}

void RigPlayer::updateStageFilters() {
    const auto apply = [&](StageFilter& out, const Library::Filter& f) {
        // Accepts slopes of 6 to 48 dB per octave in steps of 6, each step being one filter order,
        // so 24 gives order 4. Anything else is published as off, with all three values zero.
        const bool on = stage.kind == 0 && f.hz > 0.0 && f.dbPerOct % 6 == 0 && f.dbPerOct >= 6 &&
                        f.dbPerOct <= 48 && (f.placement == "pre" || f.placement == "post");
        out.hz.store(on ? f.hz : 0.0, std::memory_order_relaxed);
        out.order.store(on ? f.dbPerOct / 6 : 0, std::memory_order_relaxed);
        out.place.store(on ? (f.placement == "pre" ? 1 : 2) : 0, std::memory_order_relaxed);
    };
    apply(highPassSetting, stage.highPass);
    apply(lowPassSetting, stage.lowPass);
    // Raised after the relaxed stores, so a reader that acquires the new number also sees the
    // settings written before it.
    filterSerial.fetch_add(1);
}

void RigPlayer::clear() {
    active = false;
    // Load jobs carry the generation they were made in, so one from before this call can be told
    // apart.
    ++generation;
    modelIdA.store(0);
    modelIdB.store(0);
    slotMixB.store(0.0f);
    placed.store(false);
    failedSlot.store(0);
    // The slots may point at other stages by now; they return to the player's own, which are
    // emptied below.
    slotStage[0].store(&fixedStages[0]);
    slotStage[1].store(&fixedStages[1]);
    request.store(0);
    liveModelA.store(0);
    liveModelB.store(0);
    // The signal buffers belong to the audio thread, so this raises a flag instead of calling
    // resetSignalState here.
    resetRequested.store(true);
    for (auto& s : fixedStages) s.clearModel();
    files.clear();
    captureModel.clear();
    settings.clear();
    gainControl.clear();
    toneValues.clear();
    blendValues.clear();
    gainSteps = 0;
    gainPosition = 0.0;
    plan = KnobPlan{};
    slotCaptureA = slotCaptureB = -1;
    slotShareB = 0.0;
    stage = Library::Stage{};
    readEntry = nullptr;
    alignment = Alignment{};
    for (int side = 0; side < 2; ++side) {
        flat[static_cast<std::size_t>(side)].store(true);
        // An empty set goes through the mailbox like any other, leaving activeBands to the audio
        // thread.
        publishBands(side, BandSet{});
    }
    blendDry.store(0.0f);
    blendWet.store(1.0f);
    inputGain.store(1.0f);
    outputGain.store(1.0f);
    // Reads the stage settings, so it must come after the stage has been replaced above.
    updateStageFilters();
    trimGain.store(1.0f);
    levelGainA.store(1.0f);
    levelGainB.store(1.0f);
    slotDelay[0].store(0);
    slotDelay[1].store(0);
    modelRates.clear();
}

}  // namespace tarnwick::rigplayer

/*
 * Runs a guitar or bass amplifier chain over audio blocks in place. bind resolves parameter ids to
 * atomics and comes first, since prepare leaves out stages whose parameters are unbound; prepare
 * then sizes the stages and adds up their latency. renderBlock carries the signal through gate,
 * compressor, drive and amplifier, fans it out, and goes on through cabinet, effects, limiter and
 * bypass. Many stage switches become ramps from advanceFade, blended by crossfade against shared
 * dry buffers, so a stage must finish with those buffers before the next one fills them.
 */
#include "engine/render/render.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/utilities/precise_math.h"
#include "engine/utilities/time_constants.h"

namespace velomamp::engine {

namespace {

// Every parameter the chain reads, by id.
#define VELO_RENDER_PARAMETERS(X)                                                                                \
    X(inTrim, "in_trim")                                                                                         \
    X(outTrim, "out_trim")                                                                                       \
    X(outBoost, "out_boost")                                                                                     \
    X(tunerMute, "tuner_mute")                                                                                   \
    X(stereoMode, "stereo_mode")                                                                                 \
    X(bypass, "bypass") X(gateThreshold, "gate_threshold") X(gateDecay, "gate_decay") X(                         \
        gatePos, "gate_pos") X(comp, "comp") X(compAttack, "comp_attack") X(compRelease, "comp_release")         \
        X(compThreshold, "comp_threshold") X(compRatio, "comp_ratio") X(compCharacter, "comp_character") X(      \
            octave, "octave") X(octaveToneHz, "octave_tone_hz") X(driveGain, "drive_gain")                       \
            X(driveTone, "drive_tone") X(driveVolume, "drive_volume") X(drivePresent, "drive_present") X(        \
                packLevelComp, "pack_level_comp") X(preampBoost, "preamp_boost")                                 \
                X(preampSel1, "preamp_sel1") X(preampSel2, "preamp_sel2") X(eqMode, "preamp_eq_mode") X(         \
                    eqHpfOn, "preamp_eq_hpf_on") X(eqHpfHz, "preamp_eq_hpf_hz")                                  \
                    X(eqHpfSlope, "preamp_eq_hpf_slope") X(eqLoDb, "preamp_eq_lo_db") X(                         \
                        eqLoHz, "preamp_eq_lo_hz") X(eqB1Db, "preamp_eq_b1_db") X(eqB1Hz, "preamp_eq_b1_hz")     \
                        X(eqB1Q, "preamp_eq_b1_q") X(eqB2Db, "preamp_eq_b2_db") X(                               \
                            eqB2Hz, "preamp_eq_b2_hz") X(eqB2Q, "preamp_eq_b2_q") X(eqB3On,                      \
                                                                                    "preamp_eq_b3_on")           \
                            X(eqB3Db, "preamp_eq_b3_db") X(eqB3Hz, "preamp_eq_b3_hz") X(                         \
                                eqB3Q, "preamp_eq_b3_q") X(eqHiDb,                                               \
                                                           "preamp_eq_hi_db") X(eqHiHz, "preamp_eq_hi_hz")       \
                                X(eqLpfOn, "preamp_eq_lpf_on") X(eqLpfHz, "preamp_eq_lpf_hz") X(                 \
                                    eqLpfSlope,                                                                  \
                                    "preamp_eq_lpf_slope") X(phaserMix,                                          \
                                                             "phaser_mix") X(phaserRate, "phaser_rate")          \
                                    X(phaserDepth, "phaser_depth") X(phaserFeedback, "phaser_feedback") X(       \
                                        phaserStages,                                                            \
                                        "phaser_stages") X(phaserPlace,                                          \
                                                           "phaser_place") X(delaySync, "delay_sync")            \
                                        X(delayHostTempo, "delay_host_tempo") X(delayBpm, "delay_bpm") X(        \
                                            delayDiv,                                                            \
                                            "delay_div") X(delayTimeMs, "delay_time_ms")                         \
                                            X(delayRepeats, "delay_repeats") X(delayDark, "delay_dark") X(       \
                                                delayOffset, "delay_offset") X(delayMix,                         \
                                                                               "delay_mix") X(delayPlace,        \
                                                                                              "delay_place")     \
                                                X(delayPresent, "delay_present") X(                              \
                                                    reverbType,                                                  \
                                                    "reverb_type") X(reverbMix, "reverb_mix")                    \
                                                    X(reverbDecay, "reverb_decay") X(                            \
                                                        reverbPredelay,                                          \
                                                        "reverb_predelay") X(reverbHpfHz, "reverb_hpf_hz")       \
                                                        X(reverbPlace, "reverb_place") X(reverbPresent,          \
                                                                                         "reverb_present")       \
                                                            X(limiterCeiling, "limiter_ceiling") X(              \
                                                                filter,                                          \
                                                                "filter") X(filterMode, "filter_mode")           \
                                                                X(filterDirection, "filter_direction") X(        \
                                                                    filterResonance, "filter_resonance")         \
                                                                    X(filterRange, "filter_range") X(            \
                                                                        filterKeepLows,                          \
                                                                        "filter_keep_lows") X(filterKeepHz,      \
                                                                                              "filter_keep_"     \
                                                                                              "hz")              \
                                                                        X(filterReleaseMs,                       \
                                                                          "filter_release_ms")                   \
                                                                            X(chorus, "chorus") X(               \
                                                                                chorusRateHz,                    \
                                                                                "chorus_rate_"                   \
                                                                                "hz") X(chorusCrossoverHz,       \
                                                                                        "chorus_crossover_"      \
                                                                                        "hz") X(cabMix,          \
                                                                                                "cab_mix")       \
                                                                                X(bassHpfOn, "bass_hpf_on")      \
                                                                                    X(bassHpf, "bass_hpf") X(    \
                                                                                        bassHpfHz4,              \
                                                                                        "bass_hpf_hz_"           \
                                                                                        "4") X(bassHpfHz5,       \
                                                                                               "bass_"           \
                                                                                               "hpf_hz_"         \
                                                                                               "5")              \
                                                                                        X(bassLpfOn,             \
                                                                                          "b"                    \
                                                                                          "a"                    \
                                                                                          "s"                    \
                                                                                          "s"                    \
                                                                                          "_"                    \
                                                                                          "l"                    \
                                                                                          "p"                    \
                                                                                          "f"                    \
                                                                                          "_"                    \
                                                                                          "o"                    \
                                                                                          "n") X(bassLpf,        \
                                                                                                 "bass"          \
                                                                                                 "_lp"           \
                                                                                                 "f")            \
                                                                                            X(bassLpfHzFingers,  \
                                                                                              "bass_lpf_hz_"     \
                                                                                              "fingers")         \
                                                                                                X(bassLpfHzSlap, \
                                                                                                  "bass_"        \
                                                                                                  "lpf_hz_"      \
                                                                                                  "slap")

// The enum and the id table below expand the same list, so a parameter's number is also the index
// of its id and of its pointer in Bound. Adding an entry to the list keeps the three in step.
enum P : int {
#define X(name, id) name,
    VELO_RENDER_PARAMETERS(X)
#undef X
        kParameterCount
};

constexpr const char* kParameterIds[kParameterCount] = {
#define X(name, id) id,
    VELO_RENDER_PARAMETERS(X)
#undef X
};

// Bounds both the delay that checkBypassWire offers to the amplifier's dry line and the block size
// that line is prepared with. 262144 samples are about 5.5 s at 48 kHz.
constexpr int kDryLineLimit = 262144;
// Input samples of this magnitude or more are a fault upstream, not audio
// (400 dB above full scale). What passes leaves the chain's gains and filters
// 10^18 of room below float's limit, where an overflow would turn into Inf
// and NaN.
constexpr float kInputLimit = 1e20f;
// The delay of the drive's dry line, of the latency reported for the drive and of its warm-up. The
// three share this constant because the dry and driven signals would no longer line up if one of
// them differed.
constexpr int kDriveLatency = dsp::Drive::tapsPerPhase - 1;
// Indexed by the slope parameter, rounded and clamped to 0..4. A product without the parameter
// reads 1 and so gets 12.
constexpr int kSlopes[5] = {6, 12, 18, 24, 48};
constexpr float kGateCloseMs[2] = {100.0f, 35.0f};  // "Normal", "Metal"

// -100 dB and below is true silence rather than a tiny gain, and a NaN fails the comparison and
// gives silence too. For example 6 dB gives about 1.995 and -20 dB gives 0.1.
float dbToGain(float db) noexcept {
    return db > -100.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

// Zero is caught before the logarithm, and the result has a floor of -90 dB, so a meter is not
// handed minus infinity. A peak of 0.5 reads about -6.02 dB.
float peakToDb(float p) noexcept {
    return p > 0.0f ? std::max(-90.0f, 20.0f * std::log10(p)) : -90.0f;
}

// The steady clock does not jump when the system time is set, so the differences used as stage
// timings cannot turn negative.
std::int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns a float parameter into a choice index. In the default rounding mode halves go to the even
// neighbour, so 0.5 gives 0 and 1.5 gives 2. The clamp comes before the cast because converting a
// float outside int's range is undefined, and NaN or infinity gives 0.
int roundEven(float v) noexcept {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::nearbyint(std::clamp(v, -1e9f, 1e9f)));
}

// With the sign bit masked off, infinity is exactly 0x7f800000 and a NaN lies above it. As an
// integer comparison the test does not depend on how the compiler treats floating-point special
// cases.
bool notFinite(float x) noexcept {
    return (std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) >= 0x7f800000u;
}

// The larger magnitude of the lowest and highest sample over the first count channels; with no
// channels the peak is 0.
float channelsPeak(const float* const* ch, int count, int n) noexcept {
    float p = 0.0f;
    for (int c = 0; c < count; ++c) {
        const auto r = juce::FloatVectorOperations::findMinAndMax(ch[c], n);
        p = std::max({p, std::abs(r.getStart()), std::abs(r.getEnd())});
    }
    return p;
}

// The first sample gets from and the last one stops a step short of to: from 0 to 1 over four
// samples the gains are 0, 0.25, 0.5 and 0.75. The caller therefore has to store to as the next
// block's from, which then continues the line without a repeated value.
void gainRamp(float* const* ch, int count, int n, float from, float to) noexcept {
    if (n <= 0) return;
    if (from == to) {
        if (to != 1.0f)
            for (int c = 0; c < count; ++c) juce::FloatVectorOperations::multiply(ch[c], to, n);
        return;
    }
    const float step = (to - from) / static_cast<float>(n);
    for (int c = 0; c < count; ++c) {
        float* x = ch[c];
        for (int i = 0; i < n; ++i) x[i] *= from + step * static_cast<float>(i);
    }
}

// A failed exchange reloads seen, so the loop ends either with v stored or with a value at least
// as large in place. A reader that resets the peak between the load and the exchange is noticed
// and not overwritten with a stale comparison. A NaN compares false and leaves the target alone.
void raiseTo(std::atomic<float>& target, float v) noexcept {
    float seen = target.load(std::memory_order_relaxed);
    while (v > seen && !target.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
}

}  // namespace

// The parameter atomics in the order of the enum. An entry is null where the product's lookup
// found no such parameter, so readers go through value() with a fallback or test the pointer
// first.
struct Render::Bound {
    std::array<std::atomic<float>*, kParameterCount> p{};
    std::atomic<float>* operator[](int i) const noexcept { return p[static_cast<std::size_t>(i)]; }
};

// The trace is fed from the first compressor alone, so the second one is not asked to record.
Render::Render() : bound(std::make_unique<Bound>()) {
    tickSeconds = 1.0 / static_cast<double>(juce::Time::getHighResolutionTicksPerSecond());
    compressors[0].recordTrace = true;
}

Render::~Render() = default;

// Replaces the convolver that the cabinet stage runs. Once a prepare function is set, prepare
// calls it instead of planning cabConvolver itself.
void Render::bindCabinet(dsp::PartitionedConvolver& convolver, CabinetPrepare prepareCabinet) {
    cab = &convolver;
    cabinetPrepare = std::move(prepareCabinet);
}

// Does the string lookups once, so that the audio thread reads parameters through stored pointers.
// prepare takes its starting gains, fades and readiness from these pointers and so has to run
// after this.
void Render::bind(const ChainFlags& flags, const ParameterLookup& lookup,
                  std::span<const std::string_view> guardedIds) {
    chain = flags;
    for (int i = 0; i < kParameterCount; ++i)
        bound->p[static_cast<std::size_t>(i)] = lookup(kParameterIds[i]).value;
    for (int r = 0; r < kStageCount; ++r) {
        // A row without an id keeps a null pointer, which stageRuns counts as switched on.
        const StageRow& row = stageTable[static_cast<std::size_t>(r)];
        stageOn[static_cast<std::size_t>(r)] = row.onId != nullptr ? lookup(row.onId).value : nullptr;
        stagePresent[static_cast<std::size_t>(r)] =
            row.presentId != nullptr ? lookup(row.presentId).value : nullptr;
    }
    paramGuards.clear();
    for (std::string_view id : guardedIds) {
        const ParameterRef ref = lookup(id);
        if (ref.value == nullptr) continue;
        // For these ids a value that is not finite is replaced by the last finite one; the other
        // guarded ids fall back to their default. lastGood starts at the default, so there is
        // something to restore before the first clean read.
        const bool keep = id == "octave" || id == "filter" || id == "chorus" || id == "comp" ||
                          id == "comp_threshold" || id == "comp_ratio";
        paramGuards.push_back({ref.value, ref.defaultValue, keep, ref.defaultValue});
    }
}

// A stage runs when it is both present and on. A product that lacks one of the two parameters is
// treated as if it stood at on, so a stage without a switch runs.
bool Render::stageRuns(int row) const noexcept {
    const auto* present = stagePresent[static_cast<std::size_t>(row)];
    const auto* on = stageOn[static_cast<std::size_t>(row)];
    return (present == nullptr || present->load(std::memory_order_relaxed) > 0.5f) &&
           (on == nullptr || on->load(std::memory_order_relaxed) > 0.5f);
}

// ---------------------------------------------------------------- gain smoother

void Render::GainSmoother::reset(float value, int rampLength) noexcept {
    // Jumps to the value with no ramp pending, which is why prepare uses it: the first block
    // starts at the set gain instead of gliding to it.
    current = target = value;
    step = 0.0f;
    left = 0;
    length = rampLength;
}

// This is called once a block, and an unchanged target must return early or a ramp longer than a
// block would be restarted each time and never arrive. A new target starts a full-length ramp from
// wherever the gain stands now, so a change in mid-ramp makes no jump.
void Render::GainSmoother::setTarget(float value) noexcept {
    if (value == target) return;
    if (length < 1) {
        current = target = value;
        left = 0;
        return;
    }
    target = value;
    left = length;
    step = (target - current) / static_cast<float>(length);
}

// Continues the ramp across block borders through left, then applies the settled gain to the rest
// of the block in one vector operation, which is skipped at unity.
void Render::GainSmoother::apply(float* const* channels, int numChannels, int n) noexcept {
    int i = 0;
    if (left > 0) {
        for (; i < n && left > 0; ++i) {
            --left;
            // The last step takes the target itself, so that the rounding errors of the added
            // steps do not stay in the settled gain and the test against 1 can succeed.
            current = left == 0 ? target : current + step;
            for (int c = 0; c < numChannels; ++c) channels[c][i] *= current;
        }
    }
    if (i < n && current != 1.0f)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply(channels[c] + i, current, n - i);
}

// ---------------------------------------------------------------- fades

Render::FadeRamp Render::advanceFade(StageFade& fade, bool running, int n) noexcept {
    // Moves a stage's mix towards 1 or 0 for this block and returns the ramp to be applied. It is
    // stateful, so a stage may call it once per block; a second call would use up part of the fade
    // unheard.
    const float t = running ? 1.0f : 0.0f;
    // A mix that is not a number starts again from the far end, so the stage makes one full fade
    // and is then back in a known state.
    if (!std::isfinite(fade.mix)) fade.mix = 1.0f - t;
    const float diff = std::abs(fade.mix - t);
    // A distance within one float rounding step counts as arrived. The mix is then set to exactly
    // 0 or 1, which later code relies on when it compares the mix with these values.
    const float tolerance =
        std::max(std::numeric_limits<float>::min(), std::max(std::abs(fade.mix), std::abs(t)) * 0x1p-23f);
    if (diff <= tolerance) {
        fade.mix = t;
        return {t, t, 0, false};
    }
    if (n < 1) return {fade.mix, fade.mix, 0, false};
    // The number of samples the fade still needs, within this block. At 48 kHz the step is 1/720:
    // a fade-in over blocks of 512 ends the first block at about 0.711, and the second one ramps
    // for roughly 208 samples and stays at 1 for the rest.
    const int count = std::clamp(static_cast<int>(std::ceil(diff / std::max(fade.step, 1e-9f))), 1, n);
    const float end = t == 1.0f ? std::min(fade.mix + static_cast<float>(count) * fade.step, 1.0f)
                                : std::max(fade.mix - static_cast<float>(count) * fade.step, 0.0f);
    FadeRamp ramp{fade.mix, end, count, true};
    fade.mix = end;
    return ramp;
}

// Blends against the shared dry buffers, which the calling stage must have filled with this
// block's dry signal beforehand. There are two of them, so numChannels must not exceed 2.
void Render::crossfade(float* const* channels, int numChannels, int n, const FadeRamp& ramp) noexcept {
    const float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    crossfade(channels, numChannels, n, ramp, dry);
}

void Render::crossfade(float* const* channels, int numChannels, int n, const FadeRamp& ramp,
                       const float* const* dry) noexcept {
    // The slope is taken from the ramp's real ends, not from the fade's step, because advanceFade
    // may have cut the end off at 0 or 1. Samples past count stay at the end value.
    const float slope = (ramp.end - ramp.start) / static_cast<float>(std::max(ramp.count, 1));
    for (int c = 0; c < numChannels; ++c) {
        float* x = channels[c];
        const float* d = dry[c];
        for (int i = 0; i < n; ++i) {
            const float g = i < ramp.count ? ramp.start + static_cast<float>(i) * slope : ramp.end;
            // In this form a gain of 0 returns the dry sample exactly when the wet one is finite.
            x[i] = (x[i] - d[i]) * g + d[i];
        }
    }
}

// Tells whether the two dry buffers can hold this block. Where a stage finds no room it switches
// without a crossfade instead of writing past the buffers.
bool Render::dryRoom(int channels, int n) const noexcept {
    return channels <= 2 && n <= dryCapacity;
}

// ---------------------------------------------------------------- preparation

int Render::prepare(double sampleRate, int maximumBlockSize, int inputChannels, int outputChannels) {
    // B is the block size, at least 1, and S the one or two channels the chain itself runs. The
    // limiter gets W, which is at least two, even for a mono host.
    const int B = std::max(1, maximumBlockSize);
    const int N = std::max({inputChannels, outputChannels, 0});
    const int S = N < 2 ? 1 : 2;
    const int W = std::max(2, N);
    const double R = sampleRate > 0.0 ? sampleRate : 48000.0;
    const bool rateValid = sampleRate > 0.0 && sampleRate <= 3000000.0;
    // The fade step per sample for a 15 ms fade: 1/720, about 0.00139, at 48 kHz. Without a valid
    // rate the step is 1 and a fade is over after one sample.
    const float H = sampleRate > 0.0 ? static_cast<float>(1000.0 / (15.0 * sampleRate)) : 1.0f;
    sr = sampleRate;
    maxBlock = B;
    hostInputs = std::max(inputChannels, 0);
    hostOutputs = std::max(outputChannels, 0);
    const Bound& b = *bound;

    // Amplifier equaliser, monitor, trims.
    ampEq.prepare(R, S);
    ampEq.design(ampEqRecord(), true);
    monitor.prepare(sampleRate, B);
    // The trims start where their parameters stand, so the first block does not ramp in from
    // another gain.
    inTrimGain = stageRuns(kStageIn) ? dbToGain(value(b[inTrim], 0.0f)) : 1.0f;
    outTrimGain = dbToGain(value(b[outTrim], 0.0f));
    foldScratch.assign(static_cast<std::size_t>(B), 0.0f);
    routerPrepared = false;

    // Limiter: its latency is part of the chain's, and its dry rings keep a
    // switched-off limiter in step with a running one.
    limiterReady = rateValid && N <= 16 && limiter.prepare(sampleRate, W, B);
    if (limiterReady) {
        // The limiter is set 1 dB below the ceiling parameter, so -0.3 becomes -1.3. runLimiter
        // uses the same offset and the two must stay equal.
        limiter.update({value(b[limiterCeiling], -0.3f) - 1.0, 60.0});
        limiter.reset();
    }
    const int limLatency = limiterReady ? limiter.latencySamples() : 0;
    // Stored before checkBypassWire runs at the end of this function, which adds it to the total;
    // it is 0 if the limiter could not be prepared.
    limiterLatencySamples.store(limLatency, std::memory_order_relaxed);
    limiterRings.prepare(2, limLatency);
    // No real ceiling has this value, so the first block in runLimiter sees a change and sets the
    // limiter again.
    lastCeiling = 1e9;

    // Cabinet: planned empty; the impulse-response slot loads it afterwards.
    if (cabinetPrepare) {
        cabPlanOk = cabinetPrepare(sampleRate, B, S) && rateValid;
    } else {
        // The mutex is held while the engine's own convolver is planned; a bound prepare function
        // is called without it.
        std::lock_guard<std::mutex> lock(cabinetMutex);
        cabPlanOk = rateValid && cabConvolver.prepare(sampleRate, B, S);
    }

    // Guitar gate, delay, reverb. The chain never runs more than two
    // channels, so they are prepared for at most two.
    gateReady = false;
    // The guitar's stages are marked as not ready first and stay so in a bass product, where
    // prepareBass sets up separate ones.
    delayReady = reverbReady = false;
    if (!chain.bass) {
        if (N >= 1 && N <= 16) {
            // The gate starts in its present on or off state. Rates of 1000 Hz or less, zero
            // included, are replaced by 48 kHz.
            gateReady = gate.prepare(sampleRate > 1000.0 ? sampleRate : 48000.0, S, B, stageRuns(kStageGate));
            const float decay = value(b[gateDecay], 0.0f);
            gate.settings.closeMs = kGateCloseMs[std::clamp(roundEven(decay), 0, 1)];
            gate.update(gate.settings);
            // The raw parameter value is remembered, not the clamped index, so that the block code
            // can tell a moved control from an unmoved one without updating the gate each time.
            gateDecaySeen = decay;
        }
        delayReady = delay.prepare(B, S, sampleRate);
        reverbReady = reverb.prepare(B, S, sampleRate);
    }

    // The amplifier, for one or two channels only.
    ampReady = false;
    // With no amplifier attached or no host channels ampReady stays false and the stage leaves the
    // signal as it is, apart from its gains and equaliser.
    if (amp != nullptr && N >= 1) {
        amp->prepare(rateValid ? sampleRate : 48000.0, B, S);
        ampReady = true;
    }

    // Optional stages of the product.
    compReady = false;
    // An optional stage needs both the product's flag and its main parameter. If one is absent the
    // ready flag stays false and renderBlock passes the stage over.
    if (!chain.bass && chain.hasComp && b[comp] != nullptr) {
        const double amount = std::clamp<double>(value(b[comp], 0.0f), 0.0, 1.0);
        for (auto& c : compressors) {
            c.prepare(B, sampleRate);
            c.setAmount(amount);
        }
        compReady = true;
        // The second compressor has no history yet, so the first block with two channels brings it
        // in through joinRunning.
        secondCompIdle = true;
    }
    compressorTrace.prepare(sampleRate);
    driveReadyPrepared = false;
    if (!chain.bass && chain.hasDrive && b[driveGain] != nullptr) {
        for (auto& d : drives) d.prepare(R);
        driveDryLine.prepare(kDriveLatency);
        // Both drives have to be ready because a stereo block runs them as a pair.
        driveReadyPrepared = drives[0].ready && drives[1].ready;
    }
    driveEngaged = driveReady = false;
    driveChannels = 0;
    phaserReady = false;
    if (!chain.bass && chain.hasPhaser && b[phaserMix] != nullptr) {
        phaser.prepare(
            B, R,
            dsp::Phaser::fromParameters(value(b[phaserMix], 50.0f), value(b[phaserRate], 0.5f),
                                        value(b[phaserDepth], 0.7f), value(b[phaserFeedback], 0.0f),
                                        value(b[phaserStages], 4.0f)),
            stageRuns(kStagePhaser));
        phaserReady = true;
    }
    inputFilter.prepare(R);
    octaveReady = false;
    if (!chain.bass && chain.hasOctave && b[octave] != nullptr && b[octaveToneHz] != nullptr) {
        octaver.applied = false;
        octaver.update(octaveControls());
        octaveReady = octaver.prepare(B, S, sampleRate);
    }

    if (chain.bass) prepareBass(B, S, sampleRate);

    // Gate-learning feed: a 3 kHz one-pole high-pass, 5 ms and 150 ms mean squares.
    learnK = static_cast<float>(std::exp(-2.0 * juce::MathConstants<double>::pi * 3000.0 / R));
    learnFastCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * R)));
    learnSlowCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.15 * R)));
    learnX1 = learnY = learnFast = learnSlow = 0.0f;

    // Dry sides of the crossfades and the amplifier's dry line.
    for (auto& d : dryBuffers) d.assign(static_cast<std::size_t>(B), 0.0f);
    // dryRoom compares block lengths with this, so it has to match the size the dry buffers were
    // just given.
    dryCapacity = B;
    ampDryLine.prepare(std::min(B, kDryLineLimit));

    // Stage fades start where their rows stand.
    for (int r = 0; r < kStageCount; ++r) {
        bool counts = true;
        if (r == kStageComp) counts = chain.bass || chain.hasComp;
        if (r == kStageOctave) counts = chain.bass || chain.hasOctave;
        if (r == kStageEnvelope || r == kStageChorus) counts = chain.bass;
        if (r == kStageDrive) counts = !chain.bass && chain.hasDrive;
        if (r == kStagePhaser) counts = !chain.bass && chain.hasPhaser;
        stageFade[static_cast<std::size_t>(r)] = {counts && stageRuns(r) ? 1.0f : 0.0f, H};
    }
    // The guitar's compressor also counts as off when its amount is zero, the same condition that
    // renderBlock uses. With the switch alone, a compressor at zero would start at full mix and
    // fade out in the first block.
    if (!chain.bass && chain.hasComp && b[comp] != nullptr)
        stageFade[kStageComp].mix = stageRuns(kStageComp) && value(b[comp], 0.0f) > 0.0f ? 1.0f : 0.0f;

    // The raw input, delayed by the chain's latency, for the bypass.
    inputDelay.length = std::max(2, B + static_cast<int>(std::ceil(0.5 * std::max(sampleRate, 0.0))));
    inputDelay.writeIndex = 0;
    for (auto& r : inputDelay.ring) r.assign(static_cast<std::size_t>(inputDelay.length), 0.0f);
    for (auto& o : inputDelay.out) o.assign(static_cast<std::size_t>(B), 0.0f);
    inputDelayChannels = 1;
    // The mix of this fade is the processed share: 1 is the chain and 0 the delayed raw input, so
    // a bypassed plug-in starts at 0.
    bypassFade = {value(b[bypass], 0.0f) >= 0.5f ? 0.0f : 1.0f, H};

    // Gains of the amplifier and the boost.
    deviceGainCurrent = deviceInputGain.load(std::memory_order_relaxed);
    // The make-up gain glides over 20 ms (960 samples at 48 kHz) and the boost over 15 ms (720
    // samples). A length of zero, without a rate, makes later targets jump.
    makeup.reset(dbToGain(deviceMakeupDb.load(std::memory_order_relaxed)),
                 static_cast<int>(std::floor(0.02 * std::max(sampleRate, 0.0))));
    boost.reset(boostTarget(), static_cast<int>(std::floor(0.015 * std::max(sampleRate, 0.0))));
    tunerMuteGain = stageRuns(kStageTuner) && value(b[tunerMute], 0.0f) > 0.5f ? 0.0f : 1.0f;
    cabGain = cabSilence.load(std::memory_order_relaxed) ? 0.0f : 1.0f;

    // This comes after the amplifier, the limiter and the dry line have been prepared, since it
    // reads the latencies of the first two and offers a length to the third.
    const int total = checkBypassWire();
    updateAmpEq();
    if (!chain.bass) {
        updateDelayTime(hostTempo);
        updateReverbType();
    }
    return total;
}

// ---------------------------------------------------------------- latency

int Render::checkBypassWire() {
    // Adds up the latency of amplifier, drive and limiter, publishes it for the bypass delay and
    // returns it. It can write to the log, so it does not belong on the audio thread.
    const int L = amp != nullptr ? std::max(amp->latencySamples(), 0) : 0;
    // Counted whenever the drive is part of the chain, whether it is switched on or not, because
    // runDrive sends the signal through an equally long delay while it is off.
    const int D = driveTermApplies() ? kDriveLatency : 0;
    const int T = limiterLatencySamples.load(std::memory_order_relaxed);
    // The longer set is filled here and published with one atomic store; the
    // audio thread swaps it in at its next block and never resizes anything.
    const int grown = std::clamp(L, 0, kDryLineLimit);
    // The line is lengthened and not shortened here, and a new length is offered once no earlier
    // offer is still pending.
    if (grown > ampDryLine.carried() && ampDryLine.pending() == 0) ampDryLine.offerLength(grown);
    // Logged once per instance: the flag is set before the message is written and is not cleared
    // here.
    if (!shortfallLogged && ampDryLine.shortfall()) {
        shortfallLogged = true;
        const int asked = amp != nullptr ? amp->latencySamples() : 0;
        const int carried = ampDryLine.carried();
        juce::Logger::writeToLog(
            juce::String("VelomAmp: bypass wire ") + "0" + " was asked for more delay than it carried, at " +
            juce::String(sr) + " Hz. It was asked for " + juce::String(asked) + " and now carries " +
            juce::String(carried) +
            (carried < asked
                 ? juce::String::fromUTF8(" \xe2\x80\x94 it has NOT caught up, so the shortfall is standing.")
                 : juce::String::fromUTF8(" \xe2\x80\x94 it has caught up, so the shortfall was the blocks "
                                          "between a model landing and this pump.")));
    }
    // The total takes the amplifier's latency as reported, without the dry line's limit.
    const int total = L + D + T;
    bypassLatency.store(total, std::memory_order_relaxed);
    return total;
}

// Depends on the drive being present and not on its on/off switch. That keeps the reported latency
// constant when a player presses the switch; a product without a presence parameter counts as
// having the drive present.
bool Render::driveTermApplies() const noexcept {
    const Bound& b = *bound;
    return !chain.bass && chain.hasDrive && b[driveGain] != nullptr && b[driveTone] != nullptr &&
           b[driveVolume] != nullptr && (b[drivePresent] == nullptr || value(b[drivePresent], 1.0f) > 0.5f);
}

// The sum of the delay's, the reverb's and the cabinet's tails and a fixed allowance, held between
// 8 and 30 seconds. If a tail is infinite or not a number the answer is the full 30 seconds.
double Render::tailLengthSeconds() const noexcept {
    const dsp::TempoDelay& d = chain.bass ? bassDelay : delay;
    const dsp::Reverb& r = chain.bass ? bassReverb : reverb;
    const double t = static_cast<double>(d.tailSeconds.load()) + (chain.bass ? 0.17101265341043473 : 0.1) +
                     r.tailSeconds.load() + cab->irSeconds.load(std::memory_order_relaxed);
    return std::clamp(std::isfinite(t) ? t : 30.0, 8.0, 30.0);
}

// ---------------------------------------------------------------- parameter records

dsp::AmpEq::Params Render::ampEqRecord() const noexcept {
    const Bound& b = *bound;
    dsp::AmpEq::Params p;
    // Rounds and clamps before indexing, so an out-of-range or non-finite parameter still picks a
    // valid entry: 7 gives the last slope and NaN the first.
    const auto slope = [&](int id) { return kSlopes[std::clamp(roundEven(value(b[id], 1.0f)), 0, 4)]; };
    p.hpfOn = value(b[eqHpfOn], 0.0f) > 0.5f;
    p.hpfHz = value(b[eqHpfHz], 80.0f);
    p.hpfSlope = slope(eqHpfSlope);
    p.loDb = value(b[eqLoDb], 0.0f);
    p.loHz = value(b[eqLoHz], 100.0f);
    p.b1Db = value(b[eqB1Db], 0.0f);
    p.b1Hz = value(b[eqB1Hz], 400.0f);
    p.b1Q = value(b[eqB1Q], 1.0f);
    p.b2Db = value(b[eqB2Db], 0.0f);
    p.b2Hz = value(b[eqB2Hz], 2500.0f);
    p.b2Q = value(b[eqB2Q], 1.0f);
    p.b3On = value(b[eqB3On], 0.0f) > 0.5f;
    p.b3Db = value(b[eqB3Db], 0.0f);
    p.b3Hz = value(b[eqB3Hz], 3000.0f);
    p.b3Q = value(b[eqB3Q], 8.0f);
    p.hiDb = value(b[eqHiDb], 0.0f);
    p.hiHz = value(b[eqHiHz], 8000.0f);
    p.lpfOn = value(b[eqLpfOn], 0.0f) > 0.5f;
    p.lpfHz = value(b[eqLpfHz], 10000.0f);
    p.lpfSlope = slope(eqLpfSlope);
    // With this flag set the tone bands are flattened, so that they do not act on the signal a
    // second time; for the guitar this also requires eqMode 0.
    const bool deviceBands = deviceEqFlag.load(std::memory_order_relaxed);
    if (chain.bass) {
        // The bass product uses the low band, the first band and the high band alone. The other
        // bands are overridden here, so values left in their parameters have no effect.
        p.hpfOn = false;
        p.b2Db = 0.0;
        p.b3On = false;
        p.b3Db = 0.0;
        p.lpfOn = false;
        // The bass middle is kept between 200 and 3000 Hz whatever the parameter's own range
        // allows.
        p.b1Hz = std::clamp(p.b1Hz, 200.0, 3000.0);
        if (deviceBands) p.loDb = p.b1Db = p.hiDb = 0.0;
    } else if (deviceBands && roundEven(value(b[eqMode], 0.0f)) == 0) {
        // The gains go to zero and the third band off, but the high-pass and low-pass switches
        // keep their settings.
        p.loDb = p.b1Db = p.b2Db = p.b3Db = p.hiDb = 0.0;
        p.b3On = false;
    }
    return p;
}

// Runs once a block, and compares the whole record with the applied one so that an equaliser
// nobody is moving costs no new design.
void Render::updateAmpEq() noexcept {
    const dsp::AmpEq::Params record = ampEqRecord();
    if (!(record == ampEq.applied)) ampEq.design(record, false);
}

// Collects the delay's parameters and hands them over together. The fallbacks apply to a product
// without the parameter, not to a parameter that stands at zero.
void Render::updateDelayTime(double hostBpm) noexcept {
    const Bound& b = *bound;
    dsp::TempoDelay::Parameters p;
    p.sync = value(b[delaySync], 0.0f);
    p.hostTempo = value(b[delayHostTempo], 0.0f);
    p.hostBpm = hostBpm;
    p.bpm = value(b[delayBpm], 120.0f);
    p.division = value(b[delayDiv], static_cast<float>(dsp::kDefaultDelayDivision));
    p.timeMs = value(b[delayTimeMs], 350.0f);
    p.repeats = value(b[delayRepeats], 35.0f);
    p.dark = value(b[delayDark], 0.0f);
    p.offset = value(b[delayOffset], 0.0f);
    p.mix = value(b[delayMix], 25.0f);
    delay.updateTime(p);
}

// Called with every block as well as from prepare, so a changed type or decay reaches the reverb
// before it processes that block.
void Render::updateReverbType() noexcept {
    const Bound& b = *bound;
    dsp::Reverb::Parameters p;
    p.type = value(b[reverbType], 1.0f);
    p.mix = value(b[reverbMix], 20.0f);
    p.decay = value(b[reverbDecay], 1.0f);
    p.predelayMs = value(b[reverbPredelay], 0.0f);
    p.hpfHz = value(b[reverbHpfHz], 120.0f);
    reverb.updateType(p);
}

// Reads each parameter the bass stages need with relaxed loads. The helpers write a field only if
// the parameter exists, so an absent one keeps the default of BlockParams.
BlockParams Render::snapshotParameters(double hostBpm) const noexcept {
    const Bound& b = *bound;
    BlockParams s;
    const auto has = [&](int id) { return b[id] != nullptr; };
    const auto get = [&](int id) { return b[id]->load(std::memory_order_relaxed); };
    const auto readF = [&](int id, float& field) {
        if (has(id)) field = get(id);
    };
    const auto readI = [&](int id, std::int32_t& field) {
        // Choices are rounded here and clamped where they are used as an index, for example 0..12
        // for the delay division.
        if (has(id)) field = roundEven(get(id));
    };
    const auto readB = [&](int id, bool& field) {
        if (has(id)) field = get(id) > 0.5f;
    };
    s.gateOn = stageRuns(kStageGate);
    readF(gateThreshold, s.gateThresholdDb);
    // Needs the parameter to exist: without gatePos the gate acts after the amplifier, whereas the
    // guitar's reading in renderBlock falls back to 0 and so to before it.
    s.gatePre = has(gatePos) && roundEven(get(gatePos)) == 0;
    s.gateDecayLong = has(gateDecay) && roundEven(get(gateDecay)) > 0 ? 1 : 0;
    s.compOn = (chain.bass || chain.hasComp) && stageRuns(kStageComp);
    // An absent comp, octave, filter or chorus reads 0 here instead of the record's default, and
    // an amount of 0 keeps the compressor, for one, from running.
    s.comp = has(comp) ? get(comp) : 0.0f;
    readF(compThreshold, s.compThreshold);
    readF(compRatio, s.compRatio);
    readI(compAttack, s.compAttack);
    readI(compRelease, s.compRelease);
    readI(compCharacter, s.compCharacter);
    s.octaveOn = (chain.bass || chain.hasOctave) && stageRuns(kStageOctave);
    s.octave = has(octave) ? get(octave) : 0.0f;
    readF(octaveToneHz, s.octaveToneHz);
    s.envelopeOn = stageRuns(kStageEnvelope);
    s.filter = has(filter) ? get(filter) : 0.0f;
    readI(filterMode, s.filterMode);
    readI(filterDirection, s.filterDirection);
    readF(filterResonance, s.filterResonance);
    readI(filterRange, s.filterRange);
    readB(filterKeepLows, s.filterKeepLows);
    readF(filterKeepHz, s.filterKeepHz);
    readF(filterReleaseMs, s.filterReleaseMs);
    s.chorusOn = stageRuns(kStageChorus);
    s.chorus = has(chorus) ? get(chorus) : 0.0f;
    readF(chorusRateHz, s.chorusRateHz);
    readF(chorusCrossoverHz, s.chorusCrossoverHz);
    // Here a product without the parameter counts as having the delay, because the on/off switch
    // alone should then decide. The reverb below follows the same rule.
    s.delayPresent = !has(delayPresent) || get(delayPresent) > 0.5f;
    s.delayOn = stageRuns(kStageDelay);
    readB(delayPlace, s.delayPost);
    readB(delaySync, s.delaySync);
    readB(delayHostTempo, s.delayHostTempo);
    readI(delayDiv, s.delayDivision);
    readF(delayBpm, s.delayBpm);
    s.hostTempo = hostBpm;
    readF(delayTimeMs, s.delayTimeMs);
    readF(delayRepeats, s.delayRepeats);
    readF(delayDark, s.delayDark);
    readF(delayOffset, s.delayOffset);
    readF(delayMix, s.delayMix);
    s.reverbPresent = !has(reverbPresent) || get(reverbPresent) > 0.5f;
    s.reverbOn = stageRuns(kStageReverb);
    readB(reverbPlace, s.reverbPost);
    readI(reverbType, s.reverbType);
    readF(reverbMix, s.reverbMix);
    readF(reverbDecay, s.reverbDecay);
    readF(reverbPredelay, s.reverbPredelay);
    readF(reverbHpfHz, s.reverbHpfHz);
    s.cabOn = stageRuns(kStageCab);
    readF(cabMix, s.cabMix);
    s.bassHpfOn = has(bassHpfOn) && get(bassHpfOn) > 0.5f;
    readI(bassHpf, s.bassHpf);
    readF(bassHpfHz4, s.bassHpfHz4);
    readF(bassHpfHz5, s.bassHpfHz5);
    s.bassLpfOn = has(bassLpfOn) && get(bassLpfOn) > 0.5f;
    readI(bassLpf, s.bassLpf);
    readF(bassLpfHzFingers, s.bassLpfHzFingers);
    readF(bassLpfHzSlap, s.bassLpfHzSlap);
    return s;
}

// The octaver is told about the gate as well, its switch and threshold included; hasGateThreshold
// separates a product without the parameter from one that happens to stand at the fallback of -50.
dsp::Octaver::Controls Render::octaveControls() const noexcept {
    const Bound& b = *bound;
    dsp::Octaver::Controls c;
    c.gateOn = stageRuns(kStageGate);
    c.hasGateThreshold = b[gateThreshold] != nullptr;
    c.gateThreshold = value(b[gateThreshold], -50.0f);
    c.octaveOn = chain.hasOctave && stageRuns(kStageOctave);
    c.octave = value(b[octave], 0.0f);
    c.toneHz = value(b[octaveToneHz], 120.0f);
    return c;
}

// Unity for the bass chain and while the amplifier is off, so the boost goes with the amplifier's
// switch. Because the result is given to a smoother, switching glides and does not click.
float Render::boostTarget() const noexcept {
    const Bound& b = *bound;
    if (chain.bass || !stageRuns(kStageAmp)) return 1.0f;
    const int selector = boostSelector.load(std::memory_order_relaxed);
    bool on;
    // Selector 0 or 1 takes the boost from one of the two preamp selectors, on above position 0;
    // another selector value falls back to the plain boost switch. A missing selector parameter
    // counts as off.
    if (selector == 0 || selector == 1) {
        std::atomic<float>* sel = b[selector == 0 ? preampSel1 : preampSel2];
        on = sel != nullptr && roundEven(sel->load(std::memory_order_relaxed)) > 0;
    } else {
        on = value(b[preampBoost], 0.0f) > 0.5f;
    }
    return on ? dbToGain(value(b[outBoost], 0.0f)) : 1.0f;
}

// ---------------------------------------------------------------- the block

void Render::runGuards() noexcept {
    // Repairs parameters in place before a stage reads them in this block. The finite values of
    // the kept ones are remembered on the way, so a single bad write costs at most the movement
    // since the previous block.
    for (auto& g : paramGuards) {
        const float v = g.value->load(std::memory_order_relaxed);
        if (notFinite(v))
            g.value->store(g.keepLast ? g.lastGood : g.defaultValue, std::memory_order_relaxed);
        else if (g.keepLast)
            g.lastGood = v;
    }
}

void Render::learnFeed(float* const* ch, int o, int n) noexcept {
    // Does nothing unless a switch is attached and on, so the measurement costs two loads while no
    // one is learning.
    const std::atomic<bool>* sw = learnSwitch.load(std::memory_order_relaxed);
    if (sw == nullptr || !sw->load(std::memory_order_relaxed)) return;
    float ratio = 1.0f;
    if (o > 0) {
        const float* x = ch[0];
        for (int i = 0; i < n; ++i) {
            const float in = std::isfinite(x[i]) ? x[i] : 0.0f;
            // A one-pole high-pass on the first channel. Its output decays by the factor learnK
            // and follows changes of the input, so a constant input fades to zero.
            learnY = (learnY + in - learnX1) * learnK;
            learnX1 = in;
            const float y2 = learnY * learnY;
            learnFast += (y2 - learnFast) * learnFastCoef;
            learnSlow += (y2 - learnSlow) * learnSlowCoef;
            // The short mean square over the long one, the largest of the block. Steady noise
            // keeps it near 1 and a sharp attack pushes it up, for the fast average reacts first.
            // The small floor avoids dividing by zero in silence.
            ratio = std::max(ratio, learnFast / std::max(learnSlow, 1e-12f));
        }
        // The three states are recursive, so tiny or non-finite remainders are cleaned out here
        // once a block rather than per sample.
        learnY = dsp::flushed(learnY);
        learnFast = dsp::flushed(learnFast);
        learnSlow = dsp::flushed(learnSlow);
    }
    // Both maxima are raised and not replaced, so a reader that looks in less often than once a
    // block still gets the loudest one.
    raiseTo(meters.learnPeak, channelsPeak(ch, o, n));
    raiseTo(meters.learnRatio, ratio);
}

// Moves time forward without a signal, so that modulation, tails and glides stand where they would
// after that much silence. Long stretches are cut to the prepared block size, which the stages
// must not exceed.
void Render::advanceSilent(int numSamples) noexcept {
    if (numSamples <= 0) return;
    juce::ScopedNoDenormals noDenormals;
    runGuards();
    const int step = std::max(1, maxBlock);
    for (int first = 0; first < numSamples; first += step) {
        const int n = std::min(step, numSamples - first);
        if (chain.bass) {
            // The stages that keep time, in chain order, each given no channels:
            // they move on as over silence and write nothing.
            const BlockParams s = snapshotParameters(hostTempo);
            double timings[kMeterCount] = {};
            if (bassOctaveReady) {
                bassOctaver.update(bassOctaveControls(s));
                bassOctaver.process(nullptr, 0, n);
            }
            if (envelopeReady) envelope.process(nullptr, n, envelopeSnapshot(s), nullptr, 0, false);
            runBassChorus(nullptr, 0, n, s, timings);
            runBassDelay(nullptr, 0, n, s, timings);
            runBassReverb(nullptr, 0, n, s, timings);
        } else {
            // As in renderBlock, settings are updated before the stage runs, so parameter changes
            // are taken up during silence too.
            updateDelayTime(hostTempo);
            if (delayReady) delay.runBlock(nullptr, 0, n, stageRuns(kStageDelay));
            updateReverbType();
            if (reverbReady) reverb.process(nullptr, 0, n, stageRuns(kStageReverb));
        }
    }
}

void Render::renderBlock(juce::AudioBuffer<float>& buffer) noexcept {
    const int total = buffer.getNumSamples();
    if (total > maxBlock) {
        // The processor cuts host blocks to the prepared size; a longer block
        // is rendered in pieces rather than overrunning a buffer.
        float* const* data = buffer.getArrayOfWritePointers();
        // Each piece goes through the whole function again, guards, fades and meters included, so
        // the result is that of several shorter host blocks.
        for (int first = 0; first < total; first += maxBlock) {
            juce::AudioBuffer<float> piece(data, buffer.getNumChannels(), first,
                                           std::min(maxBlock, total - first));
            renderBlock(piece);
        }
        return;
    }
    // Denormals are flushed to zero until this object goes out of scope, since decaying filters
    // and tails would otherwise reach them and slow the block down.
    juce::ScopedNoDenormals noDenormals;
    // Comes before the first parameter read of the block, because a NaN let through here would
    // spread into gains and filter designs.
    runGuards();
    const int n = total;
    const int C = buffer.getNumChannels();
    if (n <= 0) return;
    const std::int64_t startTicks = juce::Time::getHighResolutionTicks();
    const std::int64_t startNs = nowNs();
    double timings[kMeterCount] = {};
    const Bound& b = *bound;
    float* const* ch = buffer.getArrayOfWritePointers();

    // Outputs the host gave no input for start silent.
    for (int c = std::max(hostInputs, 0); c < C; ++c) juce::FloatVectorOperations::clear(ch[c], n);

    // Input guard: a NaN, an infinity or an absurd sample (a driver's glitch,
    // another plug-in's fault) enters as silence. Let in, it sat in the
    // recursive states of the chain (filters, recurrent models, feedback
    // lines), and the output guard turned the rest of the take into silence.
    for (int c = 0; c < C; ++c) {
        float* x = ch[c];
        // The comparison is false for a NaN as well as for infinity and for large values, so a
        // single test replaces all three by zero.
        for (int i = 0; i < n; ++i) x[i] = std::abs(x[i]) < kInputLimit ? x[i] : 0.0f;
    }

    // Input routing and fold.
    const int choice = inputChoice.load(std::memory_order_relaxed);
    router.routing.store(choice == 1 ? 0x000100u : choice == 2 ? 0x010001u : 0u, std::memory_order_relaxed);
    const int stereo = roundEven(value(b[stereoMode], 0.0f));
    // The fold mixes a stereo input down into the first channel when the chain's front is mono:
    // for the bass, and for the guitar in stereo modes other than 1.
    if (C >= 2 && hostInputs > 1 && !foldScratch.empty() && (chain.bass || stereo != 1)) {
        // The router is prepared once on entering the fold, and the flag is cleared when the fold
        // is left, so a later return starts it afresh.
        if (!routerPrepared) {
            router.prepare(3, sr);
            routerPrepared = true;
        }
        // The router writes to the scratch buffer and the result is copied back, so that its
        // output does not overwrite the input channel it is still reading.
        const int piece = static_cast<int>(foldScratch.size());
        for (int first = 0; first < n; first += piece) {
            const int len = std::min(piece, n - first);
            const float* in[2] = {ch[0] + first, ch[1] + first};
            float* out[1] = {foldScratch.data()};
            router.process(in, 2, out, 1, len);
            std::copy(foldScratch.data(), foldScratch.data() + len, ch[0] + first);
        }
    } else {
        routerPrepared = false;
    }

    // Test loop.
    if (testLoop.playing.load(std::memory_order_acquire)) {
        int expected = 0;
        // One attempt and no waiting: if the lock is held elsewhere, this block carries the live
        // input and the loop position stays where it was.
        if (testLoop.lock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            if (testLoop.length > 0 && testLoop.numChannels > 0 && testLoop.channels != nullptr) {
                // Steps through the loop at its own speed: a 44.1 kHz loop in a 48 kHz host
                // advances 0.91875 samples per output sample. Unknown rates give a step of 1.
                const double ratio = testLoop.loopRate > 0.0 && testLoop.hostRate > 0.0
                                         ? testLoop.loopRate / testLoop.hostRate
                                         : 1.0;
                double p = testLoop.position;
                for (int i = 0; i < n; ++i) {
                    const int index = static_cast<int>(p) % testLoop.length;
                    for (int c = 0; c < C; ++c)
                        ch[c][i] = testLoop.channels[std::min(c, testLoop.numChannels - 1)][index];
                    p += ratio;
                    // Keeps the fraction past the end, so that the loop's timing does not drift
                    // with each turn.
                    if (p >= testLoop.length) p -= testLoop.length;
                }
                testLoop.position = p;
            }
            testLoop.lock.store(0, std::memory_order_release);
        }
    }

    // The raw input, delayed by the chain's latency, for the bypass.
    const int k = std::min(hostInputs, C) < 2 ? 1 : 2;
    {
        // Taken before the trim and the gate, so bypass gives the raw input. The ring is fed in
        // each block, bypassed or not, and its history is ready when the switch is pressed.
        const int length = inputDelay.length;
        const int latency = std::clamp(bypassLatency.load(std::memory_order_relaxed), 0, length - 1);
        const int count = std::min(k, C);
        int w = inputDelay.writeIndex;
        for (int c = 0; c < count; ++c) {
            float* ring = inputDelay.ring[static_cast<std::size_t>(c)].data();
            float* out = inputDelay.out[static_cast<std::size_t>(c)].data();
            const float* in = ch[c];
            // Each channel starts from the same write position; the shared index moves on once,
            // after the loop.
            w = inputDelay.writeIndex;
            for (int i = 0; i < n; ++i) {
                // Written before it is read, so a latency of 0 returns the current sample. With a
                // length of 24512, position 10 and latency 100 the read index is -90, which wraps
                // to 24422.
                ring[w] = in[i];
                int r = w - latency;
                if (r < 0) r += length;
                out[i] = ring[r];
                if (++w == length) w = 0;
            }
        }
        if (count > 0) inputDelay.writeIndex = w;
        inputDelayChannels = std::max(count, 1);
    }

    // IN.
    const float inTarget = stageRuns(kStageIn) ? dbToGain(value(b[inTrim], 0.0f)) : 1.0f;
    gainRamp(ch, C, n, inTrimGain, inTarget);
    inTrimGain = inTarget;

    // TUNER.
    const bool tunerRuns = stageRuns(kStageTuner);
    // The tuner hears the first channel after the input trim but before the gate, which would
    // otherwise cut off the end of a decaying note.
    if (tunerRuns && C > 0) {
        const std::int64_t t0 = nowNs();
        tunerRing.write(ch[0], n);
        timings[kMeterTuner] = static_cast<double>(nowNs() - t0);
    }

    updateAmpEq();
    if (!chain.bass) {
        updateDelayTime(hostTempo);
        updateReverbType();
    }
    if (amp != nullptr) amp->setPackLevelComp(value(b[packLevelComp], 0.0f) > 0.5f);
    // One snapshot serves all the bass stages of this block. The guitar stages read their
    // parameters directly, so their record stays at its defaults.
    const BlockParams snap = chain.bass ? snapshotParameters(hostTempo) : BlockParams{};

    // Channel layout. The rig is prepared for two channels at most; further
    // host channels stay silent.
    int o, f;
    // o is the number of channels up to the amplifier and f the number after the fan-out. For two
    // channels, stereo mode 0 gives 1 and 1, mode 1 gives 2 and 2, and a higher mode gives 1 and
    // 2. The bass runs one channel in front.
    if (chain.bass) {
        o = std::min(C, 1);
        f = C < 1 ? 0 : std::min(2, std::clamp(bassOutputChannels.load(std::memory_order_relaxed), 1, C));
    } else if (stereo < 0 || stereo == 0) {
        o = f = std::min(C, 1);
    } else if (stereo == 1) {
        o = f = C;
    } else {
        o = std::min(C, 1);
        f = C;
    }
    // The dry buffers and the stages were prepared for two channels, so wider layouts are cut
    // here.
    o = std::min(o, 2);
    f = std::min(f, 2);

    // GATE.
    const bool gatePre = chain.bass ? snap.gatePre : roundEven(value(b[gatePos], 0.0f)) == 0;
    {
        const std::int64_t t0 = nowNs();
        // The input meter and the learning feed look at the signal ahead of the gate's filter and
        // gains; otherwise a closed gate would hide the noise that is to be measured.
        const float inPeak = channelsPeak(ch, o, n);
        meters.inputLevelDb.exchange(peakToDb(inPeak), std::memory_order_relaxed);
        if (inPeak > 1.0f) meters.inputClip.exchange(true, std::memory_order_relaxed);
        learnFeed(ch, o, n);
        if (chain.bass && o >= 1) {
            bassPreFilter.process(ch, 1, n, bassFilterSettings(snap, false));
            if (bassGateReady) {
                // The closing time is passed on when the choice changes, not with each block.
                if (snap.gateDecayLong != bassDecaySeen) {
                    bassGate.settings.closeMs = kGateCloseMs[std::clamp(snap.gateDecayLong, 0, 1)];
                    bassGate.update(bassGate.settings);
                    bassDecaySeen = snap.gateDecayLong;
                }
                // The meter shows what the gate does to the signal (its gain
                // through the on/off switch), so a switched-off gate reads 0 dB.
                const float applied = bassGate.process(ch, 1, n, snap.gateOn, snap.gateThresholdDb);
                meters.gateGainDb.exchange(peakToDb(applied), std::memory_order_relaxed);
                // The gate works out its gains here in both positions. They are multiplied in now
                // if the gate sits in front, and otherwise after the amplifier, so the detector
                // listens to the clean input either way. The check of produced keeps stale gains
                // from being used.
                if (gatePre && bassGate.produced() >= n)
                    juce::FloatVectorOperations::multiply(ch[0], bassGate.gains(), n);
            }
        }
        if (!chain.bass && o >= 1) inputFilter.process(ch, o, n, {true, 50.0, false, 4500.0});
        if (gateReady) {
            const float decay = value(b[gateDecay], 0.0f);
            // The comparison is made on the raw parameter, then the value is rounded to one of the
            // two closing times.
            if (dsp::settingChanged(gateDecaySeen, decay)) {
                gate.settings.closeMs = kGateCloseMs[std::clamp(roundEven(decay), 0, 1)];
                gate.update(gate.settings);
                gateDecaySeen = decay;
            }
            const float applied = gate.process(ch, o, n, stageRuns(kStageGate), value(b[gateThreshold], -50.0f));
            meters.gateGainDb.exchange(peakToDb(applied), std::memory_order_relaxed);
            if (gatePre && gate.produced() >= n)
                for (int c = 0; c < o; ++c) juce::FloatVectorOperations::multiply(ch[c], gate.gains(), n);
        }
        timings[kMeterGate] = static_cast<double>(nowNs() - t0);
    }

    // OCTAVE.
    if (octaveReady && o >= 1) {
        const std::int64_t t0 = nowNs();
        // The controls are refreshed right before processing, including while the octave is off,
        // so that its switch is seen by the octaver itself.
        octaver.update(octaveControls());
        octaver.process(ch, std::min(o, 2), n);
        timings[kMeterOctave] = static_cast<double>(nowNs() - t0);
    }

    // COMP.
    if (compReady && o >= 1) {
        const std::int64_t t0 = nowNs();
        const float amount = value(b[comp], 0.0f);
        // An amount of zero counts as off, so turning the knob down fades the stage out in the
        // same way as the switch does.
        const bool running = stageRuns(kStageComp) && amount > 0.0f;
        // The fade is advanced once and the same ramp given to both compressors, which keeps the
        // two channels at equal mix.
        const FadeRamp fr = advanceFade(stageFade[kStageComp], running, n);
        const dsp::Compressor::SwitchRamp ramp{fr.start, fr.end, fr.ramping, fr.count};
        const int attack = std::clamp(roundEven(value(b[compAttack], 1.0f)), 0, 2);
        const int release = std::clamp(roundEven(value(b[compRelease], 0.0f)), 0, 2);
        const int character = std::clamp(roundEven(value(b[compCharacter], 2.0f)), 0, 4);
        const float threshold = value(b[compThreshold], -24.0f);
        const float ratio = value(b[compRatio], 4.0f);
        compressors[0].process(ch[0], n, ramp, attack, release, amount, threshold, ratio, character);
        const dsp::Compressor& c0 = compressors[0];
        // The trace takes the first compressor's samples, and only when that compressor has
        // published some for display.
        if (c0.published && c0.publishedLength > 0)
            compressorTrace.push(c0.publishedDry, c0.publishedCompressed, c0.publishedOutput,
                                 c0.publishedReduction, c0.publishedLength, c0.publishedDetector == 1);
        display.compGainDb[0].store(c0.lastGainReductionDb, std::memory_order_relaxed);
        if (o > 1) {
            // A second channel that appears while the first is already running is joined in, since
            // its compressor has stood still in the meantime.
            if (secondCompIdle) compressors[1].joinRunning(std::clamp<double>(amount, 0.0, 1.0));
            compressors[1].process(ch[1], n, ramp, attack, release, amount, threshold, ratio, character);
            secondCompIdle = false;
            display.compGainDb[1].store(compressors[1].lastGainReductionDb, std::memory_order_relaxed);
        } else {
            secondCompIdle = true;
            display.compGainDb[1].store(0.0f, std::memory_order_relaxed);
        }
        timings[kMeterComp] = static_cast<double>(nowNs() - t0);
    }

    // The bass has its own compressor and octaver in runBassFront; the guitar's ready flags are
    // false in that product, so the two do not run on the same signal.
    if (chain.bass && o >= 1) runBassFront(ch, n, snap, gatePre, timings);

    // DRIVE.
    if (o >= 1) {
        const std::int64_t t0 = nowNs();
        runDrive(ch, std::min(o, 2), n);
        timings[kMeterDrive] = static_cast<double>(nowNs() - t0);
    }

    // AMP: the dry line keeps the signal's latency the same with the
    // amplifier on or off.
    const int L = amp != nullptr ? std::max(amp->latencySamples(), 0) : 0;
    const bool ampRuns = stageRuns(kStageAmp);
    const FadeRamp ampFade = advanceFade(stageFade[kStageAmp], ampRuns, n);
    float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    // Without room in the dry buffers the fade still moves on, but the amplifier is switched hard.
    const bool ampCross = ampFade.ramping && dryRoom(o, n);
    if (ampCross) {
        // Without latency the dry side is a plain copy and the line is merely fed. With latency
        // the line delivers the delayed block as the dry side, so that both sides of the crossfade
        // line up in time.
        if (L < 1) {
            for (int c = 0; c < o; ++c) std::copy(ch[c], ch[c] + n, dry[c]);
            ampDryLine.process(ch, nullptr, o, n, 0);
        } else {
            ampDryLine.process(ch, dry, o, n, L);
        }
    } else if (ampRuns) {
        // The amplifier is fully on: the line takes the block in but writes nothing out.
        ampDryLine.process(ch, nullptr, o, n, 0);
    } else if (!ampFade.ramping) {
        if (L < 1)
            ampDryLine.process(ch, nullptr, o, n, 0);
        else
            ampDryLine.process(ch, ch, o, n, L);
    }
    // The amplifier goes on working until its fade-out has ended, because the crossfade needs a
    // wet side.
    const bool ampActive = (ampRuns || ampFade.ramping) && o >= 1;
    if (ampActive) {
        const std::int64_t t0 = nowNs();
        // The copy has to be made now, since the amplifier overwrites this channel in place and
        // the monitor compares input with output.
        monitor.copyInput(ch[0], n, false);
        const float gainTarget = deviceInputGain.load(std::memory_order_relaxed);
        // Skipped when the gain is at unity and stays there; otherwise it ramps over the block
        // from the previous gain.
        if (gainTarget != 1.0f || deviceGainCurrent != 1.0f) {
            gainRamp(ch, o, n, deviceGainCurrent, gainTarget);
            deviceGainCurrent = gainTarget;
        }
        makeup.setTarget(dbToGain(deviceMakeupDb.load(std::memory_order_relaxed)));
        makeup.apply(ch, o, n);
        if (ampReady) amp->process(ch, o, n);
        monitor.feedScopeAndColumns(ch[0], n, false);
        const std::int64_t t1 = nowNs();
        timings[kMeterAmp] = static_cast<double>(t1 - t0);
        const int exponent = monitor.spectrumExponent.load(std::memory_order_relaxed);
        monitor.spectrumAmp.feed(ch[0], n, exponent, sr);
        // The equaliser runs inside the amplifier's crossfade, so switching the amplifier off
        // takes the equaliser out with it.
        ampEq.process(ch, o, n);
        timings[kMeterAmpEq] = static_cast<double>(nowNs() - t1);
    }
    // The second spectrum is fed after this, so it shows the blend that is passed on and not the
    // wet side alone.
    if (ampCross) crossfade(ch, o, n, ampFade);
    if (ampActive)
        monitor.spectrumEq.feed(ch[0], n, monitor.spectrumExponent.load(std::memory_order_relaxed), sr);
    // The gate's rear position: gains computed from the clean input at the start of the block now
    // also mute the noise that drive and amplifier have raised.
    if (!gatePre && gateReady && gate.produced() >= n)
        for (int c = 0; c < o; ++c) juce::FloatVectorOperations::multiply(ch[c], gate.gains(), n);
    if (chain.bass && o >= 1) {
        bassAmpFilter.process(ch, 1, n, bassFilterSettings(snap, false));
        if (!gatePre && bassGateReady && bassGate.produced() >= n)
            juce::FloatVectorOperations::multiply(ch[0], bassGate.gains(), n);
    }

    // Fan-out into the filled channels (bass: into the bass chain's channels).
    const int bassWide = chain.bass ? std::min(bassChannels, f) : 0;
    if (!chain.bass)
        for (int c = o; c < f; ++c) std::copy(ch[0], ch[0] + n, ch[c]);
    else
        for (int c = 1; c < bassWide; ++c) std::copy(ch[0], ch[0] + n, ch[c]);
    if (chain.bass) runBassChorus(ch, bassWide, n, snap, timings);

    // Effects before the cabinet, the cabinet, effects after it.
    const bool phaserPost = value(b[phaserPlace], 0.0f) > 0.5f;
    const bool delayPost = chain.bass ? snap.delayPost : value(b[delayPlace], 0.0f) > 0.5f;
    const bool reverbPost = chain.bass ? snap.reverbPost : value(b[reverbPlace], 0.0f) > 0.5f;
    const auto delayStage = [&] {
        if (chain.bass)
            runBassDelay(ch, f, n, snap, timings);
        else
            runDelayStage(ch, f, n, timings);
    };
    const auto reverbStage = [&] {
        if (chain.bass)
            runBassReverb(ch, f, n, snap, timings);
        else
            runReverbStage(ch, f, n, timings);
    };
    const auto runPhaser = [&] {
        if (!phaserReady || f < 1) return;
        const std::int64_t t0 = nowNs();
        phaser.process(
            ch, f, n,
            dsp::Phaser::fromParameters(value(b[phaserMix], 50.0f), value(b[phaserRate], 0.5f),
                                        value(b[phaserDepth], 0.7f), value(b[phaserFeedback], 0.0f),
                                        value(b[phaserStages], 4.0f)),
            stageRuns(kStagePhaser));
        timings[kMeterPhaser] = static_cast<double>(nowNs() - t0);
    };
    // Within each side the order stays phaser, delay, reverb, whichever of them are placed there.
    if (!phaserPost) runPhaser();
    if (!delayPost) delayStage();
    if (!reverbPost) reverbStage();
    {
        const std::int64_t t0 = nowNs();
        if (chain.bass)
            runBassCabinet(ch, bassWide, f, n, snap);
        else
            runCabinet(ch, f, n);
        timings[kMeterCab] = static_cast<double>(nowNs() - t0);
        if (chain.bass && bassWide >= 1) {
            // The bass cabinet filter counts towards the cabinet's meter.
            const std::int64_t t1 = nowNs();
            // The full filter settings are used here, with the low-pass and the undivided
            // high-pass cut-off, whereas the earlier bass filters run at a third of that cut-off.
            bassCabFilter.process(ch, std::min(bassWide, f), n, bassFilterSettings(snap, true));
            timings[kMeterCab] += static_cast<double>(nowNs() - t1);
        }
    }
    if (phaserPost) runPhaser();
    if (delayPost) delayStage();
    if (reverbPost) reverbStage();

    // Boost and OUT trim.
    boost.setTarget(boostTarget());
    boost.apply(ch, f, n);
    // The output section is timed from here; publish takes the limiter's own time out again.
    const std::int64_t outStartNs = nowNs();
    const float outTarget = dbToGain(value(b[outTrim], 0.0f));
    gainRamp(ch, f, n, outTrimGain, outTarget);
    outTrimGain = outTarget;

    // LIMIT.
    {
        const std::int64_t t0 = nowNs();
        runLimiter(ch, f, n);
        timings[kMeterLimit] = static_cast<double>(nowNs() - t0);
    }
    meters.limiterGainDb.exchange(limiterReady && stageRuns(kStageLimit) ? limiter.gainDb : 0.0f,
                                  std::memory_order_relaxed);

    // Fill the rest of the two rendered channels; further channels are silent.
    const int rendered = std::min(C, 2);
    for (int c = f; c < rendered; ++c) std::copy(ch[0], ch[0] + n, ch[c]);
    for (int c = rendered; c < C; ++c) juce::FloatVectorOperations::clear(ch[c], n);

    // Bypass: the raw input, delayed by the chain's latency.
    {
        // The chain above has run as usual even when bypassed, so its states are current and
        // leaving the bypass is a plain crossfade.
        const bool bypassed = value(b[bypass], 0.0f) >= 0.5f;
        const FadeRamp br = advanceFade(bypassFade, !bypassed, n);
        const auto drySide = [&](int c) {
            // A mono input has one delayed channel, which then serves both outputs.
            return inputDelay
                .out[static_cast<std::size_t>(std::clamp(std::min(c, inputDelayChannels - 1), 0, 1))]
                .data();
        };
        if (br.ramping) {
            const float* drySides[2] = {drySide(0), drySide(1)};
            crossfade(ch, rendered, n, br, drySides);
        } else if (bypassFade.mix == 0.0f) {
            for (int c = 0; c < rendered; ++c) std::copy(drySide(c), drySide(c) + n, ch[c]);
        }
    }

    // Tuner mute.
    const float muteTarget = tunerRuns && value(b[tunerMute], 0.0f) > 0.5f ? 0.0f : 1.0f;
    gainRamp(ch, rendered, n, tunerMuteGain, muteTarget);
    tunerMuteGain = muteTarget;

    // Output guard: nothing that is not a number leaves the render.
    for (int c = 0; c < C; ++c) {
        // The last step on the samples: whatever a stage produced, a NaN or an infinity goes out
        // as zero. Large finite values pass unchanged.
        float* x = ch[c];
        for (int i = 0; i < n; ++i)
            if (notFinite(x[i])) x[i] = 0.0f;
    }

    publish(buffer, n, startNs, outStartNs, startTicks, timings);
}

// Runs the drive against a dry line of the same latency. Its states are: not part of the chain,
// warming up after a reset, fading or on, and off with the delayed signal passed through.
void Render::runDrive(float* const* ch, int k, int n) noexcept {
    const Bound& b = *bound;
    if (!driveReadyPrepared || !driveTermApplies()) {
        // Out of the chain there is no delay and the reported latency drops with it. The flags are
        // cleared so that a return starts with an empty line, reset drives and a mix of zero.
        driveEngaged = driveReady = false;
        driveChannels = 0;
        stageFade[kStageDrive].mix = 0.0f;
        return;
    }
    if (!driveEngaged) {
        // What the line still holds dates from before the drive was taken out, and would be heard
        // as a short burst of old signal.
        driveDryLine.clear();
        driveEngaged = true;
    }
    if (!dryRoom(k, n)) return;
    float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    // Done before the drive touches the channels, because it needs the clean block; the delayed
    // copy then serves as the dry side in each of the branches below.
    driveDryLine.process(ch, dry, k, n, kDriveLatency);
    const bool running = stageRuns(kStageDrive);
    dsp::Drive::Knobs knobs;
    knobs.type = 0.0f;
    knobs.gain = value(b[driveGain], 5.0f);
    knobs.tone = value(b[driveTone], 5.0f);
    knobs.volumeDb = value(b[driveVolume], 0.0f);
    // Brings the drives into play and is harmless to repeat: the reset happens once, until
    // driveReady is cleared again.
    const auto start = [&] {
        if (!driveReady) {
            drives[0].reset();
            drives[1].reset();
            driveChannels = 2;
            driveReady = true;
            // A reset drive gives silence for its latency and then the signal
            // at once; the fade waits until it carries the signal, or it clicks.
            if (stageFade[kStageDrive].mix == 0.0f) driveWarmup = kDriveLatency + 1;
        }
        // When the block widens from one channel to two, the second drive still holds its state
        // from earlier and is reset.
        if (k > driveChannels) drives[1].reset();
        driveChannels = k;
    };
    const auto play = [&] {
        // Two channels go through the drives as a pair and a single one through the first drive
        // alone.
        if (k == 2)
            dsp::Drive::processPair(drives[0], drives[1], ch[0], ch[1], n, knobs);
        else
            for (int c = 0; c < k; ++c) drives[c].process(ch[c], n, knobs);
    };
    if (running) start();
    // While warming up, the drive works on the signal but the delayed dry block is what is heard.
    // The countdown goes by whole blocks, so the fade starts at the earliest with the next block,
    // when the drive's output has passed its latency.
    if (running && driveWarmup > 0) {
        play();
        for (int c = 0; c < k; ++c) std::copy(dry[c], dry[c] + n, ch[c]);
        driveWarmup = std::max(0, driveWarmup - n);
        return;
    }
    // Reached while off as well, so a drive switched off during its warm-up drops the rest of it.
    driveWarmup = 0;
    const FadeRamp fade = advanceFade(stageFade[kStageDrive], running, n);
    if (!fade.ramping && !running) {
        // The fade-out is over: the drive stops costing time, and clearing the flag makes the next
        // switch-on reset it and warm it up again.
        driveReady = false;
        driveChannels = 0;
        for (int c = 0; c < k; ++c) std::copy(dry[c], dry[c] + n, ch[c]);
        return;
    }
    // Needed for a fade-out too, in which the number of channels may have changed since the
    // previous block.
    start();
    play();
    if (fade.ramping) crossfade(ch, k, n, fade);
}

void Render::runDelayStage(float* const* ch, int numChannels, int n, double* timings) noexcept {
    if (!delayReady) {
        // An unprepared delay is emptied once and then left alone, as linesClear says whether
        // there is still something to clear.
        if (!delay.linesClear) delay.reset();
        return;
    }
    const std::int64_t t0 = nowNs();
    // Runs while switched off too; the switch is passed in, so the delay can deal with its tail
    // and fade itself.
    delay.runBlock(ch, numChannels, n, stageRuns(kStageDelay));
    timings[kMeterDelay] = static_cast<double>(nowNs() - t0);
    // Copies the delay's present times for the display, after the block has moved them.
    display.delayTimeMs.store(delay.currentTimeMs, std::memory_order_relaxed);
    display.delayOffsetMs.store(delay.currentOffsetMs, std::memory_order_relaxed);
    display.delayInputPeak.store(delay.inputPeak, std::memory_order_relaxed);
    for (int t = 0; t < 4; ++t)
        display.delayTapMs[static_cast<std::size_t>(t)].store(delay.tapTimesMs[t], std::memory_order_relaxed);
}

void Render::runReverbStage(float* const* ch, int numChannels, int n, double* timings) noexcept {
    if (!reverbReady) {
        reverb.reset();
        return;
    }
    const std::int64_t t0 = nowNs();
    // Like the delay, the reverb is given its switch as an argument and is called in both
    // positions.
    reverb.process(ch, numChannels, n, stageRuns(kStageReverb));
    timings[kMeterReverb] = static_cast<double>(nowNs() - t0);
}

void Render::runCabinet(float* const* ch, int f, int n) noexcept {
    const bool runs = stageRuns(kStageCab);
    // The guitar's cabinet is crossfaded against a copy of its input. The convolver stays active
    // until the fade has run out, as the wet side is needed until then.
    const FadeRamp fade = advanceFade(stageFade[kStageCab], runs, n);
    const bool active = runs || fade.ramping;
    const bool cross = fade.ramping && dryRoom(f, n);
    if (cross)
        for (int c = 0; c < f; ++c)
            std::copy(ch[c], ch[c] + n, dryBuffers[static_cast<std::size_t>(c)].data());
    if (cabPlanOk) cab->process(ch, f, n, active);
    // Silencing acts on the wet side alone here: it comes before the crossfade and is skipped
    // while the cabinet is off, so a signal that goes around the cabinet is not muted.
    const float target = cabSilence.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (active) {
        // A change ramps over one block; once the gain has settled at zero the channels are
        // cleared.
        if (cabGain != target)
            gainRamp(ch, f, n, cabGain, target);
        else if (target == 0.0f)
            for (int c = 0; c < f; ++c) juce::FloatVectorOperations::clear(ch[c], n);
    }
    cabGain = target;
    if (cross) crossfade(ch, f, n, fade);
    // Called after the convolver has been told it is inactive, in blocks where the cabinet is
    // neither on nor fading.
    if (!active && cabPlanOk) cab->flush(n);
}

void Render::runLimiter(float* const* ch, int f, int n) noexcept {
    const bool runs = stageRuns(kStageLimit);
    // Advanced before the early return, so the mix follows the switch even when the limiter cannot
    // run.
    const FadeRamp fade = advanceFade(stageFade[kStageLimit], runs, n);
    if (!limiterReady || f < 1) return;
    const float ceiling = value(bound->p[limiterCeiling], -0.3f);
    // The limiter is updated when the ceiling moves, with the same 1 dB margin as in prepare: a
    // ceiling of -1 sets -2.
    if (static_cast<double>(ceiling) != lastCeiling) {
        limiter.update({static_cast<double>(ceiling) - 1.0, 60.0});
        lastCeiling = ceiling;
    }
    float* dry[2] = {dryBuffers[0].data(), dryBuffers[1].data()};
    if (fade.ramping && dryRoom(f, n)) {
        // The rings take the block before the limiter overwrites it, and give out the dry side
        // delayed by the limiter's latency.
        dsp::Limiter::copyLookahead(limiterRings, ch, dry, f, n);
        limiter.process(ch, f, n);
        crossfade(ch, f, n, fade);
    } else if (runs) {
        // Fully on: nothing is read from the rings, but they are kept filled so that a later fade
        // has a dry side.
        dsp::Limiter::copyLookahead(limiterRings, ch, nullptr, f, n);
        limiter.process(ch, f, n);
    } else {
        // Off: the limiter keeps running on a copy so that switching it on is
        // seamless; the signal itself goes through the same delay.
        if (dryRoom(f, n)) {
            // The order matters: the copy for the limiter must be taken before the last call below
            // replaces the channels with their delayed version.
            for (int c = 0; c < f; ++c) std::copy(ch[c], ch[c] + n, dry[c]);
            limiter.process(dry, f, n);
        }
        dsp::Limiter::copyLookahead(limiterRings, ch, ch, f, n);
    }
}

// ---------------------------------------------------------------- the bass chain

void Render::prepareBass(int B, int S, double sampleRate) {
    // Sets up the stages that belong to the bass product, starting from one parameter snapshot so
    // that they agree. prepare calls it before it sets the stage fades.
    const double R = sampleRate > 0.0 ? sampleRate : 48000.0;
    const BlockParams s = snapshotParameters(hostTempo);
    bassChannels = S;
    for (dsp::Biquad* q :
         {&bassPreFilter, &bassCompFilter, &bassOctaveFilter, &bassAmpFilter, &bassCabFilter})
        q->prepare(R);
    // With no host channels at all the gate is not prepared. It is mono, as is the whole bass
    // front.
    bassGateReady = hostInputs + hostOutputs > 0 &&
                    bassGate.prepare(sampleRate > 1000.0 ? sampleRate : 48000.0, 1, B, s.gateOn);
    bassGate.settings.closeMs = kGateCloseMs[std::clamp(s.gateDecayLong, 0, 1)];
    bassGate.update(bassGate.settings);
    bassDecaySeen = s.gateDecayLong;
    bassCompressor.prepare(B, sampleRate);
    bassCompressor.setAmount(std::clamp<double>(s.comp, 0.0, 1.0));
    bassOctaver.applied = false;
    bassOctaver.update(bassOctaveControls(s));
    // A stage whose main parameter is absent stays not ready and is skipped on the audio thread.
    bassOctaveReady = bound->p[octave] != nullptr && bassOctaver.prepare(B, 1, sampleRate);
    envelopeReady =
        bound->p[filter] != nullptr && envelope.prepare(sampleRate, B, envelopeSnapshot(s).filter);
    envelopeSide.assign(static_cast<std::size_t>(B), 0.0f);
    envelopeSideValid = false;
    chorusReady = bound->p[chorus] != nullptr && bassChorus.setup(B, S, sampleRate);
    if (chorusReady) bassChorus.prepare();
    chorusFeed.prepare(R, s.chorusRateHz);
    // Forgets the last chorus settings, so that the first block applies its own whatever they are.
    chorusApplied = {};
    bassDelayReady = bassDelay.prepare(B, S, sampleRate);
    bassReverbReady = bassReverb.prepare(B, S, sampleRate);
    bassDelayStage.prepare(R, B, S);
    bassReverbStage.prepare(R, B, S);
    // Times and type are set after the stages have been prepared, so the first block starts from
    // the present settings.
    bassDelay.updateTime(bassDelayParameters(s));
    bassReverb.updateType(bassReverbParameters(s));
    for (auto& d : directCopy) d.assign(static_cast<std::size_t>(B), 0.0f);
    // The share of direct signal starts at its target: a cabMix of 70 gives 0.3. The step lets a
    // full move from 0 to 1 take 20 ms, 960 samples at 48 kHz.
    directShare = std::clamp((100.0f - s.cabMix) * 0.01f, 0.0f, 1.0f);
    directStep = static_cast<float>(1000.0 / (std::max(sampleRate, 8000.0) * 20.0));
}

dsp::Biquad::Settings Render::bassFilterSettings(const BlockParams& s, bool cabinet) const noexcept {
    dsp::Biquad::Settings q;
    q.highPassOn = s.bassHpfOn;
    // In front of the cabinet the cut-off is a third of the set one: 32 Hz becomes about 10.7 Hz.
    // The bass signal passes several of these sections, and a lower cut-off keeps their sum from
    // thinning out the lows.
    q.highPassHz = (s.bassHpf <= 0 ? s.bassHpfHz5 : s.bassHpfHz4) / (cabinet ? 1.0 : 3.0);
    // The low-pass belongs to the cabinet's filter; the earlier filters leave the highs alone.
    q.lowPassOn = cabinet && s.bassLpfOn;
    q.lowPassHz = s.bassLpf > 0 ? s.bassLpfHzSlap : s.bassLpfHzFingers;
    return q;
}

// The bass counterpart of octaveControls, filled from the block's snapshot instead of from the
// atomics, so it agrees with the gate of the same block.
dsp::Octaver::Controls Render::bassOctaveControls(const BlockParams& s) const noexcept {
    dsp::Octaver::Controls c;
    c.gateOn = s.gateOn;
    c.hasGateThreshold = bound->p[gateThreshold] != nullptr;
    c.gateThreshold = s.gateThresholdDb;
    c.octaveOn = s.octaveOn;
    c.octave = s.octave;
    c.toneHz = s.octaveToneHz;
    return c;
}

dsp::EnvelopeFilterStage::Snapshot Render::envelopeSnapshot(const BlockParams& s) const noexcept {
    dsp::EnvelopeFilterStage::Snapshot e;
    e.hasFilter = bound->p[filter] != nullptr;
    e.filter.active = s.envelopeOn;
    e.filter.amount = s.filter;
    e.filter.mode = s.filterMode;
    e.filter.direction = s.filterDirection;
    e.filter.resonance = s.filterResonance;
    e.filter.range = s.filterRange;
    e.filter.keepLows = s.filterKeepLows;
    e.filter.keepHz = s.filterKeepHz;
    e.filter.releaseMs = s.filterReleaseMs;
    // The neighbouring effects count as enabled when they are both switched on and turned above
    // zero.
    e.octaveEnabled = s.octaveOn && s.octave > 0.0f;
    e.octave = s.octave;
    e.chorusEnabled = s.chorusOn && s.chorus > 0.0f;
    e.chorusAmount = s.chorus;
    return e;
}

dsp::TempoDelay::Parameters Render::bassDelayParameters(const BlockParams& s) const noexcept {
    dsp::TempoDelay::Parameters p;
    p.sync = s.delaySync ? 1.0f : 0.0f;
    p.hostTempo = s.delayHostTempo ? 1.0f : 0.0f;
    p.hostBpm = s.hostTempo;
    p.bpm = s.delayBpm;
    // Clamped to 0..12 because the snapshot carries the rounded parameter unchecked. The switches
    // go back to 0 and 1, since the delay takes its parameters as floats for both products.
    p.division = static_cast<float>(std::clamp(s.delayDivision, 0, 12));
    p.timeMs = s.delayTimeMs;
    p.repeats = s.delayRepeats;
    p.dark = s.delayDark;
    p.offset = s.delayOffset;
    p.mix = s.delayMix;
    return p;
}

// Translates the snapshot into the record the guitar's reverb uses as well, with the type held to
// 0..5.
dsp::Reverb::Parameters Render::bassReverbParameters(const BlockParams& s) const noexcept {
    dsp::Reverb::Parameters p;
    p.type = static_cast<float>(std::clamp(s.reverbType, 0, 5));
    p.mix = s.reverbMix;
    p.decay = s.reverbDecay;
    p.predelayMs = s.reverbPredelay;
    p.hpfHz = s.reverbHpfHz;
    return p;
}

void Render::runBassFront(float* const* ch, int n, const BlockParams& s, bool gatePre,
                          double* timings) noexcept {
    // The envelope filter's detector listens to the gated input.
    envelopeSideValid = false;
    if (bound->p[filter] != nullptr && n <= static_cast<int>(envelopeSide.size())) {
        // Copied before compressor and octaver change the channel, so the filter's sweep follows
        // the playing and not the compressed level.
        std::copy(ch[0], ch[0] + n, envelopeSide.begin());
        // With the gate in front the channel has been gated already; with the gate behind the
        // amplifier the gains are put on this copy alone.
        if (!gatePre && bassGateReady && bassGate.produced() >= n)
            juce::FloatVectorOperations::multiply(envelopeSide.data(), bassGate.gains(), n);
        envelopeSideValid = true;
    }
    {
        const std::int64_t t0 = nowNs();
        // The same rule as in the guitar chain: switched on and an amount above zero.
        const bool running = s.compOn && s.comp > 0.0f;
        const FadeRamp fr = advanceFade(stageFade[kStageComp], running, n);
        const dsp::Compressor::SwitchRamp ramp{fr.start, fr.end, fr.ramping, fr.count};
        bassCompressor.process(ch[0], n, ramp, std::clamp(s.compAttack, 0, 2),
                               std::clamp(s.compRelease, 0, 2), s.comp, s.compThreshold, s.compRatio,
                               std::clamp(s.compCharacter, 0, 4));
        // This high-pass runs whether or not the compressor is on; the one after the octaver
        // belongs to that stage and is skipped when the octaver is not ready.
        bassCompFilter.process(ch, 1, n, bassFilterSettings(s, false));
        display.compGainDb[0].store(bassCompressor.lastGainReductionDb, std::memory_order_relaxed);
        timings[kMeterComp] = static_cast<double>(nowNs() - t0);
    }
    if (bassOctaveReady) {
        const std::int64_t t0 = nowNs();
        bassOctaver.update(bassOctaveControls(s));
        bassOctaver.process(ch, 1, n);
        bassOctaveFilter.process(ch, 1, n, bassFilterSettings(s, false));
        timings[kMeterOctave] = static_cast<double>(nowNs() - t0);
    }
    if (envelopeReady) {
        const std::int64_t t0 = nowNs();
        // Without a valid side signal the filter is given a null pointer and a length of 0.
        envelope.process(ch[0], n, envelopeSnapshot(s), envelopeSideValid ? envelopeSide.data() : nullptr,
                         envelopeSideValid ? n : 0, false);
        timings[kMeterEnvelope] = static_cast<double>(nowNs() - t0);
    }
}

void Render::runBassChorus(float* const* ch, int b, int n, const BlockParams& s, double* timings) noexcept {
    // No channel array: a block without channels, which moves the chorus on.
    if (!chorusReady || (ch != nullptr && b < 1)) return;
    const std::int64_t t0 = nowNs();
    // One control sets both mix and depth: at 0.5 the mix is 0.5 and the depth 1.5 ms. Switched
    // off means a mix of 0, which goes through the same update.
    float mix = s.chorusOn ? s.chorus : 0.0f;
    float depth = 3.0f * mix;
    if (!std::isfinite(mix)) {
        // A mix that is not finite keeps the last applied settings, or the chorus's own if none
        // have been applied yet. It has to be caught before the clamp, which would let a NaN
        // through.
        mix = chorusApplied.any ? chorusApplied.mix : bassChorus.settings().mix;
        depth = chorusApplied.any ? chorusApplied.depthMs : bassChorus.settings().depthMs;
    }
    mix = std::clamp(mix, 0.0f, 1.0f);
    depth = std::clamp(depth, 0.0f, 3.0f);
    const ChorusApplied next{true, depth, mix, s.chorusRateHz, s.chorusCrossoverHz, 8.0f};
    // The chorus is updated when one of the four moving settings has changed; the delay of 8 ms is
    // constant and needs no comparison.
    if (!chorusApplied.any || next.depthMs != chorusApplied.depthMs || next.mix != chorusApplied.mix ||
        next.rateHz != chorusApplied.rateHz || next.crossoverHz != chorusApplied.crossoverHz) {
        bassChorus.update(next.depthMs, next.mix, next.rateHz, next.crossoverHz, next.delayMs);
        chorusApplied = next;
        ++chorusChanges;
    }
    const bool processed = bassChorus.process(ch, ch != nullptr ? b : 0, n);
    chorusFeed.advance(bassChorus.isIdle(), processed ? n : 0, false, bassChorus.wetLevel(), s.chorusRateHz);
    timings[kMeterChorus] = static_cast<double>(nowNs() - t0);
}

void Render::runBassCabinet(float* const* ch, int b, int f, int n, const BlockParams& s) noexcept {
    // The convolver and the blend cover the channels that the bass chain filled, while the final
    // gain reaches all f channels.
    const int w = std::min(b, f);
    const bool runs = s.cabOn;
    const FadeRamp fade = advanceFade(stageFade[kStageCab], runs, n);
    const bool cross = fade.ramping && dryRoom(w, n);
    if (cross)
        for (int c = 0; c < w; ++c)
            std::copy(ch[c], ch[c] + n, dryBuffers[static_cast<std::size_t>(c)].data());
    // The direct signal blended in by "cab_mix".
    const float target = std::clamp((100.0f - s.cabMix) / 100.0f, 0.0f, 1.0f);
    // The direct copy is needed while some of it is audible, now or at the end of the glide. With
    // the cabinet fully wet the copy is saved.
    const bool direct =
        runs && (target > 0.0f || directShare > 0.0f) && n <= static_cast<int>(directCopy[0].size());
    if (direct)
        for (int c = 0; c < w; ++c)
            std::copy(ch[c], ch[c] + n, directCopy[static_cast<std::size_t>(c)].data());
    // While the cabinet is off the share is not heard, so it jumps to its target and there is no
    // glide on switching back on.
    if (!runs) directShare = target;
    if (cabPlanOk) cab->process(ch, w, n, runs || fade.ramping);
    if (cross) crossfade(ch, w, n, fade);
    if (direct) {
        for (int c = 0; c < w; ++c) {
            float* x = ch[c];
            const float* d = directCopy[static_cast<std::size_t>(c)].data();
            // Each channel repeats the glide from the same starting share, and the last one stores
            // the result; storing it earlier would let the second channel start further on.
            float share = directShare;
            for (int i = 0; i < n; ++i) {
                if (share != target)
                    share = share < target ? std::min(target, share + directStep)
                                           : std::max(target, share - directStep);
                // At a full direct share the cabinet's output is left out entirely.
                x[i] = share >= 1.0f ? d[i] : x[i] * (1.0f - share) + d[i] * share;
            }
            if (c == w - 1) directShare = share;
        }
    }
    if (!runs && cabPlanOk) cab->flush(n);
    // Applied after the blend, so silencing mutes the direct signal too, unlike in the guitar's
    // cabinet. With the cabinet off the gain is 1 whatever the flag says.
    const float gainTarget = runs && cabSilence.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (cabGain != gainTarget)
        gainRamp(ch, f, n, cabGain, gainTarget);
    else if (gainTarget == 0.0f)
        for (int c = 0; c < f; ++c) juce::FloatVectorOperations::clear(ch[c], n);
    cabGain = gainTarget;
}

void Render::runBassDelay(float* const* ch, int f, int n, const BlockParams& s, double* timings) noexcept {
    const std::int64_t t0 = nowNs();
    // Updated ahead of the readiness test, so the settings are passed on even if the delay could
    // not be prepared.
    bassDelay.updateTime(bassDelayParameters(s));
    if (!bassDelayReady) return;
    // A delay that is not present is not on either. The width is held to what prepareBass set up.
    bassDelayStage.process(bassDelay, ch, std::min(f, bassChannels), n, s.delayPresent,
                           s.delayPresent && s.delayOn);
    // A stage that rested leaves its time at zero, so its load meter falls back instead of showing
    // the cost of the checks.
    if (bassDelayStage.ranThisBlock()) timings[kMeterDelay] = static_cast<double>(nowNs() - t0);
}

void Render::runBassReverb(float* const* ch, int f, int n, const BlockParams& s, double* timings) noexcept {
    const std::int64_t t0 = nowNs();
    // Follows the same pattern as the delay: settings first, then the readiness test, then a run
    // whose time counts if the stage really worked.
    bassReverb.updateType(bassReverbParameters(s));
    if (!bassReverbReady) return;
    bassReverbStage.process(bassReverb, ch, std::min(f, bassChannels), n, s.reverbPresent,
                            s.reverbPresent && s.reverbOn);
    if (bassReverbStage.ranThisBlock()) timings[kMeterReverb] = static_cast<double>(nowNs() - t0);
}

// Turns the block's timings into meters and runs last, when the peak of the finished output can be
// taken.
void Render::publish(const juce::AudioBuffer<float>& buffer, int n, std::int64_t startNs,
                     std::int64_t outStartNs, std::int64_t startTicks, double* timings) noexcept {
    const int C = buffer.getNumChannels();
    const float outPeak = channelsPeak(buffer.getArrayOfReadPointers(), C, n);
    meters.outputLevelDb.exchange(C > 0 ? peakToDb(outPeak) : -90.0f, std::memory_order_relaxed);
    if (outPeak > 1.0f) meters.outputClip.exchange(true, std::memory_order_relaxed);

    const std::int64_t end = nowNs();
    // The limiter ran inside the span of the output section and has its own entry, so its time is
    // subtracted. The maximum guards against a negative remainder.
    timings[kMeterOut] = std::max(0.0, static_cast<double>(end - outStartNs) - timings[kMeterLimit]);
    timings[kMeterTotal] = static_cast<double>(end - startNs);
    if (sr > 0.0) {
        // The time the block lasts, in nanoseconds: 512 samples at 48 kHz are about 10.67 ms, so a
        // stage that took 1 ms shows a load of about 9.4 percent.
        const double budget = n / sr * 1e9;
        if (budget > 0.0) {
            for (int i = 0; i < kMeterCount; ++i) {
                const float load = static_cast<float>(timings[i] / budget * 100.0);
                auto& s = meters.stageLoad[static_cast<std::size_t>(i)];
                const float prev = s.load(std::memory_order_relaxed);
                // A smoothed load that moves 8 percent of the way per block, while the line below
                // keeps the highest unsmoothed one.
                s.store(prev + (load - prev) * 0.08f, std::memory_order_relaxed);
                raiseTo(meters.stageLoadPeak[static_cast<std::size_t>(i)], load);
            }
            if (timings[kMeterTotal] > budget) meters.overruns.fetch_add(1, std::memory_order_relaxed);
            const float totalLoad = static_cast<float>(timings[kMeterTotal] / budget * 100.0);
            // The peak is collected over about a thirtieth of a second, 1600 samples at 48 kHz,
            // before it is stored as one history entry; 360 entries then cover about 12 s.
            meters.historyPeak = std::max(meters.historyPeak, totalLoad);
            meters.historySamples += n;
            if (meters.historySamples >= static_cast<int>(std::lround(sr / 30.0))) {
                const int index = (meters.loadHistoryIndex.load(std::memory_order_relaxed) + 1) % 360;
                // The entry is written before the index moves on to it.
                meters.loadHistory[static_cast<std::size_t>(index)].store(meters.historyPeak,
                                                                          std::memory_order_relaxed);
                meters.loadHistoryIndex.store(index, std::memory_order_relaxed);
                meters.historyPeak = 0.0f;
                meters.historySamples = 0;
            }
        }
    }
    // A second load figure, over the entire block and with its own clock, smoothed with one tenth
    // of the new value per block. The division is guarded for a rate of zero.
    const double d = n / std::max(sr, 1.0);
    if (sr > 0.0 && d > 0.0) {
        const double elapsed =
            static_cast<double>(juce::Time::getHighResolutionTicks() - startTicks) * tickSeconds;
        const float cpu = static_cast<float>(elapsed / d * 100.0);
        const float prev = meters.cpuLoad.load(std::memory_order_relaxed);
        meters.cpuLoad.exchange(0.9f * prev + 0.1f * cpu, std::memory_order_relaxed);
    }
}

}  // namespace velomamp::engine

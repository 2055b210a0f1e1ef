#pragma once

#include <array>
#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/render/stage_table.h"

namespace velomamp {

struct Product;

// Every parameter value the audio thread and the timer passes read, bound once
// by id when the processor is built and never rebound. A binding points at the
// parameter tree's plain value; null means the product has no such parameter
// (for an optional stage: the stage does not exist). The values behind them
// are written by the host, the faceplate and a restore and read from any
// thread; read them at each use.
struct ParameterBindings {
    using Value = std::atomic<float>*;
    static constexpr int stageCount = engine::kStageCount;

    struct AmpEq {
        Value hpfOn = nullptr, hpfHz = nullptr, hpfSlope = nullptr;
        Value loDb = nullptr, loHz = nullptr, hiDb = nullptr, hiHz = nullptr;
        Value lpfOn = nullptr, lpfHz = nullptr, lpfSlope = nullptr;
        Value mode = nullptr, band3On = nullptr;
        std::array<Value, 3> bandDb{}, bandHz{}, bandQ{};
    } ampEq;

    Value inTrim = nullptr, outTrim = nullptr, tunerMute = nullptr, stereoMode = nullptr;
    Value smooth = nullptr;

    struct CabFilters {
        Value hpfOn = nullptr, hpfHz = nullptr, hpfSlope = nullptr;
        Value lpfOn = nullptr, lpfHz = nullptr, lpfSlope = nullptr;
        Value trimOn = nullptr, trim = nullptr, phase = nullptr;
    } cab;

    Value limiterCeiling = nullptr, outBoost = nullptr, ampBoost = nullptr;
    std::array<Value, 2> selectors{};

    // One pair per row of the engine's stage table, in chain order.
    std::array<Value, stageCount> stageOn{}, stagePresent{};

    struct Compressor {
        Value amount = nullptr, attack = nullptr, release = nullptr, character = nullptr;
        Value ratio = nullptr, threshold = nullptr;
    } comp;

    struct Octave {
        Value amount = nullptr, toneHz = nullptr;
    } octave;

    struct Drive {
        Value gain = nullptr, tone = nullptr, volume = nullptr;
    } drive;

    struct Phaser {
        Value mix = nullptr, rate = nullptr, depth = nullptr, feedback = nullptr, stages = nullptr,
              place = nullptr;
    } phaser;

    // The bass products' own stages (the compressor and octave above serve
    // them too).
    struct Bass {
        Value blendWet = nullptr, blendHz = nullptr, blendInvert = nullptr, cabMix = nullptr;
        Value hpf = nullptr, hpfHz4 = nullptr, hpfHz5 = nullptr;
        Value lpf = nullptr, lpfHzFingers = nullptr, lpfHzSlap = nullptr;
        Value filter = nullptr, filterMode = nullptr, filterDirection = nullptr, filterResonance = nullptr;
        Value filterRange = nullptr, filterKeepLows = nullptr, filterKeepHz = nullptr,
              filterReleaseMs = nullptr;
        Value chorus = nullptr, chorusRateHz = nullptr, chorusCrossoverHz = nullptr;
        Value hpfOn = nullptr, lpfOn = nullptr;
    } bass;

    struct Gate {
        Value threshold = nullptr, pos = nullptr, decay = nullptr;
    } gate;

    struct Delay {
        Value sync = nullptr, timeMs = nullptr, div = nullptr, bpm = nullptr, hostTempo = nullptr;
        Value repeats = nullptr, dark = nullptr, offset = nullptr, mix = nullptr, place = nullptr;
    } delay;

    struct Reverb {
        Value type = nullptr, mix = nullptr, decay = nullptr, predelay = nullptr, place = nullptr,
              hpfHz = nullptr;
    } reverb;

    Value packLevelComp = nullptr, ampGain = nullptr;

    // A stage row runs when its presence and its on-switch are each absent or
    // above 0.5. Any thread, wait-free.
    static bool runs(Value present, Value on) noexcept {
        return (present == nullptr || present->load(std::memory_order_relaxed) > 0.5f) &&
               (on == nullptr || on->load(std::memory_order_relaxed) > 0.5f);
    }
    bool stageRuns(int row) const noexcept {
        return runs(stagePresent[static_cast<size_t>(row)], stageOn[static_cast<size_t>(row)]);
    }
};

// Binds every value of the product from the tree (construction only).
ParameterBindings bindParameters(juce::AudioProcessorValueTreeState& tree, const Product& product);

}  // namespace velomamp

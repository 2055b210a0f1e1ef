// processBlock with the real rig: the standard clean capture in a rig pack,
// the real 4x12 cabinet, stereo at 48 kHz in 64-sample blocks. Reports CPU
// per second of audio (as times real time and as per cent of one core) and
// each stage's load and share of the whole from the render's own meters.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/render/stage_table.h"
#include "bench_processor.h"
#include "support/signals.h"

namespace {

constexpr double rate = 48000.0;
constexpr int block = 64;

struct Bench : velobench::BenchProcessor {
    bool ready = false;

    explicit Bench(bool everyStage) {
        const auto capture = velotest::fixture(velotest::cleanCapture);
        if (!capture || !velotest::writeCleanRig(roots, *capture)) return;
        open();
        if (everyStage) {
            // Every stage of the render's table the product has, switched on and
            // present (the drive, compressor and effects included), the amp EQ
            // bands and cabinet filters, delay and reverb audible.
            for (const auto& row : velomamp::engine::stageTable) {
                if (row.onId != nullptr) set(row.onId, 1.0f);
                if (row.presentId != nullptr) set(row.presentId, 1.0f);
            }
            for (const char* id :
                 {"preamp_eq_hpf_on", "preamp_eq_lpf_on", "preamp_eq_b3_on", "cab_hpf_on", "cab_lpf_on"})
                set(id, 1.0f);
            set("preamp_eq_mode", 1.0f);
            set("preamp_eq_b1_db", 3.0f);
            set("delay_mix", 30.0f);
            set("reverb_mix", 30.0f);
        }
        ready = start(rate, block);
    }
};

void run(benchmark::State& state, bool everyStage) {
    juce::ScopedJuceInitialiser_GUI juce;
    Bench bench(everyStage);
    if (!bench.ready) {
        state.SkipWithError("the real rig fixtures are missing or the capture did not load");
        return;
    }
    velotest::PluckSettings pluck;
    pluck.numSamples = 48000 * 4;
    const auto string = velotest::pluckedString(pluck);
    juce::AudioBuffer<float> audio(2, block);
    juce::MidiBuffer midi;
    size_t at = 0;
    std::int64_t samples = 0;
    const auto& meters = bench.processor->engine().meters;
    std::array<double, velomamp::engine::kMeterCount> loadSums{};
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) audio.copyFrom(c, 0, string.data() + at, block);
        at = (at + block) % (string.size() - block);
        bench.processor->processBlock(audio, midi);
        benchmark::DoNotOptimize(audio.getReadPointer(0));
        samples += block;
        for (size_t m = 0; m < loadSums.size(); ++m)
            loadSums[m] += meters.stageLoad[m].load(std::memory_order_relaxed);
    }
    const double audioSeconds = double(samples) / rate;
    // Seconds of audio per second of CPU, and its inverse as per cent of one core.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["cpu_%"] =
        benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The render's own meters, read after every block and averaged over the
    // run: each stage's load as per cent of one core, and its share of the
    // render's whole in per cent.
    const double blocks = std::max<double>(1.0, double(state.iterations()));
    const double total = loadSums[0] / blocks;
    for (int m = 1; m < velomamp::engine::kMeterCount; ++m) {
        const double load = loadSums[size_t(m)] / blocks;
        if (load <= 0.001f) continue;
        const std::string label = velomamp::engine::meterLabels[size_t(m)][0];
        state.counters["load_" + label] = load;
        if (total > 0.0) state.counters["share_" + label] = 100.0 * load / total;
    }
    state.counters["load_TOTAL"] = total;
}

void defaultChannel(benchmark::State& state) {
    run(state, false);
}
void everyStageOn(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(defaultChannel)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(everyStageOn)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

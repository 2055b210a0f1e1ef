#include <benchmark/benchmark.h>

#include "cabinets/factory_presets.h"
#include "synth/drawn_cab.h"

// Time to render one drawn cabinet from nothing (a fresh renderer, so both
// microphones are rendered): the first guitar factory preset, a closed 4x12
// with two microphones. Arguments: fast (0 full length, 1 fast), bin threads.
static void renderDefinition(benchmark::State& state) {
    const cabir::State& definition = cabir::catalog::factoryPresets(2).front().state;
    const bool fast = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::unique_ptr<cabir::synth::PairRenderer> renderer;
        const cabir::synth::DrawnCab d = cabir::synth::renderDrawnCab(renderer, definition, fast, threads);
        benchmark::DoNotOptimize(d.wav);
    }
    state.SetLabel(std::string(fast ? "fast 8192" : "full 16384") + ", " + std::to_string(threads) +
                   " thread(s)");
}
BENCHMARK(renderDefinition)
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One microphone only, the cost of each change that reaches a microphone's key.
static void renderOneMicrophone(benchmark::State& state) {
    cabir::State definition = cabir::catalog::factoryPresets(2).front().state;
    definition.mic_b.on = false;
    const bool fast = state.range(0) != 0;
    const int threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::unique_ptr<cabir::synth::PairRenderer> renderer;
        benchmark::DoNotOptimize(cabir::synth::renderDrawnCab(renderer, definition, fast, threads).wav);
    }
}
BENCHMARK(renderOneMicrophone)
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

/*
 * Times Mars1993 drawing one frame in two looks, at 200 and 400 rows, with the maps built before
 * the timed loop, and separately times building the maps.
 */
#include <benchmark/benchmark.h>

#include "editor/landscape/mars1993.h"

namespace {

using velomamp::kestwell::Mars1993;

// One software frame at a given row count, flying forward a little each frame.
void renderFrame(benchmark::State& state, int look) {
    Mars1993 m;
    m.makeMaps(1993, look);
    m.setRows(static_cast<int>(state.range(0)), 1070.0 / 200.0);
    // Wraps instead of overflowing (65535 + 5 gives 4), so a run may last any number of frames.
    unsigned short y = 0;
    for (auto _ : state) {
        m.render(2048, y);
        y = static_cast<unsigned short>(y + 5);
        benchmark::DoNotOptimize(m.frame.data());
    }
}

void MarsFrame(benchmark::State& state) {
    renderFrame(state, Mars1993::Mars);
}
void TitanFrame(benchmark::State& state) {
    renderFrame(state, Mars1993::Titan);
}

void MakeMaps(benchmark::State& state) {
    Mars1993 m;
    unsigned short seed = 0;
    for (auto _ : state) {
        // A new seed each time, so successive iterations don't build from the same one.
        m.makeMaps(seed++, Mars1993::Titan);
        benchmark::DoNotOptimize(m.heights.data());
    }
}

}  // namespace

BENCHMARK(MarsFrame)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(TitanFrame)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(MakeMaps)->Unit(benchmark::kMillisecond);

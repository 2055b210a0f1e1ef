// Saved states restored as "Load a saved state..." restores them, each one
// shape over and over (empty elements, nests, texts between elements, CDATA
// sections, elements full of attributes, elements spelt as entities) beside
// plain text in one value: the time of the restore (this thread's processor
// time), what it takes of memory at its peak, in megabytes and in times the
// state's own size, and what stays resident of each load afterwards. States of 60 MiB, near the
// largest a saved state may be, are refused for their count of elements,
// attributes and texts; those that hold just as many as a state of ours can
// are taken, and are set beside plain text of about their size.

#include <algorithm>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_processor.h"
#include "processor/state_blob.h"
#include "support/peak_memory.h"
#include "support/read_times.h"
#include "support/xml_shapes.h"

namespace {

using velotest::XmlShape;

// `nodes` 0: the shape fills `bytes`; else the state holds that many.
void restore(benchmark::State& state, XmlShape shape, std::size_t nodes, std::size_t bytes) {
    // This thread is the message thread, where the app restores a state.
    const juce::ScopedJuceInitialiser_GUI juce;
    velobench::BenchProcessor rig;
    rig.open();
    const auto blob = velotest::stateBlobOfText(nodes == 0 ? velotest::xmlOfShapeBytes(shape, bytes)
                                                           : velotest::xmlOfShapeNodes(shape, nodes));
    const auto load = [&] {
        return rig.processor->restoreCheckedState(blob.getData(), static_cast<int>(blob.getSize())).refused();
    };
    // Once untimed first, so that each timed load replaces what the one before
    // left (a state taken is kept): what stays resident past a load, the
    // allocator's free blocks handed back before and after, is then what the
    // load leaks.
    bool refused = load();
    double seconds = 0, peak = 0, kept = 0;
    for (auto _ : state) {
        // Only the load is timed, never the measuring around it.
        state.PauseTiming();
        const auto before = velotest::residentBytesTrimmed();
        const auto growth = velotest::measurePeakGrowth([&] {
            state.ResumeTiming();
            const auto start = velotest::threadSeconds();
            refused = load();
            seconds += velotest::threadSeconds() - start;
            state.PauseTiming();
        });
        const auto after = velotest::residentBytesTrimmed();
        if (!before || !growth || !after) {
            state.SkipWithError(
                "the process's memory cannot be read (/proc/self/status, /proc/self/clear_refs)");
            break;
        }
        peak = std::max(peak, static_cast<double>(*growth));
        kept += static_cast<double>(*after - *before);
        state.ResumeTiming();
    }
    const auto loads = static_cast<double>(state.iterations());
    state.SetLabel(std::string(velotest::xmlShapeName(shape)) + (refused ? ", refused" : ", taken"));
    state.counters["ms"] = 1e3 * seconds / loads;
    state.counters["MB"] = static_cast<double>(blob.getSize()) / (1 << 20);
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["peak_per_size"] = peak / static_cast<double>(blob.getSize());
    // Each load's on average; negative where loads hand back more than they
    // take.
    state.counters["kept_MB"] = kept / loads / (1 << 20);
}

const bool registered = [] {
    const auto add = [](const std::string& name, XmlShape shape, std::size_t nodes, std::size_t bytes,
                        int iterations) {
        benchmark::RegisterBenchmark(("restore/" + name).c_str(), restore, shape, nodes, bytes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    };
    add("plain60MiB", XmlShape::plain, 0, 60u << 20, 3);
    for (const auto shape : velotest::xmlShapesOfManyParts)
        add(std::string(velotest::xmlShapeName(shape)) + "/60MiB", shape, 0, 60u << 20, 3);
    for (const auto shape : velotest::xmlShapesOfManyParts)
        add(std::string(velotest::xmlShapeName(shape)) + "/atTheBound", shape,
            velomamp::state::largestBlobNodes, 0, 5);
    for (const std::size_t kib : {256, 512, 1024})
        add("plain" + std::to_string(kib) + "KiB", XmlShape::plain, 0, kib << 10, 5);
    return true;
}();

}  // namespace

// Our XML reader beside the framework's on texts the size of saved states and
// presets: one long value of plain text, and the same number of bytes spelt
// as entities ("&quot;"). The framework's reader takes the square of the
// entities' count; ours grows with the text either way.

#include <string>

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "app/xml_reader.h"

namespace {

std::string textOf(std::int64_t bytes, bool entities) {
    const auto characters = static_cast<std::size_t>(bytes / 6);
    std::string value;
    value.reserve(characters * 6);
    for (std::size_t i = 0; i < characters; ++i) value += entities ? "&quot;" : "qqqqqq";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state a=\"1\" long=\"" + value +
           "\"><PARAM id=\"g\" value=\"0.5\"/></state>";
}

void ours(benchmark::State& state, bool entities) {
    const auto text = textOf(state.range(0), entities);
    for (auto _ : state) {
        auto read = tarnwick::appkit::readXml(text.data(), text.size());
        benchmark::DoNotOptimize(read.element.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

void framework(benchmark::State& state, bool entities) {
    const auto text = juce::String::fromUTF8(textOf(state.range(0), entities).c_str());
    for (auto _ : state) {
        auto element = juce::parseXML(text);
        benchmark::DoNotOptimize(element.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.getNumBytesAsUTF8());
}

void oursPlain(benchmark::State& state) {
    ours(state, false);
}
void oursEntities(benchmark::State& state) {
    ours(state, true);
}
void frameworkPlain(benchmark::State& state) {
    framework(state, false);
}
void frameworkEntities(benchmark::State& state) {
    framework(state, true);
}

}  // namespace

// 256 KiB to 64 MiB (near the largest state) for ours and the framework's
// plain text; the framework's entities only to 4 MiB, which already takes
// seconds.
BENCHMARK(oursPlain)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(oursEntities)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(frameworkPlain)->RangeMultiplier(4)->Range(256 << 10, 64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(frameworkEntities)->RangeMultiplier(4)->Range(256 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

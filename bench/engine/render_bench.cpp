// Cost of the whole render: stereo, 48 kHz, 64-sample blocks, a 5 s cabinet
// response, (a) the chain as a product starts (amplifier, cabinet, limiter)
// and (b) every stage on. The amplifier is the standard capture when the
// shared fixtures are there, else a small linear capture. Counters: CPU per
// second of audio in percent of one core, and each stage's share of the
// render's time from its own load meters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "engine/render/render.h"
#include "render_rig.h"

namespace {

using rendertest::Rig;
using velomamp::engine::meterLabels;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

bool loadStandardCapture(rendertest::ModelAmp& amp) {
    const std::filesystem::path file = std::filesystem::path(VELO_SOURCE_DIR) / ".." / "shared" / "fixtures" /
                                       "captures" / "standard-clean.nam";
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return amp.stage.loadModelFromMemory(text.data(), text.size(), 0.0f);
}

void renderChain(benchmark::State& state, bool everyStage) {
    Rig rig(kRate, kBlock, 2, 2, rendertest::allStages(), {1.0f});
    const bool realCapture = loadStandardCapture(rig.amp);
    rig.render.checkBypassWire();
    // A dense 5 s response costs what a real one does.
    std::vector<float> response(static_cast<std::size_t>(5 * kRate));
    std::minstd_rand rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::size_t i = 0; i < response.size(); ++i)
        response[i] =
            0.3f * noise(rng) * static_cast<float>(std::exp(-6.0 * static_cast<double>(i) / response.size()));
    rendertest::loadCabinet(rig.render.cabConvolver, response);
    rig.params.set("stereo_mode", 1.0f);
    if (everyStage)
        for (const auto& id : rendertest::stageSwitches()) rig.params.set(id, 1.0f);

    std::vector<float> left(48000), right(48000);
    for (int i = 0; i < 48000; ++i) {
        const double t = i / kRate;
        left[static_cast<std::size_t>(i)] =
            static_cast<float>(0.3 * std::exp(-3.0 * t) * std::sin(2.0 * 3.141592653589793 * 110.0 * t));
        right[static_cast<std::size_t>(i)] = 0.9f * left[static_cast<std::size_t>(i)];
    }
    float l[kBlock], r[kBlock];
    float* ch[2] = {l, r};
    std::size_t pos = 0;
    // Warm up past the cabinet's bank switch.
    for (int b = 0; b < 200; ++b) {
        std::fill_n(l, kBlock, 0.0f);
        std::fill_n(r, kBlock, 0.0f);
        juce::AudioBuffer<float> buffer(ch, 2, kBlock);
        rig.render.renderBlock(buffer);
    }
    for (auto _ : state) {
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, l);
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, r);
        juce::AudioBuffer<float> buffer(ch, 2, kBlock);
        rig.render.renderBlock(buffer);
        benchmark::DoNotOptimize(l[0]);
        pos = (pos + kBlock) % (48000 - kBlock);
    }
    // CPU seconds per second of audio, in percent.
    state.counters["cpu_percent"] = benchmark::Counter(
        kBlock / kRate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["real_capture"] = realCapture ? 1.0 : 0.0;
    const double total = rig.render.meters.stageLoad[0].load();
    for (int m = 1; m < velomamp::engine::kMeterCount; ++m) {
        const double share =
            total > 0.0 ? rig.render.meters.stageLoad[static_cast<std::size_t>(m)].load() / total : 0.0;
        if (share > 0.0)
            state.counters[std::string("share_") + meterLabels[static_cast<std::size_t>(m)][0]] = share;
    }
}

void BM_RenderDefaultChain(benchmark::State& state) {
    renderChain(state, false);
}
void BM_RenderEveryStage(benchmark::State& state) {
    renderChain(state, true);
}

}  // namespace

BENCHMARK(BM_RenderDefaultChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderEveryStage)->Unit(benchmark::kMicrosecond);

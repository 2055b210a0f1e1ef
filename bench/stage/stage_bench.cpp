#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "stage/nam_stage.h"

// Real-time factors of a standard-size capture (two layer arrays of 16 and 8
// channels, kernel 3, dilations 1 to 512) run through the model stage: at 48 kHz,
// where the model runs directly, and at 44.1 kHz, where the stage converts to the
// model's rate and back. "x_real_time" is seconds of host audio per second of one
// core. nam_bench measures the bare model, which shows what the stage itself adds.
namespace {

using tarnwick::nam::NamStage;

std::shared_ptr<const std::vector<std::byte>> captureBytes() {
    const auto path = std::filesystem::path(VELO_SOURCE_DIR) / ".." / "shared" / "fixtures" / "captures" /
                      "standard-clean.nam";
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::make_shared<const std::vector<std::byte>>(p, p + text.size());
}

const std::shared_ptr<const std::vector<std::byte>>& capture() {
    static const auto bytes = captureBytes();
    return bytes;
}

std::vector<float> noise(int n) {
    std::minstd_rand rng(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) x = uniform(rng);
    return v;
}

void setRate(benchmark::State& state, double rate, int block) {
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                       benchmark::Counter::kIsRate);
}

void Stage(benchmark::State& state, double rate) {
    if (!capture()) {
        state.SkipWithError("standard-clean.nam not found beside the repository");
        return;
    }
    const int block = static_cast<int>(state.range(0));
    NamStage stage;
    stage.prepare(rate, block, 1);
    if (!stage.install(NamStage::prepareModel(capture(), rate, block, 0.0f, 1, NamStage::Warm::Full))) {
        state.SkipWithError("the capture did not load");
        return;
    }
    const std::vector<float> input = noise(block);
    std::vector<float> buffer(input.size());
    float* channels[] = {buffer.data()};
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buffer.begin());
        stage.process(channels, 1, block, true);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    setRate(state, rate, block);
}

void StageAt48k(benchmark::State& state) {
    Stage(state, 48000.0);
}
void StageAt44k1(benchmark::State& state) {
    Stage(state, 44100.0);
}

}  // namespace

BENCHMARK(StageAt48k)->Arg(64)->Arg(256);
BENCHMARK(StageAt44k1)->Arg(64)->Arg(256);

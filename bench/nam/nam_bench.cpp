/*
 * Times how fast WaveNet models, captured or filled with random weights, process audio. Each
 * benchmark builds or loads its JSON document once and hands it to run, which makes a new model
 * from it, resets it for the block size and times process on one repeated block of noise. A
 * capture that cannot be opened comes back as null JSON, which run reports as an error.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "nam/get_dsp.h"

// Real-time factors of the WaveNet: seconds of 48 kHz audio processed per
// second of one core ("x_real_time"), for the shared captures and a
// random-weight model of the standard size, at the host block sizes a player
// meets.
namespace {

using json = nlohmann::json;

constexpr double sample_rate = 48000.0;

// Two arrays of `wide` and wide / 2 channels, kernel 3, dilations 1 to 512,
// head wide / 2: 16 is the standard size, 32 the wide captures; the weight
// count is worked out from the format's order.
json random_model(int wide) {
    const std::vector<int> dilations{1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    const auto array = [&](int input, int channels, int head, bool bias) {
        return json{{"input_size", input},  {"condition_size", 1}, {"head_size", head},
                    {"channels", channels}, {"kernel_size", 3},    {"dilations", dilations},
                    {"activation", "Tanh"}, {"gated", false},      {"head_bias", bias}};
    };
    const auto count = [&](int input, int c, int head, bool bias) {
        // The dilated kernel and its bias, the condition weights, then the 1x1 convolution and its
        // bias: for 16 channels 768 + 16 + 16 + 256 + 16 = 1072.
        const long per_layer = c * c * 3 + c + c + c * c + c;
        return c * input + static_cast<long>(dilations.size()) * per_layer + head * c + (bias ? head : 0);
    };
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 0.15f);
    const int narrow = wide / 2;
    // For wide = 16 this is 10864 + 2937 + 1 = 13802 weights; the last is the head scale, set
    // below to the 0.02 the config also gives.
    std::vector<float> weights(count(1, wide, narrow, false) + count(wide, narrow, 1, true) + 1);
    for (auto& w : weights) w = normal(rng);
    weights.back() = 0.02f;
    return {{"version", "0.5.0"},
            {"architecture", "WaveNet"},
            {"config",
             {{"layers", {array(1, wide, narrow, false), array(wide, narrow, 1, true)}},
              {"head", nullptr},
              {"head_scale", 0.02}}},
            {"weights", weights},
            {"sample_rate", sample_rate}};
}

json capture(const std::string& name) {
    const auto path =
        std::filesystem::path(VELO_SOURCE_DIR) / ".." / "shared" / "fixtures" / "captures" / name;
    std::ifstream file(path);
    // A file that cannot be opened yields null JSON, while one that opens but holds malformed JSON
    // makes parse throw.
    if (!file) return {};
    return json::parse(file);
}

void run(benchmark::State& state, const json& document) {
    if (document.is_null()) {
        // SkipWithError does not leave the function, so the return is needed to keep null JSON
        // away from get_dsp.
        state.SkipWithError("capture not found beside the repository");
        return;
    }
    const int block = static_cast<int>(state.range(0));
    auto model = nam::get_dsp(document);
    model->Reset(sample_rate, block);
    std::vector<float> in(block), out(block);
    std::minstd_rand rng(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (auto& v : in) v = uniform(rng);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (auto _ : state) {
        model->process(ins, outs, block);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // A 64-sample block is 1.33 ms of audio, so 1000 iterations in 0.1 s of CPU time give about
    // 13.3.
    state.counters["x_real_time"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * block / sample_rate, benchmark::Counter::kIsRate);
}

void Standard(benchmark::State& state) {
    // Static because the library calls this function again for each block size and while it
    // settles the iteration count.
    static const json document = random_model(16);
    run(state, document);
}
void Wide32(benchmark::State& state) {
    static const json document = random_model(32);
    run(state, document);
}
void StandardClean(benchmark::State& state) {
    static const json document = capture("standard-clean.nam");
    run(state, document);
}
void LiteDrive(benchmark::State& state) {
    static const json document = capture("lite-drive.nam");
    run(state, document);
}
void FeatherPedal(benchmark::State& state) {
    static const json document = capture("feather-pedal.nam");
    run(state, document);
}

}  // namespace

// run reads each Arg as range(0): 32 samples are 0.67 ms of audio, 512 are 10.7 ms.
BENCHMARK(Standard)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
BENCHMARK(Wide32)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
BENCHMARK(StandardClean)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
BENCHMARK(LiteDrive)->Arg(32)->Arg(64)->Arg(128)->Arg(512);
BENCHMARK(FeatherPedal)->Arg(32)->Arg(64)->Arg(128)->Arg(512);

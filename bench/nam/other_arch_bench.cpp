/*
 * Times LSTM and linear models built in memory from random weights. Each benchmark sizes its
 * weight list from the second argument, builds the model and passes it to measure, which resets it
 * for the block size in the first argument and times process on one repeated block of noise.
 */
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "nam/linear.h"
#include "nam/lstm.h"

// Real-time factors ("x_real_time": seconds of 48 kHz mono audio per second
// of one core) of the recurrent and the linear architectures. The Linear
// model runs both ways, the plain direct sum beside the partitioned FFT.
namespace {

constexpr double rate = 48000.0;

std::vector<float> random_weights(size_t n, float scale) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> w(n);
    for (auto& v : w) v = uniform(rng);
    return w;
}

void measure(benchmark::State& state, nam::DSP& model) {
    const int block = static_cast<int>(state.range(0));
    // Must come before Reset, which would otherwise run warm-up samples through the model.
    model.SetPrewarmOnReset(false);
    model.Reset(rate, block);
    std::vector<float> in = random_weights(block, 0.5f), out(block);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (auto _ : state) {
        model.process(ins, outs, block);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                       benchmark::Counter::kIsRate);
}

void Lstm(benchmark::State& state) {
    const int hidden = static_cast<int>(state.range(1));
    // The matrix for input and state, then 4 * hidden biases and 2 * hidden starting states, then
    // the head and its bias: for hidden = 16, 1088 + 96 + 16 + 1 = 1201.
    std::vector<float> weights = random_weights(4 * hidden * (1 + hidden) + 6 * hidden + hidden + 1, 0.3f);
    nam::lstm::LSTM model(1, 1, 1, 1, hidden, weights, rate);
    measure(state, model);
}

void LinearModel(benchmark::State& state, nam::LinearImplementation implementation) {
    const int taps = static_cast<int>(state.range(1));
    // The extra weight is the bias; the fixed seed gives both implementations the same weights for
    // the same number of taps.
    nam::Linear model(1, 1, taps, true, random_weights(taps + 1, 0.02f), rate, implementation);
    measure(state, model);
}

void LinearFft(benchmark::State& state) {
    LinearModel(state, nam::LinearImplementation::PartitionedFFT);
}
void LinearDirect(benchmark::State& state) {
    LinearModel(state, nam::LinearImplementation::Direct);
}

}  // namespace

BENCHMARK(Lstm)->ArgNames({"block", "hidden"})->ArgsProduct({{64, 512}, {16, 32}});
BENCHMARK(LinearFft)->ArgNames({"block", "taps"})->ArgsProduct({{64, 512}, {2048, 8192}});
// Runs at 64-sample blocks only, so its figures pair with the LinearFft runs of that block size.
BENCHMARK(LinearDirect)->ArgNames({"block", "taps"})->ArgsProduct({{64}, {2048, 8192}});

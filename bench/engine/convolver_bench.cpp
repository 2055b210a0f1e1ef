// CPU cost of convolving one second of stereo audio with a five-second
// response at 48 kHz, for our partitioned convolver, JUCE's Convolution (its
// zero-latency non-uniform mode, with a head) and zita-convolver, in 64- and
// 256-sample blocks (ours and zita-convolver's best also in 128, 512 and 1024).
// zita-convolver runs with its default options and with its best (vector mode,
// measured plans). JUCE is built here without FFTW, so it runs its own
// fallback FFT. zita-convolver runs its longer partitions on worker
// threads, so the figures are process CPU time, every thread counted.
//
// Our convolver also runs on subnormal input, with and without flush-to-zero.
//
// Counters: cpu_ms_per_s is CPU milliseconds per second of audio;
// x_realtime is seconds of audio per CPU second. Convolver/ours_blocks gives
// our worst block beside the average (worst_block_us, mean_block_us: CPU time
// of the calling thread, so that preemption does not count), the cost that
// matters live. Convolver/ours_switch gives the blocks of switches to
// another five-second response beside the steady blocks between them.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <zita-convolver.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "engine/convolution/partitioned_convolver.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kResponse = 240000;  // five seconds
constexpr int kAudio = 48000;      // one second per iteration
// JUCE's head size: among 256 .. 32768 samples, 8192 gave JUCE its lowest
// cost for this response in both block sizes (zero latency at every size).
constexpr int kJuceHead = 8192;

std::vector<float> response(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> h(kResponse);
    for (int n = 0; n < kResponse; ++n) h[n] = u(rng) * static_cast<float>(std::exp(-6.9 * n / kResponse));
    return h;
}

struct Audio {
    std::vector<float> left, right;
    // scale 1e-39 makes every sample subnormal (below 2^-126).
    explicit Audio(float scale = 1.0f) : left(kAudio), right(kAudio) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int i = 0; i < kAudio; ++i) {
            left[i] = u(rng) * scale;
            right[i] = u(rng) * scale;
        }
    }
};

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Runs `block` over one second of audio per iteration and reports the cost.
// With perBlock, reports the worst and mean CPU time of one block instead (for
// a processor that does all its work on the calling thread; the clock reads
// add to each block, so cpu_ms_per_s is left out).
template <typename Process>
void measure(benchmark::State& state, Process&& processBlock, const Audio& audio = Audio(),
             bool perBlock = false) {
    const int blockSize = static_cast<int>(state.range(0));
    std::vector<float> left(blockSize), right(blockSize);
    // One second first, so that first touches of memory and the switch to
    // the loaded response are not counted.
    for (int at = 0; at + blockSize <= kAudio; at += blockSize) {
        std::copy_n(audio.left.data() + at, blockSize, left.data());
        std::copy_n(audio.right.data() + at, blockSize, right.data());
        processBlock(left.data(), right.data(), blockSize);
    }
    double cpu = 0.0, worst = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        for (int at = 0; at + blockSize <= kAudio; at += blockSize) {
            std::copy_n(audio.left.data() + at, blockSize, left.data());
            std::copy_n(audio.right.data() + at, blockSize, right.data());
            if (perBlock) {
                const double t0 = threadCpuSeconds();
                processBlock(left.data(), right.data(), blockSize);
                worst = std::max(worst, threadCpuSeconds() - t0);
            } else {
                processBlock(left.data(), right.data(), blockSize);
            }
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        cpu += processCpuSeconds() - start;
    }
    const int blocks = kAudio / blockSize;
    const double audioSeconds = static_cast<double>(state.iterations()) * (blocks * blockSize) / kRate;
    if (perBlock) {
        state.counters["worst_block_us"] = 1e6 * worst;
        state.counters["mean_block_us"] = 1e6 * cpu / (static_cast<double>(state.iterations()) * blocks);
        return;
    }
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / audioSeconds;
    state.counters["x_realtime"] = audioSeconds / cpu;
}

// Kind of input for our convolver: ordinary, or subnormal with flush-to-zero and
// denormals-are-zero set around the processing as the audio thread sets them, or
// subnormal without (what that setting saves; 16 to 30 times the cost).
enum class Input { ordinary, subnormalFlushed, subnormalUnflushed };

void ours(benchmark::State& state, Input input, bool perBlock = false) {
    velomamp::dsp::PartitionedConvolver conv;
    const int blockSize = static_cast<int>(state.range(0));
    if (!conv.prepare(kRate, blockSize, 2)) {
        state.SkipWithError("plan failed");
        return;
    }
    const auto h0 = response(1), h1 = response(2);
    const int bank = conv.spareBank();
    conv.sizeChannel(bank, 0, kResponse);
    conv.fillChannel(bank, 0, h0.data(), kResponse);
    conv.sizeChannel(bank, 1, kResponse);
    conv.fillChannel(bank, 1, h1.data(), kResponse);
    conv.setBankLayout(bank, 1, 2);
    conv.requestSwitch();
    const Audio audio(input == Input::ordinary ? 1.0f : 1e-39f);
    const bool flush = input == Input::subnormalFlushed;
    measure(
        state,
        [&](float* l, float* r, int n) {
            float* ch[2] = {l, r};
            if (flush) {
                const juce::ScopedNoDenormals noDenormals;
                conv.process(ch, 2, n, true);
            } else {
                conv.process(ch, 2, n, true);
            }
        },
        audio, perBlock);
}

// Each iteration plays a steady stretch of 0.2 to 0.4 s, then has the loader
// install another stereo five-second response (not timed: the loader's
// thread does that) and plays until the switch's crossfade ends, so that
// switches fall at scattered positions of the background period. Counters
// (CPU time of the calling thread per block): steady_mean_us and
// steady_worst_us over the steady blocks, switch_worst_us the median over
// switches of each switch's worst block, switch_max_us the worst of all,
// switch_over_steady the ratio of the first to the steady mean.
void oursSwitch(benchmark::State& state) {
    velomamp::dsp::PartitionedConvolver conv;
    const int blockSize = static_cast<int>(state.range(0));
    if (!conv.prepare(kRate, blockSize, 2)) {
        state.SkipWithError("plan failed");
        return;
    }
    const std::vector<float> h[4] = {response(1), response(2), response(3), response(4)};
    int next = 0;
    auto install = [&] {
        const int bank = conv.spareBank();
        for (int c = 0; c < 2; ++c) {
            conv.sizeChannel(bank, c, kResponse);
            conv.fillChannel(bank, c, h[(next + c) % 4].data(), kResponse);
        }
        conv.setBankLayout(bank, 1, 2);
        conv.requestSwitch();
        next = (next + 2) % 4;
    };
    const Audio audio;
    std::vector<float> left(blockSize), right(blockSize);
    int at = 0;
    auto block = [&] {
        if (at + blockSize > kAudio) at = 0;
        std::copy_n(audio.left.data() + at, blockSize, left.data());
        std::copy_n(audio.right.data() + at, blockSize, right.data());
        at += blockSize;
        float* ch[2] = {left.data(), right.data()};
        const double t0 = threadCpuSeconds();
        conv.process(ch, 2, blockSize, true);
        const double spent = threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(left.data());
        return spent;
    };
    install();
    for (int i = 0; i < kAudio / blockSize; ++i) block();
    std::mt19937 rng(7);
    double steadySum = 0.0, steadyWorst = 0.0, switchMax = 0.0;
    long long steadyBlocks = 0;
    std::vector<double> switchWorst;
    for (auto _ : state) {
        const int steady = static_cast<int>(9600 + rng() % 9600) / blockSize;
        for (int i = 0; i < steady; ++i) {
            const double spent = block();
            steadySum += spent;
            steadyWorst = std::max(steadyWorst, spent);
            ++steadyBlocks;
        }
        install();
        double worst = 0.0;
        do {
            worst = std::max(worst, block());
        } while (conv.getSwitchState() != 0);
        switchWorst.push_back(worst);
        switchMax = std::max(switchMax, worst);
    }
    if (switchWorst.empty() || steadyBlocks == 0) return;
    std::nth_element(switchWorst.begin(), switchWorst.begin() + switchWorst.size() / 2, switchWorst.end());
    const double steadyMean = steadySum / static_cast<double>(steadyBlocks);
    const double median = switchWorst[switchWorst.size() / 2];
    state.counters["steady_mean_us"] = 1e6 * steadyMean;
    state.counters["steady_worst_us"] = 1e6 * steadyWorst;
    state.counters["switch_worst_us"] = 1e6 * median;
    state.counters["switch_max_us"] = 1e6 * switchMax;
    state.counters["switch_over_steady"] = median / steadyMean;
}

void juceConvolution(benchmark::State& state) {
    const int blockSize = static_cast<int>(state.range(0));
    juce::dsp::Convolution conv{juce::dsp::Convolution::NonUniform{kJuceHead}};
    conv.prepare({kRate, static_cast<juce::uint32>(blockSize), 2});
    const auto h0 = response(1), h1 = response(2);
    juce::AudioBuffer<float> ir(2, kResponse);
    ir.copyFrom(0, 0, h0.data(), kResponse);
    ir.copyFrom(1, 0, h1.data(), kResponse);
    conv.loadImpulseResponse(std::move(ir), kRate, juce::dsp::Convolution::Stereo::yes,
                             juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> buffer(2, blockSize);
    auto run = [&](float* l, float* r, int n) {
        float* ch[2] = {l, r};
        juce::dsp::AudioBlock<float> block(ch, 2, static_cast<std::size_t>(n));
        conv.process(juce::dsp::ProcessContextReplacing<float>(block));
    };
    // The response is built on JUCE's background thread and swapped in by
    // process; wait for it and for its crossfade.
    std::vector<float> l(blockSize), r(blockSize);
    for (int i = 0; i < 2000 && conv.getCurrentIRSize() != kResponse; ++i) {
        run(l.data(), r.data(), blockSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (conv.getCurrentIRSize() != kResponse) {
        state.SkipWithError("response never loaded");
        return;
    }
    for (int i = 0; i < static_cast<int>(kRate) / blockSize; ++i) run(l.data(), r.data(), blockSize);
    measure(state, run);
}

// zita-convolver with its default options, or with its best: vector mode and
// measured FFT plans.
void zita(benchmark::State& state, bool best) {
    const int blockSize = static_cast<int>(state.range(0));
    Convproc conv;
    if (best) conv.set_options(Convproc::OPT_VECTOR_MODE | Convproc::OPT_FFTW_MEASURE);
    if (conv.configure(2, 2, kResponse, blockSize, blockSize, Convproc::MAXPART, 0.0f) != 0) {
        state.SkipWithError("configure failed");
        return;
    }
    auto h0 = response(1), h1 = response(2);
    conv.impdata_create(0, 0, 1, h0.data(), 0, kResponse);
    conv.impdata_create(1, 1, 1, h1.data(), 0, kResponse);
    if (conv.start_process(0, SCHED_OTHER) != 0) {
        state.SkipWithError("start failed");
        return;
    }
    // sync: wait for the worker threads every cycle, so that running faster
    // than real time never lets them skip work.
    measure(state, [&](float* l, float* r, int n) {
        std::copy_n(l, n, conv.inpdata(0));
        std::copy_n(r, n, conv.inpdata(1));
        conv.process(true);
        std::copy_n(conv.outdata(0), n, l);
        std::copy_n(conv.outdata(1), n, r);
    });
    conv.stop_process();
    while (!conv.check_stop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    conv.cleanup();
}

}  // namespace

BENCHMARK_CAPTURE(ours, ordinary, Input::ordinary)
    ->Name("Convolver/ours")
    ->RangeMultiplier(2)
    ->Range(64, 1024)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(ours, blocks, Input::ordinary, true)
    ->Name("Convolver/ours_blocks")
    ->RangeMultiplier(2)
    ->Range(64, 1024)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(oursSwitch)
    ->Name("Convolver/ours_switch")
    ->Arg(64)
    ->Arg(256)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, subnormalFlushed, Input::subnormalFlushed)
    ->Name("Convolver/ours_subnormal_ftz")
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(ours, subnormalUnflushed, Input::subnormalUnflushed)
    ->Name("Convolver/ours_subnormal_no_ftz")
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(juceConvolution)
    ->Name("Convolver/juce")
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(zita, defaults, false)
    ->Name("Convolver/zita")
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(zita, best, true)
    ->Name("Convolver/zita_best")
    ->RangeMultiplier(2)
    ->Range(64, 1024)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

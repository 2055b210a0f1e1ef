// Cost of the delay, reverb, modulation, envelope and octave stages: stereo
// (the envelope filter is mono by design), 48 kHz, 64-sample blocks. The
// "x_realtime" counter is seconds of audio processed per second of CPU, i.e.
// how many times real time one core runs the stage.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/effects/chorus.h"
#include "engine/effects/delay_line.h"
#include "engine/effects/envelope_filter.h"
#include "engine/effects/octaver.h"
#include "engine/effects/phaser.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tempo_delay.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kBlocksPerSecond = 750;  // 48000 / 64

// One second of stereo guitar-like input (a decaying note with some noise),
// cut into blocks that the loops cycle through.
struct Input {
    std::vector<float> left, right;
    Input() : left(48000), right(48000) {
        std::minstd_rand rng(7);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        for (int i = 0; i < 48000; ++i) {
            const double t = i / kRate;
            const float note =
                static_cast<float>(0.4 * std::exp(-3.0 * t) * std::sin(2.0 * 3.141592653589793 * 110.0 * t));
            left[static_cast<size_t>(i)] = note + noise(rng);
            right[static_cast<size_t>(i)] = 0.9f * note + noise(rng);
        }
    }
};

const Input& input() {
    static const Input in;
    return in;
}

// Runs `process(channels, n)` on 64-sample stereo blocks of the input and
// reports the real-time factor.
template <typename Process>
void runBlocks(benchmark::State& state, Process&& process) {
    const Input& in = input();
    float l[kBlock], r[kBlock];
    float* ch[2] = {l, r};
    size_t pos = 0;
    for (auto _ : state) {
        std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, l);
        std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(pos), kBlock, r);
        process(ch, kBlock);
        benchmark::DoNotOptimize(l[0]);
        benchmark::DoNotOptimize(r[0]);
        pos = (pos + kBlock) % (in.left.size() - kBlock);
    }
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void DelayLineLatency(benchmark::State& state) {
    velomamp::dsp::DelayLine line;
    line.prepare(static_cast<int>(state.range(0)));
    const int delay = static_cast<int>(state.range(0));
    runBlocks(state, [&](float** ch, int n) { line.process(ch, ch, 2, n, delay); });
}
BENCHMARK(DelayLineLatency)->Arg(63)->Arg(2048);

void TempoDelayStage(benchmark::State& state) {
    velomamp::dsp::TempoDelay d;
    d.prepare(kBlock, 2, kRate);
    velomamp::dsp::TempoDelay::Parameters p;
    p.repeats = 60.0f;
    p.offset = 12.0f;
    d.updateTime(p);
    runBlocks(state, [&](float** ch, int n) { d.runBlock(ch, 2, n, true); });
}
BENCHMARK(TempoDelayStage);

void ReverbStage(benchmark::State& state) {
    velomamp::dsp::Reverb rv;
    velomamp::dsp::Reverb::Parameters p;
    p.type = static_cast<float>(state.range(0));
    rv.updateType(p);
    rv.prepare(kBlock, 2, kRate);
    runBlocks(state, [&](float** ch, int n) { rv.process(ch, 2, n, true); });
    state.SetLabel(std::string(velomamp::dsp::kReverbRooms[static_cast<size_t>(state.range(0))].name));
}
BENCHMARK(ReverbStage)->Arg(2)->Arg(5);

void ChorusStage(benchmark::State& state) {
    velomamp::dsp::Chorus c;
    c.update(2.4f, 0.8f, 0.8f, 250.0f, 8.0f);
    c.setup(kBlock, 2, kRate);
    runBlocks(state, [&](float** ch, int n) { c.process(ch, 2, n); });
}
BENCHMARK(ChorusStage);

void PhaserStage(benchmark::State& state) {
    velomamp::dsp::Phaser ph;
    const auto s = velomamp::dsp::Phaser::fromParameters(50.0f, 0.7f, 0.8f, 0.3f, 1.0f);
    ph.prepare(kBlock, kRate, s, true);
    runBlocks(state, [&](float** ch, int n) { ph.process(ch, 2, n, s, true); });
}
BENCHMARK(PhaserStage);

void EnvelopeFilterStage(benchmark::State& state) {
    velomamp::dsp::EnvelopeFilterStage stage;
    velomamp::dsp::EnvelopeFilterStage::Snapshot s;
    s.filter.amount = 0.8f;
    s.filter.mode = static_cast<int>(state.range(0));
    stage.prepare(kRate, kBlock, s.filter);
    runBlocks(state, [&](float** ch, int n) { stage.process(ch[0], n, s, nullptr, 0, true); });
    state.SetLabel(state.range(0) == 1 ? "band-pass, mono" : "low-pass, mono");
}
BENCHMARK(EnvelopeFilterStage)->Arg(0)->Arg(1);

void OctaverStage(benchmark::State& state) {
    velomamp::dsp::Octaver o;
    velomamp::dsp::Octaver::Controls c;
    c.octaveOn = true;
    c.octave = 0.8f;
    o.update(c);
    o.prepare(kBlock, 2, kRate);
    runBlocks(state, [&](float** ch, int n) { o.process(ch, 2, n); });
}
BENCHMARK(OctaverStage);

// Denormal check: one second of silence right after a burst (the tail still
// ringing) against one second of silence a minute later, when the tail has
// decayed far below audibility. The stage flushes tiny states itself, so the
// second must cost no more than the first, even without flush-to-zero.
void reverbSilence(benchmark::State& state, double secondsAfterBurst) {
    velomamp::dsp::Reverb base;
    velomamp::dsp::Reverb::Parameters p;
    p.type = 2.0f;
    p.decay = 2.0f;
    base.updateType(p);
    base.prepare(kBlock, 2, kRate);
    const Input& in = input();
    float l[kBlock], r[kBlock];
    float* ch[2] = {l, r};
    for (int b = 0; b < kBlocksPerSecond / 2; ++b) {
        std::copy_n(in.left.begin() + b * kBlock, kBlock, l);
        std::copy_n(in.right.begin() + b * kBlock, kBlock, r);
        base.process(ch, 2, kBlock, true);
    }
    const auto silentBlocks = static_cast<int>(secondsAfterBurst * kBlocksPerSecond);
    for (int b = 0; b < silentBlocks; ++b) {
        std::fill_n(l, kBlock, 0.0f);
        std::fill_n(r, kBlock, 0.0f);
        base.process(ch, 2, kBlock, true);
    }
    for (auto _ : state) {
        state.PauseTiming();
        velomamp::dsp::Reverb rv = base;
        state.ResumeTiming();
        for (int b = 0; b < kBlocksPerSecond; ++b) {
            std::fill_n(l, kBlock, 0.0f);
            std::fill_n(r, kBlock, 0.0f);
            rv.process(ch, 2, kBlock, true);
            benchmark::DoNotOptimize(l[0]);
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ReverbRingingTail(benchmark::State& state) {
    reverbSilence(state, 0.0);
}
void ReverbSilenceAfterTail(benchmark::State& state) {
    reverbSilence(state, 60.0);
}
BENCHMARK(ReverbRingingTail)->Unit(benchmark::kMillisecond);
BENCHMARK(ReverbSilenceAfterTail)->Unit(benchmark::kMillisecond);

}  // namespace

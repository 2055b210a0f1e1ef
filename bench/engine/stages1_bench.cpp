// Cost of the first engine stages per second of stereo audio at 48 kHz in
// 64-sample blocks, and the denormal check: a second of silence after a loud
// note must cost no more than the note itself. Each benchmark processes one
// second per iteration, so "times real time" = 1 s / time per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/drive/drive.h"
#include "engine/drive/oversampler.h"
#include "engine/dynamics/compressor.h"
#include "engine/dynamics/limiter.h"
#include "engine/dynamics/noise_gate.h"
#include "engine/filters/amp_eq.h"
#include "engine/filters/biquad.h"
#include "engine/filters/svf.h"
#include "engine/utilities/stereo_downmix.h"

namespace {

using namespace velomamp::dsp;

constexpr double rate = 48000.0;
constexpr int block = 64;
constexpr int second = 48000;

// A decaying plucked note (partials of 110 Hz) at -6 dBFS, then silence.
std::vector<float> note() {
    std::vector<float> x(second);
    for (int i = 0; i < second; ++i) {
        const double t = i / rate;
        double s = 0.0;
        for (int k = 1; k <= 8; ++k) s += std::sin(2.0 * std::numbers::pi * 110.0 * k * t) / k;
        x[i] = static_cast<float>(0.5 * s / 2.7 * std::exp(-3.0 * t));
    }
    return x;
}

enum class Input { note, silenceAfterNote };

// Runs `stage(l, r, n)` over one second of the input per iteration; for the
// silence case the stage first hears the note in every iteration, untimed.
template <typename Stage>
void runStage(benchmark::State& state, Stage&& stage, Input input) {
    const auto tone = note();
    const std::vector<float> silence(second, 0.0f);
    std::vector<float> l(second), r(second);
    const auto run = [&] {
        for (int pos = 0; pos < second; pos += block) stage(l.data() + pos, r.data() + pos, block);
    };
    for (auto _ : state) {
        state.PauseTiming();
        if (input == Input::silenceAfterNote) {
            l = tone, r = tone;
            run();  // the note rings into the stage's state, untimed
            l = silence, r = silence;
        } else {
            l = tone, r = tone;
        }
        state.ResumeTiming();
        run();
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    // One iteration is one second of audio: iterations per second of wall time
    // is how many times faster than real time the stage runs.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(input == Input::note ? "note" : "silence after note");
}

void BM_BiquadPair(benchmark::State& state) {
    Biquad b;
    b.prepare(rate);
    const Biquad::Settings s{true, 50.0, true, 4500.0};
    runStage(
        state,
        [&](float* l, float* r, int n) {
            float* ch[] = {l, r};
            b.process(ch, 2, n, s);
        },
        static_cast<Input>(state.range(0)));
}

void BM_Svf(benchmark::State& state) {
    Svf f;
    f.prepare(rate, 2);
    f.design(Svf::Type::lowPass, 800.0, 0.5);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            for (int i = 0; i < n; ++i) l[i] = f.tick(0, l[i]), r[i] = f.tick(1, r[i]);
        },
        static_cast<Input>(state.range(0)));
}

void BM_NoiseGate(benchmark::State& state) {
    NoiseGate g;
    g.prepare(rate, 2, block, true);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            const float* ch[] = {l, r};
            g.process(ch, 2, n, true, -50.0f);
            const float* gain = g.gains();
            for (int i = 0; i < n; ++i) l[i] *= gain[i], r[i] *= gain[i];
        },
        static_cast<Input>(state.range(0)));
}

void BM_Compressor(benchmark::State& state) {
    const int character = static_cast<int>(state.range(1));
    Compressor a, b;
    a.prepare(block, rate);
    b.prepare(block, rate);
    a.setAmount(1.0);
    b.setAmount(1.0);
    const Compressor::SwitchRamp on{1.0f, 1.0f, false, 0};
    runStage(
        state,
        [&](float* l, float* r, int n) {
            a.process(l, n, on, 1, 0, 1.0, -30.0, 4.0, character);
            b.process(r, n, on, 1, 0, 1.0, -30.0, 4.0, character);
        },
        static_cast<Input>(state.range(0)));
    state.SetLabel(state.range(0) == 0 ? "note, character " + std::to_string(character)
                                       : "silence after note, character " + std::to_string(character));
}

void BM_Drive(benchmark::State& state) {
    Drive a, b;
    a.prepare(rate);
    b.prepare(rate);
    Drive::Knobs k;
    k.gain = 7.0f;
    k.tone = 6.0f;
    runStage(
        state,
        [&](float* l, float* r, int n) { Drive::processPair(a, b, l, r, n, k); },
        static_cast<Input>(state.range(0)));
}

// The drive's two heaviest parts on their own, for the stereo pair of drives:
// the 8x oversampler's work (two signals up, one down per drive) and the diode
// node solved per oversampled sample as the drive solves it.
void BM_DriveOversampler(benchmark::State& state) {
    Oversampler os[2];
    for (auto& o : os) o.prepare(Drive::maxFactor, 2, Drive::tapsPerPhase);
    std::vector<float> upA(Drive::maxFactor * block), upB(Drive::maxFactor * block);
    std::vector<float> other(block);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            for (int c = 0; c < 2; ++c) {
                float* x = c == 0 ? l : r;
                std::copy(x, x + n, other.begin());
                const float* in[] = {x, other.data()};
                float* up[] = {upA.data(), upB.data()};
                os[c].interpolate(in, 2, n, up);
                os[c].decimate(up, 1, n, &x);
            }
        },
        static_cast<Input>(state.range(0)));
}

void BM_DiodeClipper(benchmark::State& state) {
    Drive d;
    d.prepare(rate);
    d.knobsCurrent.gain = 7.0f;
    d.designTone();
    const double R = d.feedbackR;
    double last[2] = {0.0, 0.0};
    double lastExp[2] = {Drive::pairExp(0.0), Drive::pairExp(0.0)};
    // The drive's current into the diodes is the host signal's high-passed leg
    // over the input resistor; here the note itself, held over each run of
    // eight oversampled samples, solved as the drive solves it.
    runStage(
        state,
        [&](float* l, float* r, int n) {
            const double both[2] = {R, R};
            for (int i = 0; i < n; ++i) {
                const double current[2] = {l[i] * Drive::signalScale / Drive::inputResistor,
                                           r[i] * Drive::signalScale / Drive::inputResistor};
                for (int k = 0; k < Drive::maxFactor; ++k) Drive::solvePairs(current, both, last, lastExp);
                l[i] = static_cast<float>(last[0]);
                r[i] = static_cast<float>(last[1]);
            }
        },
        static_cast<Input>(state.range(0)));
}

void BM_AmpEqAllSections(benchmark::State& state) {
    AmpEq eq;
    eq.prepare(rate, 2);
    AmpEq::Params p;
    p.hpfOn = p.lpfOn = p.b3On = true;
    p.hpfSlope = p.lpfSlope = 48;
    p.loDb = 3.0, p.b1Db = -4.0, p.b2Db = 5.0, p.b3Db = 2.0, p.hiDb = -3.0;
    eq.design(p, true);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            float* ch[] = {l, r};
            eq.process(ch, 2, n);
        },
        static_cast<Input>(state.range(0)));
}

void BM_Limiter(benchmark::State& state) {
    Limiter lim;
    lim.update({-6.0, 60.0});
    lim.prepare(rate, 2, block);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            float* ch[] = {l, r};
            lim.process(ch, 2, n);
        },
        static_cast<Input>(state.range(0)));
}

void BM_StereoFold(benchmark::State& state) {
    StereoDownmix d;
    d.routing = StereoDownmix::routingForStereoMode(2);
    d.prepare(0x3, rate);
    std::vector<float> out(block);
    runStage(
        state,
        [&](float* l, float* r, int n) {
            const float* in[] = {l, r};
            float* o[] = {out.data()};
            d.process(in, 2, o, 1, n);
            std::copy(out.begin(), out.begin() + n, l);
        },
        static_cast<Input>(state.range(0)));
}

#define STAGE(name) BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
STAGE(BM_BiquadPair);
STAGE(BM_Svf);
STAGE(BM_NoiseGate);
BENCHMARK(BM_Compressor)->ArgsProduct({{0, 1}, {0, 2, 3}})->Unit(benchmark::kMicrosecond);
STAGE(BM_Drive);
STAGE(BM_DriveOversampler);
STAGE(BM_DiodeClipper);
STAGE(BM_AmpEqAllSections);
STAGE(BM_Limiter);
STAGE(BM_StereoFold);

}  // namespace

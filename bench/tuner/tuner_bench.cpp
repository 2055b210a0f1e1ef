// Cost of one tuner tick (the processor's 30 ms timer) at 48 kHz for each
// display mode, on a repeated six-string strum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tuner/tuner_driver.h"
#include "tuner/tuner_ring.h"

using namespace velomamp::tuner;

namespace {

constexpr double rate = 48000;
constexpr int tickSamples = 1440;  // 30 ms

// Four seconds of a strum on the six strings, slightly detuned, stretched
// partials decaying faster with frequency, and a little noise.
std::vector<float> strumLoop() {
    const int n = static_cast<int>(4 * rate);
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    const double cents[6] = {6, -9, 4, -7, -14, -20};
    for (int s = 0; s < 6; ++s) {
        const double f0 = noteFrequency(tunings[0].notes[s], 440) * std::pow(2.0, cents[s] / 1200);
        const int start = static_cast<int>((0.1 + 0.012 * s) * rate);
        for (int k = 1; k <= 10; ++k) {
            const double fk = k * f0 * std::sqrt(1 + 1e-4 * k * k);
            if (fk > 0.45 * rate) break;
            const double amp = 0.1 * std::pow(0.6, k - 1) / k;
            const double decay = 6.9 / (4.0 - 0.3 * s) * (1 + 0.2 * (k - 1));
            for (int i = start; i < n; ++i) {
                const double t = (i - start) / rate;
                x[static_cast<std::size_t>(i)] +=
                    static_cast<float>(amp * std::exp(-decay * t) * std::sin(2 * std::numbers::pi * fk * t));
            }
        }
    }
    std::uint32_t seed = 1;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v += 0.0005f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

void tick(benchmark::State& state, int mode) {
    static const std::vector<float> loop = strumLoop();
    auto ring = std::make_unique<TunerRing>();
    auto driver = std::make_unique<TunerDriver>();
    TunerSettings settings;
    settings.mode = mode;
    std::size_t cursor = 0;
    std::uint32_t now = 0;
    auto advance = [&] {
        ring->write(loop.data() + cursor, tickSamples);
        cursor = (cursor + tickSamples) % (loop.size() - tickSamples);
        now += 30;
    };
    // Warm up: rate set-up and a full ring.
    for (int i = 0; i < 40; ++i) {
        advance();
        driver->run(*ring, rate, settings, true, now);
    }
    double worst = 0;
    for (auto _ : state) {
        advance();
        const auto start = std::chrono::steady_clock::now();
        driver->run(*ring, rate, settings, true, now);
        worst = std::max(
            worst,
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(driver->mono.noteHz);
    }
    // Real time covered by the ticks over the time they took.
    state.counters["times_real_time"] =
        benchmark::Counter(0.030 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["worst_tick_us"] = worst;
}

void needleTick(benchmark::State& state) {
    tick(state, 0);
}
void strobeTick(benchmark::State& state) {
    tick(state, 1);
}
void polyTick(benchmark::State& state) {
    tick(state, 2);
}

}  // namespace

// Iterations cover whole strums so that the polyphonic figure is the mean
// over runs and the ticks between them.
BENCHMARK(needleTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(strobeTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(polyTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);

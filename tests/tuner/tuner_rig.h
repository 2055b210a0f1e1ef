#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "constants/tunings.h"
#include "support/signals.h"
#include "tuner/pitch.h"
#include "tuner/tuner_driver.h"
#include "tuner/tuner_ring.h"

namespace tunertest {

// The ThreadSanitizer run is there for the ring; the long tables of pitch
// cases take every n-th row there so that it stays quick.
#if defined(__SANITIZE_THREAD__)
inline constexpr int caseStride = 5;
#else
inline constexpr int caseStride = 1;
#endif

// Plays a signal into the ring the way the render does (blocks of a given
// size) and runs the driver every 30 ms of signal, as the processor's timer
// would.
struct TunerRig {
    explicit TunerRig(double sampleRate, int blockSize = 500) : rate(sampleRate), block(blockSize) {}

    void write(const std::vector<float>& x, std::size_t count) {
        const std::size_t end = std::min(x.size(), cursor + count);
        while (cursor < end) {
            const auto n =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), end - cursor));
            ring->write(x.data() + cursor, n);
            cursor += static_cast<std::size_t>(n);
        }
    }

    // Writes 30 ms of the signal and runs one tick.
    void tick(const std::vector<float>& x, const velomamp::tuner::TunerSettings& settings,
              bool inUse = true) {
        write(x, static_cast<std::size_t>(std::lround(0.03 * rate)));
        nowMs += 30;
        driver->run(*ring, rate, settings, inUse, nowMs);
    }

    // 30 ms in which no block reaches the ring (a stalled device), and one tick.
    void stoppedTick(const velomamp::tuner::TunerSettings& settings) {
        nowMs += 30;
        driver->run(*ring, rate, settings, true, nowMs, true);
    }

    void ticks(const std::vector<float>& x, const velomamp::tuner::TunerSettings& settings, int count) {
        for (int i = 0; i < count; ++i) tick(x, settings);
    }

    double rate;
    int block;
    std::size_t cursor = 0;
    std::uint32_t nowMs = 1000;
    std::unique_ptr<velomamp::tuner::TunerRing> ring = std::make_unique<velomamp::tuner::TunerRing>();
    std::unique_ptr<velomamp::tuner::TunerDriver> driver = std::make_unique<velomamp::tuner::TunerDriver>();
};

// A tracker set up for a rate and a tuning row, with a floor of -60 dB.
inline std::unique_ptr<velomamp::tuner::Tracker> configuredTracker(double rate = 48000, int row = 0) {
    auto t = std::make_unique<velomamp::tuner::Tracker>();
    t->tuning = velomamp::tuner::tunings[static_cast<std::size_t>(row)];
    t->referenceA = 440;
    t->configure(rate);
    t->floorAmplitude = 0.001;
    return t;
}

// Feeds a signal to a tracker in 30 ms pulls; stops early once a reading is
// published when asked to.
inline void pullAll(velomamp::tuner::Tracker& t, velomamp::tuner::TunerRing& ring,
                    const std::vector<float>& x, bool untilReading = false) {
    const auto step = static_cast<std::size_t>(std::lround(0.03 * t.inputRate));
    for (std::size_t at = 0; at + step <= x.size(); at += step) {
        ring.write(x.data() + at, static_cast<int>(step));
        t.pull(ring);
        if (untilReading && t.reading.windowMs > 0) return;
    }
}

inline double centsBetween(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

// A steady tone with the given harmonic amplitudes (index 0 = fundamental).
inline std::vector<float> harmonicTone(double f0, double rate, int n, const std::vector<double>& amplitudes) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = 0;
        for (std::size_t k = 0; k < amplitudes.size(); ++k)
            v += amplitudes[k] * std::sin(2.0 * M_PI * f0 * static_cast<double>(k + 1) * i / rate);
        x[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    return x;
}

// One string of a strum: its detuning from nominal and whether it is muted.
struct StrumString {
    double cents;
    bool muted;
};

// The inharmonicity of string s, larger on the low strings.
inline double stringB(int s) {
    return 1.2e-4 / (1 + s);
}

// A strum across the strings of a tuning, low to high, 12 ms apart from
// `lead` seconds on, over a faint noise floor.
inline std::vector<float> strum(const velomamp::tuner::Tuning& t, const StrumString* strings, double rate,
                                double seconds, double lead) {
    const int n = static_cast<int>(seconds * rate);
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (int s = 0; s < t.stringCount; ++s) {
        if (strings[s].muted) continue;
        velotest::PluckSettings p;
        p.fundamentalHz =
            velomamp::tuner::noteFrequency(t.notes[s], 440) * std::pow(2.0, strings[s].cents / 1200);
        p.sampleRate = rate;
        const int start = static_cast<int>((lead + 0.012 * s) * rate);
        p.numSamples = n - start;
        p.partials = 10;
        p.inharmonicity = stringB(s);
        p.decaySeconds = 5.0 - 0.4 * s;
        p.brightness = 0.6;
        p.amplitude = 0.12f;
        p.noiseLevel = 0.0;
        p.seed = static_cast<std::uint32_t>(11 + s);
        const auto pl = velotest::pluckedString(p);
        for (std::size_t i = 0; i < pl.size(); ++i) x[static_cast<std::size_t>(start) + i] += pl[i];
    }
    const auto noise = velotest::whiteNoise(n, 0.0005f, 3);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += noise[i];
    return x;
}

}  // namespace tunertest

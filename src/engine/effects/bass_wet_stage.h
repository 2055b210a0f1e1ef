/*
 * Runs a delay or reverb core in place and rebuilds its output as the dry signal plus a filtered,
 * ramped wet part. process copies the dry input, lets the core overwrite the block, takes the
 * difference as the wet signal, high-passes it and adds it back scaled by rampGain. prepare must
 * come first, as it sizes the dry copies and designs the filter. The idle and fresh flags carry
 * the stage's life from block to block, while the history passes peaks to a reader through
 * atomics.
 */
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/filters/biquad.h"
#include "engine/effects/reverb.h"
#include "engine/effects/tempo_delay.h"

namespace velomamp::dsp {

// The two overloads give the template one call for cores whose methods have different names;
// another core type needs its own overload.
inline void runWetCore(TempoDelay& d, float* const* ch, int n, int m, bool active) noexcept {
    d.runBlock(ch, n, m, active);
}
inline void runWetCore(Reverb& r, float* const* ch, int n, int m, bool active) noexcept {
    r.process(ch, n, m, active);
}

// The bass chain's wrapper around a time-based core (its delay or its
// reverb): a 15 ms wet ramp that follows the stage's presence, a high-pass at
// 300 Hz on the wet signal so the echoes and the tail leave the low end
// clean, and a history of the wet signal's peaks for the faceplate. Once the
// stage is gone and faded the core is reset and the stage idles.
//
// Threads: prepare() with the audio stopped; process() on the audio thread.
template <class Core>
class BassWetStage {
public:
    // The fields are stored relaxed; a reader sees both once it has loaded a count from
    // historyWritten that covers the entry.
    struct HistoryEntry {
        std::atomic<float> peak{0.0f};
        std::atomic<std::uint8_t> on{0};
    };

    // Audio stopped: sizes the dry copies and designs the wet high-pass.
    void prepare(double sampleRate, int maximumBlockSize, int channelCount) {
        rate = sampleRate;
        maxBlock = std::max(maximumBlockSize, 1);
        for (auto& d : dry) d.assign(static_cast<size_t>(maxBlock), 0.0f);
        // The cap keeps the corner below half the sample rate when that rate is very low.
        highPass = butterworthSection(true, std::min(300.0, 0.45 * sampleRate), sampleRate);
        // At 48 kHz the ramp takes 720 samples and a history entry covers 480, so 512 entries span
        // about 5.1 seconds.
        step = static_cast<float>(1.0 / (0.015 * sampleRate));
        historyInterval = std::max(1, static_cast<int>(std::lround(0.01 * sampleRate)));
        channels = std::clamp(channelCount, 1, 2);
        clearFilters();
        rampGain = 0.0f;
        idle = true;
        fresh = true;
    }

    // present: the stage exists in the chain; on: it is switched on.
    void process(Core& core, float* const* ch, int n, int numSamples, bool present, bool on) noexcept {
        ran = false;
        if (numSamples <= 0) return;
        const float goal = present ? 1.0f : 0.0f;
        const bool ramping = rampGain != goal;
        if (core.isPrepared() && (present || ramping || rampGain > 0.0f)) {
            ran = true;
            idle = false;
            // The first block after prepare or a reset runs the core as inactive, even when the
            // stage is on.
            const bool active = on && !fresh;
            fresh = false;
            if (n == 0 || ch == nullptr) {
                runWetCore(core, nullptr, 0, numSamples, active);
                advanceRamp(goal, numSamples);
                // Feeds silence until both filter states are exactly zero, which the snap in
                // filter makes reachable.
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < numSamples && (z1[c] != 0.0 || z2[c] != 0.0); ++j) filter(c, 0.0);
            } else {
                const int used = std::min(n, channels);
                float* piece[2] = {nullptr, nullptr};
                // Blocks longer than the dry copies are cut up: 1200 samples with a maxBlock of
                // 512 run as 512, 512 and 176.
                for (int done = 0; done < numSamples; done += maxBlock) {
                    const int m = std::min(maxBlock, numSamples - done);
                    for (int c = 0; c < used; ++c) {
                        piece[c] = ch[c] + done;
                        std::copy(piece[c], piece[c] + m, dry[c].begin());
                    }
                    runWetCore(core, piece, used, m, active);
                    for (int j = 0; j < m; ++j) {
                        // Moves once per sample, outside the channel loop, so both channels get
                        // the same gain.
                        if (rampGain != goal)
                            rampGain = goal > rampGain ? std::min(goal, rampGain + step)
                                                       : std::max(goal, rampGain - step);
                        for (int c = 0; c < used; ++c) {
                            const float d = dry[c][static_cast<size_t>(j)];
                            // If the dry sample is 0.5 and the core leaves 0.8, the filter gets
                            // 0.3. The peak below is taken before the ramp gain.
                            const double wet = filter(c, static_cast<double>(piece[c][j]) - d);
                            piece[c][j] = static_cast<float>(d + wet * rampGain);
                            peak = std::max(peak, static_cast<float>(std::fabs(wet)));
                        }
                        if (++intervalCount >= historyInterval) pushHistory(on);
                    }
                }
            }
        }
        // The idle test makes this happen once per removal, and only after the fade has reached
        // zero, so the tail is not cut off.
        if (!present && rampGain == 0.0f && !idle) {
            core.reset();
            clearFilters();
            peak = 0.0f;
            intervalCount = 0;
            idle = true;
            fresh = true;
        }
    }

    bool ranThisBlock() const noexcept { return ran; }
    bool isIdle() const noexcept { return idle; }
    float wetGain() const noexcept { return rampGain; }
    std::uint32_t historyWritten() const noexcept { return written.load(std::memory_order_acquire); }
    // The index wraps at 512, which divides 2^32, so slots stay in sequence even when the counter
    // overflows.
    const HistoryEntry& historyAt(std::uint32_t i) const noexcept { return history[i % history.size()]; }

private:
    double filter(int c, double x) noexcept {
        const double y = highPass.b0 * x + z1[c];
        z1[c] = highPass.b1 * x - highPass.a1 * y + z2[c];
        z2[c] = highPass.b2 * x - highPass.a2 * y;
        // Clearing the pair keeps one bad sample from circulating in the feedback for good.
        if (!std::isfinite(z1[c]) || !std::isfinite(z2[c])) z1[c] = z2[c] = 0.0;
        if (std::fabs(z1[c]) < 1e-15 && std::fabs(z2[c]) < 1e-15) z1[c] = z2[c] = 0.0;
        return y;
    }
    // Takes many ramp steps at once: from 0 to 1 over 256 samples at 48 kHz it moves 256/720,
    // about 0.356.
    void advanceRamp(float goal, int samples) noexcept {
        const double left = std::fabs(goal - rampGain);
        const double steps = std::min(std::ceil(left / std::max(static_cast<double>(step), 1e-9)),
                                      static_cast<double>(samples));
        const auto moved = static_cast<float>(steps * step);
        rampGain = goal > rampGain ? std::min(goal, rampGain + moved) : std::max(goal, rampGain - moved);
    }
    void clearFilters() noexcept {
        for (int c = 0; c < 2; ++c) z1[c] = z2[c] = 0.0;
    }
    void pushHistory(bool on) noexcept {
        intervalCount = 0;
        const std::uint32_t w = written.load(std::memory_order_relaxed);
        HistoryEntry& e = history[w % history.size()];
        e.peak.store(peak, std::memory_order_relaxed);
        e.on.store(on ? 1 : 0, std::memory_order_relaxed);
        // Comes after the entry's fields, and its release order publishes them; a relaxed load of
        // the counter is enough above because this is its only writer.
        written.store(w + 1, std::memory_order_release);
        peak = 0.0f;
    }

    double rate = 48000.0;
    int maxBlock = 1;
    int channels = 2;
    float step = 1.0f;
    float rampGain = 0.0f;
    BiquadCoefficients highPass;
    double z1[2] = {0.0, 0.0}, z2[2] = {0.0, 0.0};
    std::vector<float> dry[2];
    bool idle = true;
    bool fresh = true;
    bool ran = false;
    float peak = 0.0f;
    int intervalCount = 0;
    int historyInterval = 480;
    std::array<HistoryEntry, 512> history;
    std::atomic<std::uint32_t> written{0};
};

using BassDelayStage = BassWetStage<TempoDelay>;
using BassReverbStage = BassWetStage<Reverb>;

}  // namespace velomamp::dsp

/*
 * Condenses the audio into one display point per period, using running maxima and the deepest gain
 * reduction, and hands the points to other threads without a lock. push marks a slot invalid,
 * fills it, stamps it with the point's number and only then raises the counter. read checks that
 * stamp before and after copying, so a slot rewritten meanwhile is refused. prepare must come
 * first, as it sets the period and the smoothing.
 */
#include "engine/dynamics/compressor_trace.h"

#include <algorithm>
#include <cmath>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

void CompressorTrace::prepare(double sampleRate) noexcept {
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    period = std::max(1, static_cast<int>(std::lround(0.005 * rate)));
    msCoef = smoothingFactor(0.01, rate);
    for (auto& e : entries) e.sequence.store(0xffffffffu, std::memory_order_relaxed);
    counter.store(0, std::memory_order_release);
    outMs = dryMs = compMs = 0.0;
    // Starting past the limit of 40 keeps the ring empty until the first point that is not silent.
    silentPoints = 41;
    reset();
}

void CompressorTrace::clearRunning() noexcept {
    inPeak = outPeak = compPeak = deepest = 0.0f;
}

void CompressorTrace::reset() noexcept {
    clearRunning();
    periodPos = 0;
    continuity = false;
}

void CompressorTrace::push(const float* dry, const float* compressed, const float* output, const float* gr,
                           int count, bool rmsDisplay) noexcept {
    if (count <= 0 || dry == nullptr || compressed == nullptr || output == nullptr || gr == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const double y = output[i], d = dry[i], c = compressed[i];
        outMs += (y * y - outMs) * msCoef;
        dryMs += (d * d - dryMs) * msCoef;
        compMs += (c * c - compMs) * msCoef;
        // A NaN or infinity would stay in these recursive averages for good, so one bad value
        // restarts all three from zero.
        if (!std::isfinite(outMs) || !std::isfinite(dryMs) || !std::isfinite(compMs))
            outMs = dryMs = compMs = 0.0;
        const auto outLevel = static_cast<float>(rmsDisplay ? std::sqrt(outMs) : std::abs(y));
        outPeak = std::max(outPeak, outLevel);
        inPeak = std::max(inPeak, static_cast<float>(std::sqrt(dryMs)));
        compPeak = std::max(compPeak, static_cast<float>(std::sqrt(compMs)));
        if (std::isfinite(gr[i])) deepest = std::min(deepest, gr[i]);
        if (++periodPos < period) continue;
        periodPos = 0;
        // A point with 0.05 dB of reduction or more still counts as activity, so a release without
        // audio is drawn too. At 5 ms a point, the first 40 silent points (200 ms) are written and
        // later ones dropped.
        const bool silent = inPeak < 1e-4f && outPeak < 1e-4f && deepest > -0.05f;
        silentPoints = silent ? std::min(silentPoints + 1, 1 << 30) : 0;
        if (silentPoints <= 40) {
            const std::uint32_t k = counter.load(std::memory_order_relaxed);
            Entry& e = entries[k & (points - 1)];
            e.sequence.store(0xffffffffu, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            e.inputLevel.store(inPeak, std::memory_order_relaxed);
            e.outputPeak.store(outPeak, std::memory_order_relaxed);
            e.deepest.store(deepest, std::memory_order_relaxed);
            e.compressed.store(compPeak, std::memory_order_relaxed);
            e.continuous.store(continuity ? 1 : 0, std::memory_order_relaxed);
            e.sequence.store(k, std::memory_order_release);
            counter.store(k + 1, std::memory_order_release);
            continuity = true;
        }
        clearRunning();
    }
    outMs = flushed(outMs), dryMs = flushed(dryMs), compMs = flushed(compMs);
}

bool CompressorTrace::read(std::uint32_t k, Point& out) const noexcept {
    const Entry& e = entries[k & (points - 1)];
    if (e.sequence.load(std::memory_order_acquire) != k) return false;
    out = {e.inputLevel.load(std::memory_order_relaxed), e.outputPeak.load(std::memory_order_relaxed),
           e.deepest.load(std::memory_order_relaxed), e.compressed.load(std::memory_order_relaxed),
           e.continuous.load(std::memory_order_relaxed)};
    // Keeps the copies above from moving past the second check. Once point 1030 sits in slot 6, a
    // read of point 6 finds 1030 there and fails.
    std::atomic_thread_fence(std::memory_order_acquire);
    return e.sequence.load(std::memory_order_relaxed) == k;
}

}  // namespace velomamp::dsp

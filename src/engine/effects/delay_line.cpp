/*
 * Delayed output is pieced together from the end of the stored history and the start of the
 * incoming block, after which the history slides forward by the block's length. process() calls
 * takeOver() first, so a longer set offered by the message thread comes into use between blocks.
 * pendingLength is the handshake: non-zero gives the pending vectors to the audio thread, zero
 * gives them back.
 */
#include "engine/effects/delay_line.h"

#include <algorithm>

namespace velomamp::dsp {

void DelayLine::prepare(int length) {
    const auto n = static_cast<size_t>(std::max(length, 0));
    for (auto& h : history) h.assign(n, 0.0f);
    // tail and next get the history's length, which lets process() copy up to carried() samples
    // into them without allocating.
    tail.assign(n, 0.0f);
    next.assign(n, 0.0f);
    for (auto& h : pendingHistory) h.clear();
    pendingTail.clear();
    pendingNext.clear();
    carriedLength.store(static_cast<std::int32_t>(n), std::memory_order_relaxed);
    pendingLength.store(0, std::memory_order_release);
    shortfallFlag.store(0, std::memory_order_relaxed);
}

void DelayLine::clear() noexcept {
    for (auto& h : history) std::fill(h.begin(), h.end(), 0.0f);
}

bool DelayLine::offerLength(int length) {
    if (length <= carried() || pendingLength.load(std::memory_order_acquire) != 0) return false;
    const auto n = static_cast<size_t>(length);
    for (auto& h : pendingHistory) h.assign(n, 0.0f);
    pendingTail.assign(n, 0.0f);
    pendingNext.assign(n, 0.0f);
    // Stored last, with release order, so that the audio thread sees the filled vectors once it
    // reads a non-zero length.
    pendingLength.store(length, std::memory_order_release);
    return true;
}

void DelayLine::takeOver() noexcept {
    const int waiting = pendingLength.load(std::memory_order_acquire);
    const int have = carriedLength.load(std::memory_order_relaxed);
    if (waiting <= have) return;
    // The old history becomes the most recent part of the longer one; the
    // extension reaches into the past as silence.
    for (int c = 0; c < 2; ++c) {
        // Old samples keep their distance from the end: growing from 100 to 150, they land at 50
        // to 149.
        std::copy(history[c].begin(), history[c].end(), pendingHistory[c].begin() + (waiting - have));
        history[c].swap(pendingHistory[c]);
    }
    tail.swap(pendingTail);
    next.swap(pendingNext);
    carriedLength.store(waiting, std::memory_order_relaxed);
    pendingLength.store(0, std::memory_order_release);
}

void DelayLine::process(const float* const* input, float* const* output, int channelCount, int numSamples,
                        int delay) noexcept {
    takeOver();
    const int carriedNow = carriedLength.load(std::memory_order_relaxed);
    if (carriedNow < delay) shortfallFlag.store(1, std::memory_order_relaxed);
    if (numSamples <= 0) return;

    const int d = std::clamp(delay, 0, carriedNow);
    const int delayed = std::min(std::max(channelCount, 0), 2);
    for (int c = 0; c < 2; ++c) {
        auto& h = history[c];
        if (c >= delayed) {
            // No input on this channel: its history moves on with silence.
            if (carriedNow == 0) continue;
            const int keep = std::max(carriedNow - numSamples, 0);
            std::copy(h.begin() + (carriedNow - keep), h.end(), h.begin());
            std::fill(h.begin() + keep, h.end(), 0.0f);
            continue;
        }
        const float* in = input[c];
        // With 4 samples carried, 3 new ones and a delay of 2, the tail supplies out[0] and
        // out[1], and in[0] becomes out[2].
        std::copy(h.end() - d, h.end(), tail.begin());
        // next = samples numSamples .. numSamples + carried - 1 of (history, input).
        const int fromHistory = std::max(carriedNow - numSamples, 0);
        std::copy(h.begin() + (carriedNow - fromHistory), h.end(), next.begin());
        const int fromInput = carriedNow - fromHistory;
        // Must come before the output loop, which may overwrite the input. A block longer than the
        // history leaves just its last carriedNow samples here.
        std::copy(in + (numSamples - fromInput), in + numSamples, next.begin() + fromHistory);
        if (output != nullptr) {
            float* out = output[c];
            // Backwards, so that output may be the input buffer.
            for (int k = numSamples - 1; k >= d; --k) out[k] = in[k - d];
            const int fromTail = std::min(numSamples, d);
            std::copy(tail.begin(), tail.begin() + fromTail, out);
        }
        h.swap(next);
    }
    if (output != nullptr)
        for (int c = 2; c < channelCount; ++c)
            if (output[c] != input[c]) std::copy(input[c], input[c] + numSamples, output[c]);
}

}  // namespace velomamp::dsp

/*
 * Passes samples from the audio thread to the message thread through atomics. The writer announces
 * the coming end position, stores the samples, then publishes the new total. A catch-up read
 * copies from a given position and afterwards compares that announcement with its start,
 * discarding what a concurrent write may have replaced, while the whole-ring copy makes no such
 * check.
 */
#include "tuner/tuner_ring.h"

#include <algorithm>

namespace velomamp::tuner {

void TunerRing::write(const float* block, int numSamples) noexcept {
    if (numSamples <= 0) return;
    const auto n = static_cast<std::uint32_t>(numSamples);
    sequenceCount.fetch_add(1, std::memory_order_acq_rel);
    const std::uint32_t start = totalCount.load(std::memory_order_relaxed);
    pendingCount.store(start + n, std::memory_order_relaxed);
    // Readers that see any of the new samples must also see the new pending.
    std::atomic_thread_fence(std::memory_order_release);
    std::uint32_t index = static_cast<std::uint32_t>(writeIdx.load(std::memory_order_relaxed));
    for (std::uint32_t i = 0; i < n; ++i) {
        samples[index].store(block[i], std::memory_order_relaxed);
        index = (index + 1) & (capacity - 1);
    }
    writeIdx.store(static_cast<std::int32_t>(index), std::memory_order_release);
    totalCount.store(start + n, std::memory_order_release);
    sequenceCount.fetch_add(1, std::memory_order_acq_rel);
}

TunerRing::Span TunerRing::readSince(std::uint32_t position, std::span<float> dst) const noexcept {
    Span out;
    out.end = totalCount.load(std::memory_order_acquire);
    // Unsigned subtraction survives the counter's wrap: position 4294967290 and end 10 give 16 new
    // samples.
    const std::uint32_t avail = out.end - position;
    const auto cap = static_cast<std::uint32_t>(std::min<std::size_t>(dst.size(), capacity));
    out.skipped = avail > cap ? avail - cap : 0;
    out.count = avail - out.skipped;
    const std::uint32_t start = position + out.skipped;
    if (out.count == 0) return out;
    for (std::uint32_t i = 0; i < out.count; ++i)
        dst[i] = samples[(start + i) & (capacity - 1)].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint32_t pendingNow = pendingCount.load(std::memory_order_relaxed);
    // With start 0 and a pending end of 33280, the writer may have reused the first 512 slots, so
    // those are dropped. The signed cast turns room still left into a negative number.
    const auto over = static_cast<std::int32_t>(pendingNow - start - capacity);
    if (over > 0) {
        const std::uint32_t drop = std::min(static_cast<std::uint32_t>(over), out.count);
        std::copy(dst.begin() + drop, dst.begin() + out.count, dst.begin());
        out.count -= drop;
        out.skipped += drop;
    }
    return out;
}

void TunerRing::copyLinear(std::span<float> dst) const noexcept {
    const auto n = std::min<std::size_t>(dst.size(), capacity);
    // In a full ring the next slot to write holds the oldest sample. A destination shorter than
    // the ring therefore receives the oldest samples, not the newest.
    auto index = static_cast<std::uint32_t>(writeIdx.load(std::memory_order_acquire));
    for (std::size_t i = 0; i < n; ++i) {
        dst[i] = samples[index].load(std::memory_order_relaxed);
        index = (index + 1) & (capacity - 1);
    }
}

}  // namespace velomamp::tuner

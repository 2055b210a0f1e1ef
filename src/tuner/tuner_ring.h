#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace velomamp::tuner {

// The tuner's only link to the audio thread: the last 32768 input samples of
// channel 0, written by the render and read by the analysis on the message
// thread without locks.
//
// Positions are absolute sample counts modulo 2^32; the sample at position k
// sits at samples[k % capacity] while k >= pending - capacity.
//
// Every field is an atomic so that a reader overlapping a write is not a data
// race: the writer stores `pending` before the block and publishes `total`
// with release order after it; readers load `total` with acquire order, copy,
// and then (after an acquire fence) load `pending` to drop what the writer
// may have overtaken during the copy. The samples themselves are relaxed.
class TunerRing {
public:
    static constexpr std::uint32_t capacity = 32768;

    // Audio thread, wait-free: appends one block of channel 0.
    void write(const float* block, int numSamples) noexcept;

    // Result of readSince: samples lost before the copy (`skipped`), samples
    // copied into the destination (`count`) and the position after them.
    struct Span {
        std::uint32_t skipped = 0;
        std::uint32_t count = 0;
        std::uint32_t end = 0;
    };

    // Message thread: copies the samples from `position` up to the current
    // total into dst, keeping at most the newest dst.size() of them, and drops
    // from the front any sample the writer may have overwritten meanwhile.
    Span readSince(std::uint32_t position, std::span<float> dst) const noexcept;

    // Message thread: the whole ring in age order (oldest first, starting at
    // the write index). A block being written may show half old, half new;
    // the single-note detector accepts that (one spoilt analysis at worst).
    void copyLinear(std::span<float> dst) const noexcept;

    std::uint32_t total() const noexcept { return totalCount.load(std::memory_order_acquire); }
    std::uint32_t pending() const noexcept { return pendingCount.load(std::memory_order_acquire); }
    // 0 until the first write; odd while a write is in progress.
    std::int32_t sequence() const noexcept { return sequenceCount.load(std::memory_order_acquire); }
    std::int32_t writeIndex() const noexcept { return writeIdx.load(std::memory_order_acquire); }

private:
    std::atomic<float> samples[capacity] = {};
    std::atomic<std::int32_t> writeIdx{0};
    std::atomic<std::int32_t> sequenceCount{0};
    std::atomic<std::uint32_t> totalCount{0};
    std::atomic<std::uint32_t> pendingCount{0};
};

}  // namespace velomamp::tuner

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/alloc_trap.h"
#include "tuner/tuner_ring.h"

using velomamp::tuner::TunerRing;

namespace {
// Every sample carries its absolute position, so a reader can tell a torn or
// stale sample from the right one (exact in float below 2^24).
float valueAt(std::uint32_t position) {
    return static_cast<float>(position & 0xFFFFFF);
}

void writeCounting(TunerRing& ring, std::uint32_t& position, int n) {
    float block[512];
    for (int i = 0; i < n; ++i) block[i] = valueAt(position + static_cast<std::uint32_t>(i));
    ring.write(block, n);
    position += static_cast<std::uint32_t>(n);
}
}  // namespace

TEST(TunerRing, ReadsNewSamplesAndSkipsWhatWasLost) {
    auto ring = std::make_unique<TunerRing>();
    std::vector<float> dst(24576);
    EXPECT_EQ(ring->sequence(), 0);
    std::uint32_t written = 0;
    EXPECT_NO_ALLOCATION(writeCounting(*ring, written, 31));
    EXPECT_EQ(ring->sequence(), 2);
    EXPECT_EQ(ring->total(), 31u);

    auto got = ring->readSince(0, dst);
    EXPECT_EQ(got.skipped, 0u);
    ASSERT_EQ(got.count, 31u);
    EXPECT_EQ(got.end, 31u);
    for (std::uint32_t i = 0; i < got.count; ++i) EXPECT_EQ(dst[i], valueAt(i));

    // A stalled reader: 40000 samples later only the newest 24576 are read.
    while (written < 31 + 40000) writeCounting(*ring, written, 500);
    got = ring->readSince(31, dst);
    EXPECT_EQ(got.end, written);
    EXPECT_EQ(got.count, 24576u);
    EXPECT_EQ(got.skipped, written - 31 - 24576);
    for (std::uint32_t i = 0; i < got.count; ++i) ASSERT_EQ(dst[i], valueAt(31 + got.skipped + i));

    // The linear copy is the whole ring, oldest first.
    std::vector<float> linear(TunerRing::capacity);
    ring->copyLinear(linear);
    EXPECT_EQ(linear.back(), valueAt(written - 1));
    EXPECT_EQ(linear.front(), valueAt(written - TunerRing::capacity));
}

TEST(TunerRing, PositionsWrapModulo32Bits) {
    auto ring = std::make_unique<TunerRing>();
    std::vector<float> dst(1000);
    std::uint32_t written = 0;
    writeCounting(*ring, written, 100);
    // A reader position just below the wrap counts the distance across it.
    const auto got = ring->readSince(0xFFFFFF00u, dst);
    EXPECT_EQ(got.skipped, 0u);
    ASSERT_EQ(got.count, 0x100u + 100u);
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(dst[0x100 + i], valueAt(i));
}

// One writer (the audio thread) and one reader (the message thread): the
// reader never keeps a sample that is not the one at its position.
TEST(TunerRing, ConcurrentReaderNeverKeepsATornBlock) {
    auto ring = std::make_unique<TunerRing>();
    constexpr std::uint32_t totalSamples = 2000000;
    std::atomic<bool> done{false};
    std::uint32_t position = 0;
    std::thread writer([&] {
        int size = 1;
        while (position < totalSamples) {
            writeCounting(*ring, position, size);
            size = size * 7 % 509 + 1;  // block sizes 1..509, awkward ones included
        }
        done.store(true, std::memory_order_release);
    });
    std::vector<float> dst(24576);
    std::vector<float> linear(TunerRing::capacity);
    std::uint32_t readPosition = 0;
    std::uint64_t kept = 0, bad = 0, unannounced = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load(std::memory_order_acquire);
        const auto got = ring->readSince(readPosition, dst);
        for (std::uint32_t i = 0; i < got.count; ++i)
            if (dst[i] != valueAt(readPosition + got.skipped + i)) ++bad;
        kept += got.count;
        readPosition = got.end;
        // The age-ordered copy may show a block half written, but never a
        // sample of a block the writer has not announced.
        ring->copyLinear(linear);
        const std::uint32_t announced = ring->pending();
        for (float v : linear)
            if (announced > 0 && v >= valueAt(announced)) ++unannounced;
    }
    writer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(unannounced, 0u);
    EXPECT_EQ(readPosition, position);
    EXPECT_GT(kept, 0u);
}

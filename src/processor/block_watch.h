#pragma once

#include <atomic>
#include <cstdint>

namespace velomamp {

// Tells a device that plays from one that has stopped calling the processor
// (the server gone, a callback that no longer runs). What the audio thread
// publishes for the faceplate (levels, reductions, the tuner's ring) keeps
// whatever the last block left there, so without this the meters would stay
// lit and the tuner would keep its note as if the guitar still sounded, and
// the fault would be hidden. The audio thread counts its blocks; the
// processor's timer looks at the count, and once it has stood still for
// restAfterMs the live read-outs show what they show over silence.
//
// countBlock: audio thread, wait-free (one relaxed increment, nothing else).
// look: message thread, the processor's timer. atRest and shown: any thread,
// wait-free (the windscreen asks from its render thread).
class BlockWatch {
public:
    // Longer than the longest block a device hands over at the usual rates
    // (8192 samples at 44.1 kHz last 186 ms) and than several of the timer's
    // ticks, so a playing device never reads as stopped; short enough that
    // the meters start to fall within a third of a second.
    static constexpr std::uint32_t restAfterMs = 300;

    void countBlock() noexcept { blocks.fetch_add(1, std::memory_order_relaxed); }

    // One look at the count at nowMs, a millisecond counter (differences are
    // taken modulo 2^32). Before the first look nothing is at rest.
    void look(std::uint32_t nowMs) noexcept {
        const std::uint32_t count = blocks.load(std::memory_order_relaxed);
        if (!looked || count != seen) {
            looked = true;
            seen = count;
            movedAt = nowMs;
        }
        rest.store(nowMs - movedAt >= restAfterMs, std::memory_order_relaxed);
    }

    // No block has come for restAfterMs.
    bool atRest() const noexcept { return rest.load(std::memory_order_relaxed); }

    // A value the audio thread publishes once per block, as the read-outs
    // show it: the latest block's while blocks arrive, restValue (what
    // silence would leave there) once they have stopped.
    float shown(const std::atomic<float>& value, float restValue) const noexcept {
        return atRest() ? restValue : value.load(std::memory_order_relaxed);
    }

private:
    std::atomic<std::uint32_t> blocks{0};
    std::uint32_t seen = 0;
    std::uint32_t movedAt = 0;
    bool looked = false;
    std::atomic<bool> rest{false};
};

}  // namespace velomamp

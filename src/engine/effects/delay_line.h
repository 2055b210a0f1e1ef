#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace velomamp::dsp {

// Delays up to two channels by a whole number of samples that may change from
// block to block, up to the length it carries. Keeps dry signals in step with
// stages that add latency; meant for short delays, since every block copies
// the whole history once.
//
// Growth: the message thread hands over a larger zero-filled buffer set with
// offerLength(); the audio thread takes it over at the start of its next
// process() call. The line never shrinks until the next prepare().
class DelayLine {
public:
    // Message thread, audio stopped: carries `length` samples of silence.
    void prepare(int length);

    // Audio thread: delays the first two channels by min(delay, carried())
    // samples from input to output (which may be the same buffers); further
    // channels are copied undelayed. With no output only the history advances.
    void process(const float* const* input, float* const* output, int channelCount, int numSamples,
                 int delay) noexcept;

    // Audio thread: forgets the history (silence from here on); allocates nothing.
    void clear() noexcept;

    // Message thread: prepares a zero-filled set of `length` samples for the
    // audio thread to take over, when the line carries less and no set is
    // already waiting. Returns whether a set was offered.
    bool offerLength(int length);

    // Any thread: the longest delay the line gives now.
    int carried() const noexcept { return carriedLength.load(std::memory_order_relaxed); }
    // Any thread: a block asked for more delay than the line carried.
    bool shortfall() const noexcept { return shortfallFlag.load(std::memory_order_relaxed) != 0; }
    // Any thread: the length of the set waiting to be taken over, 0 when none.
    int pending() const noexcept { return pendingLength.load(std::memory_order_acquire); }

private:
    void takeOver() noexcept;

    // carried is written by the audio thread only; it is atomic so that the
    // message thread can read it when it decides to grow the line.
    std::atomic<std::int32_t> carriedLength{0};
    std::atomic<std::int32_t> pendingLength{0};
    std::vector<float> history[2];
    std::vector<float> tail;
    std::vector<float> next;
    std::vector<float> pendingHistory[2];
    std::vector<float> pendingTail;
    std::vector<float> pendingNext;
    std::atomic<std::uint8_t> shortfallFlag{0};
};

}  // namespace velomamp::dsp

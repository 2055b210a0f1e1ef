#pragma once

#include <atomic>
#include <cstdint>

namespace velomamp::dsp {

// Routes up to 64 input channels onto three output buses with gains that
// glide over 20 ms whenever the routing changes, and keeps a peak level per
// input for meters.
//
// prepare runs while audio is stopped; process on the audio thread (no
// allocation). The routing word may be written by the owner at any time; the
// peaks may be read and cleared from any thread.
class StereoDownmix {
public:
    static constexpr int maxInputs = 64;
    static constexpr int buses = 3;

    // Routing word: bits 0..7 second input position, 8..15 first input
    // position, 16..23 mode (1 or 2; anything else counts as 0).
    static constexpr std::uint32_t makeRouting(int mode, int first, int second) noexcept {
        return (static_cast<std::uint32_t>(mode & 0xff) << 16) |
               (static_cast<std::uint32_t>(first & 0xff) << 8) | static_cast<std::uint32_t>(second & 0xff);
    }
    // The render's "stereo_mode" choice as a routing word.
    static constexpr std::uint32_t routingForStereoMode(int stereoMode) noexcept {
        return stereoMode == 1   ? makeRouting(0, 1, 0)
               : stereoMode == 2 ? makeRouting(1, 0, 1)
                                 : makeRouting(0, 0, 0);
    }

    void prepare(std::uint64_t activeMask, double sampleRate) noexcept;

    // inputs are indexed by active index; outputs[0], [1] are buses 0 and 1,
    // bus 2 goes to the first non-null pointer from outputs[2] on, and every
    // further output channel gets a copy of bus 2.
    void process(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                 int numSamples) noexcept;

    void retarget(int mode, int first, int second) noexcept;

    float peakLevel(int position) const noexcept { return peak[position].load(std::memory_order_relaxed); }
    void clearPeak(int position) noexcept { peak[position].store(0.0f, std::memory_order_relaxed); }

    int inputIndex[maxInputs] = {};
    std::atomic<std::uint32_t> routing{0};
    std::atomic<float> peak[maxInputs] = {};
    float currentGain[buses][maxInputs] = {};
    float targetGain[buses][maxInputs] = {};
    std::uint8_t appliedMode = 0;
    int appliedFirst = 0;
    int appliedSecond = 0;
    int rampCount = 0;
    float step = 1.0f;

private:
    void mixBus(int bus, const float* const* inputs, int numInputs, float* buffer, int numSamples) noexcept;
};

}  // namespace velomamp::dsp

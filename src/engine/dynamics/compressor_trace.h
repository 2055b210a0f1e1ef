#pragma once

#include <atomic>
#include <cstdint>

namespace velomamp::dsp {

// Display feed of the compressor: every 5 ms a point with the input level, the
// output peak, the deepest gain reduction and the compressed level, in a ring
// of 1024 points. Long silences write nothing, so the display keeps the last
// played phrase.
//
// prepare and reset while audio is stopped or on the audio thread; push on the
// audio thread; read from any thread (each point's sequence number is written
// last, so a reader can tell a point that changed under it).
class CompressorTrace {
public:
    static constexpr int points = 1024;

    struct Point {
        float inputLevel;
        float outputPeak;
        float deepestReductionDb;
        float compressedLevel;
        std::int32_t continuous;  // 0 for the first point after a reset
    };

    void prepare(double sampleRate) noexcept;

    // Forgets the running values and starts a new, discontinuous line.
    void reset() noexcept;

    void push(const float* dryInput, const float* compressed, const float* output,
              const float* gainReductionDb, int count, bool rmsDisplay) noexcept;

    // Number of points written so far; point k lives at k & 1023.
    std::uint32_t written() const noexcept { return counter.load(std::memory_order_acquire); }

    // Reads point k (k < written()); false when it was overwritten meanwhile.
    bool read(std::uint32_t k, Point& out) const noexcept;

private:
    struct Entry {
        std::atomic<float> inputLevel{0.0f}, outputPeak{0.0f}, deepest{0.0f}, compressed{0.0f};
        std::atomic<std::int32_t> continuous{0};
        std::atomic<std::uint32_t> sequence{0xffffffffu};
    };
    Entry entries[points];
    std::atomic<std::uint32_t> counter{0};

    int period = 240;
    int periodPos = 0;
    double msCoef = 0.0;
    double outMs = 0.0, dryMs = 0.0, compMs = 0.0;
    float inPeak = 0.0f, outPeak = 0.0f, compPeak = 0.0f, deepest = 0.0f;
    int silentPoints = 41;
    bool continuity = false;

    void clearRunning() noexcept;
};

}  // namespace velomamp::dsp

#pragma once

#include <cstdint>
#include <vector>

namespace velomamp::dsp {

// A set of short delay lines, one per channel, that hold a signal back while a
// detector looks ahead of it (the compressor and the limiter). resize
// allocates (prepareToPlay only); push runs on the audio thread.
struct LookaheadLines {
    struct Line {
        std::vector<float> buffer;  // maxDelay + 1 samples
        std::int32_t maxDelay = 0;
        std::int32_t delay = 0;
        std::int32_t writePos = 0;

        // Writes x and returns the sample `delay` samples older (x itself at delay 0).
        float push(float x) noexcept {
            const auto size = static_cast<std::int32_t>(buffer.size());
            buffer[writePos] = x;
            std::int32_t read = writePos - delay;
            if (read < 0) read += size;
            const float out = buffer[read];
            if (++writePos == size) writePos = 0;
            return out;
        }
        // push over a run: each io[i] goes in and comes back as the sample
        // `delay` older, the same as push one sample at a time.
        void pushRun(float* io, int n) noexcept;
        void clear() noexcept;
    };

    std::vector<Line> lines;

    // Grows or shrinks the set to lineCount lines (new ones start empty), then
    // gives every line maxDelay (0 when negative), a buffer of maxDelay + 1
    // zeros, a delay clamped to it, and write position 0.
    void resize(int lineCount, std::int32_t maxDelay);

    // Zeroes every buffer and resets the write positions.
    void clear() noexcept;
};

}  // namespace velomamp::dsp

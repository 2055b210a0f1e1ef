/*
 * Delays a signal in circular buffers, sample by sample or, in pushRun, in stretches that need no
 * wrap check inside the inner loop. resize allocates and zeroes the buffers but keeps a line's
 * delay where it still fits, so a caller sets its delays afterwards.
 */
#include "engine/dynamics/lookahead_lines.h"

#include <algorithm>

namespace velomamp::dsp {

void LookaheadLines::Line::clear() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

void LookaheadLines::Line::pushRun(float* io, int n) noexcept {
    const auto size = static_cast<std::int32_t>(buffer.size());
    // Runs no longer than the delay read only samples written before them, and
    // runs that leave the read span behind write nothing it has still to read.
    const std::int32_t most = std::min(delay, size - delay);
    if (most < 1) {
        for (int i = 0; i < n; ++i) io[i] = push(io[i]);
        return;
    }
    float* buf = buffer.data();
    std::int32_t read = writePos - delay;
    if (read < 0) read += size;
    std::int32_t write = writePos;
    for (int done = 0; done < n;) {
        // A stretch also ends where either position reaches the buffer's end. With a delay of 192
        // and no wrap, a run of 256 goes as 192 and then 64.
        const int run = std::min({n - done, most, size - read, size - write});
        float* x = io + done;
        for (int i = 0; i < run; ++i) {
            const float in = x[i];
            x[i] = buf[read + i];
            buf[write + i] = in;
        }
        read += run;
        write += run;
        if (read == size) read = 0;
        if (write == size) write = 0;
        done += run;
    }
    writePos = write;
}

void LookaheadLines::resize(int lineCount, std::int32_t maxDelay) {
    lines.resize(static_cast<std::size_t>(std::max(lineCount, 0)));
    lines.shrink_to_fit();
    const std::int32_t m = std::max<std::int32_t>(maxDelay, 0);
    for (auto& line : lines) {
        line.maxDelay = m;
        // The extra slot is needed because push writes before it reads: a delay of 3 spans 4
        // slots.
        line.buffer.assign(static_cast<std::size_t>(m) + 1, 0.0f);
        line.delay = std::clamp<std::int32_t>(line.delay, 0, m);
        line.writePos = 0;
    }
}

void LookaheadLines::clear() noexcept {
    for (auto& line : lines) line.clear();
}

}  // namespace velomamp::dsp

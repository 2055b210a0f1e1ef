#include "engine/dynamics/lookahead_lines.h"

#include <algorithm>

namespace velomamp::dsp {

void LookaheadLines::Line::clear() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}

void LookaheadLines::resize(int lineCount, std::int32_t maxDelay) {
    lines.resize(static_cast<std::size_t>(std::max(lineCount, 0)));
    lines.shrink_to_fit();
    const std::int32_t m = std::max<std::int32_t>(maxDelay, 0);
    for (auto& line : lines) {
        line.maxDelay = m;
        line.buffer.assign(static_cast<std::size_t>(m) + 1, 0.0f);
        line.delay = std::clamp<std::int32_t>(line.delay, 0, m);
        line.writePos = 0;
    }
}

void LookaheadLines::clear() noexcept {
    for (auto& line : lines) line.clear();
}

}  // namespace velomamp::dsp

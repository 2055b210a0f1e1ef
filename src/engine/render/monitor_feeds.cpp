/*
 * Copies the samples around the amplifier into buffers a display thread can read without locks.
 * copyInput keeps the amplifier's input before it is overwritten in place, and feedScopeAndColumns
 * then pairs that copy with the output, so the two calls must come in this order for the same
 * block. prepare and setColumns restart the strip, while a Spectrum fills its own ring and hands
 * over a window through its busy flag.
 */
#include "engine/render/monitor_feeds.h"

#include <algorithm>
#include <cmath>

namespace velomamp::engine {

MonitorFeeds::MonitorFeeds() = default;

// The exponent -1 matches no clamped one, so the first full window after a clear is handed over
// without waiting for the interval. busy stays as it is, so a snapshot still being read is not
// taken back.
void MonitorFeeds::Spectrum::clear() noexcept {
    written = 0;
    lastCount = 0;
    lastExponent = -1;
}

void MonitorFeeds::Spectrum::feed(const float* in, int n, int exponentWanted, double sampleRate) noexcept {
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) ring[static_cast<std::size_t>((written + i) % spectrumRing)] = in[i];
    written += n;
    const int e = std::clamp(exponentWanted, 0, 14);
    const std::int64_t size = std::int64_t{1} << e;
    // About 30 snapshots a second: 1600 samples at 48 kHz. A changed exponent skips this wait.
    const auto interval = std::max<std::int64_t>(1, std::llround(std::max(sampleRate, 8000.0) / 30.0));
    const std::int64_t since = written - lastCount;
    // While busy is set the reader owns samples; the ring goes on filling and the snapshot waits.
    if (written < size || busy.load(std::memory_order_acquire)) return;
    if (e == lastExponent && since < interval) return;
    const std::int64_t start = written - size;
    for (std::int64_t i = 0; i < size; ++i)
        samples[static_cast<std::size_t>(i)] = ring[static_cast<std::size_t>((start + i) % spectrumRing)];
    this->size = static_cast<std::int32_t>(size);
    exponent = e;
    samplesSinceLast = static_cast<std::int32_t>(std::min<std::int64_t>(since, spectrumRing));
    lastCount = written;
    lastExponent = e;
    busy.store(true, std::memory_order_release);
}

void MonitorFeeds::prepare(double sampleRate, int maxBlock) {
    ampInputCopy.assign(static_cast<std::size_t>(std::max(maxBlock, 1)), 0.0f);
    ampInputLength = 0;
    ampInputCleared = false;
    spectrumAmp.clear();
    spectrumEq.clear();
    setColumns(columnCount, sampleRate);
}

void MonitorFeeds::setColumns(int columns, double sampleRate) noexcept {
    const int count = std::clamp(columns, 1, maxColumns);
    rate = std::max(sampleRate, 0.0);
    // At 48 kHz and 640 columns, 225 samples a column.
    columnLength = std::max(1, static_cast<int>(3.0 * rate / count));
    // A 1.75 s time constant counted in columns: at 213.3 columns a second the factor is about
    // 0.9973.
    levelSmooth = static_cast<float>(std::exp(-1.0 / (1.75 * std::max(rate / columnLength, 1.0))));
    for (int c = 0; c < maxColumns; ++c) {
        columnMinIn[static_cast<std::size_t>(c)].store(0.0f, std::memory_order_relaxed);
        columnMaxIn[static_cast<std::size_t>(c)].store(0.0f, std::memory_order_relaxed);
        columnMinOut[static_cast<std::size_t>(c)].store(0.0f, std::memory_order_relaxed);
        columnMaxOut[static_cast<std::size_t>(c)].store(0.0f, std::memory_order_relaxed);
    }
    columnSums[0] = columnSums[1] = 0.0;
    levelPair[0] = levelPair[1] = 0.0f;
    levelRatio = 1.0f;
    columnIndex = 0;
    columnFill = 0;
    columnsPublished.store(0, std::memory_order_relaxed);
    columnCount.store(count, std::memory_order_release);
}

void MonitorFeeds::copyInput(const float* channel0, int n, bool cleared) noexcept {
    n = std::min(n, static_cast<int>(ampInputCopy.size()));
    if (cleared) {
        // The buffer is zeroed on the first cleared block alone; later ones find it silent
        // already.
        if (!ampInputCleared) std::fill(ampInputCopy.begin(), ampInputCopy.end(), 0.0f);
        ampInputCleared = true;
    } else {
        std::copy(channel0, channel0 + n, ampInputCopy.begin());
        ampInputCleared = false;
    }
    ampInputLength = n;
}

void MonitorFeeds::feedScopeAndColumns(const float* output, int n, bool cleared) noexcept {
    if (const int wanted = columnRequest.exchange(0, std::memory_order_acquire); wanted > 0)
        setColumns(wanted, rate);
    n = std::min(n, ampInputLength);
    // Odd from here until the second increment, which tells a reader that the samples are in
    // motion.
    scopeSequence.fetch_add(1, std::memory_order_acq_rel);
    if (!cleared) {
        int at = scopeIndex.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i) {
            scopeIn[static_cast<std::size_t>(at)].store(ampInputCopy[static_cast<std::size_t>(i)],
                                                        std::memory_order_relaxed);
            scopeOut[static_cast<std::size_t>(at)].store(output[i], std::memory_order_relaxed);
            at = (at + 1) % scopeLength;
        }
        scopeIndex.store(at, std::memory_order_relaxed);
    }
    scopeSequence.fetch_add(1, std::memory_order_acq_rel);
    if (cleared) return;

    const int count = columnCount.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        const float x = ampInputCopy[static_cast<std::size_t>(i)];
        const float y = output[i];
        if (columnFill == 0) {
            runMinIn = runMaxIn = x;
            runMinOut = runMaxOut = y;
        } else {
            runMinIn = std::min(runMinIn, x);
            runMaxIn = std::max(runMaxIn, x);
            runMinOut = std::min(runMinOut, y);
            runMaxOut = std::max(runMaxOut, y);
        }
        columnSums[0] += static_cast<double>(x) * x;
        columnSums[1] += static_cast<double>(y) * y;
        if (++columnFill < columnLength) continue;
        const auto rmsIn = static_cast<float>(std::sqrt(columnSums[0] / std::max(columnLength, 1)));
        const auto rmsOut = static_cast<float>(std::sqrt(columnSums[1] / std::max(columnLength, 1)));
        columnSums[0] = columnSums[1] = 0.0;
        // Under about -70 dBFS on both sides the column is drawn flat, and the pair decays without
        // touching levelRatio, so noise cannot set the drawing gain.
        if (rmsIn < 3.2e-4f && rmsOut < 3.2e-4f) {
            runMinIn = runMaxIn = runMinOut = runMaxOut = 0.0f;
            levelPair[0] *= levelSmooth;
            levelPair[1] *= levelSmooth;
        } else {
            levelPair[0] = levelSmooth * levelPair[0] + (1.0f - levelSmooth) * rmsIn;
            levelPair[1] = levelSmooth * levelPair[1] + (1.0f - levelSmooth) * rmsOut;
            if (levelPair[0] > 1e-6f && levelPair[1] > 1e-6f)
                levelRatio = std::clamp(levelPair[0] / levelPair[1], 0.05f, 20.0f);
            // With smoothed levels of 0.1 in and 0.4 out the ratio is 0.25, and an output peak of
            // 0.8 is drawn at 0.2.
            runMinOut *= levelRatio;
            runMaxOut *= levelRatio;
        }
        const auto c = static_cast<std::size_t>(columnIndex);
        columnMinIn[c].store(runMinIn, std::memory_order_relaxed);
        columnMaxIn[c].store(runMaxIn, std::memory_order_relaxed);
        columnMinOut[c].store(runMinOut, std::memory_order_relaxed);
        columnMaxOut[c].store(runMaxOut, std::memory_order_relaxed);
        columnFill = 0;
        columnIndex = (columnIndex + 1) % count;
        // Released after the four extremes, so a reader that acquires the count sees the finished
        // column.
        columnsPublished.fetch_add(1, std::memory_order_release);
    }
}

}  // namespace velomamp::engine

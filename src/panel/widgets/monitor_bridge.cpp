/*
 * Copies what the render publishes into the monitor's feed, one pass per call. Each kind of data
 * has its own handshake: a flag for each spectrum, a sequence number for the scope, and a layout
 * check plus a running count for the history columns. A part that is not ready, or was caught in
 * the middle of a write, is skipped and tried again on a later pass. While the input is stopped
 * that path is bypassed, and the target is zeroed once instead.
 */
#include "panel/widgets/monitor_bridge.h"

#include <algorithm>

namespace velomamp::face {

void MonitorBridge::handOverSilence() noexcept {
    for (auto& ring : into.rings) std::fill(std::begin(ring), std::end(ring), 0.0f);
    // Adds 2 because the counter's rule is one step before and one after each write, so it stays
    // even. The write positions can stay as they are: a zeroed ring reads the same from any start.
    into.ringCounter.fetch_add(2, std::memory_order_release);
    for (auto& column : into.history) std::fill(std::begin(column), std::end(column), 0.0f);
}

void MonitorBridge::pull(double sampleRate, bool inputStopped) noexcept {
    into.sampleRate.store(sampleRate, std::memory_order_relaxed);
    into.historyRate.store(sampleRate, std::memory_order_relaxed);
    if (inputStopped) {
        if (!silent) handOverSilence();
        silent = true;
        // Returning here keeps the render's stale scope and columns from being copied back over
        // the zeros.
        return;
    }
    silent = false;

    engine::MonitorFeeds::Spectrum* spectra[2] = {&from.spectrumAmp, &from.spectrumEq};
    for (int i = 0; i < 2; ++i) {
        auto& snapshot = *spectra[i];
        auto& frame = into.frames[i];
        // Needs a full snapshot and a free frame. If the monitor has not taken the last frame, the
        // snapshot stays with the render's side untouched, and the other spectrum still gets its
        // turn.
        if (!snapshot.busy.load(std::memory_order_acquire) ||
            frame.ready.load(std::memory_order_acquire) != 0)
            continue;
        const int count = std::clamp(static_cast<int>(snapshot.size), 0, MonitorFeed::maxFrame);
        std::copy(snapshot.samples.begin(), snapshot.samples.begin() + count, frame.samples);
        frame.count = count;
        frame.order = snapshot.exponent;
        frame.ready.store(1, std::memory_order_release);
        // Must come after the copy: once this flag is clear, the render may overwrite the samples.
        snapshot.busy.store(false, std::memory_order_release);
    }

    static_assert(engine::MonitorFeeds::scopeLength == MonitorFeed::ringSize);
    const int before = from.scopeSequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
        // Copied aside first: a torn copy must not reach the monitor's rings.
        float* in = scopeIn.data();
        float* out = scopeOut.data();
        for (int i = 0; i < MonitorFeed::ringSize; ++i) {
            in[i] = from.scopeIn[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
            out[i] = from.scopeOut[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
        }
        const int write = from.scopeIndex.load(std::memory_order_relaxed);
        // Keeps the relaxed sample loads above from moving past the second look at the sequence.
        // With 6 read before, 6 again means a whole copy, while 7 or 8 means a write got in
        // between and the copy is dropped.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (from.scopeSequence.load(std::memory_order_relaxed) == before && before != 0) {
            std::copy(scopeIn.begin(), scopeIn.end(), into.rings[0]);
            std::copy(scopeOut.begin(), scopeOut.end(), into.rings[1]);
            into.ringWrite.store(write, std::memory_order_relaxed);
            into.ringCounter.fetch_add(2, std::memory_order_release);
        }
    }

    const int wanted = into.historyColumns.load(std::memory_order_relaxed);
    if (wanted <= 0) return;
    if (wanted != requestedColumns) {
        requestedColumns = wanted;
        from.requestColumns(wanted);
    }
    const int columns = std::min(wanted, MonitorFeed::maxColumns);
    // Columns laid out for another count would be drawn at the wrong places, so the history is
    // hidden until the render has taken up the request.
    if (from.columnCount.load(std::memory_order_acquire) != columns) {
        into.historyReady.store(false, std::memory_order_relaxed);
        return;
    }
    const int published = from.columnsPublished.load(std::memory_order_acquire);
    if (published <= 0) {
        into.historyReady.store(false, std::memory_order_relaxed);
        return;
    }
    for (int c = 0; c < columns; ++c) {
        const auto k = static_cast<std::size_t>(c);
        into.history[c][0] = from.columnMinIn[k].load(std::memory_order_relaxed);
        into.history[c][1] = from.columnMaxIn[k].load(std::memory_order_relaxed);
        into.history[c][2] = from.columnMinOut[k].load(std::memory_order_relaxed);
        into.history[c][3] = from.columnMaxOut[k].load(std::memory_order_relaxed);
    }
    // The running count wraps to a slot: 1000 published with 300 columns gives slot 100, the next
    // to be filled. The fraction is 0 because only whole columns are counted.
    into.historyWrite.store(published % columns, std::memory_order_relaxed);
    into.historyFraction.store(0.0f, std::memory_order_relaxed);
    into.historyReady.store(true, std::memory_order_relaxed);
}

}  // namespace velomamp::face

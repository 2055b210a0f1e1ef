#include "engine/dynamics/limiter.h"

#include <algorithm>
#include <cmath>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

float Limiter::PeakWindow::push(float peak) noexcept {
    const auto capacity = static_cast<std::int32_t>(values.size());
    // Entries not larger than the new one can never be the maximum again.
    while (count > 0) {
        const std::int32_t last = tail == 0 ? capacity - 1 : tail - 1;
        if (values[last] > peak) break;
        tail = last;
        --count;
    }
    values[tail] = peak;
    times[tail] = counter;
    if (++tail == capacity) tail = 0;
    ++count;
    while (count > 0 && times[head] <= counter - window) {
        if (++head == capacity) head = 0;
        --count;
    }
    ++counter;
    return values[head];
}

void Limiter::PeakWindow::clear() noexcept {
    head = tail = count = 0;
    counter = 0;
}

bool Limiter::prepare(double rate, int channelCount, int maxBlock) {
    ready = false;
    if (!(rate > 0.0 && rate <= 3'000'000.0) || channelCount < 1 || channelCount > 16 || maxBlock < 1)
        return false;
    const auto window20 = static_cast<std::int32_t>(std::ceil(0.02 * rate));
    Oversampler::Requirements req;
    if (window20 <= 1 || !Oversampler::requirements(0, oversampling, channelCount, tapsPerPhase, req, rate))
        return false;
    if (!oversampler.prepare(oversampling, static_cast<unsigned>(channelCount), tapsPerPhase)) return false;
    sampleRate = rate;
    maxChannels = channelCount;
    maxChunk = std::min(maxBlock, 1 << 20);
    factor = oversampling;
    rings.resize(channelCount, factor * window20);
    lookahead = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(0.001 * rate)), 2, window20);
    for (auto& line : rings.lines) line.delay = lookahead * factor;
    const std::size_t capacity = static_cast<std::size_t>(window20) * factor + 1;
    peakWindow.values.assign(capacity, 0.0f);
    peakWindow.times.assign(capacity, 0);
    peakWindow.window = lookahead * factor + 1;
    oversampled.assign(static_cast<std::size_t>(channelCount),
                       std::vector<float>(static_cast<std::size_t>(factor) * maxChunk, 0.0f));
    detectHistory.assign(static_cast<std::size_t>(2 * channelCount * oversampler.paddedTaps), 0.0f);
    detectPos.assign(static_cast<std::size_t>(channelCount), 0);
    glide = std::exp(-1.0 / (factor * 0.002 * rate));
    update({targetDb, releaseMs});
    reset();
    ready = true;
    return true;
}

void Limiter::update(const Settings& settings) noexcept {
    const double t = std::isfinite(settings.thresholdDb) ? settings.thresholdDb : -1.0;
    targetDb = std::clamp(t, -200.0, 60.0);
    if (resetPending || targetDb >= appliedDb) appliedDb = targetDb;
    releaseMs = std::isfinite(settings.releaseMs) ? settings.releaseMs : 100.0;
    const double perMs = 0.001 * sampleRate * factor;
    float f = static_cast<float>(std::exp(-1.0 / std::max(8.0 * factor, releaseMs * perMs)));
    if (!(f < 1.0f)) f = largestBelowOne;
    releaseFactor = f;
    releaseMsEffective = -1.0 / std::log(static_cast<double>(releaseFactor)) / perMs;
}

void Limiter::reset() noexcept {
    oversampler.reset();
    std::fill(detectHistory.begin(), detectHistory.end(), 0.0f);
    std::fill(detectPos.begin(), detectPos.end(), 0);
    rings.clear();
    peakWindow.clear();
    gainDb = 0.0f;
    blockPeak = 0.0f;
    if (targetDb != appliedDb) appliedDb = targetDb;
    resetPending = true;
}

int Limiter::latencySamples() const noexcept {
    if (!ready) return 0;
    return lookahead + oversampler.latencySamples();
}

void Limiter::process(float* const* channels, int channelCount, int numSamples) noexcept {
    if (channelCount < 0 || numSamples < 1 || !ready || channelCount > maxChannels) return;
    if (channelCount != lastChannels && lastChannels != 0) reset();
    lastChannels = channelCount;
    resetPending = false;
    if (channelCount == 0 || channels == nullptr) {
        for (long i = 0; i < static_cast<long>(factor) * numSamples && appliedDb > targetDb; ++i)
            advanceGlide();
        return;
    }

    float* up[16];
    for (int c = 0; c < channelCount; ++c) up[c] = oversampled[c].data();
    constexpr double dbToLn = 0.11512925464970229;  // ln(10) / 20
    float g = gainDb;
    for (int done = 0; done < numSamples;) {
        const int n = std::min(maxChunk, numSamples - done);
        float* chunk[16];
        for (int c = 0; c < channelCount; ++c) {
            chunk[c] = channels[c] + done;
            for (int i = 0; i < n; ++i) {
                const float x = chunk[c][i];
                chunk[c][i] = std::isfinite(x) ? std::clamp(x, -1e6f, 1e6f) : 0.0f;
            }
        }
        oversampler.interpolate(chunk, channelCount, n, up);
        const int m = n * factor;
        for (int i = 0; i < m; ++i) {
            advanceGlide();
            float peak = 0.0f;
            for (int c = 0; c < channelCount; ++c) {
                const int span = oversampler.paddedTaps;
                float* history = detectHistory.data() + static_cast<std::size_t>(2 * c * span);
                int& pos = detectPos[c];
                pos = pos == 0 ? span - 1 : pos - 1;
                history[pos] = history[pos + span] = up[c][i];
                const float filtered = oversampler.lowPassWindow(history + pos);
                peak = std::max({peak, std::abs(up[c][i]), std::abs(filtered)});
            }
            blockPeak = std::max(blockPeak, peak);
            const float windowMax = peakWindow.push(peak);
            const double desired =
                std::min(0.0, appliedDb - 20.0 * std::log10(std::max(static_cast<double>(windowMax), 1e-12)));
            g = std::min(static_cast<float>(desired), g * releaseFactor);
            const auto gain = static_cast<float>(std::exp(g * dbToLn));
            for (int c = 0; c < channelCount; ++c) up[c][i] = rings.lines[c].push(up[c][i]) * gain;
        }
        oversampler.decimate(up, channelCount, n, chunk);
        done += n;
    }
    gainDb = flushed(g);
}

void Limiter::DryRings::prepare(int channelCount, int ringLength) {
    length = std::max(ringLength, 0);
    rings.assign(static_cast<std::size_t>(std::max(channelCount, 0)),
                 std::vector<float>(static_cast<std::size_t>(length), 0.0f));
    position = 0;
}

void Limiter::copyLookahead(DryRings& dry, const float* const* input, float* const* output, int channelCount,
                            int numSamples) noexcept {
    if (numSamples <= 0 || input == nullptr) return;
    const int L = dry.length;
    for (int c = 0; c < channelCount; ++c) {
        const bool hasRing = L > 0 && c < static_cast<int>(dry.rings.size());
        if (!hasRing) {
            if (output != nullptr && output[c] != input[c])
                std::copy(input[c], input[c] + numSamples, output[c]);
            continue;
        }
        float* ring = dry.rings[c].data();
        int pos = dry.position;
        for (int i = 0; i < numSamples; ++i) {
            const float x = input[c][i];
            if (output != nullptr) output[c][i] = ring[pos];
            ring[pos] = x;
            if (++pos == L) pos = 0;
        }
    }
    if (L > 0) dry.position = static_cast<std::int32_t>((dry.position + numSamples) % L);
}

}  // namespace velomamp::dsp

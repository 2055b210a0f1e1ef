/*
 * Raises the signal to the oversampled rate, finds one gain per sample from the loudest recent
 * peak across the channels, applies it to a delayed copy and decimates the result. In process,
 * detectPeaks fills the peaks of a run, the peak window holds their maximum, and the channels
 * share the same gains, which keeps their balance. Gain, ceiling, window and histories carry over
 * between calls. process does nothing until prepare has succeeded. The dry rings are a separate
 * plain delay and touch none of this state.
 */
#include "engine/dynamics/limiter.h"

#include <algorithm>
#include <cmath>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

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
    // resize clamps each delay to its new maximum, so the delays are set after it. At 48 kHz the
    // look-ahead is 48 samples, or 192 at four times the rate.
    for (auto& line : rings.lines) line.delay = lookahead * factor;
    const std::size_t capacity = static_cast<std::size_t>(window20) * factor + 1;
    peakWindow.values.assign(capacity, 0.0f);
    peakWindow.times.assign(capacity, 0);
    // One more than the delay, so a peak still counts when its own sample leaves the line: at 48
    // kHz a peak at index 0 holds up to index 192, just when that sample comes out.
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
    quietBelow = std::pow(10.0, targetDb / 20.0) * (1.0 - 1e-7);
    // A raised ceiling applies at once; a lowered one is left for process to glide to. From -1 to
    // -3 dB at 48 kHz, 384 oversampled samples (2 ms) leave about 0.74 of the 2 dB to go.
    if (resetPending || targetDb >= appliedDb) appliedDb = targetDb;
    releaseMs = std::isfinite(settings.releaseMs) ? settings.releaseMs : 100.0;
    const double perMs = 0.001 * sampleRate * factor;
    // The factor scales the reduction in dB: with a 60 ms release, 6 dB shrinks to about 2.2 dB in
    // 60 ms. The time constant is at least 8 base-rate samples.
    float f = static_cast<float>(std::exp(-1.0 / std::max(8.0 * factor, releaseMs * perMs)));
    // A very long release rounds to 1 as a float, and a factor of 1 would hold the reduction for
    // ever.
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
    // Until the next process call, update takes even a lowered ceiling at once, with no glide.
    resetPending = true;
}

int Limiter::latencySamples() const noexcept {
    if (!ready) return 0;
    return lookahead + oversampler.latencySamples();
}

void Limiter::detectPeaks(int c, const float* x, int count, float* peak) noexcept {
    // The channel's run, newest first, in front of the filter's history, so
    // that every window of the low-pass is one contiguous stretch.
    const int span = oversampler.paddedTaps;
    float* history = detectHistory.data() + static_cast<std::size_t>(2 * c * span);
    const int pos = detectPos[c];
    float line[kRun + kMaxSpan];
    float filtered[kRun];
    // Reversing the run puts x[i] at line[count - 1 - i], so filtered is read with that same index
    // below to pair each result with its own sample.
    for (int i = 0; i < count; ++i) line[count - 1 - i] = x[i];
    std::copy(history + pos, history + pos + span - 1, line + count);
    oversampler.lowPassWindows(line, count, filtered);
    for (int i = 0; i < count; ++i)
        peak[i] = std::max(peak[i], std::max(std::abs(x[i]), std::abs(filtered[count - 1 - i])));
    std::copy(line, line + span, history);
    std::copy(line, line + span, history + span);
    detectPos[c] = 0;
}

void Limiter::process(float* const* channels, int channelCount, int numSamples) noexcept {
    if (channelCount < 0 || numSamples < 1 || !ready || channelCount > maxChannels) return;
    if (channelCount != lastChannels && lastChannels != 0) reset();
    lastChannels = channelCount;
    resetPending = false;
    if (channelCount == 0 || channels == nullptr) {
        // The glide runs on without audio, for as many steps as the block would have taken, and
        // stops early at the target.
        for (long i = 0; i < static_cast<long>(factor) * numSamples && appliedDb > targetDb; ++i)
            advanceGlide();
        return;
    }

    float* up[16];
    for (int c = 0; c < channelCount; ++c) up[c] = oversampled[c].data();
    constexpr double dbToLn = 0.11512925464970229;  // ln(10) / 20
    float g = gainDb;
    // The logarithm and the exponential are taken again only when what they
    // are taken of has moved: a held peak and a held gain are common.
    double lastMax = -1.0, lastApplied = 0.0, desired = 0.0;
    float lastGain = 0.0f, gain = 1.0f;
    bool gainKnown = false;
    for (int done = 0; done < numSamples;) {
        const int n = std::min(maxChunk, numSamples - done);
        float* chunk[16];
        for (int c = 0; c < channelCount; ++c) {
            chunk[c] = channels[c] + done;
            for (int i = 0; i < n; ++i) {
                const float x = chunk[c][i];
                // A single NaN would otherwise spread through the filter histories and stay there.
                chunk[c][i] = std::isfinite(x) ? std::clamp(x, -1e6f, 1e6f) : 0.0f;
            }
        }
        oversampler.interpolate(chunk, channelCount, n, up);
        const int m = n * factor;
        for (int at = 0; at < m; at += kRun) {
            const int count = std::min(kRun, m - at);
            float peak[kRun];
            std::fill(peak, peak + count, 0.0f);
            for (int c = 0; c < channelCount; ++c) detectPeaks(c, up[c] + at, count, peak);
            float gains[kRun];
            auto window = peakWindow.cursor();
            double applied = appliedDb;
            float highest = blockPeak;
            for (int i = 0; i < count; ++i) {
                stepGlide(applied);
                highest = std::max(highest, peak[i]);
                const auto windowMax = static_cast<double>(window.push(peak[i]));
                if (windowMax != lastMax || applied != lastApplied) {
                    // Under the ceiling the difference below is positive with a
                    // wide margin over its rounding, so its minimum with 0 is 0.
                    desired = applied == targetDb && windowMax < quietBelow
                                  ? 0.0
                                  : std::min(0.0, applied - 20.0 * std::log10(std::max(windowMax, 1e-12)));
                    lastMax = windowMax;
                    lastApplied = applied;
                }
                // More reduction is taken at once, less only at the release rate. With a ceiling
                // of -1.3 dB, a window maximum of 1.4125 (+3 dB) gives -4.3 dB, a gain of about
                // 0.61.
                g = std::min(static_cast<float>(desired), g * releaseFactor);
                if (!gainKnown || g != lastGain) {
                    // exp of a magnitude under 2^-26 is within a quarter of a
                    // float step of 1, so it rounds to 1 exactly.
                    const double lnGain = g * dbToLn;
                    gain = lnGain > -0x1p-26 && lnGain <= 0.0 ? 1.0f : static_cast<float>(std::exp(lnGain));
                    lastGain = g;
                    gainKnown = true;
                }
                gains[i] = gain;
            }
            peakWindow.store(window);
            appliedDb = applied;
            blockPeak = highest;
            for (int c = 0; c < channelCount; ++c) {
                float* x = up[c] + at;
                // pushRun replaces x with the delayed samples, so it must come before the gains,
                // which are meant for the audio leaving the line.
                rings.lines[c].pushRun(x, count);
                for (int i = 0; i < count; ++i) x[i] *= gains[i];
            }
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

// Each ring is exactly as long as the delay: a slot is read before it is overwritten, so a sample
// returns after length samples. Channels without a ring pass undelayed.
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
    // The channels all start from the same position, so it moves once, after the loop.
    if (L > 0) dry.position = static_cast<std::int32_t>((dry.position + numSamples) % L);
}

}  // namespace velomamp::dsp

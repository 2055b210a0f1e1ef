#include "engine/convolution/partitioned_convolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace velomamp::dsp {

namespace {

// Dot product of the 128 head taps with a window of 128 inputs, newest first.
inline float dotHead(const float* head, const float* window) noexcept {
#if defined(__AVX2__) && defined(__FMA__)
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    for (int i = 0; i < PartitionedConvolver::headLength; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(head + i), _mm256_loadu_ps(window + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(head + i + 8), _mm256_loadu_ps(window + i + 8), s1);
    }
    const __m256 s = _mm256_add_ps(s0, s1);
    __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    q = _mm_add_ps(q, _mm_movehl_ps(q, q));
    q = _mm_add_ss(q, _mm_movehdup_ps(q));
    return _mm_cvtss_f32(q);
#else
    using Vec = float __attribute__((vector_size(32)));
    constexpr int kWidth = 8;
    Vec s0{}, s1{};
    for (int i = 0; i < PartitionedConvolver::headLength; i += 2 * kWidth) {
        Vec h0, h1, w0, w1;
        std::memcpy(&h0, head + i, sizeof(Vec));
        std::memcpy(&h1, head + i + kWidth, sizeof(Vec));
        std::memcpy(&w0, window + i, sizeof(Vec));
        std::memcpy(&w1, window + i + kWidth, sizeof(Vec));
        s0 += h0 * w0;
        s1 += h1 * w1;
    }
    s0 += s1;
    float sum = 0.0f;
    for (int k = 0; k < kWidth; ++k) sum += s0[k];
    return sum;
#endif
}

// out[i] = dotHead(head, window - i) for i < n: the head over a run of
// outputs. Runs of 64 outputs go eight vectors at a time, tap by tap (one
// broadcast tap against eight windows, no horizontal sums), which needs about
// half the loads of one dot product per output; the rest goes one by one.
inline void headRun(const float* head, const float* window, int n, float* out) noexcept {
    int i = 0;
#if defined(__AVX2__) && defined(__FMA__)
    constexpr int kVectors = 8;
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (; i + 8 * kVectors <= n; i += 8 * kVectors) {
        // Lane r of vector g is output i + 8g + 7 - r, whose inputs run
        // newest first from window - (i + 8g + 7 - r): one unaligned load
        // per tap and vector.
        __m256 acc[kVectors];
        for (int g = 0; g < kVectors; ++g) acc[g] = _mm256_setzero_ps();
        const float* base = window - i - 7;
        for (int t = 0; t < PartitionedConvolver::headLength; ++t) {
            const __m256 tap = _mm256_broadcast_ss(head + t);
            for (int g = 0; g < kVectors; ++g)
                acc[g] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(base + t - 8 * g), acc[g]);
        }
        for (int g = 0; g < kVectors; ++g)
            _mm256_storeu_ps(out + i + 8 * g, _mm256_permutevar8x32_ps(acc[g], reverse));
    }
#endif
    for (; i < n; ++i) out[i] = dotHead(head, window - i);
}

inline void zeroFloats(float* p, int n) noexcept {
    if (p != nullptr && n > 0) std::memset(p, 0, static_cast<std::size_t>(n) * sizeof(float));
}

inline void addFloats(float* dst, const float* src, int n) noexcept {
    for (int i = 0; i < n; ++i) dst[i] += src[i];
}

// Partitions of a level that a response of length samples reaches.
inline int partitionsFor(const PartitionedConvolver::LevelSpec& spec, int length) noexcept {
    if (spec.offset >= length) return 0;
    const long long needed =
        (static_cast<long long>(length) - spec.offset + spec.partSize - 1) / spec.partSize;
    return static_cast<int>(std::min<long long>(needed, spec.count));
}

}  // namespace

// ---------------------------------------------------------------------------
// Plan

bool PartitionedConvolver::plan(int maxLength, int crossfadeLength, int channelCount) {
    ready = false;
    if (maxLength > kMaxLength || (channelCount != 1 && channelCount != 2)) return false;
    maxLength = std::max(maxLength, 0);
    channels = channelCount;
    mono = channels == 1;

    // Each level starts where the one before ends. The first two start one
    // partition into the response and run at the end of their periods; the
    // last starts two partitions in, which gives its work a whole period.
    // Seven partitions of 128 reach 1024 and fifteen of 1024 reach 16384,
    // twice the last level's partition.
    struct LevelRule {
        int block, offset, end;
    };
    constexpr LevelRule rules[kMaxLevels] = {
        {128, 128, 1024}, {1024, 1024, 16384}, {kTailBlock, 2 * kTailBlock, kMaxLength}};
    static_assert(2 * kTailBlock == 16384, "the background level starts where the 1024-sample level ends");
    levelCount = 0;
    long long covered = headLength;
    for (const LevelRule& rule : rules) {
        if (maxLength <= rule.offset) break;
        const int needed = (maxLength - rule.offset + rule.block - 1) / rule.block;
        const int count = std::min(needed, (rule.end - rule.offset) / rule.block);
        specs[levelCount++] = {rule.block, count, rule.offset, 2 * rule.block, 2 * rule.block};
        covered = rule.offset + static_cast<long long>(count) * rule.block;
    }
    if (covered < maxLength) {
        levelCount = -1;
        return false;
    }
    crossfadeSetting = std::max(1, crossfadeLength);

    int maxStride = 1, maxFft = 1;
    for (int l = 0; l < levelCount; ++l) {
        maxStride = std::max(maxStride, specs[l].stride);
        maxFft = std::max(maxFft, specs[l].fftSize);
    }
    accLeft.assignZeros(maxStride);
    accRight.assignZeros(maxStride);
    comboSpectrum.assignZeros(maxStride);
    timeScratch.assignZeros(maxFft);
    loadScratch.assignZeros(maxFft);
    for (auto& c : chunkOut) c.assignZeros(kChunk);

    for (int c = 0; c < 2; ++c) {
        if (c < channels)
            history[c].assignZeros(kChunk + headLength);
        else
            history[c].release();
    }

    for (int l = 0; l < kMaxLevels; ++l) {
        Level& level = levels[l];
        level.fillPos = 0;
        level.delayIndex = 0;
        const bool used = l < levelCount;
        level.slots = used ? specs[l].count + (l == kMaxLevels - 1 ? 1 : 0) : 0;
        if (used) {
            if (!level.processFft.setup(specs[l].fftSize) || !level.loadFft.setup(specs[l].fftSize)) {
                levelCount = -1;
                return false;
            }
        } else {
            level.processFft.release();
            level.loadFft.release();
        }
        for (int c = 0; c < 2; ++c) {
            level.delayLine[c].release();
            if (used && c < channels) {
                level.input[c].assignZeros(specs[l].fftSize);
                level.delayLine[c].assignZeros(static_cast<std::size_t>(level.slots) * specs[l].stride);
            } else {
                level.input[c].release();
            }
        }
    }

    const int pathSlots = mono ? 1 : 4;
    for (Bank& bank : banks) {
        bank.mode = 1;
        bank.pathCount = 0;
        for (int p = 0; p < 4; ++p) {
            Path& path = bank.paths[p];
            if (p < pathSlots)
                path.head.assign(headLength, 0.0f);
            else
                std::vector<float>().swap(path.head);
            if (p < pathSlots && levelCount >= 2)
                path.firstTaps.assignZeros(static_cast<std::size_t>(specs[1].stride));
            else
                path.firstTaps.release();
            for (auto& s : path.spectra) s.release();
            path.loaded.fill(0);
        }
        for (int l = 0; l < kMaxLevels; ++l) {
            if (l < levelCount) {
                bank.levelOut[l].left.assignZeros(specs[l].partSize);
                bank.levelOut[l].right.assignZeros(specs[l].partSize);
            } else {
                bank.levelOut[l].left.release();
                bank.levelOut[l].right.release();
            }
        }
    }

    backgroundLevel = levelCount == kMaxLevels ? kMaxLevels - 1 : -1;
    auto sizeStereo = [&](StereoBuffer& buffer, int size) {
        if (backgroundLevel >= 0) {
            buffer.left.assignZeros(static_cast<std::size_t>(size));
            if (mono)
                buffer.right.release();
            else
                buffer.right.assignZeros(static_cast<std::size_t>(size));
        } else {
            buffer.left.release();
            buffer.right.release();
        }
    };
    for (int b = 0; b < 2; ++b) {
        sizeStereo(jobSum[b], backgroundLevel >= 0 ? specs[backgroundLevel].stride : 0);
        sizeStereo(jobNext[b], backgroundLevel >= 0 ? specs[backgroundLevel].partSize : 0);
    }
    sizeStereo(prefillSum, backgroundLevel >= 0 ? specs[backgroundLevel].stride : 0);
    for (int c = 0; c < 2; ++c) {
        if (backgroundLevel >= 0 && c < channels)
            pending[c].assignZeros(specs[backgroundLevel].fftSize);
        else
            pending[c].release();
    }

    jobRunning = {};
    jobDone = {};
    jobSlot = 0;
    jobStep = 0;
    spareJob = false;
    prefilling = false;
    prefillReady = false;
    prefillDone = 0;
    prefillSlot = 0;
    prefillLastStep = -1;
    jobByPrefill = {};
    backgroundFresh = true;
    level0Stale = false;
    activeBank.store(0, std::memory_order_relaxed);
    crossfadePos = 0;
    crossfadeLength = crossfadeSetting;
    switchState.store(0, std::memory_order_release);
    ready = true;
    return true;
}

bool PartitionedConvolver::prepare(double rate, int maximumBlockSize, int channelCount) {
    if (!(rate > 0.0 && rate <= 3000000.0)) return false;
    const double fiveSeconds = std::ceil(5.0 * rate);
    const int capacity = static_cast<int>(std::min(fiveSeconds, static_cast<double>(kMaxLength)));
    const int fade = static_cast<int>(std::max(1L, std::lround(0.05 * rate)));
    planOk = plan(capacity, fade, channelCount);
    enabled = planOk;
    configuredChannels = channelCount;
    const auto block = static_cast<std::size_t>(std::max(maximumBlockSize, 0));
    silenceA.assignZeros(block);
    silenceB.assignZeros(block);
    sampleRate = rate;
    drainRemaining = 0;
    holdRemaining = 0;
    idle = true;
    kernelChanged.store(false);
    return planOk;
}

// ---------------------------------------------------------------------------
// Cabinet guard

void PartitionedConvolver::process(float* const* io, int numChannels, int numSamples, bool stageOn) noexcept {
    if (!stageOn) return;
    drainRemaining = 0;
    const int count = std::max(0, std::min(numChannels, configuredChannels));
    auto zeroChannels = [&] {
        for (int c = 0; c < count; ++c) zeroFloats(io[c], numSamples);
    };

    if (holdRemaining > 0) {
        feedSilence(numSamples);
        holdRemaining -= numSamples;
        zeroChannels();
        return;
    }
    for (int c = 0; c < count; ++c) {
        float* x = io[c];
        if (x == nullptr) continue;
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite(x[i])) x[i] = 0.0f;
    }
    idle = false;
    if (numChannels < configuredChannels) {
        if (numSamples > static_cast<int>(silenceA.size())) {
            zeroChannels();
            return;
        }
        zeroFloats(silenceA.data(), numSamples);
    }
    const bool runs = count > 0 && io[0] != nullptr && enabled && planOk && ready && numSamples >= 0 &&
                      configuredChannels == channels;
    if (!runs) {
        zeroChannels();
        return;
    }
    runGuarded(io, count, numSamples);
}

void PartitionedConvolver::runGuarded(float* const* io, int count, int numSamples) noexcept {
    float* inOut[2] = {io[0], count >= 2 ? io[1] : silenceA.data()};
    render(inOut, inOut, numSamples);
    // y - y is 0 for every finite y and NaN otherwise, so one sum tells.
    float check = 0.0f;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < numSamples; ++i) check += io[c][i] - io[c][i];
    if (!std::isfinite(check)) {
        const double held = std::nearbyint(static_cast<double>(irSeconds.load()) * sampleRate);
        const double total = held + static_cast<double>(silenceA.size()) + 1.0;
        holdRemaining = static_cast<int>(std::clamp(total, 0.0, static_cast<double>(INT_MAX)));
        for (int c = 0; c < count; ++c) zeroFloats(io[c], numSamples);
        // The overflowed values sit in every level's history, the tail level's
        // spectra longest: silence alone would not wash them out within the hold,
        // and a second mute followed the first.
        clearSignal();
    }
}

void PartitionedConvolver::clearSignal() noexcept {
    for (Level& level : levels) {
        for (auto& b : level.input) b.zero();
        for (auto& b : level.delayLine) b.zero();
    }
    for (auto& b : history) b.zero();
    for (Bank& bank : banks)
        for (StereoBuffer& out : bank.levelOut) {
            out.left.zero();
            out.right.zero();
        }
    for (StereoBuffer* b : {&jobSum[0], &jobSum[1], &jobNext[0], &jobNext[1], &prefillSum}) {
        b->left.zero();
        b->right.zero();
    }
    for (auto& b : pending) b.zero();
    // Every result in flight is now of silence, so a switch needs no prefill.
    backgroundFresh = true;
    level0Stale = false;
    for (auto& b : chunkOut) b.zero();
    for (AlignedFloatBuffer* b : {&accLeft, &accRight, &comboSpectrum, &timeScratch}) b->zero();
}

void PartitionedConvolver::feedSilence(int numSamples) noexcept {
    if (!enabled || numSamples < 0 || numSamples > static_cast<int>(silenceA.size())) return;
    zeroFloats(silenceA.data(), numSamples);
    zeroFloats(silenceB.data(), numSamples);
    if (planOk && ready && numSamples > 0 && configuredChannels == channels) {
        float* io[2] = {silenceA.data(), silenceB.data()};
        render(io, io, numSamples);
    }
}

void PartitionedConvolver::flush(int numSamples) noexcept {
    if (numSamples <= 0) return;
    const bool changed = kernelChanged.exchange(false);
    // A switch may wait for its prefill before the crossfade.
    const int extra = backgroundLevel >= 0 ? kPrefillBound : 0;
    const long long fadeAndTail =
        std::min<long long>(static_cast<long long>(crossfadeSetting) + extra, INT_MAX);
    const long long shortDrain =
        std::min<long long>(static_cast<long long>(silenceA.size()) + fadeAndTail + 1, INT_MAX);
    if (idle) {
        if (!changed) return;
        idle = false;
        drainRemaining = static_cast<int>(shortDrain);
    }
    if (drainRemaining <= 0) {
        const double full = std::ceil(5.0 * sampleRate) + 4097.0;
        drainRemaining = static_cast<int>(std::min(full, static_cast<double>(INT_MAX)));
    } else if (changed) {
        drainRemaining = static_cast<int>(std::max<long long>(drainRemaining, shortDrain));
    }
    feedSilence(numSamples);
    drainRemaining -= numSamples;
    if (drainRemaining <= 0) idle = true;
}

// ---------------------------------------------------------------------------
// Engine

void PartitionedConvolver::render(const float* const* inputs, float* const* outputs,
                                  int numSamples) noexcept {
    const int state = switchState.load(std::memory_order_acquire);
    if (state == 1) {
        beginCrossfade();
        switchState.store(2, std::memory_order_relaxed);
        processCrossfade(inputs, outputs, numSamples);
    } else if (state == 2) {
        processCrossfade(inputs, outputs, numSamples);
    } else {
        processRange(inputs, outputs, 0, numSamples);
    }
}

int PartitionedConvolver::chunkLimit(int wanted) const noexcept {
    int d = std::min(wanted, kChunk);
    if (levelCount > 0) d = std::min(d, specs[0].partSize - levels[0].fillPos);
    return d;
}

void PartitionedConvolver::processRange(const float* const* inputs, float* const* outputs, int first,
                                        int end) noexcept {
    const int active = activeBank.load(std::memory_order_relaxed);
    while (first < end) {
        if (const int span = wholeSpanAt(end - first); span > 0) {
            processWholeSpan(inputs, outputs, first, span);
            first += span;
            continue;
        }
        if (level0Stale) rebuildLevel0();
        const int d = chunkLimit(end - first);
        runBackgroundSteps();
        pushChunk(inputs, first, d);
        renderBank(active, d, outputs[0] + first, mono ? nullptr : outputs[1] + first);
        advanceLevels(d, false);
        first += d;
    }
}

void PartitionedConvolver::pushChunk(const float* const* inputs, int first, int n) noexcept {
    for (int c = 0; c < channels; ++c) {
        const float* x = inputs[c] + first;
        float* h = history[c].data() + kChunk - 1;
        for (int i = 0; i < n; ++i) h[-i] = x[i];
        for (int l = 0; l < levelCount; ++l)
            std::memcpy(levels[l].input[c].data() + specs[l].partSize + levels[l].fillPos, x,
                        static_cast<std::size_t>(n) * sizeof(float));
    }
}

int PartitionedConvolver::pathsInUse(const Bank& bank) const noexcept {
    return std::clamp(bank.pathCount, 0, mono ? 1 : 4);
}

void PartitionedConvolver::renderBank(int bankIndex, int n, float* out0, float* out1) const noexcept {
    const Bank& bank = banks[bankIndex];
    const int used = pathsInUse(bank);
    if (level0Stale) {
        // The head and level 0 come with the whole span's result.
        zeroFloats(out0, n);
        if (!mono) zeroFloats(out1, n);
        for (int l = 1; l < levelCount; ++l) {
            addFloats(out0, bank.levelOut[l].left.data() + levels[l].fillPos, n);
            if (!mono) addFloats(out1, bank.levelOut[l].right.data() + levels[l].fillPos, n);
        }
        return;
    }
    const float* w0 = history[0].data() + kChunk - 1;
    auto head = [&](int path) { return bank.paths[path].head.data(); };

    if (mono) {
        if (used > 0) {
            headRun(head(0), w0, n, out0);
        } else {
            zeroFloats(out0, n);
        }
        for (int l = 0; l < levelCount; ++l)
            addFloats(out0, bank.levelOut[l].left.data() + levels[l].fillPos, n);
        return;
    }

    const float* w1 = history[1].data() + kChunk - 1;
    auto dot = [&](int path, const float* w, int i) {
        return path < used ? dotHead(head(path), w - i) : 0.0f;
    };
    switch (bank.mode) {
        case 0:
            for (int i = 0; i < n; ++i) {
                const float mid = 0.5f * (dot(0, w0, i) + dot(0, w1, i));
                const float side = 0.5f * (dot(1, w0, i) - dot(1, w1, i));
                out0[i] = mid + side;
                out1[i] = mid - side;
            }
            break;
        case 1:
            if (used > 0)
                headRun(head(0), w0, n, out0);
            else
                zeroFloats(out0, n);
            if (used > 1)
                headRun(head(1), w1, n, out1);
            else
                zeroFloats(out1, n);
            break;
        case 2:
            for (int i = 0; i < n; ++i) {
                const float a = dot(0, w0, i) + dot(1, w1, i);
                const float b = dot(2, w0, i) + dot(3, w1, i);
                out0[i] = a;
                out1[i] = b;
            }
            break;
        default:
            zeroFloats(out0, n);
            zeroFloats(out1, n);
            break;
    }
    for (int l = 0; l < levelCount; ++l) {
        addFloats(out0, bank.levelOut[l].left.data() + levels[l].fillPos, n);
        addFloats(out1, bank.levelOut[l].right.data() + levels[l].fillPos, n);
    }
}

void PartitionedConvolver::advanceLevels(int n, bool bothBanks) noexcept {
    for (int c = 0; c < channels; ++c) {
        float* h = history[c].data();
        std::memmove(h + kChunk, h + kChunk - n, headLength * sizeof(float));
    }
    for (int l = level0Stale ? 1 : 0; l < levelCount; ++l) {
        levels[l].fillPos += n;
        if (levels[l].fillPos == specs[l].partSize) {
            levels[l].fillPos = 0;
            processLevel(l, bothBanks);
        }
    }
}

void PartitionedConvolver::processLevel(int l, bool bothBanks) noexcept {
    if (l == backgroundLevel) {
        finishBackgroundPeriod();
        return;
    }
    Level& level = levels[l];
    const LevelSpec& spec = specs[l];
    const int s = level.delayIndex;
    for (int c = 0; c < channels; ++c)
        level.processFft.forward(level.input[c].data(),
                                 level.delayLine[c].data() + static_cast<std::size_t>(s) * spec.stride);

    const int active = activeBank.load(std::memory_order_relaxed);
    convolveLevel(active, l, s);
    if (bothBanks) convolveLevel(1 - active, l, s);

    for (int c = 0; c < channels; ++c) {
        float* in = level.input[c].data();
        std::memcpy(in, in + spec.partSize, static_cast<std::size_t>(spec.partSize) * sizeof(float));
    }
    level.delayIndex = (s + 1 == level.slots) ? 0 : s + 1;
}

void PartitionedConvolver::convolveLevel(int bankIndex, int l, int slot) noexcept {
    const LevelSpec& spec = specs[l];
    const Bank& bank = banks[bankIndex];
    zeroFloats(accLeft.data(), spec.stride);
    if (!mono) zeroFloats(accRight.data(), spec.stride);
    int partitions = 0;
    for (int p = 0; p < pathsInUse(bank); ++p) partitions = std::max(partitions, bank.paths[p].loaded[l]);
    accumulatePartitions(bankIndex, l, 0, partitions, slot, {0, spec.stride / 2}, accLeft.data(),
                         accRight.data());
    emitLevel(bankIndex, l, accLeft.data(), accRight.data());
}

void PartitionedConvolver::accumulatePartition(int bankIndex, int l, int partition, int slot, Bins bins,
                                               float* aLeft, float* aRight) noexcept {
    const Bank& bank = banks[bankIndex];
    const LevelSpec& spec = specs[l];
    const RealFft& fft = levels[l].processFft;
    const int used = pathsInUse(bank);
    const std::size_t offset = static_cast<std::size_t>(slot) * spec.stride;
    const float* x0 = levels[l].delayLine[0].data() + offset;
    auto has = [&](int path) { return path < used && partition < bank.paths[path].loaded[l]; };
    auto mac = [&](const float* x, int path, float* acc) {
        const float* h = bank.paths[path].spectra[l].data() + static_cast<std::size_t>(partition) * spec.stride;
        fft.multiplyAccumulate(&x, &h, 1, acc, bins.first, bins.end);
    };
    if (mono) {
        if (has(0)) mac(x0, 0, aLeft);
        return;
    }
    const float* x1 = levels[l].delayLine[1].data() + offset;
    switch (bank.mode) {
        case 0: {
            // The transform is linear: the spectrum of (in0 +- in1) / 2 is
            // formed from the two stored input spectra, over the bins taken.
            float* combo = comboSpectrum.data();
            const int half = spec.stride / 2;
            auto form = [&](float sign) {
                for (int part : {0, half})  // real parts, then imaginary parts (and Nyquist)
                    for (int i = part + bins.first; i < part + bins.end; ++i) combo[i] = (x0[i] + sign * x1[i]) * 0.5f;
            };
            if (has(0)) {
                form(1.0f);
                mac(combo, 0, aLeft);
            }
            if (has(1)) {
                form(-1.0f);
                mac(combo, 1, aRight);
            }
            break;
        }
        case 1:
            if (has(0)) mac(x0, 0, aLeft);
            if (has(1)) mac(x1, 1, aRight);
            break;
        case 2:
            if (has(0)) mac(x0, 0, aLeft);
            if (has(1)) mac(x1, 1, aLeft);
            if (has(2)) mac(x0, 2, aRight);
            if (has(3)) mac(x1, 3, aRight);
            break;
        default:
            break;
    }
}

void PartitionedConvolver::accumulatePartitions(int bankIndex, int l, int first, int count, int slot, Bins bins,
                                                float* aLeft, float* aRight) noexcept {
    const Bank& bank = banks[bankIndex];
    const LevelSpec& spec = specs[l];
    const int slots = levels[l].slots;
    const auto slotOf = [&](int partition) {
        const int from = slot - partition;
        return from < 0 ? from + slots : from;
    };
    if (!mono && bank.mode != 1) {
        for (int k = first; k < first + count; ++k)
            accumulatePartition(bankIndex, l, k, slotOf(k), bins, aLeft, aRight);
        return;
    }
    // One path per channel (or mono): each channel's partitions go through the
    // accumulator together, a few at a time, in the order of single calls.
    const RealFft& fft = levels[l].processFft;
    const int used = pathsInUse(bank);
    constexpr int kBatch = 4;
    for (int path = 0; path < std::min(used, mono ? 1 : 2); ++path) {
        const int end = std::min(first + count, bank.paths[path].loaded[l]);
        const float* delay = levels[l].delayLine[path].data();
        const float* spectra = bank.paths[path].spectra[l].data();
        float* acc = path == 0 ? aLeft : aRight;
        for (int k = first; k < end; k += kBatch) {
            const float* x[kBatch];
            const float* h[kBatch];
            const int n = std::min(kBatch, end - k);
            for (int j = 0; j < n; ++j) {
                x[j] = delay + static_cast<std::size_t>(slotOf(k + j)) * spec.stride;
                h[j] = spectra + static_cast<std::size_t>(k + j) * spec.stride;
            }
            fft.multiplyAccumulate(x, h, n, acc, bins.first, bins.end);
        }
    }
}

void PartitionedConvolver::emitLevel(int bankIndex, int l, float* aLeft, float* aRight) noexcept {
    StereoBuffer& out = banks[bankIndex].levelOut[l];
    emitChannel(bankIndex, l, aLeft, aRight, 0, out.left.data());
    if (!mono) emitChannel(bankIndex, l, aLeft, aRight, 1, out.right.data());
}

void PartitionedConvolver::emitChannel(int bankIndex, int l, const float* aLeft, const float* aRight,
                                       int which, float* dst) noexcept {
    const LevelSpec& spec = specs[l];
    RealFft& fft = levels[l].processFft;
    const auto halfBytes = static_cast<std::size_t>(spec.partSize) * sizeof(float);
    float* time = timeScratch.data();
    const float* spectrum = which == 0 ? aLeft : aRight;
    const int mode = mono ? 1 : banks[bankIndex].mode;
    if (mode == 0) {
        // aLeft holds the mid result, aRight the side result.
        float* combo = comboSpectrum.data();
        const float sign = which == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < spec.stride; ++i) combo[i] = aLeft[i] + sign * aRight[i];
        spectrum = combo;
    } else if (mode != 1 && mode != 2) {
        zeroFloats(dst, spec.partSize);
        return;
    }
    fft.inverse(spectrum, time);
    std::memcpy(dst, time + spec.partSize, halfBytes);
}

int PartitionedConvolver::backgroundPartitions(int bankIndex) const noexcept {
    const Bank& bank = banks[bankIndex];
    int partitions = 0;
    for (int p = 0; p < pathsInUse(bank); ++p)
        partitions = std::max(partitions, bank.paths[p].loaded[backgroundLevel]);
    return partitions;
}

// The block just completed is due at the background level one period from
// now: it waits in pending while the running banks work on it step by step.
void PartitionedConvolver::finishBackgroundPeriod() noexcept {
    const int l = backgroundLevel;
    Level& level = levels[l];
    const LevelSpec& spec = specs[l];
    const auto blockBytes = static_cast<std::size_t>(spec.partSize) * sizeof(float);
    for (int c = 0; c < channels; ++c) {
        float* in = level.input[c].data();
        std::memcpy(pending[c].data(), in, 2 * blockBytes);
        std::memcpy(in, in + spec.partSize, blockBytes);
    }
    jobSlot = level.delayIndex;
    level.delayIndex = (jobSlot + 1 == level.slots) ? 0 : jobSlot + 1;

    const int active = activeBank.load(std::memory_order_relaxed);
    for (int b = 0; b < 2; ++b) {
        StereoBuffer& out = banks[b].levelOut[l];
        if (jobByPrefill[b]) {
            // The prefill had not caught up with this job: its partial sums
            // are the start of the result for the period that begins now.
            jobByPrefill[b] = false;
            std::swap(prefillSum.left, jobSum[b].left);
            std::swap(prefillSum.right, jobSum[b].right);
            prefillDone = jobDone[b];
            prefillSlot = slotBefore(l, jobSlot);
            prefillReady = false;
        } else if (jobRunning[b]) {
            // During a prefill, the incoming bank's job is complete here: its
            // result is the one of the period that begins now.
            if (prefilling && b != active) prefillReady = true;
            std::swap(out.left, jobNext[b].left);
            std::swap(out.right, jobNext[b].right);
        } else {
            out.left.zero();
            out.right.zero();
        }
        jobRunning[b] = (b == active || spareJob) && backgroundPartitions(b) > 0;
        if (jobRunning[b]) {
            jobSum[b].left.zero();
            jobSum[b].right.zero();
            jobDone[b] = 0;
        }
    }
    jobStep = 0;
    backgroundFresh = false;
}

void PartitionedConvolver::runBackgroundSteps() noexcept {
    if (backgroundLevel < 0) return;
    const int step = levels[backgroundLevel].fillPos / kChunk;
    while (jobStep <= step) backgroundStep(jobStep++);
}

// The period's steps: the transform of each input channel (steps 1 and 2),
// the products spread evenly over the steps between, and the inverse
// transform of each output channel in the last two steps. Step 0 is left
// free, since it follows the end of the other levels' periods.
void PartitionedConvolver::backgroundStep(int step) noexcept {
    const int l = backgroundLevel;
    const LevelSpec& spec = specs[l];
    const int steps = spec.partSize / kChunk;
    if (step >= 1 && step <= channels) {
        const int c = step - 1;
        levels[l].processFft.forward(pending[c].data(),
                                     levels[l].delayLine[c].data() + static_cast<std::size_t>(jobSlot) * spec.stride);
    }
    const int firstProduct = 1 + channels;
    const int endProduct = steps - 2;
    const int bins = spec.stride / 2;
    for (int b = 0; b < 2; ++b) {
        if (!jobRunning[b] || jobByPrefill[b]) continue;
        StereoBuffer& sum = jobSum[b];
        if (step >= firstProduct && step < endProduct) {
            // A slice of the bins for every partition: the slice's sums stay
            // in the cache while the partitions go by.
            const int target = bins * (step - firstProduct + 1) / (endProduct - firstProduct) / 8 * 8;
            if (target > jobDone[b])
                accumulatePartitions(b, l, 0, backgroundPartitions(b), jobSlot, {jobDone[b], target},
                                     sum.left.data(), sum.right.data());
            jobDone[b] = std::max(jobDone[b], target);
        }
        if (step == steps - 2)
            emitChannel(b, l, sum.left.data(), sum.right.data(), 0, jobNext[b].left.data());
        if (step == steps - 1 && !mono)
            emitChannel(b, l, sum.left.data(), sum.right.data(), 1, jobNext[b].right.data());
    }
}

int PartitionedConvolver::previousSlot(int l) const noexcept {
    return slotBefore(l, levels[l].delayIndex);
}

int PartitionedConvolver::slotBefore(int l, int slot) const noexcept {
    return slot == 0 ? levels[l].slots - 1 : slot - 1;
}

int PartitionedConvolver::wholeSpanAt(int available) const noexcept {
    if (levelCount < 2) return 0;
    const Bank& bank = banks[activeBank.load(std::memory_order_relaxed)];
    if (!mono && bank.mode != 1) return 0;
    const int period = specs[1].partSize, fill = levels[1].fillPos;
    if (fill == 0 && available >= period) return period;
    if ((fill == 0 || fill == period / 2) && available >= period / 2) return period / 2;
    return 0;
}

// A whole period of level 1, or either half of one, in one call: the first
// 1024 taps (the head and level 0) need not run sample by sample, since
// every input of the span is at hand. Their share of the span is one
// product with the spectrum of the window of level 1's size that ends with
// the span, and one inverse transform per channel. At the period's end
// level 1 transforms that window anyway; after the first half, the window
// is the 1536 inputs level 1 holds behind 512 zeros (the outputs taken
// never reach the zeros). Level 0 is skipped and rebuilt from level 1's
// inputs when a call needs it again.
void PartitionedConvolver::processWholeSpan(const float* const* inputs, float* const* outputs, int first,
                                            int span) noexcept {
    const int active = activeBank.load(std::memory_order_relaxed);
    level0Stale = true;
    for (int at = first; at < first + span; at += kChunk) {
        runBackgroundSteps();
        pushChunk(inputs, at, kChunk);
        renderBank(active, kChunk, outputs[0] + at, mono ? nullptr : outputs[1] + at);
        advanceLevels(kChunk, false);
    }
    const Bank& bank = banks[active];
    const LevelSpec& spec = specs[1];
    RealFft& fft = levels[1].processFft;
    const int fill = levels[1].fillPos;
    const std::size_t slot = static_cast<std::size_t>(previousSlot(1)) * spec.stride;
    float* time = timeScratch.data();
    for (int c = 0; c < std::min(pathsInUse(bank), channels); ++c) {
        const float* x = levels[1].delayLine[c].data() + slot;
        if (fill != 0) {
            const int held = spec.partSize + fill;
            zeroFloats(time, spec.fftSize - held);
            std::memcpy(time + spec.fftSize - held, levels[1].input[c].data(),
                        static_cast<std::size_t>(held) * sizeof(float));
            fft.forward(time, comboSpectrum.data());
            x = comboSpectrum.data();
        }
        float* acc = accLeft.data();
        zeroFloats(acc, spec.stride);
        const float* h = bank.paths[c].firstTaps.data();
        fft.multiplyAccumulate(&x, &h, 1, acc);
        fft.inverse(acc, time);
        addFloats(outputs[c] + first, time + spec.fftSize - span, span);
    }
}

// Level 0 as if it had run: the last 1024 inputs end level 1's inputs, and
// level 0's seven windows of 256 are the ones that end 0, 128, .. 768
// samples ago.
void PartitionedConvolver::rebuildLevel0() noexcept {
    level0Stale = false;
    Level& level = levels[0];
    const LevelSpec& spec = specs[0];
    const int span = specs[1].partSize;
    for (int c = 0; c < channels; ++c) {
        const float* past = levels[1].input[c].data() + levels[1].fillPos;
        for (int j = 0; j < spec.count; ++j) {
            const int slot = ((level.delayIndex - 1 - j) % level.slots + level.slots) % level.slots;
            level.processFft.forward(past + span - spec.fftSize - j * spec.partSize,
                                     level.delayLine[c].data() + static_cast<std::size_t>(slot) * spec.stride);
        }
        std::memcpy(level.input[c].data(), past + span - spec.partSize,
                    static_cast<std::size_t>(spec.partSize) * sizeof(float));
    }
    convolveLevel(activeBank.load(std::memory_order_relaxed), 0, previousSlot(0));
}

void PartitionedConvolver::beginCrossfade() noexcept {
    if (level0Stale) rebuildLevel0();
    crossfadePos = 0;
    crossfadeLength = crossfadeSetting;
    const int nb = spareBank();
    prefilling = false;
    spareJob = false;
    jobByPrefill = {};
    if (backgroundLevel >= 0) {
        const int l = backgroundLevel;
        const int partitions = backgroundPartitions(nb);
        jobRunning[nb] = false;
        if (partitions > 0 && !backgroundFresh) {
            // The incoming bank's background results for the running period
            // (from the blocks before the pending one) and for the next (the
            // job the active bank is working on) are not there: the prefill
            // builds both before the crossfade.
            prefilling = true;
            prefillReady = false;
            prefillDone = 0;
            prefillSlot = slotBefore(l, jobSlot);
            prefillLastStep = -1;
            prefillSum.left.zero();
            prefillSum.right.zero();
            spareJob = true;
            jobRunning[nb] = true;
            jobByPrefill[nb] = true;
            jobSum[nb].left.zero();
            jobSum[nb].right.zero();
            jobDone[nb] = 0;
            return;
        }
        // Every background result in flight is of silence so far.
        banks[nb].levelOut[l].left.zero();
        banks[nb].levelOut[l].right.zero();
        jobNext[nb].left.zero();
        jobNext[nb].right.zero();
        if (partitions > 0) {
            spareJob = true;
            jobRunning[nb] = true;
            jobSum[nb].left.zero();
            jobSum[nb].right.zero();
            jobDone[nb] = specs[l].stride / 2;
        }
    }
    bringUpToDate(nb);
}

// The prefill works once per background step, and on one thing a step:
// the products of a seventh of the level's bins (about eight times the
// level's own rate for one bank) or the inverse transforms of a finished
// result, so that no step carries both. It builds the incoming bank's result
// for the running period first, then its job for the next one, whose input
// spectra the period's first steps have written. A period that ends on the
// way makes the unfinished job the result of the period that begins, and the
// next job then runs in the period's steps as the active bank's does. Work
// done on the job is never lost, so the prefill takes at most sixteen steps
// (eight for each result), the last of which begins within 1920 samples of
// the switch.
bool PartitionedConvolver::prefillStep() noexcept {
    const int l = backgroundLevel;
    const int nb = spareBank();
    const int step = levels[l].fillPos / kChunk;
    if (step != prefillLastStep) {
        prefillLastStep = step;
        const int partitions = backgroundPartitions(nb);
        const int bins = specs[l].stride / 2;
        const int slice = ((bins + 6) / 7 + 7) & ~7;  // a multiple of 8, as the slices of the products
        // The products of the next slice of bins into sum; false once every
        // bin is in.
        auto productsOfSlice = [&](int& done, int slot, StereoBuffer& sum) {
            if (done >= bins) return false;
            const int take = std::min(slice, bins - done);
            accumulatePartitions(nb, l, 0, partitions, slot, {done, done + take}, sum.left.data(),
                                 sum.right.data());
            done += take;
            return true;
        };
        if (!prefillReady) {
            if (!productsOfSlice(prefillDone, prefillSlot, prefillSum)) {
                emitLevel(nb, l, prefillSum.left.data(), prefillSum.right.data());
                prefillReady = true;
            }
        } else if (jobByPrefill[nb] && jobStep > channels) {
            // The pending block's spectra are written in steps 1 .. channels.
            StereoBuffer& sum = jobSum[nb];
            if (!productsOfSlice(jobDone[nb], jobSlot, sum)) {
                emitChannel(nb, l, sum.left.data(), sum.right.data(), 0, jobNext[nb].left.data());
                if (!mono) emitChannel(nb, l, sum.left.data(), sum.right.data(), 1, jobNext[nb].right.data());
                jobByPrefill[nb] = false;
            }
        }
    }
    return prefillReady && !jobByPrefill[nb];
}

void PartitionedConvolver::bringUpToDate(int nb) noexcept {
    for (int l = 0; l < levelCount; ++l)
        if (l != backgroundLevel) convolveLevel(nb, l, previousSlot(l));
}

void PartitionedConvolver::processCrossfade(const float* const* inputs, float* const* outputs,
                                            int numSamples) noexcept {
    const int active = activeBank.load(std::memory_order_relaxed);
    const int nb = 1 - active;
    int i = 0;

    while (prefilling && i < numSamples) {
        runBackgroundSteps();
        if (prefillStep()) {
            bringUpToDate(nb);
            prefilling = false;
            crossfadePos = 0;
            break;
        }
        const int d = chunkLimit(numSamples - i);
        pushChunk(inputs, i, d);
        renderBank(active, d, outputs[0] + i, mono ? nullptr : outputs[1] + i);
        advanceLevels(d, false);
        i += d;
    }
    if (prefilling) return;

    float* a0 = chunkOut[0].data();
    float* a1 = chunkOut[1].data();
    float* b0 = chunkOut[2].data();
    float* b1 = chunkOut[3].data();
    while (i < numSamples) {
        const int d = std::min(chunkLimit(numSamples - i), crossfadeLength - crossfadePos);
        runBackgroundSteps();
        pushChunk(inputs, i, d);
        renderBank(active, d, a0, a1);
        renderBank(nb, d, b0, b1);
        const double span = crossfadeLength >= 2 ? crossfadeLength - 1 : 1;
        float* out0 = outputs[0] + i;
        float* out1 = mono ? nullptr : outputs[1] + i;
        for (int k = 0; k < d; ++k) {
            const double x = (crossfadePos + k) / span;
            const auto t = static_cast<float>((3.0 - 2.0 * x) * x * x);
            out0[k] = a0[k] * (1.0f - t) + b0[k] * t;
            if (out1 != nullptr) out1[k] = a1[k] * (1.0f - t) + b1[k] * t;
        }
        crossfadePos += d;
        advanceLevels(d, true);
        i += d;
        if (crossfadePos >= crossfadeLength) {
            // The outgoing bank's results are never read again.
            jobRunning[active] = false;
            spareJob = false;
            activeBank.store(nb, std::memory_order_relaxed);
            switchState.store(0, std::memory_order_release);
            processRange(inputs, outputs, i, numSamples);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Loader

bool PartitionedConvolver::canLoad() const noexcept {
    return ready && switchState.load(std::memory_order_acquire) == 0;
}

bool PartitionedConvolver::holdsPath(int bank, int path) const noexcept {
    return ready && (bank == 0 || bank == 1) && path >= 0 && path < (mono ? 1 : 4);
}

void PartitionedConvolver::sizeChannel(int bank, int path, int length) {
    if (!holdsPath(bank, path)) return;
    Path& p = banks[bank].paths[path];
    for (int l = 0; l < levelCount; ++l)
        p.spectra[l].growTo(static_cast<std::size_t>(partitionsFor(specs[l], length)) * specs[l].stride);
}

void PartitionedConvolver::fillChannel(int bank, int path, const float* samples, int length) {
    // A mono plan frees the head of paths 1 to 3: writing one wrote freed memory.
    if (!holdsPath(bank, path)) return;
    Path& p = banks[bank].paths[path];
    for (int k = 0; k < headLength; ++k) p.head[k] = k < length ? samples[k] : 0.0f;
    p.loaded.fill(0);
    if (levelCount >= 2) {
        const LevelSpec& spec = specs[1];
        float* scratch = loadScratch.data();
        zeroFloats(scratch, spec.fftSize);
        std::memcpy(scratch, samples, static_cast<std::size_t>(std::clamp(length, 0, spec.offset)) * sizeof(float));
        levels[1].loadFft.forward(scratch, p.firstTaps.data());
    }
    for (int l = 0; l < levelCount; ++l) {
        const LevelSpec& spec = specs[l];
        const int partitions = partitionsFor(spec, length);
        p.spectra[l].growTo(static_cast<std::size_t>(partitions) * spec.stride);
        for (int j = 0; j < partitions; ++j) {
            float* scratch = loadScratch.data();
            zeroFloats(scratch, spec.fftSize);
            const long long start = spec.offset + static_cast<long long>(j) * spec.partSize;
            const int take = static_cast<int>(std::min<long long>(spec.partSize, length - start));
            std::memcpy(scratch, samples + start, static_cast<std::size_t>(take) * sizeof(float));
            levels[l].loadFft.forward(scratch,
                                      p.spectra[l].data() + static_cast<std::size_t>(j) * spec.stride);
        }
        p.loaded[l] = partitions;
    }
}

void PartitionedConvolver::setBankLayout(int bank, int mode, int pathCount) {
    banks[bank].mode = mode;
    banks[bank].pathCount = std::clamp(pathCount, 0, mono ? 1 : 4);
}

}  // namespace velomamp::dsp

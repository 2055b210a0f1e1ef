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

    levelCount = 0;
    long long covered = headLength;
    for (int block = 128; block <= 1024; block *= 2) {
        if (maxLength > block) {
            specs[levelCount++] = {block, 1, block, 2 * block, 2 * block};
            covered = 2 * block;
        }
    }
    if (maxLength > 2048) {
        const int g = std::max(1, (maxLength - 1) / 2048);
        specs[levelCount++] = {2048, g, 2048, 4096, 4096};
        covered = 2048LL * g + 2048;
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
                level.delayLine[c].assignZeros(static_cast<std::size_t>(specs[l].count) * specs[l].stride);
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

    backgroundLevel = -1;
    if (levelCount > 0 && (specs[levelCount - 1].count - 1) * (mono ? 1 : 4) >= 64)
        backgroundLevel = levelCount - 1;
    auto sizeSum = [&](StereoBuffer& sum) {
        if (backgroundLevel >= 0) {
            sum.left.assignZeros(specs[backgroundLevel].stride);
            if (mono)
                sum.right.release();
            else
                sum.right.assignZeros(specs[backgroundLevel].stride);
        } else {
            sum.left.release();
            sum.right.release();
        }
    };
    for (auto& sum : backgroundSum) sizeSum(sum);
    sizeSum(crossfadeSum);

    background = {};
    crossfadeBackground = {};
    crossfadeBackgroundIndex = 0;
    crossfadeCountdown = 0;
    crossfadeStarted = false;
    crossfadeBackgroundArmed = false;
    backgroundFresh = true;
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
    for (StereoBuffer* sum : {&backgroundSum[0], &backgroundSum[1], &crossfadeSum}) {
        sum->left.zero();
        sum->right.zero();
    }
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
    int extra = 0;
    if (backgroundLevel >= 0 && (specs[backgroundLevel].count - 1) * (mono ? 1 : 2) >= 64)
        extra = specs[backgroundLevel].partSize;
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
        const int d = chunkLimit(end - first);
        if (backgroundLevel >= 0)
            spreadBackground(active, background[active], backgroundSum[active],
                             levels[backgroundLevel].delayIndex, d);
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
    const float* w0 = history[0].data() + kChunk - 1;
    auto head = [&](int path) { return bank.paths[path].head.data(); };

    if (mono) {
        if (used > 0) {
            const float* h0 = head(0);
            for (int i = 0; i < n; ++i) out0[i] = dotHead(h0, w0 - i);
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
            for (int i = 0; i < n; ++i) {
                out0[i] = dot(0, w0, i);
                out1[i] = dot(1, w1, i);
            }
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
    for (int l = 0; l < levelCount; ++l) {
        levels[l].fillPos += n;
        if (levels[l].fillPos == specs[l].partSize) {
            levels[l].fillPos = 0;
            processLevel(l, bothBanks);
        }
    }
}

void PartitionedConvolver::processLevel(int l, bool bothBanks) noexcept {
    Level& level = levels[l];
    const LevelSpec& spec = specs[l];
    const int s = level.delayIndex;
    for (int c = 0; c < channels; ++c)
        level.processFft.forward(level.input[c].data(),
                                 level.delayLine[c].data() + static_cast<std::size_t>(s) * spec.stride);

    const int active = activeBank.load(std::memory_order_relaxed);
    const int bankList[2] = {active, 1 - active};
    const int bankCount = bothBanks ? 2 : 1;
    for (int i = 0; i < bankCount; ++i) {
        const int b = bankList[i];
        if (l == backgroundLevel && background[b].total >= 1)
            finishTailLevel(b, backgroundSum[b], s);
        else
            convolveLevel(b, l, s);
    }
    if (l == backgroundLevel) backgroundFresh = false;

    for (int c = 0; c < channels; ++c) {
        float* in = level.input[c].data();
        std::memcpy(in, in + spec.partSize, static_cast<std::size_t>(spec.partSize) * sizeof(float));
    }
    level.delayIndex = (s + 1 == spec.count) ? 0 : s + 1;

    if (l == backgroundLevel) {
        for (int i = 0; i < bankCount; ++i) {
            const int b = bankList[i];
            if (background[b].total > 0) {
                backgroundSum[b].left.zero();
                backgroundSum[b].right.zero();
                background[b].done = 0;
                background[b].carry = 0;
            }
        }
    }
}

void PartitionedConvolver::convolveLevel(int bankIndex, int l, int slot) noexcept {
    const LevelSpec& spec = specs[l];
    const Bank& bank = banks[bankIndex];
    zeroFloats(accLeft.data(), spec.stride);
    if (!mono) zeroFloats(accRight.data(), spec.stride);
    int partitions = 0;
    for (int p = 0; p < pathsInUse(bank); ++p) partitions = std::max(partitions, bank.paths[p].loaded[l]);
    accumulatePartitions(bankIndex, l, 0, partitions, slot, accLeft.data(), accRight.data());
    emitLevel(bankIndex, l, accLeft.data(), accRight.data());
}

void PartitionedConvolver::finishTailLevel(int bankIndex, StereoBuffer& sum, int slot) noexcept {
    accumulatePartition(bankIndex, backgroundLevel, 0, slot, sum.left.data(), sum.right.data());
    emitLevel(bankIndex, backgroundLevel, sum.left.data(), sum.right.data());
}

void PartitionedConvolver::accumulatePartition(int bankIndex, int l, int partition, int slot, float* aLeft,
                                               float* aRight) noexcept {
    const Bank& bank = banks[bankIndex];
    const LevelSpec& spec = specs[l];
    const RealFft& fft = levels[l].processFft;
    const int used = pathsInUse(bank);
    const std::size_t offset = static_cast<std::size_t>(slot) * spec.stride;
    const float* x0 = levels[l].delayLine[0].data() + offset;
    auto has = [&](int path) { return path < used && partition < bank.paths[path].loaded[l]; };
    auto kernel = [&](int path) {
        return bank.paths[path].spectra[l].data() + static_cast<std::size_t>(partition) * spec.stride;
    };
    if (mono) {
        if (has(0)) fft.multiplyAccumulate(x0, kernel(0), aLeft);
        return;
    }
    const float* x1 = levels[l].delayLine[1].data() + offset;
    switch (bank.mode) {
        case 0: {
            // The transform is linear: the spectrum of (in0 +- in1) / 2 is
            // formed from the two stored input spectra.
            float* combo = comboSpectrum.data();
            if (has(0)) {
                for (int i = 0; i < spec.stride; ++i) combo[i] = (x0[i] + x1[i]) * 0.5f;
                fft.multiplyAccumulate(combo, kernel(0), aLeft);
            }
            if (has(1)) {
                for (int i = 0; i < spec.stride; ++i) combo[i] = (x0[i] - x1[i]) * 0.5f;
                fft.multiplyAccumulate(combo, kernel(1), aRight);
            }
            break;
        }
        case 1:
            if (has(0)) fft.multiplyAccumulate(x0, kernel(0), aLeft);
            if (has(1)) fft.multiplyAccumulate(x1, kernel(1), aRight);
            break;
        case 2:
            if (has(0)) fft.multiplyAccumulate(x0, kernel(0), aLeft);
            if (has(1)) fft.multiplyAccumulate(x1, kernel(1), aLeft);
            if (has(2)) fft.multiplyAccumulate(x0, kernel(2), aRight);
            if (has(3)) fft.multiplyAccumulate(x1, kernel(3), aRight);
            break;
        default:
            break;
    }
}

void PartitionedConvolver::accumulatePartitions(int bankIndex, int l, int first, int count, int slot,
                                                float* aLeft, float* aRight) noexcept {
    const Bank& bank = banks[bankIndex];
    const LevelSpec& spec = specs[l];
    const auto slotOf = [&](int partition) {
        const int from = slot - partition;
        return from < 0 ? from + spec.count : from;
    };
    if (!mono && bank.mode != 1) {
        for (int k = first; k < first + count; ++k)
            accumulatePartition(bankIndex, l, k, slotOf(k), aLeft, aRight);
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
            fft.multiplyAccumulate(x, h, n, acc);
        }
    }
}

void PartitionedConvolver::emitLevel(int bankIndex, int l, float* aLeft, float* aRight) noexcept {
    StereoBuffer& out = banks[bankIndex].levelOut[l];
    const LevelSpec& spec = specs[l];
    RealFft& fft = levels[l].processFft;
    const auto halfBytes = static_cast<std::size_t>(spec.partSize) * sizeof(float);
    float* time = timeScratch.data();
    auto emit = [&](const float* spectrum, AlignedFloatBuffer& dst) {
        fft.inverse(spectrum, time);
        std::memcpy(dst.data(), time + spec.partSize, halfBytes);
    };
    if (mono) {
        emit(aLeft, out.left);
        return;
    }
    switch (banks[bankIndex].mode) {
        case 0: {
            // aLeft holds the mid result, aRight the side result.
            float* combo = comboSpectrum.data();
            for (int i = 0; i < spec.stride; ++i) combo[i] = aLeft[i] + aRight[i];
            emit(combo, out.left);
            for (int i = 0; i < spec.stride; ++i) combo[i] = aLeft[i] - aRight[i];
            emit(combo, out.right);
            break;
        }
        case 1:
        case 2:
            emit(aLeft, out.left);
            emit(aRight, out.right);
            break;
        default:
            out.left.zero();
            out.right.zero();
            break;
    }
}

void PartitionedConvolver::spreadBackground(int bankIndex, Spread& spread, StereoBuffer& sum, int baseSlot,
                                            int n) noexcept {
    if (spread.total <= 0 || backgroundLevel < 0) return;
    const LevelSpec& spec = specs[backgroundLevel];
    const long long m = static_cast<long long>(spread.total) * n + spread.carry;
    spread.carry = static_cast<int>(m % spec.partSize);
    const long long todo = std::min<long long>(spread.total - spread.done, m / spec.partSize);
    if (todo <= 0) return;
    // Partition k of the level meets the input spectrum k periods back.
    accumulatePartitions(bankIndex, backgroundLevel, spread.done + 1, static_cast<int>(todo), baseSlot,
                         sum.left.data(), sum.right.data());
    spread.done += static_cast<int>(todo);
}

int PartitionedConvolver::previousSlot(int l) const noexcept {
    return levels[l].delayIndex == 0 ? specs[l].count - 1 : levels[l].delayIndex - 1;
}

void PartitionedConvolver::beginCrossfade() noexcept {
    crossfadePos = 0;
    crossfadeLength = crossfadeSetting;
    const int nb = spareBank();
    const Bank& bank = banks[nb];
    Spread& spread = background[nb];
    spread = {};
    const int used = pathsInUse(bank);
    if (backgroundLevel >= 0 && used > 0) {
        // Every path's older partitions are spread, so take the longest one.
        int a = 0;
        for (int p = 0; p < used; ++p) a = std::max(a, bank.paths[p].loaded[backgroundLevel]);
        const int n = mono ? 1 : used;
        if (a >= 2 && (a - 1) * n >= 64) spread.total = a - 1;
    }
    crossfadeStarted = false;
    crossfadeBackgroundArmed = false;

    if (spread.total > 0 && !backgroundFresh) {
        // The incoming bank's background sum for the running period is not
        // there yet: build it over one period before crossing over.
        crossfadeStarted = true;
        crossfadeBackground = {spread.total, 0, 0};
        crossfadeBackgroundIndex = levels[backgroundLevel].delayIndex;
        crossfadeCountdown = specs[backgroundLevel].partSize;
        crossfadeSum.left.zero();
        crossfadeSum.right.zero();
        return;
    }
    bringUpToDate(nb);
    if (spread.total > 0) {
        // Nothing has reached the background level yet, so its older
        // partitions would only add zeros this period.
        backgroundSum[nb].left.zero();
        backgroundSum[nb].right.zero();
        spread.carry = 0;
        spread.done = spread.total;
    }
}

void PartitionedConvolver::bringUpToDate(int nb) noexcept {
    for (int l = 0; l < levelCount; ++l) {
        if (l == backgroundLevel && background[nb].total > 0) {
            if (crossfadeStarted) {
                finishTailLevel(nb, crossfadeSum, crossfadeBackgroundIndex);
            } else {
                banks[nb].levelOut[l].left.zero();
                banks[nb].levelOut[l].right.zero();
            }
        } else {
            convolveLevel(nb, l, previousSlot(l));
        }
    }
}

void PartitionedConvolver::processCrossfade(const float* const* inputs, float* const* outputs,
                                            int numSamples) noexcept {
    const int active = activeBank.load(std::memory_order_relaxed);
    const int nb = 1 - active;
    int i = 0;

    while (crossfadeStarted && i < numSamples) {
        if (crossfadeCountdown == 0) {
            bringUpToDate(nb);
            crossfadeStarted = false;
            crossfadePos = 0;
            break;
        }
        const int d = std::min(chunkLimit(numSamples - i), crossfadeCountdown);
        const int base = levels[backgroundLevel].delayIndex;
        spreadBackground(active, background[active], backgroundSum[active], base, d);
        spreadBackground(nb, crossfadeBackground, crossfadeSum, crossfadeBackgroundIndex, d);
        if (crossfadeBackgroundArmed) spreadBackground(nb, background[nb], backgroundSum[nb], base, d);
        pushChunk(inputs, i, d);
        renderBank(active, d, outputs[0] + i, mono ? nullptr : outputs[1] + i);
        const bool periodEnds = levels[backgroundLevel].fillPos + d == specs[backgroundLevel].partSize;
        advanceLevels(d, false);
        if (periodEnds) {
            backgroundSum[nb].left.zero();
            backgroundSum[nb].right.zero();
            background[nb].done = 0;
            background[nb].carry = 0;
            crossfadeBackgroundArmed = true;
        }
        crossfadeCountdown -= d;
        i += d;
    }
    if (crossfadeStarted) return;

    float* a0 = chunkOut[0].data();
    float* a1 = chunkOut[1].data();
    float* b0 = chunkOut[2].data();
    float* b1 = chunkOut[3].data();
    while (i < numSamples) {
        const int d = std::min(chunkLimit(numSamples - i), crossfadeLength - crossfadePos);
        if (backgroundLevel >= 0) {
            const int base = levels[backgroundLevel].delayIndex;
            spreadBackground(active, background[active], backgroundSum[active], base, d);
            spreadBackground(nb, background[nb], backgroundSum[nb], base, d);
        }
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

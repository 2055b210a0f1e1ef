// Tracker set-up, the input front end (filter, decimate, onsets) and the
// scheduling of hum analyses and pitch runs.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuner/tracker.h"
#include "tuner/tuner_ring.h"

namespace velomamp::tuner {

namespace {
// Turns raw input into decimated samples, spots plucks and decides when a hum estimate or a
// measuring run may go ahead. configure sizes the buffers and derives the rates that the rest
// relies on. pull then sends each block through the low-pass chain into analysisRing, while a
// high-passed energy follower looks for onsets. An onset, or a gap in the input, restarts the wait
// before startRun. Sample positions are absolute values of ringCount, masked with ringSize - 1 on
// access, so ringSize has to be a power of two.
constexpr double cents220 = 1.1355044290708773;
}

// Cancels the current run first, because its seeds and bands came from the old frequencies.
// decimatedRate must already be set. With a top string of 329.63 Hz and a 2400 Hz decimated rate,
// stringTop is 2 * 329.63 * 1.1355 = 748.6 Hz, and analysisTop is the smaller of 864 and 880.9 Hz,
// so 864.
void stringFrequencies(Tracker& t) noexcept {
    t.runActive = false;
    for (int i = 0; i < 6; ++i) t.stringHz[i] = noteFrequency(t.tuning.notes[i], t.referenceA);
    const int n = t.tuning.stringCount;
    const int sorted = std::clamp(n, 0, 6);
    for (int i = 0; i < sorted; ++i) t.stringOrder[i] = i;
    std::sort(t.stringOrder, t.stringOrder + sorted,
              [&](int a, int b) { return t.stringHz[a] < t.stringHz[b]; });
    if (n >= 1) {
        double m = 0;
        for (int i = 0; i < sorted; ++i) m = std::max(m, t.stringHz[i]);
        t.stringTop = 2.0 * m * cents220;
    } else {
        t.stringTop = 0;
    }
    t.analysisTop = std::min(0.36 * t.decimatedRate, 1.15 * t.stringTop + 20.0);
    t.reading.stringCount = n;
    for (int i = 0; i < 6; ++i) {
        t.reading.strings[i] = StringReading{};
        if (i < n) t.reading.strings[i].nominalHz = static_cast<float>(t.stringHz[i]);
    }
}

void Tracker::resetReading(PolyReading& r) const noexcept {
    r = PolyReading{};
    r.stringCount = tuning.stringCount;
    for (int i = 0; i < 6 && i < r.stringCount; ++i) r.strings[i].nominalHz = static_cast<float>(stringHz[i]);
}

// pull returns at once while pullBuffer is empty, so this has to run first. A NaN rate becomes
// 8000 Hz. At 48000 Hz the decimation is 20 and the decimated rate 2400 Hz; at 44100 Hz it is
// round(18.375) = 18, giving 2450 Hz. stringFrequencies comes last because it needs decimatedRate
// and refills the nominal frequencies that clearState took from the old stringHz.
void Tracker::configure(double sampleRate) {
    inputRate = std::isnan(sampleRate) ? 8000.0 : std::max(sampleRate, 8000.0);
    decimation = static_cast<std::int32_t>(std::lround(inputRate / 2400.0));
    if (decimation < 2) decimation = 1;
    decimatedRate = inputRate / decimation;
    // 2.2619 is 2 pi times 0.36, so the cut-off lies at 0.36 of the decimated rate, below the
    // Nyquist limit of 0.5 and equal to the cap on analysisTop.
    const double w0 = 2.261946710584651 * decimatedRate / inputRate;
    static constexpr double d[4] = {1.01959116, 1.20268978, 1.79995244, 5.1258309};
    for (int k = 0; k < 4; ++k) lowPass[k] = Biquad::lowPass(w0, d[k]);
    const double fc = std::min(0.2 * inputRate, 1000.0);
    highPass = Biquad::highPass(2.0 * std::numbers::pi * fc / inputRate, 1.41421356);
    const double dr = decimatedRate;
    onsetDelay = static_cast<std::uint64_t>(std::lround(0.25 * dr));
    minRunLength = static_cast<std::int32_t>(std::lround(dr));
    rerunSpacing = static_cast<std::uint64_t>(std::lround(0.2 * dr));
    levelBlock = std::max<std::int32_t>(4, static_cast<std::int32_t>(std::lround(0.01 * dr)));
    attackCoef = 1.0 - std::exp(-1.0 / (0.008 * dr));
    lowPowerCoef = 1.0 - std::exp(-1.0 / (0.05 * dr));

    analysisRing.assign(ringSize, 0.0f);
    pullBuffer.assign(pullCapacity, 0.0f);
    spectrum.assign(8192, Complex{});
    humSpectrum.assign(8192, Complex{});
    humMagnitude.assign(4097, 0.0);
    magnitudes.assign(4097, 0.0);
    scratch.assign(4097, 0.0);
    twiddles.resize(4096);
    // Half a circle in steps of 1/8192 turn; shorter transforms step through the same table with a
    // stride.
    for (int k = 0; k < 4096; ++k) {
        const double a = k * -2.0 * std::numbers::pi * 0x1p-13;
        twiddles[static_cast<std::size_t>(k)] = Complex(std::cos(a), std::sin(a));
    }
    groupBins.assign(maxGroupBins, Complex{});
    kernelBuffer.assign(16384, Complex{});
    residual.assign(1024, 0.0);
    trialResidual.assign(1024, 0.0);
    jacobian.assign(32768, 0.0);
    trialJacobian.assign(32768, 0.0);
    clearState();
    stringFrequencies(*this);
}

// With readerStarted at 0 the next pull chooses a fresh read position. A runOnset of -1 matches no
// onsetCount, so the rerun spacing cannot hold back the first run.
void Tracker::clearState() noexcept {
    for (auto& s : lowPassState) s[0] = s[1] = 0;
    highPassState[0] = highPassState[1] = 0;
    highPassEnergy = 0;
    decimationPhase = 0;
    ringCount = 0;
    attackLevel = attackLevelSlow = 0;
    levelBlockPhase = 0;
    levelBlocks = 0;
    std::fill(std::begin(attackHistory), std::end(attackHistory), 0.0);
    onsetSeen = 0;
    onsetAt = 0;
    runStartedAt = 0;
    onsetCount = 0;
    humHz = 0;
    humMask = 0;
    runHumHz = 0;
    runHumMask = 0;
    runActive = false;
    lowPower = lowPowerPeak = 0;
    onsetAnalysed = 0;
    lastHumAt = 0;
    readerStarted = 0;
    runOnset = -1;
    resetReading(reading);
}

// Works in place and without scaling; n has to be a power of two no greater than 8192. The first
// loop puts the input in bit-reversed order, then spans double from 2 to n. A span of 8 reads tw
// at stride 1024, an eighth of a turn per step.
void radix2Fft(Complex* x, int n, const Complex* tw) noexcept {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int span = 2; span <= n; span <<= 1) {
        const int half = span >> 1;
        const int stride = 8192 / span;
        for (int start = 0; start < n; start += span) {
            for (int j = 0; j < half; ++j) {
                const Complex t = tw[j * stride] * x[start + j + half];
                x[start + j + half] = x[start + j] - t;
                x[start + j] += t;
            }
        }
    }
}

bool isMainsMultiple(double f, double tolerance) noexcept {
    for (double base : {50.0, 60.0}) {
        // 100.5 Hz gives k = 2 on the 50 Hz base and misses by 0.5, inside 0.3 * 2 = 0.6. 110 Hz
        // misses both bases by 10 Hz.
        const double k = std::round(f / base);
        if (k >= 1 && std::abs(f - base * k) < std::max(0.3 * k, tolerance)) return true;
    }
    return false;
}

bool Tracker::isHumHarmonic(double f, double tolerance) const noexcept {
    const double h0 = runHumHz;
    if (!(h0 > 0)) return false;
    const double k = std::round(f / h0);
    if (k < 1 || k > 20) return false;
    if (!(runHumMask & (1u << static_cast<unsigned>(k)))) return false;
    return std::abs(f - k * h0) < 0.06 * k + tolerance;
}

// runOnset and runStartedAt pace the next run, while activeRunOnset lets pull drop this one after
// a new onset. The hum estimate is copied because analyse may replace it between two steps of the
// run.
void Tracker::startRun(std::uint64_t start, std::int32_t length) noexcept {
    runStartedAt = ringCount;
    runOnset = onsetCount;
    pass = 0;
    stage = setupPass;
    sweep = groupCursor = stringCursor = 0;
    passLoud[0] = passLoud[1] = passLoud[2] = false;
    retries = 0;
    retryWanted = false;
    for (auto& row : keptDecay) std::fill(std::begin(row), std::end(row), 0.0);
    runActive = true;
    activeRunOnset = onsetCount;
    runStart = start;
    runLength = length;
    runHumHz = humHz;
    runHumMask = humMask;
    std::fill(std::begin(steadyHz), std::end(steadyHz), 0.0);
    runSeconds = length / decimatedRate;
}

void Tracker::pull(const TunerRing& ring) noexcept {
    if (pullBuffer.empty()) return;
    const bool wasStarted = readerStarted != 0;
    if (!wasStarted) {
        const std::uint32_t total = ring.total();
        // Starts at most one buffer behind the writer, so older audio is skipped on the first
        // call.
        readPosition =
            total >= pullBuffer.size() ? total - static_cast<std::uint32_t>(pullBuffer.size()) : 0u;
        readerStarted = 1;
    }
    const auto got = ring.readSince(readPosition, std::span<float>(pullBuffer.data(), pullCapacity));
    readPosition = got.end;
    if (wasStarted && got.skipped > 0) {
        // A gap breaks the continuity of the samples in the ring, so it is handled like an onset
        // and later windows start after it. onsetCount stays the same, which is why the run has to
        // be cancelled here.
        onsetSeen = 1;
        onsetAt = ringCount;
        runActive = false;
    }

    const double dr = decimatedRate;
    const auto q = static_cast<std::uint64_t>(0.15 * dr);
    const double onsetFloor = 0.5 * (0.03 * floorAmplitude) * (0.03 * floorAmplitude);
    for (std::uint32_t i = 0; i < got.count; ++i) {
        // A non-finite sample counts as silence: in the filters and level
        // followers below it would stay until the tracker is cleared.
        const double x = std::isfinite(pullBuffer[i]) ? pullBuffer[i] : 0.0;
        double s = x;
        for (int k = 0; k < 4; ++k) s = lowPass[k].process(s, lowPassState[k]);
        const double h = highPass.process(x, highPassState);
        highPassEnergy += h * h;
        if (++decimationPhase < decimation) continue;
        decimationPhase = 0;
        const float m = static_cast<float>(s);
        const double e = highPassEnergy / decimation;
        analysisRing[ringCount & (ringSize - 1)] = m;
        ++ringCount;
        attackLevel += (e - attackLevel) * attackCoef;
        attackLevelSlow += (attackLevel - attackLevelSlow) * attackCoef;
        lowPower += (static_cast<double>(m) * m - lowPower) * lowPowerCoef;
        lowPowerPeak = std::max(lowPowerPeak, lowPower);
        if (++levelBlockPhase >= levelBlock) {
            levelBlockPhase = 0;
            // The maximum is taken before the new block goes in; otherwise the block would be
            // compared with itself and could not exceed twice the maximum.
            double prior = 0;
            for (double v : attackHistory) prior = std::max(prior, v);
            std::copy_backward(attackHistory, attackHistory + 14, attackHistory + 15);
            attackHistory[0] = attackLevelSlow;
            ++levelBlocks;
            if (attackLevelSlow > 2.0 * prior && attackLevelSlow > onsetFloor) {
                // A further rise within 0.15 s counts as the same pluck and only moves onsetAt on.
                if (onsetSeen && ringCount - onsetAt <= q) {
                    onsetAt = ringCount;
                } else {
                    ++onsetCount;
                    // Has to run before onsetAt and lowPowerPeak change, so that it can use the
                    // stretch ahead of the pluck and judge its quietness against the previous
                    // peak.
                    analyse();
                    if (ringCount > q) {
                        onsetAnalysed = 1;
                        lowPowerPeak = lowPower;
                    }
                    onsetSeen = 1;
                    onsetAt = ringCount;
                }
            }
        }
        highPassEnergy = 0;
    }

    const double work0 = workCounter;
    if (ringCount - lastHumAt >= static_cast<std::uint64_t>(dr)) analyse();

    // A run is dropped once a new onset arrives or its first sample is about to be overwritten in
    // the ring.
    if (runActive && !(activeRunOnset == onsetCount && ringCount - runStart < ringSize)) runActive = false;
    if (!runActive) {
        const std::uint64_t earliest = onsetSeen ? onsetAt + onsetDelay : 0;
        // At 2400 Hz this asks for 600 samples of delay plus 2400 of signal, so the first run
        // starts no sooner than 1.25 s after an onset.
        if (ringCount < earliest + static_cast<std::uint64_t>(minRunLength)) return;
        if (runOnset == onsetCount && ringCount - runStartedAt < rerunSpacing) return;
        std::uint64_t start = earliest;
        // 4096 samples is the longest window whose doubled length still fits the 8192-point
        // transform.
        if (ringCount > 4096) start = std::max(start, ringCount - 4096);
        const auto length = static_cast<std::int32_t>(ringCount - start);
        if (length < minRunLength) return;
        startRun(start, length);
    }
    // At least one step runs per call. The budget is checked between steps and includes the hum
    // analysis above, so a long step can overrun it.
    while (track() == 0 && workCounter - work0 < workBudget) {
    }
}

}  // namespace velomamp::tuner

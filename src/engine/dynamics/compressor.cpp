/*
 * Compresses one channel in place through two parallel paths, a levelling path and a character
 * path, and crossfades between them. process splits each block at control windows of about 1 ms;
 * controlUpdate starts each window by moving threshold and ratio and setting up the paths. A
 * high-passed side chain then drives runLevelling and, while it is audible or fading,
 * runCharacter, after which learned make-up gain and the dry/wet blend are applied. Envelopes,
 * filter states and the window counter carry over between blocks, so prepare must come first and
 * clearRunningState is what forgets the past.
 */
#include "engine/dynamics/compressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

// Settings of one character. attackMs is picked by the attack index; the release index picks
// shortestMs (1), longestMs (2) or a point between them that follows the average gain reduction
// (0). characterPath decides which path is heard, and a colourDrive of 0 skips the colour stage.
struct CharacterRow {
    double attackMs[3];
    double shortestMs, longestMs;  // release range (the slow release for character 2)
    bool meanSquare;
    bool characterPath;
    bool feedback;
    double colourDrive;
    bool darkening;
};

constexpr CharacterRow characters[5] = {
    {{30.0, 15.0, 5.0}, 80.0, 400.0, true, false, false, 0.0, false},
    {{30.0, 15.0, 5.0}, 80.0, 400.0, false, false, false, 0.0, false},
    {{20.0, 10.0, 5.0}, 400.0, 2000.0, true, true, true, 0.0, false},
    {{3.0, 1.0, 0.3}, 50.0, 500.0, false, true, false, 0.16, false},
    {{12.0, 6.0, 3.0}, 250.0, 900.0, false, true, true, 0.08, true},
};
constexpr double characterFastReleaseMs = 60.0;  // character 2: the table range is its slow release
// This is half the knee's width, while levellingKneeDb is the full width, so both paths bend over
// the same 8 dB around the threshold.
constexpr double characterKneeDb = 4.0;
constexpr double levellingKneeDb = 8.0;
constexpr double levellingRangeDb = 60.0;
constexpr double dbToLn = 0.11512925464970229;  // ln(10) / 20: 10^(dB/20) = exp(dB * dbToLn)

// Gain-computer knee shared by both paths' curves: the overshoot d above the
// threshold, softened over a knee of width k.
double kneeOver(double d, double k) noexcept {
    if (k <= 0.0) return std::max(d, 0.0);
    if (d <= -k / 2.0) return 0.0;
    // The parabola meets both straight parts: for k = 8 it gives 0 at d = -4, 1 at d = 0 and 4 at
    // d = 4.
    if (d < k / 2.0) return (d + k / 2.0) * (d + k / 2.0) / (2.0 * k);
    return d;
}

// Share of the gap closed per sample for a time in ms; 1 (no smoothing) when
// the time is not positive.
double approachFactor(double ms, double sampleRate) noexcept {
    // Written as a negation so that NaN also means no smoothing.
    if (!(ms > 0.0)) return 1.0;
    return 1.0 - std::exp(-1.0 / (ms * 0.001 * sampleRate));
}

// Steps without overshoot and lands exactly on the target, which the tests for exactly 0 in
// process depend on.
template <typename T>
T moveToward(T value, T target, T step) noexcept {
    if (value < target) return std::min(target, value + step);
    if (value > target) return std::max(target, value - step);
    return value;
}

}  // namespace

// Sizes the work buffers, derives the rate-dependent constants and resets the state. A rate that
// is zero, negative or NaN becomes 48000; an infinite one or one above 3 MHz leaves the levelling
// detector off and returns false.
bool Compressor::prepare(int maxBlockSize, double sampleRate) {
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    maxBlock = std::max(1, maxBlockSize);
    msSamples = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(0.001 * rate)));
    // Step per sample for a full 0 to 1 move in 20 ms. The next two lines scale it to one control
    // window: at 48 kHz the threshold may move 48 * 48 / 960 = 2.4 dB per window, so its whole 48
    // dB range also takes 20 ms, as does the ratio's range of 8.5.
    windowScale = 1.0 / (0.02 * rate);
    windows48 = 48.0 * msSamples * windowScale;
    windows8p5 = 8.5 * msSamples * windowScale;
    longSamples = 0.075 * rate;
    shortSamples = 0.015 * rate;
    averageCoef = smoothingFactor(0.5, rate);
    makeupLearnCoef = smoothingFactor(0.4, rate);
    inputPeakDecay = std::exp(-1.0 / (0.15 * rate));
    floorGain = 0.0031622776601683794;

    for (auto* b : {&dryCopy, &levelling, &characterSignal, &sideSignal, &reductionTrace, &characterReduction,
                    &traceOutput, &traceCompressed})
        b->assign(static_cast<std::size_t>(maxBlock), 0.0f);
    workValid = true;

    // The cutoff is 30 Hz, lowered at tiny sample rates so that it stays under Nyquist.
    sideChain = butterworthSection(true, std::min(0.45 * rate, 30.0), rate);

    detectorReady = false;
    if (std::isfinite(rate) && rate <= 3'000'000.0) {
        detector.rate = rate;
        lookaheadLines.resize(1, 0);
        maxLookahead = 0;
        makeupRampLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(0.03 * rate)));
        // No real look-ahead equals -1, so updateDetector sees a change and stores a fresh value;
        // makeupInstant makes it jump to the make-up target instead of ramping.
        lookahead = -1;
        makeupInstant = true;
        detectorApplied = false;
        makeupRemaining = 0;
        makeupStep = 0.0;
        updateDetector(detector.params);
        detectorApplied = false;  // the first control update applies the character's configuration
        lookahead = -1;           // and recomputes the look-ahead
        lookaheadLines.clear();
        detectorReady = true;
    }

    peakRate = rate;
    meanSquareCoef = smoothingFactor(0.01, rate);
    colourPeakCoef = smoothingFactor(0.1, rate);
    double evenSum = 0.0;
    // Builds a 31-tap half-band low-pass with a Blackman window. Odd taps are zero apart from the
    // centre, set afterwards, and skipping them also avoids dividing by zero at i = 15.
    for (int i = 0; i <= 30; ++i) {
        if (i % 2 != 0) {
            halfBand[i] = 0.0f;
            continue;
        }
        const double x = (i - 15) * std::numbers::pi / 2.0;
        const double sinc = std::sin(x) / x * 0.5;
        const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 30.0) +
                         0.08 * std::cos(4.0 * std::numbers::pi * i / 30.0);
        halfBand[i] = static_cast<float>(sinc * w);
        evenSum += sinc * w;
    }
    // Scales the even taps to sum to 0.5, so with the centre tap of 0.5 the gain at DC is 1.
    for (int i = 0; i <= 30; i += 2) halfBand[i] = static_cast<float>(halfBand[i] * (0.5 / evenSum));
    halfBand[15] = 0.5f;
    for (int k = 0; k < 16; ++k) halfBandEven[k] = halfBand[2 * k];

    rampScale = 1.0 / (0.015 * rate);
    clearRunningState();
    fadeDelay = longSamples;
    // With these flags reset, the first control update takes over threshold, ratio and path at
    // once, and the zero counter makes it run on the first sample.
    configured = false;
    firstControl = true;
    controlCounter = 0;
    ranBefore = false;
    return detectorReady;
}

// Stores the clamped amount, with non-finite values as 0. amountNow is left alone, since process
// moves that gradually.
void Compressor::setAmount(double newAmount) noexcept {
    amount = std::isfinite(newAmount) ? std::clamp(newAmount, 0.0, 1.0) : 0.0;
    active = amount > 0.0;
    if (active) gainStateRaised = true;
}

// Starts as if the compressor had been running for a long time. The huge samplesActive puts the
// fade in process past its delay, and wasActive stops process from setting the count back to 0.
// The clear must come first because it resets both.
void Compressor::joinRunning(double newAmount) noexcept {
    clearRunningState();
    lookaheadLines.clear();
    setAmount(newAmount);
    amountNow = amount;
    samplesActive = std::int64_t{1} << 40;
    wasActive = true;
}

// Forgets the audio history but keeps settings, targets and amountNow. The path mix and make-up
// jump to their targets, so no old fade continues, and running = false makes runCharacter seed
// itself afresh.
void Compressor::clearRunningState() noexcept {
    lookaheadLines.clear();
    detector.level = 0.0f;
    smoothedGainDb = 0.0f;
    sideZ1 = sideZ2 = 0.0;
    character.meanSquare = 0.0;
    character.gainReductionDb = 0.0;
    character.slowEnvelope = 0.0;
    character.colourPeak = 0.0;
    std::fill(std::begin(character.upHistory), std::end(character.upHistory), 0.0f);
    for (auto& h : character.downHistory) std::fill(std::begin(h), std::end(h), 0.0f);
    character.historyPos = 0;
    character.dark = 0.0;
    character.running = false;
    makeupTargetDb = makeupDb = 0.0;
    inputPeak = 0.0;
    averageGainReductionDb = 0.0;
    samplesActive = 0;
    wasActive = false;
    pathMix = pathTarget;
    makeupCurrent = makeupTarget;
    makeupRemaining = 0;
    lastGainReductionDb = 0.0f;
}

// Static curve from level to gain in dB: mode 0 turns down above the threshold, mode 1 lifts below
// it, mode 2 turns down below it. In mode 0 with ratio 4 and threshold -20, a level of -8 is 12
// over and gives -0.75 * 12 = -9 dB.
double Compressor::gainDb(double levelDb) const noexcept {
    const double slope = 1.0 - 1.0 / detector.ratio;
    double g = 0.0;
    switch (detector.curveMode) {
        case 0:
            g = -slope * kneeOver(levelDb - detector.thresholdDb, detector.kneeDb);
            break;
        case 1:
            g = slope * kneeOver(detector.thresholdDb - levelDb, detector.kneeDb);
            break;
        case 2:
            g = -(detector.ratio - 1.0) * kneeOver(detector.thresholdDb - levelDb, detector.kneeDb);
            break;
        default:
            g = 0.0;
            break;
    }
    // rangeDb must not be negative or the clamp's bounds would cross; designDetector sees to that.
    // NaN passes through the clamp, hence the test after it.
    g = std::clamp(g, -detector.rangeDb, detector.rangeDb);
    return std::isnan(g) ? 0.0 : g;
}

void Compressor::designDetector() noexcept {
    Detector& d = detector;
    const Params& p = d.params;
    d.curveMode = p.curveMode;
    if (std::isfinite(p.thresholdDb) && std::isfinite(p.ratio) && p.ratio > 1.0) {
        d.thresholdDb = p.thresholdDb;
        d.ratio = p.ratio;
    } else {
        // An unusable threshold or ratio becomes ratio 1, which gives 0 dB in each curve mode.
        d.thresholdDb = 0.0;
        d.ratio = 1.0;
    }
    d.kneeDb = std::isfinite(p.kneeDb) && p.kneeDb > 0.0 ? p.kneeDb : 0.0;
    d.rangeDb = std::isfinite(p.rangeDb) && p.rangeDb > 0.0 ? std::min(p.rangeDb, 400.0) : 0.0;
    d.attackMs = p.attackMs;
    d.releaseMs = p.releaseMs;
    d.attackCoef = onePoleCoefficient(p.attackMs, d.rate);
    d.releaseCoef = onePoleCoefficient(p.releaseMs, d.rate);
    const std::int32_t type = p.detectorType == 1 ? 1 : 0;
    // The stored level is an amplitude for type 0 and a square for type 1. Converting it on a
    // switch (0.5 becomes 0.25, and back) keeps the envelope at the same loudness, so the gain
    // does not jump.
    if (type != d.storedType) {
        if (type == 1) {
            const float sq = d.level * d.level;
            d.level = std::isfinite(sq) ? sq : 0.0f;
        } else {
            d.level = d.level > 0.0f ? std::sqrt(d.level) : 0.0f;
        }
        d.storedType = type;
    }
    d.detectorType = type;
    d.rmsWindowMs = type == 1 ? p.rmsWindowMs : 0.0;
    d.windowCoef = d.windowCoefCopy = onePoleCoefficient(d.rmsWindowMs, d.rate);
}

// Applies a parameter set. The curve is designed first because automatic make-up evaluates gainDb
// with the new threshold and ratio.
void Compressor::updateDetector(const Params& params) noexcept {
    detector.params = params;
    designDetector();

    double ms = params.lookaheadMs;
    if (!std::isfinite(ms) || ms < 0.0) ms = 0.0;
    auto samples = static_cast<std::int32_t>(std::lround(std::min(ms, 250.0) * 0.001 * detector.rate));
    // prepare sets maxLookahead to 0, so with that value any requested look-ahead becomes 0
    // samples.
    samples = std::clamp<std::int32_t>(samples, 0, std::max<std::int32_t>(maxLookahead, 0));
    for (auto& line : lookaheadLines.lines)
        line.delay = maxLookahead < 0 ? 0 : std::min(samples, line.maxDelay);
    if (samples != lookahead) {
        lookaheadLines.clear();
        lookahead = samples;
    }

    // Automatic make-up returns half the reduction a 0 dB level would get: a curve giving -15 dB
    // there adds 7.5 dB.
    makeupTarget = (std::isfinite(params.makeupDb) ? params.makeupDb : 0.0) +
                   (params.autoMakeup ? -0.5 * gainDb(0.0) : 0.0);
    if (makeupInstant || makeupRampLength <= 0) {
        makeupCurrent = makeupTarget;
        makeupRemaining = 0;
        makeupInstant = false;
    } else if (makeupTarget != makeupLastTarget) {
        // A new target restarts the linear ramp from wherever the gain is now; an unchanged target
        // leaves a running ramp alone. The limits keep the step finite.
        makeupCurrent = std::clamp(makeupCurrent, -1e6, 1e6);
        makeupRemaining = makeupRampLength;
        makeupStep = (std::clamp(makeupTarget, -1e6, 1e6) - makeupCurrent) / makeupRampLength;
    }
    makeupLastTarget = makeupTarget;
    detectorApplied = true;
}

// Runs at the start of each control window, with indices that process has already clamped to the
// table.
void Compressor::controlUpdate(int attackIndex, int releaseIndex, int characterIndex) noexcept {
    if (!configured) {
        thresholdNow = thresholdTarget;
        ratioNow = ratioTarget;
        configured = true;
    } else {
        thresholdNow = moveToward(thresholdNow, thresholdTarget, windows48);
        ratioNow = moveToward(ratioNow, ratioTarget, windows8p5);
    }
    const CharacterRow& row = characters[characterIndex];
    pathTarget = row.characterPath ? 1.0 : 0.0;
    if (firstControl) {
        pathMix = pathTarget;
        firstControl = false;
    }
    const double attackMs = row.attackMs[attackIndex];
    // Release index 0 adapts to the average reduction, reaching the longest time at 6 dB. At 3 dB,
    // t is 0.5 and character 0 releases in 80 + 0.5 * 320 = 240 ms.
    double t = releaseIndex == 1 ? 0.0 : 1.0;
    if (releaseIndex == 0) t = std::clamp(averageGainReductionDb / 6.0, 0.0, 1.0);
    const double rangeRelease = row.shortestMs + t * (row.longestMs - row.shortestMs);
    const bool slow = characterIndex == 2;
    const double releaseMs = slow ? characterFastReleaseMs : rangeRelease;

    // Characters without this path leave its settings untouched, so a fade-out finishes with the
    // sound it had.
    if (row.characterPath) {
        CharacterPath& c = character;
        c.rmsDetector = row.meanSquare;
        c.feedback = row.feedback;
        c.attackMs = attackMs;
        c.releaseMs = releaseMs;
        c.slowReleaseMs = slow ? rangeRelease : 0.0;
        c.threshold = thresholdNow;
        c.ratio = std::max(ratioNow, 1.0);
        c.knee = characterKneeDb;
        c.colourDrive = row.colourDrive;
        c.attackCoef = approachFactor(attackMs, rate);
        c.releaseCoef = approachFactor(releaseMs, rate);
        c.slowReleaseCoef = slow ? approachFactor(rangeRelease, rate) : 0.0;
        c.slowRiseCoef = smoothingFactor(0.8, rate);
        // One-pole low-pass coefficient for 3 kHz; 0 switches the darkening off.
        c.darkenCoef = row.darkening ? 1.0 - std::exp(-2.0 * std::numbers::pi * 3000.0 / rate) : 0.0;
    }
    makeupAttackCoef = approachFactor(attackMs, rate);
    makeupReleaseCoef = approachFactor(releaseMs, rate);
    // Time the wet signal is held back after the stage becomes active, so the detectors can
    // settle. A 30 ms attack gives 120 ms, or 5760 samples at 48 kHz.
    fadeDelay = (3.0 * attackMs + 30.0) * 0.001 * rate;

    if (!detectorReady) return;
    Params p;
    // These are the two characters whose table row has meanSquare set, so both paths detect the
    // same way.
    p.detectorType = characterIndex == 0 || characterIndex == 2 ? 1 : 0;
    p.rmsWindowMs = 10.0;
    p.curveMode = 0;
    p.thresholdDb = thresholdNow;
    p.ratio = ratioNow;
    p.kneeDb = levellingKneeDb;
    p.rangeDb = levellingRangeDb;
    p.attackMs = attackMs;
    p.releaseMs = releaseMs;
    const Params& a = detector.params;
    // Redesigns just on a real change. The release is allowed to drift by up to 1 ms because the
    // adaptive time moves constantly; the comparison is with the last applied values, so slow
    // drift still adds up to an update.
    const bool changed = !detectorApplied || std::abs(p.thresholdDb - a.thresholdDb) >= 1e-9 ||
                         std::abs(p.ratio - a.ratio) >= 1e-9 || std::abs(p.attackMs - a.attackMs) >= 1e-9 ||
                         std::abs(p.releaseMs - a.releaseMs) >= 1.0 || p.detectorType != a.detectorType;
    if (changed) updateDetector(p);
}

// Scales levelling in place and writes the gain in dB, without make-up, to reductionTrace. The
// gain comes from the side chain and is smoothed in dB.
void Compressor::runLevelling(int start, int length) noexcept {
    Detector& d = detector;
    const bool ms = d.storedType == 1;
    const float wc = d.windowCoef;
    float env = d.level;
    float g = smoothedGainDb;
    auto& line = lookaheadLines.lines[0];
    for (int i = start; i < start + length; ++i) {
        float x = std::abs(sideSignal[i]);
        if (!std::isfinite(x)) x = 0.0f;
        // The limit keeps the square below finite in float.
        x = std::min(x, 1e6f);
        if (ms) x *= x;
        // wc is the share of the old envelope that is kept.
        env = x + (env - x) * wc;
        const double v = ms ? std::sqrt(static_cast<double>(env)) : env;
        const auto target = static_cast<float>(gainDb(20.0 * std::log10(std::max(v, 1e-12))));
        // Comparing magnitudes makes the attack time apply whenever the gain moves further from 0
        // dB, for boosts as well as cuts.
        g = target + (g - target) * (std::abs(target) > std::abs(g) ? d.attackCoef : d.releaseCoef);
        reductionTrace[i] = g;
        if (makeupRemaining > 0) {
            makeupCurrent += makeupStep;
            // The last step sets the exact target, dropping the rounding error of the added steps.
            if (--makeupRemaining == 0) makeupCurrent = makeupTarget;
        }
        const float delayed = line.push(levelling[i]);
        const double total = g + makeupCurrent;
        // Holding the gain within 400 dB either way keeps the factor between 1e-20 and 1e20,
        // inside float range.
        levelling[i] = total < -400.0
                           ? delayed * 1e-20f
                           : delayed * static_cast<float>(std::exp(std::min(total, 400.0) * dbToLn));
    }
    d.level = flushed(env);
    smoothedGainDb = flushed(g);
}

float Compressor::colour(float y, double a) noexcept {
    CharacterPath& c = character;
    // 2x up: the even half-band taps give the in-between sample, the centre tap
    // the delayed input itself.
    int pos = c.historyPos == 0 ? 15 : c.historyPos - 1;
    c.historyPos = pos;
    // Each sample is stored twice, 16 apart, and pos runs downwards, so the 16 values from pos on
    // are a contiguous window, newest first, with no wrap-around.
    c.upHistory[pos] = c.upHistory[pos + 16] = y;
    const float* w = c.upHistory + pos;
    float mid = 0.0f;
    for (int k = 0; k < 16; ++k) mid += w[k] * halfBandEven[k];
    // Doubling makes up for the even taps summing to 0.5, so a constant input gives the same value
    // at both points.
    const float u[2] = {2.0f * mid, w[7]};
    float shaped[2];
    for (int p = 0; p < 2; ++p) {
        const double mag = std::abs(u[p]);
        // The peak rises at once and falls slowly, so the ratio h below stays within -1 to 1.
        c.colourPeak = mag > c.colourPeak ? mag : c.colourPeak + (mag - c.colourPeak) * colourPeakCoef;
        double d = 0.0;
        if (c.colourPeak > 1e-9) {
            const double h = u[p] / c.colourPeak;
            // For a steady sine whose peak is tracked, h cubed minus 0.75 h leaves just the third
            // harmonic at a quarter of its height. With drive 0.16 and a = 1 that is 4 percent of
            // the peak, whatever the input level.
            d = -c.colourDrive * a * c.colourPeak * (h * h * h - 0.75 * h);
        }
        shaped[p] = static_cast<float>(d);
        c.downHistory[p][pos] = c.downHistory[p][pos + 16] = shaped[p];
    }
    // 2x down through the same half-band.
    float acc = 0.5f * c.downHistory[0][pos + 7];
    const float* dw = c.downHistory[1] + pos;
    for (int k = 0; k < 16; ++k) acc += dw[k] * halfBandEven[k];
    // Just the added distortion goes through the filters; y itself passes without delay or
    // filtering.
    return y + acc;
}

// Applies the character gain to characterSignal in place. gainReductionDb is positive here and is
// negated in characterReduction to match the levelling trace.
void Compressor::runCharacter(int start, int length) noexcept {
    CharacterPath& c = character;
    // Starting from the levelling path's current reduction lets the crossfade begin at matching
    // gain. process runs runLevelling over the same samples first, so that value is current.
    if (!c.running) {
        c.gainReductionDb = std::max(-static_cast<double>(smoothedGainDb), 0.0);
        c.slowEnvelope = 0.0;
        c.colourPeak = 0.0;
        std::fill(std::begin(c.upHistory), std::end(c.upHistory), 0.0f);
        for (auto& h : c.downHistory) std::fill(std::begin(h), std::end(h), 0.0f);
        c.dark = 0.0;
        c.running = true;
    }
    const double K = c.knee;
    const bool slow = c.slowReleaseCoef > 0.0;
    for (int i = start; i < start + length; ++i) {
        double x = sideSignal[i];
        if (!std::isfinite(x)) x = 0.0;
        double level;
        if (c.rmsDetector) {
            c.meanSquare += (x * x - c.meanSquare) * meanSquareCoef;
            // This floor and the peak floor below both come to -140 dB and avoid the logarithm of
            // zero.
            level = 10.0 * std::log10(std::max(c.meanSquare, 1e-14));
        } else {
            level = 20.0 * std::log10(std::max(std::abs(x), 1e-7));
        }
        const auto knee4 = [K](double over) {
            if (over <= -K) return 0.0;
            if (over >= K) return over;
            return (over + K) * (over + K) / (4.0 * K);
        };
        double target, w = 1.0;
        if (!c.feedback) {
            target = std::min((1.0 - 1.0 / c.ratio) * knee4(level - c.threshold), 60.0);
        } else {
            // Feedback measures the output, which is the input level less the current reduction.
            // With ratio 4 and an input 20 dB over, it settles at 15 dB: the output is 5 over and
            // 3 * 5 = 15, the same as the feed-forward curve.
            const double over = level - c.gainReductionDb - c.threshold;
            target = std::min((c.ratio - 1.0) * knee4(over), 60.0);
            const double s =
                K > 0.0 ? std::clamp((over + K) / (2.0 * K), 0.0, 1.0) : (over > 0.0 ? 1.0 : 0.0);
            // The loop itself speeds up convergence by this factor (the ratio, above the knee).
            // Dividing the coefficients by it keeps the attack and release times as set.
            w = 1.0 + (c.ratio - 1.0) * s;
        }
        if (target > c.gainReductionDb) {
            c.gainReductionDb += (target - c.gainReductionDb) * c.attackCoef / w;
        } else {
            // Two-stage release: the reduction first falls quickly to the slow envelope, then
            // follows it down. If the aim is not below the current reduction, it holds.
            const double aim = slow && c.slowEnvelope > target ? c.slowEnvelope : target;
            if (aim < c.gainReductionDb) c.gainReductionDb += (aim - c.gainReductionDb) * c.releaseCoef / w;
        }
        if (slow) {
            // The slow envelope climbs gradually while compression lasts, so brief peaks recover
            // at the fast release and sustained ones at the slow release.
            if (c.slowEnvelope <= target)
                c.slowEnvelope += std::max(c.gainReductionDb - c.slowEnvelope, 0.0) * c.slowRiseCoef;
            else
                c.slowEnvelope += (target - c.slowEnvelope) * c.slowReleaseCoef / w;
        }
        float y = characterSignal[i] * static_cast<float>(std::exp(-c.gainReductionDb * dbToLn));
        // Colour and darkening grow with the reduction and are at full strength from 12 dB.
        const double a = std::clamp(c.gainReductionDb / 12.0, 0.0, 1.0);
        if (c.colourDrive > 0.0) y = colour(y, a);
        if (c.darkenCoef > 0.0) {
            c.dark += c.darkenCoef * (y - c.dark);
            // Blends towards the low-passed signal, so deeper reduction dulls the treble more.
            y = static_cast<float>(y + a * (c.dark - y));
        }
        characterSignal[i] = y;
        characterReduction[i] = static_cast<float>(-c.gainReductionDb);
    }
    if (!std::isfinite(c.gainReductionDb) || !std::isfinite(c.slowEnvelope) || !std::isfinite(c.meanSquare) ||
        !std::isfinite(c.dark) || !std::isfinite(c.colourPeak)) {
        c.running = false;  // restarts cleanly from the levelling path's reduction
        c.meanSquare = 0.0;
    }
    c.meanSquare = flushed(c.meanSquare);
    c.dark = flushed(c.dark);
}

// Processes samples in place. Non-finite threshold or ratio values keep the previous targets, and
// the indices are clamped to the table.
void Compressor::process(float* samples, int numSamples, const SwitchRamp& ramp, int attackIndex,
                         int releaseIndex, double amountIn, double thresholdDb, double ratio,
                         int characterIndex) noexcept {
    published = false;
    const double amt = std::isfinite(amountIn) ? std::clamp(amountIn, 0.0, 1.0) : 0.0;
    if (std::isfinite(thresholdDb)) thresholdTarget = std::clamp(thresholdDb, -48.0, 0.0);
    if (std::isfinite(ratio)) ratioTarget = std::clamp(ratio, 1.5, 10.0);
    attackIndex = std::clamp(attackIndex, 0, 2);
    releaseIndex = std::clamp(releaseIndex, 0, 2);
    characterIndex = std::clamp(characterIndex, 0, 4);

    // Bypass waits until the smoothed amount has also reached 0, so switching off still fades. The
    // first bypassed call clears the state once, and configured = false lets threshold and ratio
    // jump on return.
    if (amt == 0.0 && amountNow == 0.0) {
        if (ranBefore) {
            clearRunningState();
            configured = false;
            ranBefore = false;
        }
        lastGainReductionDb = 0.0f;
        return;
    }
    // Blocks longer than prepare allowed for are left unprocessed, as the work buffers could not
    // hold them.
    if (numSamples < 1 || samples == nullptr || !workValid || numSamples > maxBlock) return;
    ranBefore = true;

    const bool stageActive = ramp.endGain > 0.0f || ramp.ramping;
    // Becoming active restarts the count that holds back the wet signal.
    if (stageActive && !wasActive) samplesActive = 0;
    wasActive = stageActive;

    // samples is overwritten as the loop goes, and each path scales its own copy, so the dry
    // signal needs a third.
    std::copy(samples, samples + numSamples, dryCopy.begin());
    std::copy(samples, samples + numSamples, levelling.begin());
    std::copy(samples, samples + numSamples, characterSignal.begin());
    const int rampLen = std::clamp(ramp.rampLength, 1, numSamples);
    const float rampInc = (ramp.endGain - ramp.startGain) / static_cast<float>(rampLen);

    int pos = 0;
    while (pos < numSamples) {
        // The counter continues across blocks, so window timing does not depend on block size.
        // With 48-sample windows, a first block of 64 is cut into 48 + 16 and the next into 32 +
        // 32.
        const auto phase = static_cast<int>(controlCounter % msSamples);
        if (phase == 0) controlUpdate(attackIndex, releaseIndex, characterIndex);
        const int len = std::min(numSamples - pos, msSamples - phase);

        // Side-chain high-pass (transposed direct form II).
        for (int i = pos; i < pos + len; ++i) {
            const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
            const double y = sideChain.b0 * x + sideZ1;
            sideZ1 = sideChain.b1 * x - sideChain.a1 * y + sideZ2;
            sideZ2 = sideChain.b2 * x - sideChain.a2 * y;
            sideSignal[i] = static_cast<float>(y);
        }
        // One overflow would otherwise keep the recursive filter non-finite from then on.
        if (!std::isfinite(sideZ1) || !std::isfinite(sideZ2)) sideZ1 = sideZ2 = 0.0;

        if (detectorReady) runLevelling(pos, len);
        // The character path keeps running until its fade-out reaches exactly 0; clearing running
        // afterwards makes the next start seed itself again.
        if (pathTarget > 0.0 || pathMix > 0.0)
            runCharacter(pos, len);
        else
            character.running = false;

        for (int i = pos; i < pos + len; ++i) {
            pathMix = moveToward(pathMix, pathTarget, rampScale);
            const float mixF = static_cast<float>(pathMix);
            const float lev = levelling[i] + (characterSignal[i] - levelling[i]) * mixF;
            const float trace = pathMix > 0.0
                                    ? reductionTrace[i] + (characterReduction[i] - reductionTrace[i]) * mixF
                                    : reductionTrace[i];
            // From here on the trace holds the crossfaded reduction, which is what the make-up and
            // the meter value use.
            reductionTrace[i] = trace;
            amountNow = moveToward(amountNow, amt, windowScale);

            const double dry = dryCopy[i];
            // A non-finite sample is silence to the make-up's peak detector, as to the
            // side chain: an infinity here had reset the learned make-up.
            inputPeak = std::max(inputPeak * inputPeakDecay, std::isfinite(dry) ? std::abs(dry) : 0.0);
            const double reduction = std::max(-static_cast<double>(trace), 0.0);
            // Make-up learns from the reduction while there is signal and holds its value in near
            // silence. makeupTargetDb averages the reduction, and makeupDb follows it at the
            // character's attack or release time.
            if (inputPeak > floorGain) {
                makeupTargetDb += (reduction - makeupTargetDb) * makeupLearnCoef;
                makeupDb += (makeupTargetDb - makeupDb) *
                            (makeupDb < makeupTargetDb ? makeupAttackCoef : makeupReleaseCoef);
            }
            const double wet = lev * std::exp(makeupDb * dbToLn);
            levelling[i] = static_cast<float>(wet);
            if (stageActive) {
                const float r = ramp.ramping && i < rampLen ? ramp.startGain + rampInc * static_cast<float>(i)
                                                            : ramp.endGain;
                // Stays 0 until fadeDelay samples have passed, then rises over 15 ms. At 48 kHz
                // with a delay of 5760 it is 0.5 at sample 6120. samplesActive advances once per
                // run, so i - pos supplies the position within it.
                const double fade = std::clamp(
                    (static_cast<double>(i - pos) + static_cast<double>(samplesActive) - fadeDelay) /
                        shortSamples,
                    0.0, 1.0);
                const double m = r * fade * amountNow;
                // With m = 0 the dry sample comes out unchanged. The trace on the next line is
                // blended the same way but leaves out the learned make-up.
                samples[i] = static_cast<float>(dry + (wet - dry) * m);
                traceOutput[i] = static_cast<float>(dry + (lev - dry) * m);
            } else {
                traceOutput[i] = static_cast<float>(dry);
            }
            traceCompressed[i] = lev;
            // Feeds the adaptive release at the next control update.
            averageGainReductionDb += (reduction - averageGainReductionDb) * averageCoef;
        }
        if (!std::isfinite(makeupDb) || !std::isfinite(makeupTargetDb) ||
            !std::isfinite(averageGainReductionDb) || !std::isfinite(inputPeak))
            makeupDb = makeupTargetDb = averageGainReductionDb = inputPeak = 0.0;
        // Advanced after the run because the fade above adds its own offset to the old value.
        if (stageActive) samplesActive += len;
        controlCounter += len;
        pos += len;
    }
    if (stageActive) {
        lastGainReductionDb = reductionTrace[numSamples - 1];
        if (recordTrace) {
            // Must be read before publishedLength is overwritten below: a length of 0 means the
            // last completed call published nothing.
            firstBlock = publishedLength == 0;
            // These pointers refer to the work buffers, so their contents last until the next
            // processed block overwrites them.
            publishedDry = dryCopy.data();
            publishedCompressed = traceCompressed.data();
            publishedOutput = traceOutput.data();
            publishedReduction = reductionTrace.data();
            publishedLength = numSamples;
            publishedDetector = detector.detectorType;
            published = true;
        }
    } else {
        lastGainReductionDb = 0.0f;
    }
    // Ends the published sequence, so the next published block is marked as the first.
    if (!published) publishedLength = 0;
}

}  // namespace velomamp::dsp

/*
 * For a sample of audio, tickControl() first moves the smoothed settings, fade counters, level
 * envelope and cut-off, then tickAudio() filters with the values it left behind. update() writes
 * to target, and smooth trails it, so a setting changed between blocks reaches the sound
 * gradually. run() wraps this loop in the sleep and wake decisions and does nothing until
 * prepare() has succeeded. The stage at the end cuts a block into stretches when the display feed
 * is wanted, so that cut-offs are published at period boundaries.
 */
#include "engine/effects/envelope_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/utilities/precise_math.h"
#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

constexpr float kRanges[3][2] = {{100.0f, 1500.0f}, {150.0f, 3000.0f}, {300.0f, 6000.0f}};
constexpr double kDbPerLog2 = 6.020599913279624;  // 20 log10(2)
constexpr int kControlBlock = 64;

bool sameFloat(float a, float b) noexcept {
    return !settingChanged(a, b);
}

// Moves s one step toward t; snaps when close, stalled or not a number.
// Returns whether s changed.
bool smoothStep(double& s, double t, double coef) noexcept {
    if (s == t) return false;
    const double next = s + (t - s) * coef;
    // Without the stall test (next == s) a step too small for a double would leave s short of t
    // forever, and callers would go on seeing a change. The tolerance is relative above 1 and
    // absolute below it.
    if (std::isnan(next) || std::isnan(t) || next == s ||
        std::fabs(t - next) <= std::max(std::fabs(t), 1.0) * 1e-9)
        s = t;
    else
        s = next;
    return true;
}

// Zeroes a channel's state pair when either is not finite, and tiny states.
void flushPair(Svf& f, int c) noexcept {
    if (!std::isfinite(f.ic1[c]) || !std::isfinite(f.ic2[c])) f.ic1[c] = f.ic2[c] = 0.0f;
    f.ic1[c] = flushed(f.ic1[c]);
    f.ic2[c] = flushed(f.ic2[c]);
}

void zeroNonFinitePair(Svf& f, int c) noexcept {
    if (!std::isfinite(f.ic1[c]) || !std::isfinite(f.ic2[c])) f.ic1[c] = f.ic2[c] = 0.0f;
}

}  // namespace

EnvelopeFilter::EnvelopeFilter() {
    target = {1.0, 6.0, 1.0, 4.0, 0.0, std::log2(150.0), std::log2(3000.0), std::log2(150.0)};
    smooth = target;
    log2Cutoff = std::log2(150.0);
    swept.prepare(44100.0, 2);
    updateDetectorCoefficients();
    updateThreshold();
}

void EnvelopeFilter::updateDetectorCoefficients() noexcept {
    attackCoef = onePoleCoefficient(attackMs, detectorRate);
    releaseCoef = onePoleCoefficient(releaseMs, detectorRate);
}

void EnvelopeFilter::updateThreshold() noexcept {
    // The level at which the sweep position in tickControl() leaves 0. With a level setting of 6
    // dB this is -36 dB, about 0.0158, and the sweep is complete 30 dB higher, at -6 dB.
    threshold = static_cast<float>(std::pow(10.0, -(smooth[kLevelDb] + 30.0) / 20.0));
}

void EnvelopeFilter::updateResonance() noexcept {
    const double q = smooth[kQ];
    k = 1.0 / q;
    // Turns the swept output down as resonance rises: a Q of 4 gives k = 0.25 and a gain of 0.5. A
    // Q of 1 or less is left at full gain.
    resonanceGain = q > 1.0 ? 1.0 / std::sqrt(q) : 1.0;
}

void EnvelopeFilter::update(const Parameters& p) noexcept {
    // An inactive stage is treated as amount 0, so it fades out through the mix and then sleeps
    // instead of being cut off.
    const float amount = p.active ? p.amount : 0.0f;
    float levelDb = mappedLevelDb;
    float mix = mappedMix;
    if (std::isfinite(amount)) {
        const float m = std::clamp(amount, 0.0f, 1.0f);
        // The lower half of the control blends the effect in, while sensitivity rises over the
        // whole travel: 0.25 gives 0 dB and a mix of 0.5, 0.5 gives 6 dB and a full mix, 1 gives
        // 18 dB.
        levelDb = 24.0f * m - 6.0f;
        mix = m >= 0.5f ? 1.0f : 2.0f * m;
    }
    levelDb = std::clamp(levelDb, -24.0f, 36.0f);
    const float release = std::isfinite(p.releaseMs) ? std::clamp(p.releaseMs, 5.0f, 2000.0f) : releaseMs;
    const auto& row = kRanges[std::clamp(p.range, 0, 2)];
    const float a = std::clamp(row[0], 20.0f, 12000.0f);
    const float b = std::clamp(row[1], 20.0f, 12000.0f);
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    const bool down = p.direction == 1;
    const bool bandPass = p.mode == 1;
    const float q =
        std::isfinite(p.resonance) ? std::clamp(p.resonance, 0.5f, 12.0f) : static_cast<float>(target[kQ]);
    const float keep = std::isfinite(p.keepHz) ? std::clamp(p.keepHz, 80.0f, 300.0f) : keepHz;
    mix = std::clamp(mix, 0.0f, 1.0f);

    const std::array<float, 11> set{levelDb,
                                    3.0f,
                                    release,
                                    low,
                                    high,
                                    down ? 1.0f : 0.0f,
                                    bandPass ? 1.0f : 0.0f,
                                    q,
                                    p.keepLows ? 1.0f : 0.0f,
                                    keep,
                                    mix};
    // The bytes of the clamped, mapped values are compared, so input changes that map to the same
    // set cost nothing further. Clearing applied forces the rest to run.
    if (applied && std::memcmp(set.data(), appliedSet.data(), sizeof(float) * set.size()) == 0) return;

    mappedLevelDb = levelDb;
    mappedMix = mix;
    target[kLevelDb] = levelDb;
    if (!sameFloat(attackMs, 3.0f) || !sameFloat(releaseMs, release)) {
        attackMs = 3.0f;
        releaseMs = release;
        updateDetectorCoefficients();
    }
    if (!sameFloat(lowHz, low) || !sameFloat(highHz, high)) {
        lowHz = low;
        highHz = high;
        target[kLog2Low] = std::log2(static_cast<double>(low));
        target[kLog2High] = std::log2(static_cast<double>(high));
    }
    target[kDown] = down ? 1.0 : 0.0;
    // The mode is a plain switch with no smoothing of its own; stepCounters() turns it into a
    // crossfade.
    lowPassMode = !bandPass;
    target[kQ] = q;
    target[kKeepLows] = p.keepLows ? 1.0 : 0.0;
    if (!sameFloat(keepHz, keep)) {
        keepHz = keep;
        target[kLog2Keep] = std::log2(static_cast<double>(keep));
    }
    target[kMix] = mix;
    appliedSet = set;
    applied = true;
}

bool EnvelopeFilter::prepare(double sampleRate, int maximumBlockSize) noexcept {
    prepared = false;
    // Written as a negated range test so that a NaN rate is rejected too. prepared is already
    // false here, so a refused call leaves run() doing nothing.
    if (!(sampleRate >= 8000.0 && sampleRate <= 768000.0) || maximumBlockSize <= 0) return false;
    maxBlock = maximumBlockSize;
    filterRate = detectorRate = sampleRate;
    channels = 1;
    updateDetectorCoefficients();
    for (Svf* f : {&keepSplit, &crossoverLow1, &crossoverLow2, &crossoverHigh1, &crossoverHigh2, &phaseMatch})
        f->prepare(sampleRate, channels);
    swept.prepare(sampleRate, 2);
    designCrossover(crossoverHz);
    paramSmoothing = smoothingFactor(0.02, sampleRate);
    cutoffSmoothing = smoothingFactor(0.004, sampleRate);
    // At 48000 Hz these are 480, 1200 and 9600 samples, which makes totalB() 12000. The minimum of
    // 1 keeps the divisions in updateFades() and designPhaseMatch() defined.
    lengthA = std::max(1, static_cast<int>(0.010 * sampleRate + 0.5));
    lengthB = std::max(1, static_cast<int>(0.025 * sampleRate + 0.5));
    lengthGlide = std::max(1, static_cast<int>(0.2 * sampleRate + 0.5));
    log2GlideStart = std::log2(0.45 * sampleRate);
    maxCutoff = 0.45 * sampleRate;
    envelope = 0.0f;
    clearFilterStates();
    blockPos = 0;
    channelActive[0] = channelActive[1] = false;
    // Makes the next run() call initialise(), which jumps to the targets instead of gliding from
    // old values.
    initialised = false;
    prepared = true;
    return true;
}

void EnvelopeFilter::designCrossover(float frequency) noexcept {
    crossoverHz = frequency;
    // Two equal Butterworth sections in series per band form a fourth-order Linkwitz-Riley
    // crossover, whose bands add up to an all-pass: flat in level but shifted in phase. That shift
    // is what phaseMatch reproduces, so the four designs must share one frequency.
    crossoverLow1.design(Svf::Type::lowPass, frequency, Svf::butterworthK);
    crossoverLow2.design(Svf::Type::lowPass, frequency, Svf::butterworthK);
    crossoverHigh1.design(Svf::Type::highPass, frequency, Svf::butterworthK);
    crossoverHigh2.design(Svf::Type::highPass, frequency, Svf::butterworthK);
}

void EnvelopeFilter::designKeepFilters() noexcept {
    const double f = std::exp2(smooth[kLog2Keep]);
    keepSplit.design(Svf::Type::highPass, f, 2.0);
    designCrossover(static_cast<float>(f));
}

void EnvelopeFilter::designPhaseMatch() noexcept {
    // t stays 0 while the all-pass is being faded in, then runs to 1 over the glide. The shape
    // falls from 1 to 0, quickly at first: at t = 0.5 about 12 percent of the log2 distance is
    // left. The frequency thus starts near the top of the spectrum and ends on the crossover,
    // where the all-pass matches the phase of path B.
    const double t =
        std::min(lengthGlide, std::max(0, counterB - lengthB)) / static_cast<double>(lengthGlide);
    const double e4 = std::exp(-4.0);
    const double shape = (std::exp(-4.0 * t) - e4) / (1.0 - e4);
    const double keep = smooth[kLog2Keep];
    const double f = std::exp2(shape * std::max(0.0, log2GlideStart - keep) + keep);
    phaseMatch.design(Svf::Type::allPass, f, Svf::butterworthK);
}

void EnvelopeFilter::designSwept() noexcept {
    cutoffHz = std::min(std::exp2(log2Cutoff), maxCutoff);
    swept.design(Svf::Type::lowPass, cutoffHz, k);
}

double EnvelopeFilter::restingLog2Cutoff() const noexcept {
    // The same value as the goal in tickControl() at position 0: the low end for an upward sweep,
    // the high end for a downward one.
    return smooth[kLog2Low] + (smooth[kLog2High] - smooth[kLog2Low]) * smooth[kDown];
}

void EnvelopeFilter::updateFades() noexcept {
    // counterB runs through three phases. At 48000 Hz the all-pass fades in up to 1200, its
    // frequency glides until 10800, and path B replaces path A between there and 12000, so 11400
    // gives fadeB = 0.5.
    fadeA = counterA / static_cast<double>(lengthA);
    fadePhase = std::min(lengthB, counterB) / static_cast<double>(lengthB);
    fadeB = std::max(0, counterB - lengthB - lengthGlide) / static_cast<double>(lengthB);
}

void EnvelopeFilter::stepCounters() noexcept {
    const int total = totalB();
    const bool wet = target[kMix] > 0.0;
    const int targetB = wet && !lowPassMode ? total : 0;
    int targetA = 0;
    // On a change to band-pass a fully faded-in path A is held until path B has taken over
    // completely. After that A is no longer heard and its counter can return to 0.
    if (wet) targetA = lowPassMode ? lengthA : (counterB < total && counterA == lengthA ? lengthA : 0);
    // Expects v to differ from goal, since an equal value would be moved off it; the calls below
    // check this first.
    const auto toward = [](int& v, int goal) { v += goal > v ? 1 : -1; };
    const int before = counterB;
    const int glideEnd = lengthB + lengthGlide;
    // B may rise at once, but falls only when A has reached its goal or when the final crossfade
    // is already under way. Going back from band-pass to low-pass therefore raises A first, out of
    // earshot, and uncovers it afterwards.
    if (counterB != targetB &&
        (targetB > counterB || counterA == targetA || (glideEnd < counterB && counterB < total))) {
        toward(counterB, targetB);
        const bool insideCrossfade = glideEnd < counterB && counterB < total;
        // A stands still during the final crossfade because both paths are audible there.
        if (!insideCrossfade && counterA != targetA) toward(counterA, targetA);
    } else if (counterA != targetA) {
        toward(counterA, targetA);
    }
    updateFades();
    if (counterB != before) designPhaseMatch();
}

bool EnvelopeFilter::tickControl(float x) noexcept {
    bool moved = false;
    bool movedEach[kSmoothedCount] = {};
    for (int i = 0; i < kSmoothedCount; ++i) {
        movedEach[i] = smoothStep(smooth[i], target[i], paramSmoothing);
        moved |= movedEach[i];
    }
    if (movedEach[kQ]) updateResonance();
    if (movedEach[kLevelDb]) updateThreshold();
    // The split, the crossover and the all-pass depend on the same smoothed frequency and are
    // redesigned together; otherwise the paths would drift out of phase while they overlap.
    if (movedEach[kLog2Keep]) {
        designKeepFilters();
        designPhaseMatch();
    }
    const int a = counterA, b = counterB;
    stepCounters();
    moved |= a != counterA || b != counterB;

    const float c = x <= envelope ? releaseCoef : attackCoef;
    // The coefficient is the share of the old distance that remains: from 0 toward 1 with c = 0.9
    // the envelope moves to 0.1.
    envelope = (envelope - x) * c + x;

    double position = 0.0;
    // The test also keeps log2 away from an envelope of 0. At a level setting of 6 dB, an envelope
    // of -21 dB gives position 0.5, which in the range 150 to 3000 Hz is the geometric middle,
    // about 671 Hz.
    if (envelope > threshold)
        position = std::clamp(
            (std::log2(static_cast<double>(envelope)) * kDbPerLog2 + smooth[kLevelDb] + 30.0) / 30.0, 0.0,
            1.0);
    const double span = smooth[kLog2High] - smooth[kLog2Low];
    const double up = smooth[kLog2Low] + span * position;
    const double downward = smooth[kLog2High] - span * position;
    // Blending the two directions lets a direction change slide across the range instead of
    // jumping to its mirrored position.
    const double goal = up + (downward - up) * smooth[kDown];
    const bool cutoffMoved = smoothStep(log2Cutoff, goal, cutoffSmoothing);
    if (cutoffMoved || movedEach[kQ]) designSwept();
    return moved || cutoffMoved;
}

float EnvelopeFilter::tickAudio(float x) noexcept {
    const bool finite = std::isfinite(x);
    // The filters are fed 0 in place of a NaN or infinity, which would otherwise stay in their
    // states; the sample itself is returned unchanged.
    const float in = finite ? x : 0.0f;
    const double keepLows = smooth[kKeepLows];
    const double mix = smooth[kMix];
    // The lows are the input minus its high-passed part, so lows and remainder add up to the input
    // exactly. The remainder is swept and the lows return untouched in wetA.
    const double lows = (in - keepSplit.tick(0, in)) * keepLows;

    const auto a = swept.tickAll(0, static_cast<float>(in - lows));
    const double wetA = a.low * resonanceGain + lows;
    const double mixA = in + (wetA - in) * mix;
    const double outA = in + (mixA - in) * fadeA;

    const double low4 = crossoverLow2.tick(0, crossoverLow1.tick(0, in));
    const double high4 = crossoverHigh2.tick(0, crossoverHigh1.tick(0, in));
    const double sum = low4 + high4;
    // With keepLows at 0 the swept filter receives both bands, at 1 only the high one, and values
    // between blend while the setting is being smoothed.
    const auto b = swept.tickAll(1, static_cast<float>((1.0 - keepLows) * low4 + high4));
    const double wetB = b.band * resonanceGain + keepLows * low4;
    // The dry part of path B is the recombined crossover sum, not the raw input, so that dry and
    // wet share the crossover's phase shift.
    const double mixB = sum + (wetB - sum) * mix;

    const double matched = phaseMatch.tick(0, static_cast<float>(outA));
    // Path A is turned to path B's phase before fadeB mixes them; without this, frequencies around
    // the crossover could partly cancel during the change.
    const double blended = outA + (matched - outA) * fadePhase;
    const double out = blended + (mixB - blended) * fadeB;
    return finite ? static_cast<float>(out) : x;
}

void EnvelopeFilter::clearFilterStates() noexcept {
    for (Svf* f :
         {&keepSplit, &crossoverLow1, &crossoverLow2, &crossoverHigh1, &crossoverHigh2, &phaseMatch, &swept})
        f->reset();
}

void EnvelopeFilter::flushFilterStates() noexcept {
    for (Svf* f : {&keepSplit, &crossoverLow1, &crossoverLow2, &crossoverHigh1, &crossoverHigh2, &phaseMatch})
        flushPair(*f, 0);
    flushPair(swept, 0);
    flushPair(swept, 1);
}

void EnvelopeFilter::initialise() noexcept {
    // The settings must be copied first, as the design and update calls below read smooth. The
    // counters then go straight to the end state of the current mode, without a fade.
    smooth = target;
    updateResonance();
    updateThreshold();
    sleeping = !(target[kMix] > 0.0);
    if (target[kMix] <= 0.0) {
        counterA = counterB = 0;
    } else if (lowPassMode) {
        counterA = lengthA;
        counterB = 0;
    } else {
        counterA = 0;
        counterB = totalB();
    }
    updateFades();
    designKeepFilters();
    designPhaseMatch();
    envelope = 0.0f;
    log2Cutoff = restingLog2Cutoff();
    designSwept();
    blockPos = 0;
    initialised = true;
}

void EnvelopeFilter::wake() noexcept {
    envelope = 0.0f;
    clearFilterStates();
    channelActive[0] = channelActive[1] = false;
    initialise();
    // These lines undo the end state set by initialise(). With both counters at 0, tickAudio()
    // returns the dry input, so the effect grows out of the unprocessed signal.
    counterA = counterB = 0;
    updateFades();
    designPhaseMatch();
    smooth[kMix] = 0.0;  // the effect fades in
    sleeping = false;
}

void EnvelopeFilter::sleep() noexcept {
    envelope = 0.0f;
    clearFilterStates();
    channelActive[0] = channelActive[1] = false;
    log2Cutoff = restingLog2Cutoff();
    designSwept();
    sleeping = true;
}

void EnvelopeFilter::run(float* const* ch, int numChannels, int numSamples, const float* const* key,
                         bool keyValid) noexcept {
    if (numSamples < 0 || !prepared || numChannels > channels || numSamples == 0 ||
        (numChannels > 0 && ch == nullptr))
        return;
    // Without channels the channel in use runs on over silence (nothing is
    // written), so its filters ring down as in a silent block.
    const bool silentLane = numChannels <= 0 && channelActive[0];
    for (int c = silentLane ? 1 : std::max(numChannels, 0); c < channels; ++c)
        if (channelActive[c]) {
            clearFilterStates();
            channelActive[c] = false;
        }
    if (!initialised) initialise();
    if (sleeping) {
        // While asleep with nothing to mix in, the buffer is left as it is, which is the dry
        // signal.
        if (target[kMix] <= 0.0) return;
        wake();
    }
    const bool audio = numChannels > 0;
    if (audio) channelActive[0] = true;
    const float* detector = key != nullptr && keyValid ? key[0] : (audio ? ch[0] : nullptr);
    const bool keyed = key != nullptr && keyValid;
    float* io = audio ? ch[0] : nullptr;

    for (int i = 0; i < numSamples; ++i) {
        float x = 0.0f;
        if (detector != nullptr) {
            // Read before io[i] is written, because the detector may be the very channel being
            // filtered.
            const float v = detector[i];
            x = std::isfinite(v) ? std::fabs(v) : 0.0f;
        }
        const bool moved = tickControl(x);
        // Both fades have ended on the dry signal, so the remaining samples can stay as they are
        // and the filter may stop in the middle of a block.
        if (counterA == 0 && counterB == 0 && target[kMix] <= 0.0) {
            sleep();
            reportedCutoff = static_cast<float>(cutoffHz);
            return;
        }
        if (moved || audio || keyed || silentLane) {
            if (audio)
                io[i] = tickAudio(io[i]);
            else if (silentLane)
                tickAudio(0.0f);
        } else if (envelope == 0.0f) {
            // Nothing will change in the rest of the block, so it is skipped, yet the flush rhythm
            // goes on: position 60 with 10 samples left becomes 6.
            blockPos = (blockPos + (numSamples - i)) % kControlBlock;
            reportedCutoff = static_cast<float>(cutoffHz);
            return;
        }
        if (++blockPos == kControlBlock) {
            blockPos = 0;
            envelope = flushed(envelope);
            flushFilterStates();
        }
    }
    // Keeps a NaN or infinity that arose since the last flush from being carried into the next
    // block.
    for (Svf* f : {&keepSplit, &crossoverLow1, &crossoverLow2, &crossoverHigh1, &crossoverHigh2, &phaseMatch})
        zeroNonFinitePair(*f, 0);
    zeroNonFinitePair(swept, 0);
    zeroNonFinitePair(swept, 1);
    reportedCutoff = static_cast<float>(cutoffHz);
}

bool EnvelopeFilterStage::prepare(double sampleRate, int maximumBlockSize,
                                  const EnvelopeFilter::Parameters& p) noexcept {
    filter.applied = false;
    // Comes before the first run() so that initialise() finds these settings as its targets.
    filter.update(p);
    const bool ok = filter.prepare(sampleRate, maximumBlockSize);
    period = std::max(static_cast<int>(std::lround(0.005 * sampleRate)), 1);
    sampleCounter = 0;
    unchangedPeriods = 0;
    feedWasActive = false;
    return ok;
}

void EnvelopeFilterStage::runStretch(float* channel, int offset, int length, const float* clean,
                                     int cleanLength) noexcept {
    float* ch[1] = {channel != nullptr ? channel + offset : nullptr};
    const float* key[1] = {clean != nullptr ? clean + offset : nullptr};
    // The clean input must cover the whole stretch: with 256 valid samples, a stretch from 240 to
    // 480 falls back to the channel itself as detector.
    const bool keyValid = clean != nullptr && cleanLength >= offset + length;
    filter.run(channel != nullptr ? ch : nullptr, channel != nullptr ? 1 : 0, length,
               keyValid ? key : nullptr, keyValid);
}

void EnvelopeFilterStage::publish(float hz) noexcept {
    const std::uint32_t w = writeCounter.load(std::memory_order_relaxed);
    const size_t slot = w % feedValues.size();
    // Sequence 0 marks the slot as being written, and the fence keeps that mark ahead of the new
    // value. The final number is index + 1, so a first entry differs from an empty slot.
    feedSequence[slot].store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    feedValues[slot].store(hz, std::memory_order_relaxed);
    feedSequence[slot].store(static_cast<std::int32_t>(w + 1), std::memory_order_release);
    writeCounter.store(w + 1, std::memory_order_release);
    lastPublished = hz;
}

bool EnvelopeFilterStage::readFeed(std::uint32_t index, float& hz) const noexcept {
    const size_t slot = index % feedValues.size();
    const std::int32_t before = feedSequence[slot].load(std::memory_order_acquire);
    // A slot is reused after 256 entries: once entry 256 is in slot 0 it holds 257, and asking for
    // entry 0, which expects 1, fails.
    if (before != static_cast<std::int32_t>(index + 1)) return false;
    hz = feedValues[slot].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The second look at the sequence rejects a value that was replaced while it was being read.
    return feedSequence[slot].load(std::memory_order_relaxed) == before;
}

void EnvelopeFilterStage::process(float* channel, int numSamples, const Snapshot& s, const float* clean,
                                  int cleanLength, bool feedRequested) noexcept {
    if (!filter.isPrepared()) return;
    octaveActive[0] = octaveActive[1] = s.octaveEnabled && s.octave > 0.0f;
    envelopeActive = s.hasFilter && s.filter.active && s.filter.amount > 0.0f;
    chorusActive = s.chorusEnabled && s.chorusAmount > 0.0f;

    if (feedRequested && envelopeActive) {
        if (!feedWasActive) unchangedPeriods = 0;
        feedWasActive = true;
        int done = 0;
        while (done < numSamples) {
            // Stretches end on period boundaries: with a period of 240, a counter at 100 and 512
            // samples, they are 140, 240 and 132 long.
            const int length = std::min(std::max(period - sampleCounter, 1), numSamples - done);
            filter.update(s.filter);
            runStretch(channel, done, length, clean, cleanLength);
            done += length;
            const float f = filter.reportedCutoff;
            if (!(f > 0.0f) || !std::isfinite(f)) continue;
            sampleCounter += length;
            while (sampleCounter >= period) {
                sampleCounter -= period;
                // A cut-off within 0.001 octave of the last published one is repeated 48 times and
                // then held back until it moves. The comparison is with the published value, so a
                // slow drift still adds up to a change.
                if (lastPublished > 0.0f && std::fabs(std::log2(f / lastPublished)) < 0.001f) {
                    unchangedPeriods = std::min(unchangedPeriods + 1, 49);
                    if (unchangedPeriods > 48) continue;
                } else {
                    unchangedPeriods = 0;
                }
                publish(f);
            }
        }
    } else {
        feedWasActive = false;
        filter.update(s.filter);
        runStretch(channel, 0, numSamples, clean, cleanLength);
    }
    envelopeRunning = filter.isInitialised() ? !filter.isSleeping() : true;
}

}  // namespace velomamp::dsp

/*
 * Adds a swept, high-passed copy of the input to the dry signal, and follows the sweep for a
 * display. setup sizes the rings and calls prepare to settle the state; update only sets targets,
 * which process approaches sample by sample before it filters, writes the ring and reads it back
 * at the swept delay. When the mix has ramped to zero the chorus goes idle, and the next block
 * with a mix restarts it through prepare. ChorusPhaseFeed computes the phase on its own from the
 * rate, a stretch of samples at a time, and publishes it through a ring of sequence-numbered
 * entries.
 */
#include "engine/effects/chorus.h"

#include "engine/utilities/time_constants.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velomamp::dsp {

namespace {

// One step of a one-pole glide that lands on its target once the step is
// smaller than `snap`.
inline void glideTowards(double& value, double target, double coef, double snap) noexcept {
    const double next = target + (value - target) * coef;
    // Without the snap the value would creep on and process would keep redesigning the crossover.
    // At 48 kHz with a 30 ms glide, a snap of 0.001 lands once the corner is within about 1.44 Hz.
    value = std::fabs(next - value) < snap ? target : next;
}

}  // namespace

bool Chorus::setup(int maximumBlockSize, int channelCount, double rate) {
    ready = false;
    // Writing the test as !(rate > 0.0) rejects NaN as well as zero and negative rates.
    if (channelCount < 1 || channelCount > 2 || maximumBlockSize < 1 || !(rate > 0.0) || !std::isfinite(rate))
        return false;
    sampleRate = rate;
    maxBlock = maximumBlockSize;
    channels = channelCount;
    stateCount = 2 * channels;
    wetRampLength = std::max(static_cast<int>(0.02 * rate + 0.5), 1);
    depthCoef = std::exp(-1.0 / (0.075 * rate));
    delayCoef = std::exp(-1.0 / (0.08 * rate));
    rateCoef = std::exp(-1.0 / (0.05 * rate));
    crossoverCoef = std::exp(-1.0 / (0.03 * rate));
    margin = rate / 1000.0;
    // 35 ms holds the longest delay of 25 ms plus the deepest sweep of 10 ms. At 48 kHz that is
    // 1688 samples with the spare 8, so the ring becomes 2048; a power of two lets the index wrap
    // with a mask.
    const int wanted = static_cast<int>(std::ceil(35.0 * rate / 1000.0)) + 8;
    int length = 64;
    while (length < wanted) length *= 2;
    ringMask = length - 1;
    // The interpolation reads up to two samples past the whole delay, so this limit keeps it from
    // wrapping round to the newest sample.
    maxDelay = length - 4;
    for (int c = 0; c < 2; ++c) rings[c].assign(c < channels ? static_cast<size_t>(length) : 0u, 0.0f);
    for (auto& section : crossover) section.prepare(rate, 2);
    fadeInLength = std::max(static_cast<int>(0.01 * rate + 0.5), 1);
    fadeInStep = 1.0 / fadeInLength;
    wetTarget = stored.mix;
    depthTarget = stored.depthMs * rate / 1000.0;
    delayTarget = stored.delayMs * rate / 1000.0;
    rateTarget = stored.rateHz;
    crossoverTarget = stored.crossoverHz;
    running = false;  // the rings were just zero-filled
    prepare();
    ready = true;
    return true;
}

void Chorus::update(float depthMs, float mix, float rateHz, float crossoverHz, float delayMs) noexcept {
    if (std::isfinite(depthMs)) stored.depthMs = std::clamp(depthMs, 0.0f, 10.0f);
    if (std::isfinite(mix)) {
        stored.mix = std::clamp(mix, 0.0f, 1.0f);
        // Sending the same mix again does not restart the ramp. A new one starts from wetCurrent,
        // so a change in mid-ramp causes no jump.
        if (stored.mix != wetTarget) {
            wetTarget = stored.mix;
            wetRamp = wetRampLength;
            wetStep = (wetTarget - wetCurrent) / wetRampLength;
        }
    }
    if (std::isfinite(rateHz)) stored.rateHz = std::clamp(rateHz, 0.05f, 10.0f);
    if (std::isfinite(crossoverHz)) stored.crossoverHz = std::clamp(crossoverHz, 100.0f, 1000.0f);
    if (std::isfinite(delayMs)) stored.delayMs = std::clamp(delayMs, 5.0f, 25.0f);
    depthTarget = stored.depthMs * sampleRate / 1000.0;
    delayTarget = stored.delayMs * sampleRate / 1000.0;
    rateTarget = stored.rateHz;
    crossoverTarget = stored.crossoverHz;
}

void Chorus::designCrossover(double fc) noexcept {
    for (auto& section : crossover) section.design(Svf::Type::highPass, fc, Svf::butterworthK);
}

// Resetting fadeIn as well makes a returning channel fade into the ring rather than start with a
// step.
void Chorus::clearChannel(int c) noexcept {
    std::fill(rings[c].begin(), rings[c].end(), 0.0f);
    for (auto& section : crossover) section.ic1[c] = section.ic2[c] = 0.0f;
    fadeIn[c] = 0;
    active[c] = false;
}

void Chorus::prepare() noexcept {
    for (int c = 0; c < 2; ++c) {
        if (running) std::fill(rings[c].begin(), rings[c].end(), 0.0f);
        for (auto& section : crossover) section.ic1[c] = section.ic2[c] = 0.0f;
        fadeIn[c] = 0;
        active[c] = false;
    }
    writeIndex = 0;
    phase = 0.0;
    // Both glide stages must land together, or the output would still drift towards the target
    // after a restart.
    depthOut = depthStage = depthTarget;
    delayOut = delayStage = delayTarget;
    rateValue = rateTarget;
    crossoverValue = crossoverTarget;
    wetCurrent = wetTarget;
    wetRamp = 0;
    designCrossover(crossoverValue);
    idle = wetTarget <= 0.0;
}

void Chorus::sanitizeStates() noexcept {
    for (int i = 0; i < stateCount; ++i) {
        // Even i picks the first section and odd i the second; i = 3 is section 1, channel 1.
        Svf& section = crossover[i % 2];
        const int c = i / 2;
        if (!std::isfinite(section.ic1[c]) || !std::isfinite(section.ic2[c]))
            section.ic1[c] = section.ic2[c] = 0.0f;
    }
}

void Chorus::flushStates() noexcept {
    sanitizeStates();
    for (auto& section : crossover) section.flushStates();
}

bool Chorus::process(float* const* ch, int channelCount, int numSamples) noexcept {
    if (channelCount < 0 || numSamples < 0 || !ready || channelCount > channels) return false;
    if (ch == nullptr && channelCount > 0) return false;
    if (numSamples == 0 || (idle && wetTarget <= 0.0)) {
        // Keeps the 64-sample rhythm going through skipped blocks: 60 plus 100 samples leaves 32.
        controlCounter = (controlCounter + numSamples) & 63;
        return true;
    }
    // Leaving idle sets the wet level straight to its target; the fade of the ring input softens
    // the start instead.
    if (idle) prepare();

    // Without channels the channels in use run on over silence (nothing is
    // written), so the delay ring and the phase move on as a silent block
    // would move them.
    const int lanes = channelCount > 0 ? channelCount : (active[0] ? (channels > 1 && active[1] ? 2 : 1) : 0);
    for (int c = lanes; c < channels; ++c)
        if (active[c]) clearChannel(c);
    for (int c = 0; c < channelCount; ++c) active[c] = true;
    running = true;

    for (int j = 0; j < numSamples; ++j) {
        if (wetRamp > 0) {
            --wetRamp;
            // The last step takes the target itself, so rounding errors from the additions don't
            // remain.
            wetCurrent = wetRamp == 0 ? wetTarget : wetCurrent + wetStep;
        }
        // Two glides in a row make the delay and depth start moving gently; a sudden change in how
        // fast the delay moves would be heard as a pitch step.
        glideTowards(depthStage, depthTarget, depthCoef, 1e-9);
        glideTowards(depthOut, depthStage, depthCoef, 1e-9);
        glideTowards(delayStage, delayTarget, delayCoef, 1e-9);
        glideTowards(delayOut, delayStage, delayCoef, 1e-9);
        glideTowards(rateValue, rateTarget, rateCoef, 1e-12);
        if (crossoverValue != crossoverTarget) {
            glideTowards(crossoverValue, crossoverTarget, crossoverCoef, 0.001);
            designCrossover(crossoverValue);
        }
        phase += rateValue / sampleRate;
        if (phase >= 1.0) phase -= 1.0;
        // The fade-out is over, so the rest of the block can stay as it is, already dry.
        if (wetRamp == 0 && wetTarget <= 0.0) {
            idle = true;
            break;
        }
        const double angle = 2.0 * std::numbers::pi * phase;
        const double lfo[2] = {std::sin(angle), std::cos(angle)};
        const double a = depthOut;
        const double b = delayOut - margin;
        // A smooth minimum of a and b, never above b, so the sweep stays at least 1 ms behind the
        // write point. At 48 kHz with both at 240, overlap is 48 and the result 240 - 12 = 228;
        // once they differ by 48 or more it is the plain minimum.
        const double overlap = std::max(margin - std::fabs(a - b), 0.0);
        const double depthUsed = std::min(a, b) - overlap * overlap / (4.0 * margin);

        for (int c = 0; c < lanes; ++c) {
            const float in = channelCount > 0 ? ch[c][j] : 0.0f;
            float x = std::isfinite(in) ? in : 0.0f;
            if (fadeIn[c] < fadeInLength) {
                ++fadeIn[c];
                x *= static_cast<float>(fadeIn[c] * fadeInStep);
            }
            x = crossover[1].tick(c, crossover[0].tick(c, x));
            float* ring = rings[c].data();
            ring[writeIndex] = flushed(x);
            if (wetCurrent > 0.0) {
                // The lower limit of 2 keeps the newest point of the interpolation at least one
                // sample behind the write.
                const double d = std::clamp(lfo[c] * depthUsed + delayOut, 2.0, maxDelay);
                const int i = static_cast<int>(d);
                const double t = d - i;
                const double p0 = ring[(writeIndex - i + 1) & ringMask];
                const double p1 = ring[(writeIndex - i) & ringMask];
                const double p2 = ring[(writeIndex - i - 1) & ringMask];
                const double p3 = ring[(writeIndex - i - 2) & ringMask];
                // Catmull-Rom cubic between p1 and p2: a delay of 240.25 reads from 240 towards
                // 241 samples back with t = 0.25, and t = 0 returns p1 exactly.
                const double read =
                    p1 + 0.5 * t *
                             (p2 - p0 +
                              t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
                if (channelCount > 0)
                    ch[c][j] =
                        static_cast<float>(in + std::clamp(read, -3.4028235e38, 3.4028235e38) * wetCurrent);
            }
        }
        writeIndex = (writeIndex + 1) & ringMask;
        // Counts samples across calls, so the clean-up interval doesn't depend on the block size.
        if (++controlCounter == 64) {
            controlCounter = 0;
            flushStates();
        }
    }
    sanitizeStates();
    if (wetRamp == 0 && wetTarget <= 0.0) idle = true;
    return true;
}

void ChorusPhaseFeed::prepare(double rate, float rateHz) noexcept {
    sampleRate = rate;
    smoothing = std::exp(-1.0 / (0.05 * rate));
    period = std::max(static_cast<int>(std::lround(0.005 * rate)), 1);
    counter = 0;
    phase = 0.0;
    smoothedRate = rateHz;
    lastContinuity = false;
}

void ChorusPhaseFeed::advance(bool chorusIdle, int numSamples, bool publish, float amount,
                              float rateHz) noexcept {
    if (numSamples <= 0) return;
    if (chorusIdle) {
        // With no amount the phase is held; otherwise it restarts from zero, as the LFO does in
        // Chorus::prepare.
        if (!(amount > 0.0f)) return;
        phase = 0.0;
        smoothedRate = rateHz;
        lastContinuity = false;
    }
    int left = numSamples;
    while (left > 0) {
        // Stops at each period boundary: with a period of 240, a counter of 200 and 100 samples
        // left, the passes are 40 and 60.
        const int n = std::min(period - counter, left);
        const double diff = smoothedRate - rateHz;
        const double sn = std::pow(smoothing, n);
        // Closed-form sum of the n smoothed rates. Gliding from 2 to 1 with a smoothing of 0.5,
        // two samples run at 1.5 and 1.25, and the formula gives the same 2.75.
        const double travelled =
            n * static_cast<double>(rateHz) + diff * smoothing * (1.0 - sn) / (1.0 - smoothing);
        phase += travelled / sampleRate;
        phase -= std::floor(phase);
        smoothedRate = std::fabs(diff * sn) < 1e-12 ? rateHz : rateHz + diff * sn;
        counter += n;
        left -= n;
        if (counter >= period) {
            counter = 0;
            if (publish) {
                const std::uint32_t w = writeCounter.load(std::memory_order_relaxed);
                Entry& e = ring[w % ring.size()];
                // Zero marks the entry as being written; the fence keeps a reader that sees the
                // new values from still accepting the old number.
                e.sequence.store(0, std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_release);
                e.phase.store(static_cast<float>(phase), std::memory_order_relaxed);
                e.continuous.store(lastContinuity ? 1 : 0, std::memory_order_relaxed);
                e.sequence.store(w + 1, std::memory_order_release);
                writeCounter.store(w + 1, std::memory_order_release);
            }
            // The next entry counts as continuous only if this period was published too, so a gap
            // shows up in the data.
            lastContinuity = publish;
        }
    }
}

// Entry 5 must carry 6; after 256 more entries its slot carries 262 and the read fails. On false
// the outputs may already be overwritten and must be ignored.
bool ChorusPhaseFeed::read(std::uint32_t index, float& phaseOut, bool& continuousOut) const noexcept {
    const Entry& e = ring[index % ring.size()];
    const std::uint32_t before = e.sequence.load(std::memory_order_acquire);
    if (before != index + 1) return false;
    phaseOut = e.phase.load(std::memory_order_relaxed);
    continuousOut = e.continuous.load(std::memory_order_relaxed) != 0;
    // Keeps the second look at the number after the value reads, so a write that came in between
    // is noticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    return e.sequence.load(std::memory_order_relaxed) == before;
}

}  // namespace velomamp::dsp

/*
 * Turns a detector level into one gain per sample. prepare sizes the buffer and calls update for
 * the derived coefficients; process then high-passes up to two channels, joins them into one level
 * and hands it to step, which moves the envelope, the open and hold state, the ramped gain and the
 * on/off mix. Runs of zeros go through runSilent, which calls the same step, so both paths share
 * one state. process fills no gains until prepare has succeeded.
 */
#include "engine/dynamics/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

bool NoiseGate::prepare(double rate, int channels, int maxBlock, bool startEnabled) {
    ready = false;
    if (channels < 1 || channels > 16 || maxBlock < 1) return false;
    // NaN, infinity and rates of 1000 or less fall back to 48000, so update has a usable rate to
    // divide by.
    sampleRate = rate > 1000.0 && std::isfinite(rate) ? rate : 48000.0;
    maxChannels = channels;
    gainBuffer.assign(static_cast<std::size_t>(maxBlock), 1.0f);
    // Needs sampleRate set first, and must run before floorGain is used as the starting gain
    // below.
    update(settings);
    std::fill(std::begin(previousInput), std::end(previousInput), 0.0f);
    std::fill(std::begin(highPassOut), std::end(highPassOut), 0.0f);
    activeChannels = 0;
    gain = lastGain = floorGain;
    switchMix = startEnabled ? 1.0f : 0.0f;
    lastOutput = 1.0f + (floorGain - 1.0f) * switchMix;
    open = false;
    holdCounter = 0;
    producedLength = 0;
    ready = true;
    return true;
}

void NoiseGate::update(const Settings& newSettings) noexcept {
    settings = newSettings;
    const double sr = sampleRate;
    detectorPole = static_cast<float>(
        std::exp(-2.0 * std::numbers::pi * std::max<double>(settings.detectorHighPassHz, 0.0) / sr));
    floorGain = static_cast<float>(std::pow(10.0, settings.rangeDb / 20.0));
    // At 48 kHz, 0.3 ms is 14.4 samples and the step about 0.069, so a full opening takes 15
    // samples. The lower limit of one sample turns a zero time into a jump.
    openStep = static_cast<float>((1.0 - floorGain) / std::max(sr * settings.openMs / 1000.0, 1.0));
    const double n = sr * settings.closeMs / 1000.0;
    // Multiplying n times by the n-th root of the floor takes the gain from 1 to the floor: -90 dB
    // over 4800 samples gives about 0.99784. When n is 1 or less, one multiply gets there.
    closeFactor = n > 1.0 ? static_cast<float>(std::pow(static_cast<double>(floorGain), 1.0 / n)) : floorGain;
    switchStep = static_cast<float>(1.0 / std::max(sr * settings.switchMs / 1000.0, 1.0));
    holdSamples = static_cast<std::int32_t>(std::lround(settings.holdMs * 0.001 * sr));
    attackCoef = onePoleCoefficient(settings.attackMs, sr);
    releaseCoef = onePoleCoefficient(settings.releaseMs, sr);
    envelope = 0.0f;
}

NoiseGate::Thresholds NoiseGate::thresholdsFor(float thresholdDb) const noexcept {
    // With -50 dB and 6 dB of hysteresis the gate opens above about 0.00316 and starts its hold
    // below about 0.00158.
    const double db = std::isfinite(thresholdDb) ? thresholdDb : -50.0;
    return {static_cast<float>(std::pow(10.0, db / 20.0)),
            static_cast<float>(std::pow(10.0, (db - settings.hysteresisDb) / 20.0))};
}

float NoiseGate::step(float u, const Thresholds& t, bool enabled) noexcept {
    envelope = u + (envelope - u) * (u > envelope ? attackCoef : releaseCoef);
    float target;
    if (open) {
        if (envelope < t.close) {
            // The count before the decrement decides: a hold of 1920 closes on the 1920th sample
            // in a row below t.close, a hold of 0 on the first. One sample back at t.close refills
            // it.
            const std::int32_t was = holdCounter;
            if (holdCounter > 0) --holdCounter;
            if (was <= 1) {
                open = false;
                target = floorGain;
            } else {
                target = 1.0f;
            }
        } else {
            holdCounter = holdSamples;
            target = 1.0f;
        }
    } else if (envelope > t.open) {
        open = true;
        holdCounter = holdSamples;
        target = 1.0f;
    } else {
        target = floorGain;
    }
    if (gain < target)
        gain = std::min(target, gain + openStep);
    else if (gain > target)
        gain = std::max(target, gain * closeFactor);
    const float goal = enabled ? 1.0f : 0.0f;
    if (switchMix < goal)
        switchMix = std::min(goal, switchMix + switchStep);
    else if (switchMix > goal)
        switchMix = std::max(goal, switchMix - switchStep);
    // Blends between no gating and the gate's gain: a gain of 0.2 at a mix of 0.25 gives 0.8.
    return 1.0f + (gain - 1.0f) * switchMix;
}

int NoiseGate::runSilent(int count, const Thresholds& t, bool enabled, float* buffer) noexcept {
    int i = 0;
    float out = lastOutput;
    while (i < count) {
        const float level = envelope, g = gain, mix = switchMix;
        const std::int32_t hold = holdCounter;
        const bool wasOpen = open;
        out = step(0.0f, t, enabled);
        if (buffer != nullptr) buffer[i] = out;
        ++i;
        // A NaN envelope never equals itself, so the steady test below could not end the loop.
        if (!std::isfinite(envelope)) break;
        // Steady: every further silent sample would give the same gain.
        if (envelope == level && gain == g && switchMix == mix && holdCounter == hold && open == wasOpen)
            break;
    }
    if (buffer != nullptr) std::fill(buffer + i, buffer + count, out);
    lastOutput = out;
    return i;
}

void NoiseGate::finishBlock() noexcept {
    envelope = flushed(envelope);
    lastGain = gain;
}

NoiseGate::SilentResult NoiseGate::advanceSilent(int count, bool enabled, float thresholdDb) noexcept {
    if (count > 0) {
        runSilent(count, thresholdsFor(thresholdDb), enabled, nullptr);
        finishBlock();
        lastOutput = 1.0f + (gain - 1.0f) * switchMix;
    }
    return {envelope, lastOutput};
}

float NoiseGate::process(const float* const* channels, int channelCount, int numSamples, bool enabled,
                         float thresholdDb) noexcept {
    if (!ready || numSamples <= 0) return lastOutput;
    if (channelCount <= 0 || channels == nullptr) {
        advanceSilent(numSamples, enabled, thresholdDb);
        return lastOutput;
    }
    // More samples than prepare allowed for would run past gainBuffer, so the call is refused and
    // the gate's state stays put.
    if (channelCount > maxChannels || numSamples > static_cast<int>(gainBuffer.size())) return lastOutput;

    const int n = std::min(channelCount, 2);
    // A channel that drops out loses its filter memory, so it starts from zero when it returns.
    for (int c = n; c < activeChannels; ++c) previousInput[c] = highPassOut[c] = 0.0f;
    activeChannels = n;
    producedLength = 0;
    const Thresholds t = thresholdsFor(thresholdDb);
    const float clip = settings.detectorClip;
    const bool rms = settings.stereoRms != 0;
    float* out = gainBuffer.data();

    int i = 0;
    while (i < numSamples) {
        bool detectorQuiet = true;
        for (int c = 0; c < n; ++c)
            detectorQuiet = detectorQuiet && previousInput[c] == 0.0f && highPassOut[c] == 0.0f;
        if (detectorQuiet) {
            // A run of exact zeros with a quiet detector: the level is 0, so the
            // silent fast-forward gives the same gains at a fraction of the cost.
            int end = i;
            while (end < numSamples) {
                bool zero = true;
                for (int c = 0; c < n; ++c) zero = zero && channels[c][end] == 0.0f;
                if (!zero) break;
                ++end;
            }
            if (end > i) {
                runSilent(end - i, t, enabled, out + i);
                i = end;
                continue;
            }
        }
        float h[2] = {0.0f, 0.0f};
        for (int c = 0; c < n; ++c) {
            float x = channels[c][i];
            // This has to come before the clamp, which would let a NaN through and into the filter
            // memory.
            if (!std::isfinite(x)) x = 0.0f;
            x = std::clamp(x, -clip, clip);
            // One-pole high-pass: a constant input of 1 after silence gives 1, then detectorPole,
            // then its square, fading to nothing.
            float hp = detectorPole * highPassOut[c] + (x - previousInput[c]);
            if (!std::isfinite(hp)) hp = 0.0f;
            previousInput[c] = flushed(x);
            highPassOut[c] = flushed(hp);
            h[c] = hp;
        }
        float u = std::abs(h[0]);
        // For 0.3 and 0.4 the RMS choice gives about 0.354 and the peak choice 0.4.
        if (n == 2) u = rms ? std::sqrt((h[0] * h[0] + h[1] * h[1]) * 0.5f) : std::max(u, std::abs(h[1]));
        out[i] = step(u, t, enabled);
        ++i;
    }
    finishBlock();
    lastOutput = out[numSamples - 1];
    producedLength = numSamples;
    return lastOutput;
}

}  // namespace velomamp::dsp

/*
 * Runs a swept allpass chain and the switch ramp that fades it in and out. process() is the block
 * entry: it decides whether the effect is idle, restarts it from cleared states when it comes on,
 * keeps a dry copy while the ramp moves and calls render() for the sound. render() glides the
 * settings once a sample, solves the feedback loop from the section states, then runs the sections
 * and mixes. prepare() must come first, since the smoothing, the ramp step and the dry buffers
 * depend on rate and block size.
 */
#include "engine/effects/phaser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velomamp::dsp {

namespace {

// The geometric mean of 200 and 2500, so equal octaves up and down end on those two frequencies.
constexpr double kCentreHz = 707.1067811865476;
constexpr double kOctavesAtFullDepth = 1.8219280948873624;  // log2(2500 / 707.1)

struct Targets {
    double mix, rate, depth, feedback, blend;
};

Targets targetsOf(const Phaser::Settings& s) noexcept {
    return {std::clamp(s.mix, 0.0, 1.0), std::clamp(s.rate, 0.0, 8.0), std::clamp(s.depth, 0.0, 1.0),
            std::clamp(s.feedback, 0.0, 0.5), s.sections == 6 ? 1.0 : 0.0};
}

// Snaps to the target once within 1e-9, so a glide ends exactly.
inline void smoothTowards(double& v, double target, double coef) noexcept {
    const double next = target + (v - target) * coef;
    v = std::fabs(next - target) < 1e-9 ? target : next;
}

}  // namespace

Phaser::Settings Phaser::fromParameters(float mixPercent, float rateHz, float depthValue, float feedbackValue,
                                        float stages) noexcept {
    Settings s;
    // The finite checks guard the clamps: a NaN compares false both ways and would pass through
    // std::clamp.
    s.mix = std::isfinite(mixPercent) ? std::clamp(mixPercent / 100.0, 0.0, 1.0) : 0.0;
    s.rate = std::isfinite(rateHz) ? std::clamp(static_cast<double>(rateHz), 0.0, 8.0) : 0.05;
    s.depth = std::isfinite(depthValue) ? std::clamp(static_cast<double>(depthValue), 0.0, 1.0) : 0.0;
    s.feedback =
        std::isfinite(feedbackValue) ? std::clamp(static_cast<double>(feedbackValue), 0.0, 0.5) : 0.0;
    // A value of 1 selects six sections; 0 or a NaN selects four.
    s.sections = stages > 0.5f ? 6 : 4;
    return s;
}

void Phaser::clearStates() noexcept {
    for (auto& ch : sections) std::fill(std::begin(ch), std::end(ch), 0.0);
    phase = 0.0;
}

void Phaser::settle(const Settings& s) noexcept {
    const Targets t = targetsOf(s);
    mix = t.mix;
    rate = t.rate;
    depth = t.depth;
    feedback = t.feedback;
    stageBlend = t.blend;
}

void Phaser::prepare(int maximumBlockSize, double rate_, const Settings& settings, bool enabled) {
    sampleRate = rate_;
    smoothing = std::exp(-1.0 / (0.02 * rate_));
    rateSmoothing = std::exp(-1.0 / (0.05 * rate_));
    clearStates();
    activeChannels = 0;
    settle(settings);
    started = false;
    switchStep = static_cast<float>(1.0 / (0.015 * rate_));
    switchValue = enabled ? 1.0f : 0.0f;
    for (auto& d : dry) d.assign(static_cast<size_t>(std::max(maximumBlockSize, 0)), 0.0f);
}

void Phaser::process(float* const* ch, int channelCount, int numSamples, const Settings& settings,
                     bool enabled) noexcept {
    if (channelCount <= 0 || ch == nullptr || numSamples <= 0) return;
    const float target = enabled ? 1.0f : 0.0f;
    // Off with the ramp ended. Clearing started makes the next switch-on begin from empty sections
    // and LFO phase 0.
    if (switchValue == target && !enabled) {
        started = false;
        return;
    }
    if (!started) {
        clearStates();
        settle(settings);
        started = true;
    }
    const int used = std::min(channelCount, 2);
    const bool ramping = switchValue != target;
    // A block too long for the dry buffers is rendered without a crossfade, and the ramp moves on
    // by the whole block.
    if (!ramping || numSamples > static_cast<int>(dry[0].size())) {
        render(ch, channelCount, numSamples, settings);
        if (ramping) {
            const float moved = switchStep * static_cast<float>(numSamples);
            // The limits land exactly on 0 or 1, which the equality tests against target rely on.
            switchValue = enabled ? std::min(1.0f, switchValue + moved) : std::max(0.0f, switchValue - moved);
        }
        return;
    }
    for (int c = 0; c < used; ++c) std::copy(ch[c], ch[c] + numSamples, dry[c].begin());
    render(ch, channelCount, numSamples, settings);
    float r = switchValue;
    for (int j = 0; j < numSamples; ++j) {
        r = enabled ? std::min(1.0f, r + switchStep) : std::max(0.0f, r - switchStep);
        for (int c = 0; c < used; ++c) {
            const float d = dry[c][static_cast<size_t>(j)];
            ch[c][j] = d + (ch[c][j] - d) * r;
        }
    }
    switchValue = r;
}

void Phaser::render(float* const* ch, int channelCount, int numSamples, const Settings& settings) noexcept {
    if (numSamples < 0 || ch == nullptr) return;
    const int n = std::clamp(channelCount, 0, 2);
    for (int c = 0; c < n; ++c)
        if (ch[c] == nullptr) return;
    if (numSamples == 0) return;
    // Clears the channels that joined or left since the last call: going from one to two clears
    // index 1, so no old state is heard.
    for (int c = std::min(n, activeChannels); c < std::max(n, activeChannels); ++c)
        std::fill(std::begin(sections[c]), std::end(sections[c]), 0.0);
    activeChannels = n;

    const Targets t = targetsOf(settings);
    // Keeps the tangent's argument below a quarter turn at low sample rates.
    const double maxSweep = 0.45 * sampleRate;
    for (int j = 0; j < numSamples; ++j) {
        smoothTowards(depth, t.depth, smoothing);
        smoothTowards(feedback, t.feedback, smoothing);
        smoothTowards(stageBlend, t.blend, smoothing);
        smoothTowards(mix, t.mix, smoothing);
        smoothTowards(rate, t.rate, rateSmoothing);
        // In phase, the wet path peaks at (1 + b) / (1 - b) times the input. This limit holds the
        // mixed peak at 2: at mix 1, b is at most 1/3 and (4/3) / (2/3) = 2. At mix 0.5 it equals
        // the largest feedback, 0.5, so it sets in without a jump.
        const double b = mix > 0.5 ? std::min(feedback, 1.0 / (2.0 * mix + 1.0)) : feedback;
        for (int c = 0; c < n; ++c) {
            double lfoPhase = phase + 0.25 * c;
            lfoPhase -= std::floor(lfoPhase);
            const double lfo = std::clamp(std::sin(2.0 * std::numbers::pi * lfoPhase), -1.0, 1.0);
            const double f = kCentreHz * std::exp2(std::clamp(depth, 0.0, 1.0) * lfo * kOctavesAtFullDepth);
            const double tg = std::tan(std::numbers::pi * std::min(f, maxSweep) / sampleRate);
            const double g = tg / (1.0 + tg);
            // One section outputs p times its input plus q times its state, which the loop below
            // solves with.
            const double p = 2.0 * g - 1.0;
            const double q = 2.0 * (1.0 - g);
            double* s = sections[c];
            // The chain is linear in its input: y = P^k u + R_k.
            double r = 0.0;
            // Runs the chain with zero input, which leaves just what the states contribute.
            for (int i = 0; i < 4; ++i) r = p * r + q * s[i];
            const double r4 = r;
            for (int i = 4; i < 6; ++i) r = p * r + q * s[i];
            const double r6 = r;
            const double p2 = p * p;
            const double p4 = p2 * p2;
            const double p6 = p4 * p2;
            const double x = ch[c][j];
            // Solves u = x + b * y for u. With b at most 0.5 and p inside -1 .. 1, the divisor
            // stays at 0.5 or above.
            const double u = (x + b * ((1.0 - stageBlend) * r4 + stageBlend * r6)) /
                             (1.0 - b * ((1.0 - stageBlend) * p4 + stageBlend * p6));
            double y = u;
            double y4 = 0.0;
            // All six sections run even when four are heard, so stageBlend can fade between the
            // taps with live states.
            for (int i = 0; i < 6; ++i) {
                const double v = (y - s[i]) * g;
                const double lp = s[i] + v;
                s[i] = lp + v;
                y = 2.0 * lp - y;
                if (i == 3) y4 = y;
            }
            // Where the chain inverts, the loop gives u = x / (1 + b); the factor restores the
            // level, so the notch at mix 0.5 still cancels fully.
            const double wet = ((1.0 - stageBlend) * y4 + stageBlend * y) * (1.0 + b);
            ch[c][j] = static_cast<float>(x + (wet - x) * mix);
        }
        // Advances once per sample, outside the channel loop, because both channels share the
        // phase.
        phase += rate / sampleRate;
        phase -= std::floor(phase);
    }
    // A non-finite sample can spoil the rest of its block, but the states are zeroed here before
    // the next one.
    for (auto& chState : sections)
        for (double& s : chState)
            if (!std::isfinite(s) || std::fabs(s) < 1e-15) s = 0.0;
}

}  // namespace velomamp::dsp

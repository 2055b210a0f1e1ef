#include "engine/filters/biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

BiquadCoefficients butterworthSection(bool highPass, double frequency, double sampleRate) noexcept {
    const double f = frequency < 1.0 ? 1.0 : std::min(frequency, 0.45 * sampleRate);
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    BiquadCoefficients k;
    if (highPass) {
        k.b0 = k.b2 = (1.0 + c) / 2.0 / a0;
        k.b1 = -(1.0 + c) / a0;
    } else {
        k.b0 = k.b2 = (1.0 - c) / 2.0 / a0;
        k.b1 = (1.0 - c) / a0;
    }
    k.a1 = -2.0 * c / a0;
    k.a2 = (1.0 - alpha) / a0;
    return k;
}

void Biquad::Section::design(double sampleRate) noexcept {
    const BiquadCoefficients k = butterworthSection(isHighPass, currentHz, sampleRate);
    for (auto& ch : channel) {
        ch.b0 = k.b0, ch.b1 = k.b1, ch.b2 = k.b2, ch.a1 = k.a1, ch.a2 = k.a2;
    }
    fromHz = currentHz;
    g = svfGain(currentHz, sampleRate);
}

double Biquad::svfGain(double hz, double sampleRate) noexcept {
    const double f = hz < 1.0 ? 1.0 : std::min(hz, 0.45 * sampleRate);
    return std::tan(std::numbers::pi * f / sampleRate);
}

void Biquad::Section::clearStates() noexcept {
    for (auto& ch : channel) ch.z1 = ch.z2 = 0.0;
}

void Biquad::prepare(double rate) noexcept {
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    step = static_cast<float>(1000.0 / (15.0 * sampleRate));
    glide = std::exp(-32.0 / (0.03 * sampleRate / 4.6));
    designed = false;
}

void Biquad::process(float* const* channels, int channelCount, int numSamples,
                     const Settings& settings) noexcept {
    if (!designed) {
        const auto start = [this](Section& s, bool highPassSection, bool on, double hz) {
            s.isHighPass = highPassSection;
            s.currentHz = std::isfinite(hz) ? std::clamp(hz, 1.0, 0.45 * sampleRate) : 1000.0;
            s.design(sampleRate);
            s.clearStates();
            s.position = 0;
            s.mix = on ? 1.0f : 0.0f;
        };
        start(highPass, true, settings.highPassOn, settings.highPassHz);
        start(lowPass, false, settings.lowPassOn, settings.lowPassHz);
        designed = true;
    }
    const int n = std::clamp(channelCount, 0, 2);
    runSection(highPass, channels, n, numSamples, settings.highPassOn, settings.highPassHz, sampleRate, step,
               glide);
    runSection(lowPass, channels, n, numSamples, settings.lowPassOn, settings.lowPassHz, sampleRate, step,
               glide);
}

void Biquad::runSection(Section& s, float* const* channels, int channelCount, int numSamples, bool enabled,
                        double targetHz, double sampleRate, float fadeStep, double glide) noexcept {
    if (numSamples <= 0) return;
    if (channels == nullptr) channelCount = 0;
    channelCount = std::clamp(channelCount, 0, 2);
    // The glide works on the cut-off as designed, so a target outside the
    // designable range settles at its edge instead of gliding forever.
    const double target =
        std::isfinite(targetHz) ? std::clamp(targetHz, 1.0, 0.45 * sampleRate) : s.currentHz;

    if (!enabled && s.mix <= 0.0f) {
        if (target != s.currentHz) {
            s.currentHz = target;
            s.design(sampleRate);
        }
        s.position = (s.position + numSamples) % controlBlock;
        return;
    }

    const float goal = enabled ? 1.0f : 0.0f;
    int done = 0;
    while (done < numSamples) {
        if (s.position == 0) {
            const double previous = s.currentHz;
            const double distance = std::log(target / s.currentHz);
            if (std::abs(distance) > 0.001) {
                s.currentHz = std::exp((std::log(s.currentHz) - std::log(target)) * glide + std::log(target));
                s.design(sampleRate);
            } else if (target != s.currentHz) {
                s.currentHz = target;
                s.design(sampleRate);
            }
            // The cut-off moves from the last control point's to this one's over the
            // next 32 samples, sample by sample.
            s.fromHz = previous;
        }
        const int len = std::min(numSamples - done, controlBlock - s.position);
        // The state-variable form's gain per sample of the stretch: a step every 32
        // samples in the direct form had clicked louder than one jump.
        double gains[controlBlock];
        if (s.fromHz == s.currentHz) {
            std::fill(gains, gains + len, s.g);
        } else {
            const double from = std::log(s.fromHz), to = std::log(s.currentHz);
            for (int i = 0; i < len; ++i) {
                const double t = static_cast<double>(s.position + i + 1) / controlBlock;
                gains[i] = i + s.position + 1 == controlBlock
                               ? s.g
                               : svfGain(std::exp(from + (to - from) * t), sampleRate);
            }
        }
        const bool highPassOut = s.isHighPass;
        // One sample of the section: the trapezoidal state-variable filter, whose
        // responses at a fixed cut-off are those of the designed Butterworth section
        // and whose two integrator states carry over a moving cut-off smoothly.
        const auto filter = [highPassOut](double in, double gain, double& z1, double& z2) {
            constexpr double k = std::numbers::sqrt2;
            const double a1 = 1.0 / (1.0 + gain * (gain + k));
            const double a2 = gain * a1;
            const double a3 = gain * a2;
            const double v3 = in - z2;
            const double v1 = a1 * z1 + a2 * v3;
            const double v2 = z2 + a2 * z1 + a3 * v3;
            z1 = 2.0 * v1 - z1;
            z2 = 2.0 * v2 - z2;
            return highPassOut ? in - k * v1 - v2 : v2;
        };
        if (s.mix == goal && channelCount == 2) {
            // Both channels in one pass, so their recursions overlap.
            auto& c0 = s.channel[0];
            auto& c1 = s.channel[1];
            float* x0 = channels[0] + done;
            float* x1 = channels[1] + done;
            double p1 = c0.z1, p2 = c0.z2, q1 = c1.z1, q2 = c1.z2;
            for (int i = 0; i < len; ++i) {
                x0[i] = static_cast<float>(filter(x0[i], gains[i], p1, p2));
                x1[i] = static_cast<float>(filter(x1[i], gains[i], q1, q2));
            }
            c0.z1 = p1, c0.z2 = p2, c1.z1 = q1, c1.z2 = q2;
        } else if (s.mix == goal) {
            // Settled at fully filtered (a faded-out section never gets here).
            for (int c = 0; c < channelCount; ++c) {
                auto& ch = s.channel[c];
                float* x = channels[c] + done;
                double z1 = ch.z1, z2 = ch.z2;
                for (int i = 0; i < len; ++i) x[i] = static_cast<float>(filter(x[i], gains[i], z1, z2));
                ch.z1 = z1, ch.z2 = z2;
            }
        } else {
            const float startMix = s.mix;
            for (int c = 0; c < channelCount; ++c) {
                auto& ch = s.channel[c];
                float* x = channels[c] + done;
                double z1 = ch.z1, z2 = ch.z2;
                float mix = startMix;
                for (int i = 0; i < len; ++i) {
                    const double in = x[i];
                    const double y = filter(in, gains[i], z1, z2);
                    if (mix != goal)
                        mix = goal > mix ? std::min(goal, mix + fadeStep) : std::max(goal, mix - fadeStep);
                    x[i] = mix == 1.0f ? static_cast<float>(y) : static_cast<float>(in + (y - in) * mix);
                }
                ch.z1 = z1, ch.z2 = z2;
            }
            // Every channel walked the same fade; advance it once more when there
            // were no channels to walk it.
            float mix = startMix;
            for (int i = 0; i < len && mix != goal; ++i)
                mix = goal > mix ? std::min(goal, mix + fadeStep) : std::max(goal, mix - fadeStep);
            s.mix = mix;
        }
        for (auto& ch : s.channel) {
            if (!std::isfinite(ch.z1) || !std::isfinite(ch.z2)) ch.z1 = ch.z2 = 0.0;
            // A decaying tail would otherwise reach the float denormal range on output.
            ch.z1 = flushed(ch.z1);
            ch.z2 = flushed(ch.z2);
        }
        s.position = (s.position + len) % controlBlock;
        if (s.position == 0) s.fromHz = s.currentHz;
        done += len;
        if (!enabled && s.mix <= 0.0f) {
            // Faded out: the rest of the block stays dry and the next switch-on
            // starts from a clean state.
            s.clearStates();
            s.position = (s.position + numSamples - done) % controlBlock;
            break;
        }
    }
}

}  // namespace velomamp::dsp

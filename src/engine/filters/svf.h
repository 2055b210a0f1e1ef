#pragma once

namespace velomamp::dsp {

// Trapezoidal (zero-delay-feedback) state-variable filter for up to 16
// channels. A plain record: the stages that own one design it at prepare time
// or per control block and tick it per sample on the audio thread; nothing
// here allocates.
struct Svf {
    enum class Type { lowPass, highPass, allPass };

    static constexpr int maxChannels = 16;
    static constexpr double butterworthK = 1.414213562373095;  // sqrt(2)

    double sampleRate = 44100.0;
    int channels = 2;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;  // output mix; (1, 0, 0) passes the input
    float ic1[maxChannels] = {};
    float ic2[maxChannels] = {};

    // Takes a rate and a channel count (clamped to 1..16) and clears the states.
    void prepare(double rate, int numChannels) noexcept;
    void reset() noexcept;

    // Damping k: sqrt(2) for a Butterworth response, smaller for resonance.
    void design(Type type, double frequency, double k) noexcept;

    // One sample of one channel; returns the mixed output. v1 (band-pass) and
    // v2 (low-pass) are available through tickAll for stages that blend them.
    float tick(int channel, float x) noexcept {
        const Outputs o = tickAll(channel, x);
        return o.mixed;
    }

    struct Outputs {
        float mixed;
        double band;
        double low;
    };
    Outputs tickAll(int channel, float x) noexcept { return step(ic1[channel], ic2[channel], x); }

    // The same sample on states the caller holds, so that a run over many
    // samples can keep them in registers.
    Outputs step(float& state1, float& state2, float x) const noexcept {
        const double in = x;
        const double s1 = state1;
        const double s2 = state2;
        const double v3 = in - s2;
        const double v1 = a1 * s1 + a2 * v3;
        const double v2 = s2 + a2 * s1 + a3 * v3;
        state1 = static_cast<float>(2.0 * v1 - s1);
        state2 = static_cast<float>(2.0 * v2 - s2);
        return {static_cast<float>(m0 * in + m1 * v1 + m2 * v2), v1, v2};
    }

    // True when every channel's states are exactly +0 (a -0 counts as not idle).
    bool isIdle() const noexcept;

    // States below 1e-15 or not finite become 0 (at control-block boundaries).
    void flushStates() noexcept;
};

}  // namespace velomamp::dsp

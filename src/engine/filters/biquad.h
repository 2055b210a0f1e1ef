#pragma once

namespace velomamp::dsp {

// Second-order section coefficients, normalised so that a0 = 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Butterworth (Q = 1/sqrt(2)) high- or low-pass from the bilinear transform;
// the cut-off is taken as 1 Hz below 1 Hz and limited to 0.45 * sampleRate.
BiquadCoefficients butterworthSection(bool highPass, double frequency, double sampleRate) noexcept;

// A pair of switchable Butterworth sections (a high-pass, then a low-pass) for
// at most two channels. Each section crossfades in and out over 15 ms when
// switched and glides its cut-off in the log-frequency domain, a control point
// every 32 samples with the cut-off moved sample by sample between them. The
// sections run in the trapezoidal state-variable form, which has the same
// responses as the designed section and tolerates a moving cut-off, so a glide
// is quieter than the same move made at once and never clicks. Audio thread only, after prepare; nothing
// here allocates or fails.
class Biquad {
public:
    struct Settings {
        bool highPassOn = false;
        double highPassHz = 20.0;
        bool lowPassOn = false;
        double lowPassHz = 20000.0;
    };

    static constexpr int controlBlock = 32;

    struct Section {
        bool isHighPass = false;
        float mix = 0.0f;  // 0 dry .. 1 fully filtered
        double currentHz = 1000.0;
        // The cut-off of the previous control point, from which the current
        // control block moves to currentHz, and the filter gain at currentHz.
        double fromHz = 1000.0;
        double g = 0.0;
        struct Channel {
            // The designed section (direct form coefficients, for reference) and
            // the two integrator states of the state-variable form that runs it.
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double z1 = 0.0, z2 = 0.0;
        } channel[2];
        int position = 0;  // samples since the last control point, 0..31

        void design(double sampleRate) noexcept;
        void clearStates() noexcept;
    };

    // Message thread or prepareToPlay: the crossfade step and glide factor for
    // the rate; the next process designs both sections afresh.
    void prepare(double rate) noexcept;

    // Filters channels[0..channelCount) in place (at most 2 are filtered); with
    // no channels only the glides and fades move on.
    void process(float* const* channels, int channelCount, int numSamples, const Settings& settings) noexcept;

    // One section over a block, in place: disabled and faded out it only takes
    // the new cut-off and keeps its control-block position; otherwise it glides
    // the cut-off every 32 samples and crossfades between dry and filtered.
    // tan(pi f / rate) of the state-variable form, f clamped as the design clamps it.
    static double svfGain(double hz, double sampleRate) noexcept;

    static void runSection(Section& section, float* const* channels, int channelCount, int numSamples,
                           bool enabled, double targetHz, double sampleRate, float fadeStep,
                           double glide) noexcept;

    Section highPass;
    Section lowPass;
    double sampleRate = 48000.0;
    double glide = 0.0;
    float step = 1.0f;
    bool designed = false;
};

}  // namespace velomamp::dsp

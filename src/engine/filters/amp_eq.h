#pragma once

#include <cstdint>

#include "engine/filters/biquad.h"

namespace velomamp::dsp {

// The amplifier equaliser: a high-pass and a low-pass of 6 to 48 dB per octave,
// two shelves and three peaking bands as up to 13 second-order sections. The
// designs match the analogue magnitude response (matched poles, zeros fitted
// to the analogue magnitude), so the bands keep their shape up to Nyquist.
//
// design and process run on the audio thread (and in prepareToPlay); nothing
// here allocates.
class AmpEq {
public:
    struct Params {
        bool hpfOn = false;
        double hpfHz = 80.0;
        std::int32_t hpfSlope = 12;
        double loDb = 0.0, loHz = 120.0;
        double b1Db = 0.0, b1Hz = 400.0, b1Q = 0.7;
        double b2Db = 0.0, b2Hz = 1200.0, b2Q = 0.7;
        bool b3On = false;
        double b3Db = 0.0, b3Hz = 3000.0, b3Q = 0.7;
        double hiDb = 0.0, hiHz = 6000.0;
        bool lpfOn = false;
        double lpfHz = 12000.0;
        std::int32_t lpfSlope = 12;
        bool operator==(const Params&) const = default;
    };

    static constexpr int maxChannels = 2;
    static constexpr int passSections = 4;
    static constexpr int sectionCount = 13;
    // Section order of the cascade.
    static constexpr int highPassFirst = 0;
    static constexpr int lowShelf = 4;
    static constexpr int bandFirst = 5;
    static constexpr int highShelf = 8;
    static constexpr int lowPassFirst = 9;

    struct Section {
        bool enabled = false;
        BiquadCoefficients k[maxChannels];
        float z1[maxChannels] = {};
        float z2[maxChannels] = {};
    };

    // Rate and channel count (1 or 2) for the designs and the cascade; clears states.
    void prepare(double rate, int channelCount) noexcept;

    // Designs every section from the record and keeps it as the applied one;
    // with resetStates every section state is cleared.
    void design(const Params& params, bool resetStates) noexcept;

    // The cascade over min(channelCount, channels) channels in place.
    void process(float* const* channels, int channelCount, int numSamples) noexcept;

    // Single designs, shared by the sections above.
    static BiquadCoefficients designPassSection(bool highPass, double sigma, double q, double frequency,
                                                double sampleRate) noexcept;
    static BiquadCoefficients designFirstOrder(bool highPass, double frequency, double sampleRate) noexcept;
    static BiquadCoefficients designShelf(bool lowShelfKind, double gainDb, double frequency,
                                          double sampleRate) noexcept;
    static BiquadCoefficients designBand(double gainDb, double frequency, double q,
                                         double sampleRate) noexcept;

    Section sections[sectionCount];
    double sampleRate = 48000.0;
    int channels = 2;
    Params applied;

private:
    void designPass(int first, bool highPass, bool on, double frequency, int slope) noexcept;
    void setSection(int index, bool enabled, const BiquadCoefficients& k) noexcept;
};

}  // namespace velomamp::dsp

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velomamp::cabs {

// How a decoded cabinet response is shaped before it is convolved; held by
// the response slot.
struct IrShaping {
    bool trimOn = false;
    float trim = 1.0f;  // fraction of the length to keep
    bool highPassOn = false;
    float highPassHz = 80.0f;
    std::int32_t highPassSlope = 12;  // dB per octave: 6, 12, 18, 24 or 48
    bool lowPassOn = false;
    float lowPassHz = 7000.0f;
    std::int32_t lowPassSlope = 12;
    bool invert = false;
};

// Shapes the response in place: length trim with a short fade-out, the
// Butterworth high-pass and low-pass, polarity. The buffer may become shorter.
void shapeIr(const IrShaping& settings, std::vector<float>& samples, double rate);

// Runs a Butterworth high-pass or low-pass of the given slope in dB per
// octave (6, 12, 18, 24, 48; any other value is 12) over the samples in
// place, from zero state. The cut-off is kept within 10 Hz .. 0.49 x rate.
void applyButterworth(std::span<float> samples, double rate, bool highPass, int slope, float cutoffHz);

}  // namespace velomamp::cabs

#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_state.h"

// Helpers shared by the synthesis tests.
namespace synthtest {

// Mean energy of a response over the band lo .. hi Hz, in dB (zero-padded FFT).
double bandDb(const std::vector<double>& h, double lo, double hi, double sampleRate = 48000.0);
std::vector<double> toDouble(const std::vector<float>& x);

// A one-microphone definition of box with its microphone on the cap.
cabir::State capShot(const std::string& box, const std::string& mic, double distance = 0.025);

// The samples of a WAV image through JUCE's reader; empty when it cannot be read.
struct DecodedWav {
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples;
};
DecodedWav decodeWav(const juce::MemoryBlock& wav);

}  // namespace synthtest

#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_state.h"

// Helpers shared by the synthesis tests.
namespace synthtest {

// Mean energy of a response over the band lo .. hi Hz, in dB (zero-padded FFT).
double bandDb(const std::vector<double>& h, double lo, double hi, double sampleRate = 48000.0);
std::vector<double> toDouble(const std::vector<float>& x);

// Third-octave levels relative to the 500 Hz .. 2 kHz band.
struct Profile {
    std::vector<double> h;
    double sampleRate = 48000.0;
    double reference = 0.0;
    Profile(std::vector<double> samples, double rate) : h(std::move(samples)), sampleRate(rate) {
        reference = bandDb(h, 500.0, 2000.0, sampleRate);
    }
    double at(double f) const { return bandDb(h, f / 1.12, f * 1.12, sampleRate) - reference; }
    double band(double lo, double hi) const { return bandDb(h, lo, hi, sampleRate) - reference; }
};

// What every rendered guitar cabinet at 48000 Hz must look like to pass for a
// close-miked one: 200 ms long with a peak of 0.5, a low end that falls away
// below the box resonance, a top that falls steeply above a few kilohertz and
// a decay well inside the render. Reports through EXPECT.
void expectPlausibleGuitarCab(const std::vector<double>& h);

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

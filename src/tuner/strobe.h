#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace velomamp::tuner {

class TunerRing;

// One wheel of the strobe: the input mixed down by a local oscillator at a
// harmonic of the strobe note, low-passed, and its phase drift measured.
struct StrobeChannel {
    std::uint8_t enabled = 0;
    double phase = 0;
    double increment = 0;
    std::complex<double> osc{1, 0};
    std::complex<double> step{1, 0};
    std::complex<double> stages[4] = {};
    std::complex<double> previous{0, 0};
    double magnitude = 0;
    std::int32_t settle = 0;
    std::uint8_t locked = 0;
    double drift = 0;
    double wheelPhase = 0;        // published
    double beatHz = 0;            // published, scaled to A4
    float relativeMagnitude = 0;  // published
};

// Three-wheel strobe on harmonics 1, 2 and 4 of the note nearest to the
// detected pitch. Message thread only; reads every ring sample once and keeps
// its oscillators phase-continuous, also over samples it skips.
class Strobe {
public:
    Strobe();

    void setRate(double sampleRate) noexcept;
    // One tick: detected note frequency and reference of the single-note
    // detector, the floor in dB and the ring.
    void step(double detectedHz, double referenceHz, double floorDb, const TunerRing& ring) noexcept;
    void skip(std::uint32_t n) noexcept;

    static constexpr int harmonic[3] = {1, 2, 4};

    double rate = 0;
    double bandCoef = 0;
    double noteHz = 0;
    double peakMagnitude = 0;
    double peakDecay = 0;
    double gatePower = 0;
    double fastPower = 0;
    double powerPeak = 0;
    double fastCoef = 0;
    double powerSum = 0;
    double slowPower = 0;
    double slowCoef = 0;
    double quietLevel = 0;
    std::uint8_t gateOpen = 0;
    std::uint8_t quiet = 0;
    std::int32_t holdCount = 0;
    std::int32_t holdLimit = 0;
    std::int32_t note = -1;  // published
    float noteReference = 0;
    std::uint8_t noteValid = 0;
    std::uint8_t resetRequest = 0;
    std::uint8_t active = 0;  // published
    std::uint8_t running = 0;
    std::uint32_t readPosition = 0;
    std::uint32_t sampleCounter = 0;
    std::int32_t settleSamples = 0;
    StrobeChannel channels[3];
    std::vector<float> buffer;

private:
    void resetAll() noexcept;
    void setNote(double referenceHz) noexcept;
    void clearMeasurement() noexcept;
    void analyse(const float* x, std::uint32_t n) noexcept;
};

}  // namespace velomamp::tuner

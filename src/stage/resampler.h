#pragma once

// Streaming sample-rate converter: a 64-tap Kaiser-windowed sinc evaluated at
// fractional positions from a table of 513 phases, blending two neighbouring
// phases linearly so the phase resolution is finer than the table. Every
// converter delays its signal by 32 samples of its input rate.
//
// design allocates (message or loading thread); push, pull and clear are for the
// audio thread and allocate nothing.

#include <vector>

#include "stage/nam_stage.h"

namespace tarnwick::nam {

class NamStage::Resampler {
public:
    static constexpr int taps = 64;
    static constexpr int phases = 512;  // the table holds phases + 1 rows
    static constexpr int history = 32;  // samples of delay, in input samples

    // Capacity bounds how many input samples may wait between pulls. Rates that
    // are not positive finite numbers are taken as 1 Hz.
    void design(int capacity, double sourceRate, double targetRate);
    // Appends input; when it does not fit, the oldest input is dropped.
    void push(const float* samples, int count) noexcept;
    // Writes up to max output samples, as far as the input reaches.
    int pull(float* out, int max) noexcept;
    // Back to the state right after design: silent history, nothing pending.
    void clear() noexcept;

    // Inspection.
    double stepSize() const { return step; }
    double readPosition() const { return position; }
    int filled() const { return fill; }
    int capacity() const { return static_cast<int>(buffer.size()); }
    bool isDesigned() const { return designed; }
    bool isIdentity() const { return identity; }
    const std::vector<float>& coefficients() const { return table; }

private:
    double step = 1.0;
    double position = 32.0;
    std::vector<float> buffer;
    int fill = 0;
    bool designed = false;
    std::vector<float> table;
    bool identity = false;

    void dropOldest(int count) noexcept;
};

}  // namespace tarnwick::nam

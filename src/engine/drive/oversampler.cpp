#include "engine/drive/oversampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velomamp::dsp {

namespace {

int roundUp4(int n) {
    return (n + 3) / 4 * 4;
}

// Dot product over a multiple of 4 floats with independent partial sums, so
// the compiler can keep it in vector registers (a single running sum would
// force strict left-to-right order).
inline float dot4(const float* a, const float* b, int n) noexcept {
    float acc[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) acc[j] += a[i + j] * b[i + j];
    for (; i < n; i += 4)
        for (int j = 0; j < 4; ++j) acc[j] += a[i + j] * b[i + j];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

// Modified Bessel function I0 by its power series, as the window needs it.
double besselI0(double x) {
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 63; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

}  // namespace

bool Oversampler::requirements(int mode, int factorIn, int channelsIn, int tapsIn, Requirements& out,
                               double /*sampleRate*/) noexcept {
    if (mode != 0 || tapsIn < 4 || tapsIn > 1024 || factorIn > 64 || factorIn < 1) return false;
    const int ch = std::clamp(channelsIn, 0, 16);
    const int stride = roundUp4(tapsIn);
    const int padded = roundUp4(factorIn * tapsIn);
    out = {};
    out.prototype = padded;
    out.phases = factorIn * stride;
    out.upHistory = 2 * ch * stride;
    out.downHistory = 2 * ch * padded;
    out.upPositions = ch;
    out.downPositions = ch;
    out.mode = mode;
    return true;
}

bool Oversampler::prepare(unsigned factorIn, unsigned channelsIn, unsigned tapsIn) {
    if (factorIn < 2 || factorIn > 64 || tapsIn < 4 || tapsIn > 1024) return false;
    factor = static_cast<std::int32_t>(factorIn);
    tapsPerPhase = static_cast<std::int32_t>(tapsIn);
    taps = factor * tapsPerPhase;
    phaseStride = roundUp4(tapsPerPhase);
    paddedTaps = roundUp4(taps);
    channels = static_cast<std::int32_t>(std::min(channelsIn, 16u));
    prototype.assign(static_cast<std::size_t>(paddedTaps), 0.0f);

    const double i0Beta = besselI0(9.0);
    const double fc = 0.9 * 0.5 / factor;
    std::vector<double> h(static_cast<std::size_t>(taps));
    double sum = 0.0;
    for (int n = 0; n < taps; ++n) {
        const double d = n - (taps - 1) / 2.0;
        const double sinc = std::abs(d) < 1e-9
                                ? 2.0 * fc
                                : std::sin(2.0 * std::numbers::pi * fc * d) / (std::numbers::pi * d);
        const double x = (2.0 * n - taps + 1) / (taps - 1);
        const double window = besselI0(9.0 * std::sqrt(std::max(0.0, 1.0 - x * x))) / i0Beta;
        h[n] = sinc * window;
        sum += h[n];
    }
    for (int n = 0; n < taps; ++n) prototype[n] = static_cast<float>(h[n] / sum);

    phases.assign(static_cast<std::size_t>(factor * phaseStride), 0.0f);
    for (int p = 0; p < factor; ++p)
        for (int k = 0; k < tapsPerPhase; ++k) phases[p * phaseStride + k] = prototype[k * factor + p];

    upHistory.assign(static_cast<std::size_t>(2 * channels * phaseStride), 0.0f);
    downHistory.assign(static_cast<std::size_t>(2 * channels * paddedTaps), 0.0f);
    upPos.assign(static_cast<std::size_t>(channels), 0);
    downPos.assign(static_cast<std::size_t>(channels), 0);
    return true;
}

void Oversampler::reset() noexcept {
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downHistory.begin(), downHistory.end(), 0.0f);
    std::fill(upPos.begin(), upPos.end(), 0);
    std::fill(downPos.begin(), downPos.end(), 0);
}

void Oversampler::interpolate(const float* const* input, int channelCount, int numSamples,
                              float* const* output) noexcept {
    const int n = std::min(channelCount, channels);
    const int L = tapsPerPhase;
    const float gain = static_cast<float>(factor);
    for (int c = 0; c < n; ++c) {
        float* hist = upHistory.data() + static_cast<std::size_t>(2 * c * phaseStride);
        int pos = upPos[c];
        const float* in = input[c];
        float* out = output[c];
        for (int j = 0; j < numSamples; ++j) {
            // Newest sample first: the window is hist[pos .. pos + L).
            pos = pos == 0 ? L - 1 : pos - 1;
            hist[pos] = hist[pos + L] = in[j];
            // The padding of each phase row is zero, so reading the whole
            // padded row adds nothing (the doubled history has room for it).
            const float* w = hist + pos;
            for (int k = 0; k < factor; ++k)
                out[j * factor + k] =
                    gain * dot4(w, phases.data() + static_cast<std::size_t>(k * phaseStride), phaseStride);
        }
        upPos[c] = pos;
    }
}

float Oversampler::lowPassWindow(const float* window) const noexcept {
    return dot4(window, prototype.data(), paddedTaps);
}

void Oversampler::decimate(const float* const* input, int channelCount, int numSamples,
                           float* const* output) noexcept {
    const int n = std::min(channelCount, channels);
    const int N = taps;
    for (int c = 0; c < n; ++c) {
        float* hist = downHistory.data() + static_cast<std::size_t>(2 * c * paddedTaps);
        int pos = downPos[c];
        const float* in = input[c];
        float* out = output[c];
        for (int j = 0; j < numSamples; ++j) {
            for (int k = 0; k < factor; ++k) {
                pos = pos == 0 ? N - 1 : pos - 1;
                hist[pos] = hist[pos + N] = in[j * factor + k];
            }
            out[j] = dot4(hist + pos, prototype.data(), paddedTaps);
        }
        downPos[c] = pos;
    }
}

}  // namespace velomamp::dsp

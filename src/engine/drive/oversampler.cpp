#include "engine/drive/oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/utilities/float_vectors.h"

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

// Moves the newest `keep` samples before `end` to the front of a history
// line; the next sample goes right after them.
inline int rewind(float* line, int end, int keep) noexcept {
    std::copy(line + end - keep, line + end, line);
    return keep;
}

// Vectors of 4 floats beside the 8 of Float8, in the compiler's own notation:
// an x86-64-v3 build turns them into single registers and multiply-adds, a
// baseline build into pairs of 4-float operations.
using Float4 = float __attribute__((vector_size(16)));

// Loads and sums take and give vectors by reference, so that a baseline
// build's calls keep one calling convention.
template <typename Vec>
inline void loadVec(Vec& v, const float* p) noexcept {
    std::memcpy(&v, p, sizeof v);
}

// Frames host samples at once share every load of the prototype; their sums are
// independent, so the multiply-adds do not wait on each other.
template <int Frames, typename Vec>
inline __attribute__((always_inline)) void interpolateFrames(const float* x, int L, int F, int lane,
                                                             const float* proto, float gain,
                                                             float* out) noexcept {
    Vec acc[Frames] = {};
    for (int k = 0; k < L; ++k) {
        Vec p;
        loadVec(p, proto + k * F + lane);
        for (int s = 0; s < Frames; ++s) acc[s] += x[s - k] * p;
    }
    for (int s = 0; s < Frames; ++s) {
        const Vec y = acc[s] * gain;
        std::memcpy(out + s * F + lane, &y, sizeof y);
    }
}

template <typename Vec>
void interpolateVector(const float* x, int m, int L, int F, const float* proto, float gain,
                       float* out) noexcept {
    constexpr int width = sizeof(Vec) / sizeof(float);
    for (int lane = 0; lane < F; lane += width) {
        int j = 0;
        for (; j + 8 <= m; j += 8) interpolateFrames<8, Vec>(x + j, L, F, lane, proto, gain, out + j * F);
        for (; j < m; ++j) interpolateFrames<1, Vec>(x + j, L, F, lane, proto, gain, out + j * F);
    }
}

// Four phases (the limiter's factor): eight frames a vector, one multiply-add
// of a whole register per tap and phase instead of a half register per tap and
// frame, then the four phase vectors turned into frame order. Every output is
// the same sum in the same tap order as a frame at a time.
void interpolateFourPhases(const float* x, int m, int L, const float* proto, float gain,
                           float* out) noexcept {
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        Float8 acc[4] = {};
        for (int k = 0; k < L; ++k) {
            Float8 v;
            loadVec(v, x + j - k);
            for (int p = 0; p < 4; ++p) acc[p] += v * proto[k * 4 + p];
        }
        for (auto& a : acc) a *= gain;
        // acc[p] lane s is frame s, phase p; out wants frame s's four phases together.
        const Float8 t0 = pick<0, 8, 1, 9, 4, 12, 5, 13>(acc[0], acc[1]);
        const Float8 t1 = pick<2, 10, 3, 11, 6, 14, 7, 15>(acc[0], acc[1]);
        const Float8 t2 = pick<0, 8, 1, 9, 4, 12, 5, 13>(acc[2], acc[3]);
        const Float8 t3 = pick<2, 10, 3, 11, 6, 14, 7, 15>(acc[2], acc[3]);
        const Float8 u0 = pick<0, 1, 8, 9, 4, 5, 12, 13>(t0, t2);    // frames 0 and 4
        const Float8 u1 = pick<2, 3, 10, 11, 6, 7, 14, 15>(t0, t2);  // frames 1 and 5
        const Float8 u2 = pick<0, 1, 8, 9, 4, 5, 12, 13>(t1, t3);    // frames 2 and 6
        const Float8 u3 = pick<2, 3, 10, 11, 6, 7, 14, 15>(t1, t3);  // frames 3 and 7
        const Float8 frames[4] = {
            pick<0, 1, 2, 3, 8, 9, 10, 11>(u0, u1), pick<0, 1, 2, 3, 8, 9, 10, 11>(u2, u3),
            pick<4, 5, 6, 7, 12, 13, 14, 15>(u0, u1), pick<4, 5, 6, 7, 12, 13, 14, 15>(u2, u3)};
        std::memcpy(out + j * 4, frames, sizeof frames);
    }
    for (; j < m; ++j) interpolateFrames<1, Float4>(x + j, L, 4, 0, proto, gain, out + j * 4);
}

// out[j * F + p] = gain * sum over k < L of x[j - k] * proto[k * F + p], for j < m.
void interpolateRun(const float* x, int m, int L, int F, const float* proto, float gain,
                    float* out) noexcept {
    if (F == 4) return interpolateFourPhases(x, m, L, proto, gain, out);
    if (F % 8 == 0) return interpolateVector<Float8>(x, m, L, F, proto, gain, out);
    if (F % 4 == 0) return interpolateVector<Float4>(x, m, L, F, proto, gain, out);
    for (int j = 0; j < m; ++j)
        for (int p = 0; p < F; ++p) {
            float acc[4] = {};
            for (int k = 0; k < L; ++k) acc[k & 3] += x[j - k] * proto[k * F + p];
            out[j * F + p] = gain * ((acc[0] + acc[1]) + (acc[2] + acc[3]));
        }
}

inline float sum8(const Float8& v) noexcept {
    const Float4 q = Float4{v[0], v[1], v[2], v[3]} + Float4{v[4], v[5], v[6], v[7]};
    return (q[0] + q[2]) + (q[1] + q[3]);
}

// Frames outputs at once share every load of the prototype, two partial sums
// each to halve the wait on the multiply-adds.
template <int Frames>
inline __attribute__((always_inline)) void decimateFrames(const float* x, int N, int F, const float* proto,
                                                          float* out) noexcept {
    Float8 a[Frames] = {}, b[Frames] = {};
    for (int i = 0; i < N; i += 16) {
        Float8 p0, p1;
        loadVec(p0, proto + i);
        loadVec(p1, proto + i + 8);
        for (int s = 0; s < Frames; ++s) {
            Float8 x0, x1;
            loadVec(x0, x + s * F + i);
            loadVec(x1, x + s * F + i + 8);
            a[s] += x0 * p0;
            b[s] += x1 * p1;
        }
    }
    for (int s = 0; s < Frames; ++s) {
        const Float8 both = a[s] + b[s];
        out[s] = sum8(both);
    }
}

// out[j] = sum over i < N of x[j * F + i] * proto[i], for j < m.
void decimateRun(const float* x, int m, int N, int F, const float* proto, float* out) noexcept {
    if (N % 16 == 0) {
        int j = 0;
        for (; j + 4 <= m; j += 4) decimateFrames<4>(x + j * F, N, F, proto, out + j);
        for (; j < m; ++j) decimateFrames<1>(x + j * F, N, F, proto, out + j);
        return;
    }
    for (int j = 0; j < m; ++j) {
        float acc[4] = {};
        for (int i = 0; i < N; ++i) acc[i & 3] += x[j * F + i] * proto[i];
        out[j] = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    }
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
    // Linear phase: both halves from one, so the symmetry that decimate relies
    // on holds to the bit.
    for (int n = 0; n < taps; ++n) prototype[n] = static_cast<float>(h[std::min(n, taps - 1 - n)] / sum);

    phases.assign(static_cast<std::size_t>(factor * phaseStride), 0.0f);
    for (int p = 0; p < factor; ++p)
        for (int k = 0; k < tapsPerPhase; ++k) phases[p * phaseStride + k] = prototype[k * factor + p];

    upHistory.assign(static_cast<std::size_t>(2 * channels * phaseStride), 0.0f);
    downHistory.assign(static_cast<std::size_t>(2 * channels * paddedTaps), 0.0f);
    upPos.assign(static_cast<std::size_t>(channels), tapsPerPhase - 1);
    downPos.assign(static_cast<std::size_t>(channels), taps - 1);
    return true;
}

void Oversampler::reset() noexcept {
    std::fill(upHistory.begin(), upHistory.end(), 0.0f);
    std::fill(downHistory.begin(), downHistory.end(), 0.0f);
    std::fill(upPos.begin(), upPos.end(), tapsPerPhase - 1);
    std::fill(downPos.begin(), downPos.end(), taps - 1);
}

void Oversampler::interpolate(const float* const* input, int channelCount, int numSamples,
                              float* const* output) noexcept {
    const int n = std::min(channelCount, channels);
    const int L = tapsPerPhase;
    const int size = 2 * phaseStride;
    const float gain = static_cast<float>(factor);
    for (int c = 0; c < n; ++c) {
        float* line = upHistory.data() + static_cast<std::size_t>(c * size);
        int pos = upPos[c];
        const float* in = input[c];
        float* out = output[c];
        for (int done = 0; done < numSamples;) {
            if (pos == size) pos = rewind(line, size, L - 1);
            const int m = std::min(numSamples - done, size - pos);
            std::copy_n(in + done, m, line + pos);
            // Output j of phase p is the newest L inputs weighted by the
            // prototype's taps p, p + factor, ...: the prototype itself is
            // the phase table laid out tap by tap.
            interpolateRun(line + pos, m, L, factor, prototype.data(), gain,
                           out + static_cast<std::size_t>(done) * static_cast<std::size_t>(factor));
            pos += m;
            done += m;
        }
        upPos[c] = pos;
    }
}

float Oversampler::lowPassWindow(const float* window) const noexcept {
    return dot4(window, prototype.data(), paddedTaps);
}

namespace {

// Frames windows of dot4 at once (n a multiple of 8): lane j of each
// accumulator is dot4's acc[j], and the sums close in dot4's order.
template <int Frames>
inline __attribute__((always_inline)) void dot8Frames(const float* a, const float* b, int n,
                                                      float* out) noexcept {
    Float8 acc[Frames] = {};
    for (int i = 0; i < n; i += 8) {
        Float8 p;
        loadVec(p, b + i);
        for (int s = 0; s < Frames; ++s) {
            Float8 x;
            loadVec(x, a + s + i);
            acc[s] += x * p;
        }
    }
    for (int s = 0; s < Frames; ++s) {
        const Float4 q = Float4{acc[s][0], acc[s][1], acc[s][2], acc[s][3]} +
                         Float4{acc[s][4], acc[s][5], acc[s][6], acc[s][7]};
        out[s] = (q[0] + q[1]) + (q[2] + q[3]);
    }
}

}  // namespace

void Oversampler::lowPassWindows(const float* windows, int count, float* out) const noexcept {
    const float* proto = prototype.data();
    const int n = paddedTaps;
    int k = 0;
    if (n % 8 == 0) {
        for (; k + 8 <= count; k += 8) dot8Frames<8>(windows + k, proto, n, out + k);
        for (; k < count; ++k) dot8Frames<1>(windows + k, proto, n, out + k);
        return;
    }
    for (; k < count; ++k) out[k] = dot4(windows + k, proto, n);
}

void Oversampler::decimate(const float* const* input, int channelCount, int numSamples,
                           float* const* output) noexcept {
    const int n = std::min(channelCount, channels);
    const int N = taps;
    const int size = 2 * paddedTaps;
    for (int c = 0; c < n; ++c) {
        float* line = downHistory.data() + static_cast<std::size_t>(c * size);
        int pos = downPos[c];
        const float* in = input[c];
        float* out = output[c];
        for (int done = 0; done < numSamples;) {
            if (pos + factor > size) pos = rewind(line, pos, N - 1);
            const int m = std::min(numSamples - done, (size - pos) / factor);
            std::copy_n(in + static_cast<std::size_t>(done) * static_cast<std::size_t>(factor), m * factor,
                        line + pos);
            // The prototype is symmetric, so the newest-first window times
            // the prototype is the oldest-first run times the prototype.
            decimateRun(line + pos + factor - N, m, N, factor, prototype.data(), out + done);
            pos += m * factor;
            done += m;
        }
        downPos[c] = pos;
    }
}

}  // namespace velomamp::dsp

#include "cabinets/ir_shaping.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velomamp::cabs {

namespace {

struct Section {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Second-order section with the prototype pole pair of quality q, placed by
// the matched z-transform, its numerator matched to the analogue magnitude.
Section secondOrder(double u, double q, bool highPass) {
    const double sigma = 1.0 / (2.0 * q);
    const double omega = std::sqrt(1.0 - sigma * sigma);
    Section s;
    s.a1 = -2.0 * std::exp(-sigma * u) * std::cos(omega * u);
    s.a2 = std::exp(-2.0 * sigma * u);
    const double sinHalf = std::sin(u / 2.0);
    const double phi1 = sinHalf * sinHalf;
    const double phi0 = 1.0 - phi1;
    const double a0Term = (1.0 + s.a1 + s.a2) * (1.0 + s.a1 + s.a2);
    const double a1Term = (1.0 - s.a1 + s.a2) * (1.0 - s.a1 + s.a2);
    const double a2Term = -4.0 * s.a2;
    const double r = a0Term * phi0 + a1Term * phi1 + a2Term * 4.0 * phi0 * phi1;
    if (highPass) {
        s.b0 = std::sqrt(std::max(r, 0.0)) * q / (4.0 * phi1);
        s.b1 = -2.0 * s.b0;
        s.b2 = s.b0;
    } else {
        const double b1Term = (r * q * q - a0Term * phi0) / phi1;
        s.b0 = (std::sqrt(a0Term) + std::sqrt(std::max(b1Term, 0.0))) / 2.0;
        s.b1 = std::sqrt(a0Term) - s.b0;
        s.b2 = 0.0;
    }
    return s;
}

// First-order low-pass: gain 1 at 0 Hz, 1/sqrt(2) at fc and the analogue
// prototype's gain at the Nyquist frequency.
Section firstOrderLowPass(double fs, double fc) {
    const double v = std::min(0.495 * fs, fc);
    const double theta = 2.0 * std::numbers::pi * v / fs;
    const double ratio = fs / (2.0 * v);
    const double a = 1.0 / std::sqrt(ratio * ratio + 1.0);
    const double w = a * a / 2.0;
    const double c = std::cos(theta);
    const double cc = (1.0 + c) / 2.0;
    const double e = 2.0 * (w * (1.0 - c) - cc) + c;
    const double c2 = cc + w * (1.0 - c) - 0.5;
    const double d = std::sqrt(std::max(e * e - 4.0 * c2 * c2, 0.0)) - e;
    const double p = d > 1e-12 ? 2.0 * c2 / d : 0.0;
    Section s;
    s.b0 = ((1.0 - p) + (1.0 + p) * a) / 2.0;
    s.b1 = ((1.0 - p) - (1.0 + p) * a) / 2.0;
    s.a1 = -p;
    return s;
}

// First-order high-pass, bilinear with prewarping.
Section firstOrderHighPass(double fs, double fc) {
    const double k = std::tan(std::numbers::pi * fc / fs);
    Section s;
    s.b0 = 1.0 / (1.0 + k);
    s.b1 = -s.b0;
    s.a1 = (k - 1.0) / (k + 1.0);
    return s;
}

// Transposed direct form II from zero state; the states are kept in single
// precision between samples.
void run(const Section& s, std::span<float> x) {
    float s1 = 0.0f, s2 = 0.0f;
    for (float& v : x) {
        const double in = v;
        const double y = s.b0 * in + s1;
        s1 = static_cast<float>(s2 + s.b1 * in - s.a1 * y);
        s2 = static_cast<float>(s.b2 * in - s.a2 * y);
        v = static_cast<float>(y);
    }
}

}  // namespace

void applyButterworth(std::span<float> samples, double rate, bool highPass, int slope, float cutoffHz) {
    const double fs = rate;
    const double fc = cutoffHz < 10.0f ? 10.0 : std::min(static_cast<double>(cutoffHz), 0.49 * fs);
    const double u = 2.0 * std::numbers::pi * fc / fs;
    auto firstOrder = [&] { return highPass ? firstOrderHighPass(fs, fc) : firstOrderLowPass(fs, fc); };
    // Pole pairs (and the real pole) of the Butterworth prototypes of order
    // 2, 3, 4 and 8, lowest Q first.
    switch (slope) {
        case 6:
            run(firstOrder(), samples);
            break;
        case 18:
            run(firstOrder(), samples);
            run(secondOrder(u, 1.0, highPass), samples);
            break;
        case 24:
            for (double q : {0.5411961, 1.30656296}) run(secondOrder(u, q, highPass), samples);
            break;
        case 48:
            for (double q : {0.50979558, 0.60134489, 0.89997622, 2.56291545})
                run(secondOrder(u, q, highPass), samples);
            break;
        default:
            run(secondOrder(u, 0.70710678, highPass), samples);
            break;
    }
}

void shapeIr(const IrShaping& settings, std::vector<float>& samples, double rate) {
    const auto n = static_cast<long long>(samples.size());
    long long keep = n;
    if (settings.trimOn) {
        const float wanted = static_cast<float>(n) * settings.trim;
        // Beyond the length (an infinite or huge fraction among them) keeps it
        // all; rounding such a value first would not fit the integer.
        keep = wanted >= static_cast<float>(n) ? n : std::isfinite(wanted) ? std::llrint(wanted) : 0;
        if (keep < std::min<long long>(n, 64)) keep = 64;
        keep = std::min(keep, n);
    }
    samples.resize(static_cast<std::size_t>(keep));
    if (keep < n) {
        // At most 4 ms and at most a quarter of what is kept; the last
        // sample becomes 0.
        const long long fade = std::min<long long>(keep / 4, std::llround(rate * 0.004));
        for (long long i = 0; i < fade; ++i) {
            const float g = 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i + 1) /
                                            static_cast<float>(fade)) +
                            0.5f;
            samples[static_cast<std::size_t>(keep - fade + i)] *= g;
        }
    }
    if (settings.highPassOn)
        applyButterworth(samples, rate, true, settings.highPassSlope, settings.highPassHz);
    if (settings.lowPassOn) applyButterworth(samples, rate, false, settings.lowPassSlope, settings.lowPassHz);
    if (settings.invert)
        for (float& v : samples) v = -v;
}

}  // namespace velomamp::cabs

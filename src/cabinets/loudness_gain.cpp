#include "cabinets/loudness_gain.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "cabinets/complex_fft.h"

namespace velomamp::cabs {

float loudnessGain(const float* s, int count, double rate, LoudnessWeighting weighting) {
    if (s == nullptr || count <= 0 || !(rate > 0.0)) return 1.0f;
    // The first second; a rate beyond the count is not rounded (it may not fit a long).
    const long long m = rate >= static_cast<double>(count) ? count : std::lround(rate);
    long long n = 256;
    while (n < std::min<long long>(2 * m, 2097152)) n *= 2;
    std::vector<std::complex<float>> bins(static_cast<std::size_t>(n));
    // At rates above about 2 MHz a second outgrows the largest transform: what
    // does not fit is left out rather than written past the end.
    const long long filled = std::min(m, n);
    for (long long i = 0; i < filled; ++i) bins[static_cast<std::size_t>(i)] = {s[i], 0.0f};
    dsp::complexFft(bins.data(), static_cast<int>(n), false);

    const long long half = n / 2;
    const long long last = weighting == LoudnessWeighting::guitar ? half : half - 1;
    double weighted = 0.0, weights = 0.0;
    for (long long k = 1; k <= last; ++k) {
        const double re = bins[static_cast<std::size_t>(k)].real();
        const double im = bins[static_cast<std::size_t>(k)].imag();
        const double power = k == half ? re * re : re * re + im * im;
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        double w;
        if (weighting == LoudnessWeighting::guitar) {
            w = 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        } else {
            w = 1.0 / ((1.0 + std::pow(f / 120.0, 4.0)) * (1.0 + std::pow(40.0 / f, 4.0)));
        }
        weighted += w * power;
        weights += w;
    }
    const double mean = weights > 0.0 ? weighted / weights : 0.0;
    if (mean < 1e-6) return 1.0f;
    const auto g = static_cast<float>(-10.0 * std::log10(mean));
    if (g < -30.0f) return 0.031622775f;
    return static_cast<float>(std::pow(10.0, std::min(g, 30.0f) / 20.0));
}

}  // namespace velomamp::cabs

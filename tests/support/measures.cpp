/*
 * Reduces a span of samples to one figure, accumulating in double so that long float signals lose
 * little to rounding. The level measures share toDb, which maps silence to minus infinity, and the
 * float form of relativeErrorDb widens its reference and hands over to the double form.
 */
#include "support/measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace velotest {

double toDb(double gain) {
    return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

double rms(std::span<const float> x) {
    if (x.empty()) return 0.0;
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

double rmsDb(std::span<const float> x) { return toDb(rms(x)); }

double peak(std::span<const float> x) {
    double p = 0.0;
    // A NaN sample leaves p as it was, because the comparison inside std::max is false; allFinite
    // is the check that reports it.
    for (float v : x) p = std::max(p, static_cast<double>(std::abs(v)));
    return p;
}

double relativeErrorDb(std::span<const float> out, std::span<const double> ref) {
    // Only the common length is compared, so a longer tail on either side does not count.
    const size_t n = std::min(out.size(), ref.size());
    double err = 0.0, sig = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(out[i]) - ref[i];
        err += d * d;
        sig += ref[i] * ref[i];
    }
    // Tested before the silent reference, so two silent signals count as equal and give minus
    // infinity.
    if (err == 0.0) return -std::numeric_limits<double>::infinity();
    if (sig == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(err / sig);
}

double relativeErrorDb(std::span<const float> out, std::span<const float> ref) {
    std::vector<double> r(ref.begin(), ref.end());
    return relativeErrorDb(out, std::span<const double>(r));
}

double amplitudeAt(std::span<const float> x, double frequencyHz, double sampleRate) {
    const size_t n = x.size();
    if (n < 2) return 0.0;
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                 static_cast<double>(n - 1));
        const double v = hann * x[i];
        re += v * std::cos(w * static_cast<double>(i));
        im -= v * std::sin(w * static_cast<double>(i));
        windowSum += hann;
    }
    // A sine of amplitude A correlates to about A/2 times the window's sum, so doubling and
    // dividing by that sum gives A back.
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

double maxStep(std::span<const float> x) {
    double m = 0.0;
    for (size_t i = 1; i < x.size(); ++i)
        m = std::max(m, static_cast<double>(std::abs(x[i] - x[i - 1])));
    return m;
}

bool allFinite(std::span<const float> x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace velotest

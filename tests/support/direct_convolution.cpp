/*
 * Computes reference convolution samples, picks which outputs to compare, and measures the error
 * at those.
 */
#include "support/direct_convolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velotest {

double convolvedSampleAt(std::span<const float> h, std::span<const float> x, int n) {
    const int last = std::min<int>(n, static_cast<int>(h.size()) - 1);
    double sum = 0.0;
    // The bounds keep n - k inside x: with 3 taps, 5 inputs and n = 6, only k = 2 remains. Past
    // the tail the sum is 0.
    for (int k = std::max(0, n - static_cast<int>(x.size()) + 1); k <= last; ++k)
        sum += static_cast<double>(h[k]) * x[n - k];
    return sum;
}

std::vector<int> convolutionCheckpoints(int numSamples, int head, int count, int run) {
    std::vector<int> idx;
    for (int n = 0; n < std::min(head, numSamples); ++n) idx.push_back(n);
    if (numSamples > head && count > 0) {
        for (int r = 1; r <= count; ++r) {
            // With 100 samples, head 10 and count 3 the runs end at 40, 70 and 100.
            const int end = head + static_cast<int>((static_cast<long long>(numSamples - head) * r) / count);
            for (int n = std::max(head, end - run); n < end; ++n) idx.push_back(n);
        }
    }
    // Long runs can overlap, and unique drops only neighbouring duplicates, so sorting comes
    // first.
    std::sort(idx.begin(), idx.end());
    idx.erase(std::unique(idx.begin(), idx.end()), idx.end());
    return idx;
}

double relativeErrorDbAt(std::span<const float> out, std::span<const int> idx, std::span<const double> ref) {
    double err = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
        const double d = out[idx[i]] - ref[i];
        err += d * d;
        energy += ref[i] * ref[i];
    }
    // Tested first, so an exact match with a silent reference gives minus infinity, not 0 / 0.
    if (err == 0.0) return -std::numeric_limits<double>::infinity();
    if (energy == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(err / energy);
}

}  // namespace velotest

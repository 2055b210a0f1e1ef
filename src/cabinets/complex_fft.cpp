/*
 * Puts the points in bit-reversed order, then merges transforms of length 1 into 2, 4 and so on up
 * to n, each pass relying on halves the previous one finished.
 */
#include "cabinets/complex_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace velomamp::dsp {

void complexFft(std::complex<float>* data, int n, bool inverse) {
    // The bit reversal below would index past the end for other sizes.
    if (data == nullptr || n < 2 || (n & (n - 1)) != 0) return;
    // j is i with its bits mirrored, stepped by a carry running down from the top bit: for n = 8
    // it goes 4, 2, 6, 1.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / len;
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const int half = len / 2;
        for (int group = 0; group < n; group += len) {
            std::complex<double> w(1.0, 0.0);
            for (int k = 0; k < half; ++k) {
                std::complex<float>& a = data[group + k];
                std::complex<float>& b = data[group + k + half];
                const std::complex<float> t = std::complex<float>(w) * b;
                b = a - t;
                a = a + t;
                w *= step;
            }
        }
    }
}

}  // namespace velomamp::dsp

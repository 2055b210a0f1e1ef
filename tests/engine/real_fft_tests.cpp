#include "engine/convolution/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "support/signals.h"

namespace {

using velomamp::dsp::RealFft;

TEST(RealFft, AcceptsOnlyPowersOfTwoFrom32) {
    RealFft fft;
    for (int n : {0, 16, 31, 48, 100, 4095, 134217728}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(fft.setup(n));
        EXPECT_EQ(fft.size(), 0);
    }
    for (int n : {32, 256, 4096}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(fft.setup(n));
        EXPECT_EQ(fft.size(), n);
    }
}

TEST(RealFft, InverseUndoesForward) {
    for (int n : {32, 512, 4096}) {
        SCOPED_TRACE(n);
        RealFft fft;
        ASSERT_TRUE(fft.setup(n));
        const auto x = velotest::whiteNoise(n, 1.0f, 3);
        std::vector<float> spectrum(n), back(n);
        fft.forward(x.data(), spectrum.data());
        fft.inverse(spectrum.data(), back.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 2e-6f) << i;
    }
}

// The spectrum is the DFT in the documented layout (real parts of bins 0 ..
// n/2 - 1, the Nyquist bin, imaginary parts of bins 1 .. n/2 - 1), from
// input at any alignment and in place; the inverse takes it back the same way.
// 16384 is made of two transforms of half the points (every 61st bin and
// the edges of the halves are checked there).
TEST(RealFft, ForwardIsTheDftInSplitLayout) {
    for (int n : {32, 64, 2048, 16384}) {
        RealFft fft;
        ASSERT_TRUE(fft.setup(n));
        const int half = n / 2;
        const auto x = velotest::whiteNoise(n, 1.0f, 9);
        std::vector<int> bins;
        for (int k = 0; k <= half; k += n > 2048 ? 61 : 1) bins.push_back(k);
        for (int k : {1, half / 2 - 1, half / 2, half / 2 + 1, half - 1, half}) bins.push_back(k);
        std::vector<std::pair<int, double>> expected;  // float index, value
        for (int k : bins) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j) {
                const double phase = -2.0 * M_PI * static_cast<double>((static_cast<long long>(k) * j) % n) / n;
                re += x[j] * std::cos(phase);
                im += x[j] * std::sin(phase);
            }
            expected.emplace_back(k, re);
            if (k > 0 && k < half) expected.emplace_back(half + k, im);
        }
        for (int shift : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " input shifted by " << shift);
            std::vector<float> buffer(n + 1);
            std::copy(x.begin(), x.end(), buffer.begin() + shift);
            float* in = buffer.data() + shift;
            fft.forward(in, in);
            for (auto [i, value] : expected) ASSERT_NEAR(in[i], value, 1e-4 * std::sqrt(n)) << i;
            fft.inverse(in, in);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(in[i], x[i], 2e-6f) << i;
        }
    }
}

// Multiplying spectra is cyclic convolution in time: checked against a direct
// double-precision cyclic convolution, on top of what the accumulator held.
TEST(RealFft, MultiplyAccumulateIsCyclicConvolution) {
    for (int n : {32, 256, 2048}) {
        SCOPED_TRACE(n);
        RealFft fft;
        ASSERT_TRUE(fft.setup(n));
        const auto a = velotest::whiteNoise(n, 1.0f, 5);
        const auto b = velotest::whiteNoise(n, 1.0f, 6);
        const auto c = velotest::whiteNoise(n, 1.0f, 7);
        std::vector<float> sa(n), sb(n), acc(n), result(n);
        fft.forward(a.data(), sa.data());
        fft.forward(b.data(), sb.data());
        fft.forward(c.data(), acc.data());
        fft.multiplyAccumulate(sa.data(), sb.data(), acc.data());
        fft.inverse(acc.data(), result.data());
        for (int i = 0; i < n; ++i) {
            double expected = c[i];
            for (int k = 0; k < n; ++k) expected += static_cast<double>(a[k]) * b[(i - k + n) % n];
            ASSERT_NEAR(result[i], expected, 1e-4 * std::sqrt(n)) << i;
        }
    }
}

}  // namespace

// Several products at once give exactly the sums of one call per product, in
// order, at every size the convolver uses and for one to five products.
TEST(RealFft, ManyProductsAtOnceSumAsSingleCalls) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n : {256, 4096}) {
        velomamp::dsp::RealFft fft;
        ASSERT_TRUE(fft.setup(n));
        for (int count = 1; count <= 5; ++count) {
            SCOPED_TRACE(testing::Message() << "n " << n << " count " << count);
            std::vector<std::vector<float>> a(count, std::vector<float>(n)), b(count, std::vector<float>(n));
            std::vector<const float*> pa, pb;
            for (int j = 0; j < count; ++j) {
                for (auto& v : a[j]) v = u(rng);
                for (auto& v : b[j]) v = u(rng);
                pa.push_back(a[j].data());
                pb.push_back(b[j].data());
            }
            std::vector<float> one(n), many(n);
            for (auto& v : one) v = u(rng);
            many = one;
            for (int j = 0; j < count; ++j) fft.multiplyAccumulate(a[j].data(), b[j].data(), one.data());
            fft.multiplyAccumulate(pa.data(), pb.data(), count, many.data());
            EXPECT_EQ(many, one);
        }
    }
}

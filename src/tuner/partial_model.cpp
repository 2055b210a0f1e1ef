// Closed-form spectrum of a damped partial under the Hann window, and the
// residual and Jacobian of a group of partials against the measured bins.
#include <cmath>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

// Evaluates s0 = sum w[t] z^t and s1 = sum t w[t] z^t for t below windowLength in closed form,
// with the Hann window w split into a constant and two opposite rotations. The caller passes zN =
// z^windowLength. All three sums reuse it, which holds only while windowRotation raised to
// windowLength is 1.
void Tracker::hannGeometricSums(Complex& s0, Complex& s1, Complex z, Complex zN) const noexcept {
    const double n = windowLength;
    auto sums = [&](Complex u, Complex& p0, Complex& p1) {
        const Complex d = u - 1.0;
        // At u = 1 the quotients turn into 0/0, so a first-order expansion takes over. With d = 0
        // and n = 4 it gives 4 and 6.
        if (std::norm(d) < 1e-20) {
            p0 = n + n * (n - 1) / 2 * d;
            p1 = n * (n - 1) / 2 + n * (n - 1) * (2 * n - 1) / 6 * d;
        } else {
            p0 = (zN - 1.0) / d;
            p1 = (n * zN * d - (zN - 1.0) * u) / (d * d);
        }
    };
    Complex a0, a1, b0, b1, c0, c1;
    sums(z, a0, a1);
    sums(z * windowRotation, b0, b1);
    sums(z * std::conj(windowRotation), c0, c1);
    s0 = 0.5 * a0 - 0.25 * (b0 + c0);
    s1 = 0.5 * a1 - 0.25 * (b1 + c1);
}

void Tracker::partialKernel(std::int32_t firstBin, std::int32_t binCount, Complex* g0, Complex* g1,
                            Complex* g0img, double omega, double decay, Complex* g1img,
                            bool withImage) noexcept {
    if (binCount < 1) return;
    workCounter += 16.0 * binCount;
    const double binStep = 2.0 * std::numbers::pi / fftSize;
    const double n = windowLength;
    // One bin up turns z by -binStep, so a single multiplication replaces new exponentials. zN has
    // to step along with z, or it stops being its n-th power.
    const Complex rho = std::polar(1.0, -binStep);
    const Complex rhoN = std::polar(1.0, -binStep * n);
    const double k0 = binStep * firstBin;
    Complex z = std::polar(std::exp(-decay), omega - k0);
    Complex zN = std::polar(std::exp(-n * decay), n * (omega - k0));
    Complex y = std::polar(std::exp(-decay), -(omega + k0));
    Complex yN = std::polar(std::exp(-n * decay), -n * (omega + k0));
    for (std::int32_t j = 0; j < binCount; ++j) {
        hannGeometricSums(g0[j], g1[j], z, zN);
        if (withImage) {
            hannGeometricSums(g0img[j], g1img[j], y, yN);
            y *= rho;
            yN *= rhoN;
        } else {
            g0img[j] = g1img[j] = Complex(0, 0);
        }
        z *= rho;
        zN *= rhoN;
    }
}

double Tracker::groupResidual(const PartialGroup& group, std::int32_t count, const double* tuples,
                              double* residualOut, double* jacobianOut) noexcept {
    const std::int32_t nb = group.lastBin - group.firstBin + 1;
    if (nb <= 0) return 0;
    for (std::int32_t j = 0; j < nb; ++j) {
        residualOut[2 * j] = groupBins[static_cast<std::size_t>(j)].real();
        residualOut[2 * j + 1] = groupBins[static_cast<std::size_t>(j)].imag();
    }
    const Complex i1(0, 1);
    for (std::int32_t c = 0; c < count; ++c) {
        const Complex a(tuples[4 * c], tuples[4 * c + 1]);
        const double omega = tuples[4 * c + 2];
        const double decay = tuples[4 * c + 3];
        Complex* g0 = kernelSlot(c, 0);
        Complex* g1 = kernelSlot(c, 1);
        Complex* g0i = kernelSlot(c, 2);
        Complex* g1i = kernelSlot(c, 3);
        partialKernel(group.firstBin, nb, g0, g1, g0i, omega, decay, g1i, 2.0 * omega / windowBin < 80.0);
        for (std::int32_t j = 0; j < nb; ++j) {
            // A real partial is a complex tone plus its conjugate, hence conj(a) on the image
            // kernel. The residual is measured minus modelled, with real and imaginary parts in
            // alternate rows.
            const Complex model = a * g0[j] + std::conj(a) * g0i[j];
            residualOut[2 * j] -= model.real();
            residualOut[2 * j + 1] -= model.imag();
            // Derivatives of the model, not of the residual, by Re a, Im a, omega and decay. The
            // last two bring down a factor t, which is why they use the g1 sums.
            const Complex d[4] = {g0[j] + g0i[j], i1 * (g0[j] - g0i[j]),
                                  i1 * a * g1[j] - i1 * std::conj(a) * g1i[j],
                                  -(a * g1[j] + std::conj(a) * g1i[j])};
            // Rows are 32 doubles wide with four columns per partial, so count may be at most 8.
            double* re = jacobianOut + static_cast<std::size_t>(2 * j) * 32;
            double* im = re + 32;
            for (int p = 0; p < 4; ++p) {
                re[4 * c + p] = d[p].real();
                im[4 * c + p] = d[p].imag();
            }
        }
    }
    double rss = 0;
    for (std::int32_t j = 0; j < 2 * nb; ++j) rss += residualOut[j] * residualOut[j];
    return rss;
}

}  // namespace velomamp::tuner

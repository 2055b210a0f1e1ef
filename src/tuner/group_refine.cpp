// Maximum a posteriori refinement of one group of partials against its band
// of the pass spectrum (Levenberg-Marquardt over the damped-partial model).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

// Factorises m in place into its lower Cholesky factor, then substitutes forwards and backwards so
// that rhs becomes the solution. Just the lower triangle is read, and m is overwritten, so callers
// pass a copy. For m = {{4, 2}, {2, 5}} and rhs = {8, 12} the factor is {{2}, {1, 2}}, the forward
// pass gives {4, 4} and the backward pass {1, 2}.
bool choleskySolve(double (*m)[32], double* rhs, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j <= i; ++j) {
            double s = m[i][j];
            for (std::uint32_t k = 0; k < j; ++k) s -= m[i][k] * m[j][k];
            if (j < i) {
                m[i][j] = s / m[j][j];
            } else {
                // Written as a negation so that a NaN pivot fails too; rhs is still untouched at
                // this point.
                if (!(s > 0)) return false;
                m[i][i] = std::sqrt(s);
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        double s = rhs[i];
        for (std::uint32_t k = 0; k < i; ++k) s -= m[i][k] * rhs[k];
        rhs[i] = s / m[i][i];
    }
    for (std::uint32_t ii = n; ii-- > 0;) {
        double s = rhs[ii];
        for (std::uint32_t k = ii + 1; k < n; ++k) s -= m[k][ii] * rhs[k];
        rhs[ii] = s / m[ii][ii];
    }
    return true;
}

namespace {

// H = J^T J / sigma2 and g = J^T r / sigma2 over `rows` rows of 32 columns,
// of which the first p are used; zero entries are skipped.
void normalEquations(const double* jac, const double* res, std::int32_t rows, int p, double sigma2,
                     double (*h)[32], double* g) noexcept {
    for (int a = 0; a < p; ++a) {
        g[a] = 0;
        for (int b = 0; b < p; ++b) h[a][b] = 0;
    }
    for (std::int32_t r = 0; r < rows; ++r) {
        const double* row = jac + static_cast<std::size_t>(r) * 32;
        for (int a = 0; a < p; ++a) {
            const double ja = row[a];
            if (ja == 0) continue;
            g[a] += ja * res[r];
            for (int b = 0; b <= a; ++b)
                if (row[b] != 0) h[a][b] += ja * row[b];
        }
    }
    // The loop above filled just the lower triangle, so the upper one is mirrored here.
    for (int a = 0; a < p; ++a) {
        g[a] /= sigma2;
        for (int b = 0; b <= a; ++b) {
            h[a][b] /= sigma2;
            h[b][a] = h[a][b];
        }
    }
}

}  // namespace

// The kernels go into slot 0's shared scratch, overwriting what was there. The conjugate amplitude
// weights the mirror at -omega that a real signal has; 2 * omega is the distance between the two,
// which the last argument compares in window bins.
void Tracker::subtractPartial(const Partial& p, std::int32_t firstBin, std::int32_t binCount,
                              Complex* bins) noexcept {
    Complex* g0 = kernelSlot(0, 0);
    Complex* g0i = kernelSlot(0, 2);
    partialKernel(firstBin, binCount, g0, kernelSlot(0, 1), g0i, p.omega, p.decay, kernelSlot(0, 3),
                  2.0 * p.omega / windowBin < 80.0);
    for (std::int32_t j = 0; j < binCount; ++j)
        bins[j] -= p.amplitude * g0[j] + std::conj(p.amplitude) * g0i[j];
}

double Tracker::modelledEnergy(const Partial& p, std::int32_t firstBin, std::int32_t binCount) noexcept {
    Complex* g0 = kernelSlot(0, 0);
    Complex* g0i = kernelSlot(0, 2);
    partialKernel(firstBin, binCount, g0, kernelSlot(0, 1), g0i, p.omega, p.decay, kernelSlot(0, 3),
                  2.0 * p.omega / windowBin < 80.0);
    double e = 0;
    for (std::int32_t j = 0; j < binCount; ++j)
        e += std::norm(p.amplitude * g0[j] + std::conj(p.amplitude) * g0i[j]);
    return e;
}

// Fits the group's active partials jointly: amplitudes are first solved linearly, then all four
// parameters are iterated, and the variances come last. The stages rely on res, jac and rss
// describing the current theta, so a change to theta has to be followed by groupResidual or by
// swapping in the trial buffers.
void Tracker::refineSpectrum(std::int32_t gi, std::int32_t maxIterations, bool amplitudesOnly) noexcept {
    PartialGroup& g = groups[gi];
    const std::int32_t nb = g.lastBin - g.firstBin + 1;
    const double binStep = 2.0 * std::numbers::pi / fftSize;
    const double n = windowLength;
    const double f = fftSize;
    const double sigma2 = noiseVariance;
    const double inf = std::numeric_limits<double>::infinity();

    // 1-2. The band less the partials of other groups near it.
    for (std::int32_t j = 0; j < nb; ++j)
        groupBins[static_cast<std::size_t>(j)] = spectrum[static_cast<std::size_t>(g.firstBin + j)];
    // Partials more than 16 window bins outside the band are left in, as their share of it is
    // taken to be negligible.
    const double lo = g.firstBin * binStep - 16 * windowBin;
    const double hi = g.lastBin * binStep + 16 * windowBin;
    for (std::int32_t i = 0; i < partialCount; ++i) {
        if (i >= g.firstPartial && i < g.firstPartial + g.partialCount) continue;
        const Partial& p = partials[i];
        if (!p.active || p.omega < lo || p.omega > hi || p.amplitude == Complex(0, 0)) continue;
        subtractPartial(p, g.firstBin, nb, groupBins.data());
    }
    // 3-4.
    double energy = 0, mx = 0;
    for (std::int32_t j = 0; j < nb; ++j) {
        const Complex v = groupBins[static_cast<std::size_t>(j)];
        // An infinite part gives infinite energy even if the other part is NaN, where std::norm
        // would return NaN.
        energy += (std::isinf(v.real()) || std::isinf(v.imag())) ? inf : std::norm(v);
        mx = std::max(mx, std::abs(v));
    }
    g.energy = energy;
    // The amplitude prior has mean zero and a deviation tied to the band's peak: mx = 300 and n =
    // 1200 give ap = 1. The floor keeps the precision finite for an empty band.
    const double ap = std::max(1e-30, 4 * mx / n);
    amplitudePrecision = 1.0 / (ap * ap);

    // 5. Active list.
    std::int32_t active[8];
    // Eight partials of four parameters fill the 32 columns of the matrices, so further active
    // ones are not fitted.
    int m = 0;
    for (std::int32_t i = g.firstPartial; i < g.firstPartial + g.partialCount && m < 8; ++i)
        if (partials[i].active) active[m++] = i;
    if (m == 0) {
        g.residualEnergy = g.energy;
        return;
    }
    const int p = 4 * m;
    double theta[32];
    for (int c = 0; c < m; ++c) {
        const Partial& q = partials[active[c]];
        theta[4 * c] = q.amplitude.real();
        theta[4 * c + 1] = q.amplitude.imag();
        theta[4 * c + 2] = q.omega;
        theta[4 * c + 3] = q.decay;
    }
    // Squared distances from the prior means in standard deviations, on the same scale as rss /
    // sigma2: a frequency two deviations off adds 4. A deviation of zero or less means that the
    // parameter has no prior.
    auto priorCost = [&](const double* th) {
        double c = 0;
        for (int k = 0; k < m; ++k) {
            const Partial& q = partials[active[k]];
            c += amplitudePrecision * (th[4 * k] * th[4 * k] + th[4 * k + 1] * th[4 * k + 1]);
            if (q.omegaPriorSd > 0) {
                const double z = (th[4 * k + 2] - q.omegaPriorMean) / q.omegaPriorSd;
                c += z * z;
            }
            if (q.decayPriorSd > 0) {
                const double z = (th[4 * k + 3] - q.decayPriorMean) / q.decayPriorSd;
                c += z * z;
            }
        }
        return c;
    };
    double* res = residual.data();
    double* jac = jacobian.data();
    double* tRes = trialResidual.data();
    double* tJac = trialJacobian.data();
    // Each complex bin gives two real rows.
    const std::int32_t rows = 2 * nb;
    const double buildCost = 2.0 * nb * p * (p + 1);

    // 6-7. Least-squares amplitudes for the current frequencies and decays.
    double rss = groupResidual(g, m, theta, res, jac);
    workCounter += buildCost;
    {
        // With frequencies and decays fixed the model is linear in the amplitudes, so one solve
        // reaches the minimum without iterating.
        double h[32][32], grad[32];
        normalEquations(jac, res, rows, p, sigma2, h, grad);
        double a[32][32], rhs[32];
        const int q = 2 * m;
        for (int r = 0; r < q; ++r) {
            // Picks the amplitude columns out of the full layout: r = 0, 1, 2, 3 map to 0, 1, 4,
            // 5.
            const int pr = 4 * (r / 2) + (r % 2);
            rhs[r] = grad[pr];
            for (int c = 0; c < q; ++c) a[r][c] = h[pr][4 * (c / 2) + (c % 2)];
            // The slight lift of the diagonal helps the factorisation when two partials nearly
            // coincide.
            a[r][r] *= 1.000000001;
        }
        if (choleskySolve(a, rhs, static_cast<std::uint32_t>(q)))
            for (int r = 0; r < q; ++r) theta[4 * (r / 2) + (r % 2)] += rhs[r];
        // Run even if the solve failed and theta kept its old amplitudes; jac has to match the new
        // ones before the iteration uses it.
        rss = groupResidual(g, m, theta, res, jac);
    }
    if (amplitudesOnly) {
        for (int c = 0; c < m; ++c) partials[active[c]].amplitude = Complex(theta[4 * c], theta[4 * c + 1]);
        g.residualEnergy = rss;
        g.cost = rss / sigma2 + priorCost(theta);
        return;
    }

    // 9. Levenberg-Marquardt.
    double cost = rss / sigma2 + priorCost(theta);
    double lambda = 1e-3;
    int accepted = 0;
    // The limit counts accepted steps, not trials.
    while (maxIterations > 0 && accepted < maxIterations) {
        workCounter += buildCost;
        double h[32][32], grad[32];
        normalEquations(jac, res, rows, p, sigma2, h, grad);
        for (int c = 0; c < m; ++c) {
            const Partial& q = partials[active[c]];
            // A prior adds its precision to the curvature and its pull towards the mean to the
            // downhill direction; the amplitudes' mean is zero.
            h[4 * c][4 * c] += amplitudePrecision;
            grad[4 * c] -= amplitudePrecision * theta[4 * c];
            h[4 * c + 1][4 * c + 1] += amplitudePrecision;
            grad[4 * c + 1] -= amplitudePrecision * theta[4 * c + 1];
            if (q.omegaPriorSd > 0) {
                const double iv = 1.0 / (q.omegaPriorSd * q.omegaPriorSd);
                h[4 * c + 2][4 * c + 2] += iv;
                grad[4 * c + 2] -= (theta[4 * c + 2] - q.omegaPriorMean) * iv;
            }
            if (q.decayPriorSd > 0) {
                const double iv = 1.0 / (q.decayPriorSd * q.decayPriorSd);
                h[4 * c + 3][4 * c + 3] += iv;
                grad[4 * c + 3] -= (theta[4 * c + 3] - q.decayPriorMean) * iv;
            }
        }
        double dmax = 0;
        for (int i = 0; i < p; ++i) dmax = std::max(dmax, h[i][i]);
        bool stepTaken = false;
        double trialTheta[32], trialRss = 0, trialCost = 0;
        for (int trial = 0; trial < 10; ++trial) {
            double a[32][32], delta[32];
            for (int r = 0; r < p; ++r) {
                for (int c = 0; c < p; ++c) a[r][c] = h[r][c];
                // Damping scales with each parameter's own curvature, so their different units
                // don't matter: h = 200 at lambda = 1e-3 gains 0.2. The dmax floor covers a
                // parameter without curvature, such as the frequency of a partial with zero
                // amplitude, and 1e-300 an all-zero matrix.
                a[r][r] += lambda * std::max(1e-12 * dmax, h[r][r]) + 1e-300;
                delta[r] = grad[r];
            }
            if (!choleskySolve(a, delta, static_cast<std::uint32_t>(p))) {
                lambda *= 10;
                continue;
            }
            for (int i = 0; i < p; ++i) trialTheta[i] = theta[i] + delta[i];
            // Limits are applied before the cost is evaluated, so a step is judged at the point
            // that would really be kept.
            for (int c = 0; c < m; ++c) {
                const Partial& q = partials[active[c]];
                trialTheta[4 * c + 2] = std::clamp(trialTheta[4 * c + 2], q.omegaMin, q.omegaMax);
                trialTheta[4 * c + 3] = std::clamp(trialTheta[4 * c + 3], -1.0 / n, 40.0 / n);
            }
            trialRss = groupResidual(g, m, trialTheta, tRes, tJac);
            trialCost = trialRss / sigma2 + priorCost(trialTheta);
            // A NaN cost fails this test and is rejected like a worse one.
            if (trialCost < cost) {
                stepTaken = true;
                break;
            }
            lambda *= 8;
        }
        // Ten trials without gain end the fit; theta, res and jac still hold the last accepted
        // point.
        if (!stepTaken) break;
        const double decrease = cost - trialCost;
        std::copy(trialTheta, trialTheta + p, theta);
        // Swapping pointers makes the trial's residual and Jacobian current without rebuilding
        // them; the old buffers become scratch for the next trial.
        std::swap(res, tRes);
        std::swap(jac, tJac);
        cost = trialCost;
        rss = trialRss;
        ++accepted;
        // Stops once a step gains almost nothing: at a cost of 100 that is below about 1e-8.
        if (trialCost * 1e-10 + 1e-12 > decrease) break;
        lambda = std::max(1e-12, 0.2 * lambda);
    }

    // 10. Swap test: partials whose fits suit each other's priors better.
    auto misfit = [&](int c, double omega, double decay) {
        const Partial& q = partials[active[c]];
        double v = 0;
        if (q.omegaPriorSd > 0) {
            const double z = (omega - q.omegaPriorMean) / q.omegaPriorSd;
            v += z * z;
        }
        if (q.decayPriorSd > 0) {
            const double z = (decay - q.decayPriorMean) / q.decayPriorSd;
            v += z * z;
        }
        return v;
    };
    bool anySwap = false;
    // A swap can make another one worthwhile, so passes repeat until one changes nothing, m at
    // most.
    for (int round = 0; round < m; ++round) {
        bool swapped = false;
        for (int i = 0; i < m; ++i) {
            for (int j = i + 1; j < m; ++j) {
                const double oi = theta[4 * i + 2], di = theta[4 * i + 3];
                const double oj = theta[4 * j + 2], dj = theta[4 * j + 3];
                const double own = misfit(i, oi, di) + misfit(j, oj, dj);
                const double crossed = misfit(i, oj, dj) + misfit(j, oi, di);
                const Partial& pi = partials[active[i]];
                const Partial& pj = partials[active[j]];
                // The factor stops rounding noise from swapping equal fits, and the range tests
                // keep both frequencies inside their new owners' limits. With prior means 1.00 and
                // 1.01, deviations 0.005 and fits 1.01 and 1.00, own is 8 and crossed 0, so they
                // swap.
                if (own * 0.999999999 > crossed && oi >= pj.omegaMin && oi <= pj.omegaMax &&
                    oj >= pi.omegaMin && oj <= pi.omegaMax) {
                    for (int k = 0; k < 4; ++k) std::swap(theta[4 * i + k], theta[4 * j + k]);
                    swapped = anySwap = true;
                }
            }
        }
        if (!swapped) break;
    }
    // The summed model is unchanged, but the Jacobian's columns follow the order of theta and are
    // needed for the variances below.
    if (anySwap) rss = groupResidual(g, m, theta, res, jac);

    // 11. Write back.
    for (int c = 0; c < m; ++c) {
        Partial& q = partials[active[c]];
        q.amplitude = Complex(theta[4 * c], theta[4 * c + 1]);
        q.omega = theta[4 * c + 2];
        q.decay = theta[4 * c + 3];
    }
    g.residualEnergy = rss;
    g.cost = rss / sigma2 + priorCost(theta);

    // 12-13. Noise level of the fit and the frequency variances.
    const double s2 = std::max(rss / std::max(1.0, nb - 2.0 * m * f / n), noisePower);
    // Half of the variance goes to each real row, and f / n offsets the overlap between padded
    // bins, which would otherwise count the same evidence repeatedly.
    const double sigmaP2 = 0.5 * s2 * f / n;
    workCounter += buildCost;
    double h[32][32], grad[32];
    normalEquations(jac, res, rows, p, sigmaP2, h, grad);
    for (int c = 0; c < m; ++c) {
        Partial& target = partials[active[c]];
        if (target.string < 0) continue;
        // Built afresh for each target, since the solve destroys it and the omitted prior differs.
        double a[32][32], e[32];
        for (int r = 0; r < p; ++r) {
            for (int k = 0; k < p; ++k) a[r][k] = h[r][k];
            e[r] = 0;
        }
        for (int k = 0; k < m; ++k) {
            const Partial& q = partials[active[k]];
            a[4 * k][4 * k] += amplitudePrecision;
            a[4 * k + 1][4 * k + 1] += amplitudePrecision;
            // The target's own frequency prior is left out, so its variance tells what the
            // spectrum says about it rather than what was assumed.
            if (k != c && q.omegaPriorSd > 0)
                a[4 * k + 2][4 * k + 2] += 1.0 / (q.omegaPriorSd * q.omegaPriorSd);
            if (q.decayPriorSd > 0) a[4 * k + 3][4 * k + 3] += 1.0 / (q.decayPriorSd * q.decayPriorSd);
        }
        for (int r = 0; r < p; ++r) a[r][r] *= 1.000000000001;
        // Solving against a unit vector yields one column of the inverse; its own entry is the
        // variance with the other parameters left free.
        e[4 * c + 2] = 1;
        const bool ok = choleskySolve(a, e, static_cast<std::uint32_t>(p));
        // A failed solve or a non-positive result becomes infinite variance, meaning no
        // information.
        target.omegaVariance = ok && e[4 * c + 2] > 0 ? e[4 * c + 2] : inf;
    }
}

}  // namespace velomamp::tuner

// Stiff-string series omega_k = k omega0 sqrt(1 + B k^2): the fit, one
// string's fit with outlier rejection, and the string's pitch reading.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

namespace {
// 1200 / ln 2, the cents in one unit of natural logarithm. The variances below are squared cents
// in that unit, such as (2 / 1731.234)^2 = 1.33e-6, and the precision belongs to a prior with
// standard deviation 2e-4.
constexpr double centsPerLog = 1731.2340490667561;
constexpr double var005Cent = 8.341198158302109e-12;
constexpr double var2Cent = 1.3345917053283373e-06;
constexpr double var3Cent = 3.002831336988759e-06;
constexpr double priorPrecision = 2.5e7;

bool isFiniteVar(double v) noexcept {
    return std::isfinite(v);
}
}  // namespace

// Four Gauss-Newton steps on a and B, starting from the prior mean B = 1e-4. The prior's share in
// h11 keeps the 2 x 2 system solvable even with a single used point, where B simply stays at 1e-4.
// Used points need a positive variance; with none used, out stays invalid.
void fitInharmonicity(SeriesFit& out, const SeriesPoint* pts, std::int32_t count) noexcept {
    out = SeriesFit{};
    if (count <= 0) return;
    double b = 1e-4;
    double s0 = 0, s1 = 0;
    for (int i = 0; i < count; ++i) {
        if (!pts[i].used) continue;
        s0 += 1.0 / pts[i].variance;
        s1 += (pts[i].y - 0.5 * std::log1p(b * pts[i].x)) / pts[i].variance;
    }
    if (s0 <= 0) return;
    double a = s1 / s0;
    for (int iter = 0; iter < 4; ++iter) {
        double h00 = 0, h01 = 0, h11 = priorPrecision, g0 = 0, g1 = priorPrecision * (1e-4 - b);
        for (int i = 0; i < count; ++i) {
            if (!pts[i].used) continue;
            const double iv = 1.0 / pts[i].variance;
            const double j = 0.5 * pts[i].x / (1.0 + b * pts[i].x);
            const double r = pts[i].y - a - 0.5 * std::log1p(b * pts[i].x);
            h00 += iv;
            h01 += j * iv;
            h11 += j * j * iv;
            g0 += r * iv;
            g1 += r * j * iv;
        }
        const double det = h00 * h11 - h01 * h01;
        if (det <= 0) {
            out = SeriesFit{};
            return;
        }
        const double bNew = b + (h00 * g1 - h01 * g0) / det;
        const bool last = iter == 3;
        // B is held within 0 to 0.003. At a bound the joint step for a no longer applies, so a is
        // solved again as the weighted mean for the fixed B. A fit that ends there reports no
        // variance or covariance for B.
        if (bNew < 0 || bNew > 0.003) {
            b = bNew < 0 ? 0.0 : 0.003;
            double num = 0, den = 0;
            for (int i = 0; i < count; ++i) {
                if (!pts[i].used) continue;
                num += (pts[i].y - 0.5 * std::log1p(b * pts[i].x)) / pts[i].variance;
                den += 1.0 / pts[i].variance;
            }
            a = num / den;
            if (last) out = SeriesFit{true, a, b, 1.0 / h00, 0, 0};
        } else {
            a += (h11 * g0 - h01 * g1) / det;
            b = bNew;
            if (last) out = SeriesFit{true, a, b, h11 / det, -h01 / det, h00 / det};
        }
    }
}

// Collects the string's usable harmonics, except the partial with index leaveOut, fits them and
// then drops outliers one at a time, refitting after each. An index that matches no partial leaves
// nothing out.
void Tracker::fitStringSeries(SeriesFit& out, std::int32_t string, std::uint32_t leaveOut) const noexcept {
    SeriesPoint pts[41];
    int n = 0;
    for (std::int32_t i = 0; i < partialCount && n < 41; ++i) {
        const Partial& p = partials[i];
        if (static_cast<std::uint32_t>(i) == leaveOut || p.string != string || !p.active || p.aboveRange ||
            !isFiniteVar(p.omegaVariance))
            continue;
        const double k = p.harmonic;
        // ln omega has variance var / omega^2; the added 0.005 cent floor keeps a very sharp
        // estimate from taking an unbounded weight. The fundamental of a string whose seed was
        // found is pinned: it counts as used but is not rejected.
        pts[n++] =
            SeriesPoint{k * k, std::log(p.omega / k), p.omegaVariance / (p.omega * p.omega) + var005Cent,
                        true, p.harmonic == 1 && seeds[string].state == 1};
    }
    fitInharmonicity(out, pts, n);
    if (!out.valid) return;
    for (int round = 0; round < 4; ++round) {
        int worst = -1;
        double worstZ = 5.0;
        int used = 0;
        for (int i = 0; i < n; ++i) {
            if (!pts[i].used) continue;
            ++used;
            if (pts[i].pinned) continue;
            // The extra 3 cents widen the tolerance for precise points: with a negligible variance
            // of its own, a harmonic must miss the curve by more than 15 cents to exceed 5.
            const double z =
                std::abs(pts[i].y - out.logOmega0 - 0.5 * std::log1p(out.inharmonicity * pts[i].x)) /
                std::sqrt(pts[i].variance + var3Cent);
            if (z > worstZ) {
                worstZ = z;
                worst = i;
            }
        }
        // Two used points are too few to tell which one is wrong, so rejection needs at least
        // three.
        if (worst < 0 || used < 3) return;
        pts[worst].used = false;
        fitInharmonicity(out, pts, n);
        if (!out.valid) return;
    }
}

// Returns the string's pitch in Hz and its standard deviation in cents, as a weighted mean of
// ln(omega_k / k). Weights and shared flags are computed in pass 0 and reused by later passes, so
// pass 0 has to run first for the string.
std::pair<double, double> Tracker::stringPitch(std::int32_t s, std::int32_t fallbackPartial) noexcept {
    const double tol = 3.5 * windowBin;
    const double n = windowLength;
    auto candidate = [&](const Partial& p) {
        return p.string == s && p.active && !p.aboveRange && isFiniteVar(p.omegaVariance) && p.omega > 0 &&
               p.harmonic <= 40;
    };
    const double radPerHz = 2.0 * std::numbers::pi / decimatedRate;
    SeriesPoint pts[41];
    int np = 0;
    int shared = 0;
    for (std::int32_t i = 0; i < partialCount; ++i) {
        const Partial& p = partials[i];
        if (!candidate(p)) continue;
        const int k = p.harmonic;
        if (pass == 0) {
            // Amplitude halfway through the window, times the harmonic number: at equal amplitude
            // harmonic 2 weighs four times as much as harmonic 1.
            const double amp = k * 2.0 * std::abs(p.amplitude) * std::exp(-n * p.decay / 2);
            harmonicWeight[s][k] = amp * amp;
            bool isShared = false;
            for (std::int32_t j = 0; j < partialCount && !isShared; ++j) {
                const Partial& q = partials[j];
                if (q.string >= 0 && q.string != s && q.active && seeds[q.string].state != 0 &&
                    std::abs(q.omega - p.omega) < tol)
                    isShared = true;
            }
            for (std::int32_t s2 = 0; s2 < tuning.stringCount && !isShared; ++s2) {
                // A fallback string has no partial of its own to trust, so any other partial
                // inside its band is taken as its possible fundamental. If a multiple m of it
                // lands on p, p counts as shared: 0.1 and 0.3 rad meet at m = 3.
                if (s2 == s || seeds[s2].state != 2) continue;
                const double lo = seeds[s2].bandLo * radPerHz, hi = seeds[s2].bandHi * radPerHz;
                for (std::int32_t j = 0; j < partialCount && !isShared; ++j) {
                    const Partial& q = partials[j];
                    // The test for a positive omega also guarantees that the loop over m ends.
                    if (q.string < 0 || q.string == s2 || !q.active || q.omega < lo || q.omega > hi ||
                        q.omega > p.omega + tol || !(q.omega > 0))
                        continue;
                    for (int m = 1; m * q.omega <= p.omega + tol; ++m)
                        if (std::abs(m * q.omega - p.omega) < tol) {
                            isShared = true;
                            break;
                        }
                }
            }
            harmonicShared[s][k] = isShared;
        }
        if (harmonicShared[s][k]) {
            ++shared;
        } else if (np < 41) {
            pts[np++] = SeriesPoint{static_cast<double>(k) * k, std::log(p.omega / k),
                                    p.omegaVariance / (p.omega * p.omega) + var005Cent, true, false};
        }
    }
    SeriesFit fit;
    // The series is fitted to unshared harmonics only, and only when there is a shared one to
    // replace.
    if (shared > 0 && np > 0) fitInharmonicity(fit, pts, np);
    if (pass == 0) seriesFitValid[s] = fit.valid;

    double w = 0, v = 0, q = 0;
    for (std::int32_t i = 0; i < partialCount; ++i) {
        const Partial& p = partials[i];
        if (!candidate(p)) continue;
        const int k = p.harmonic;
        const double weight = harmonicWeight[s][k];
        if (!(weight > 0)) continue;
        double value, var;
        // Two strings overlap here, so the measured frequency is replaced by the curve's value at
        // k. Its variance carries the fit's errors in a and B with their covariance, plus 2 cents
        // for the model.
        if (harmonicShared[s][k] && fit.valid) {
            const double b = fit.inharmonicity;
            const double jj = 0.5 * k * k / (1 + b * k * k);
            value = fit.logOmega0 + 0.5 * std::log1p(b * k * k);
            var = jj * jj * fit.varInharmonicity + 2 * jj * fit.covariance + fit.varLogOmega0 + var2Cent;
        } else {
            value = std::log(p.omega) - std::log(static_cast<double>(k));
            var = p.omegaVariance / (p.omega * p.omega);
            // The prior's relative precision adds to the measured one and narrows the variance
            // without moving the value; equal precisions halve it.
            if (p.omegaPriorSd > 0 && p.omegaPriorMean > 0) {
                const double r = p.omegaPriorMean / p.omegaPriorSd;
                var = 1.0 / (1.0 / var + r * r);
            }
        }
        w += weight;
        v += weight * value;
        q += weight * weight * var;
    }
    // q / w^2 is the variance of a weighted mean of independent values.
    if (w > 0) return {std::exp(v / w) / radPerHz, std::sqrt(q) / w * centsPerLog};
    // Without weighted harmonics the fallback partial's own frequency is used, undivided by its
    // harmonic number; an index out of range yields 0 Hz with infinite deviation.
    if (fallbackPartial < 0 || fallbackPartial >= partialCount) return {0.0, INFINITY};
    const Partial& b = partials[fallbackPartial];
    return {b.omega / radPerHz, std::sqrt(b.omegaVariance) / b.omega * centsPerLog};
}

}  // namespace velomamp::tuner

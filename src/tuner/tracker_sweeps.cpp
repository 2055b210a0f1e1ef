// Refinement sweeps: regrouping the partials and refining one group per
// step, with two competing hypotheses for mixed and doubtful groups.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

namespace {
constexpr double twoPi = 2.0 * std::numbers::pi;
// The square of 3 cents on a natural-log frequency scale: 3 / 1731.234 = 0.0017329, squared
// 3.0028e-6. var2Cent is the same for 2 cents, so both add directly to the variances from
// seriesPrediction.
constexpr double var3Cent = 3.002831336988759e-6;
constexpr double var2Cent = 1.3345917053283373e-6;
}  // namespace

// Applies the decay over half of windowLength, so a partial that dies quickly counts for less; the
// factor 2 turns one complex half of a real sinusoid into its peak value.
double Tracker::partialAmplitude(const Partial& p) const noexcept {
    return 2.0 * std::abs(p.amplitude) * std::exp(-0.5 * windowLength * p.decay);
}

// Evaluates the stiff-string law omega = omega0 * k * sqrt(1 + b*k*k) in logarithms. With b = 1e-4
// and k = 10 the root is 1.00499, so the tenth harmonic is expected about 8.6 cents sharp of ten
// times omega0. Neither output is written when the fit is invalid.
bool Tracker::seriesPrediction(std::int32_t i, double& predicted, double& variance) const noexcept {
    const Partial& p = partials[i];
    SeriesFit fit;
    fitStringSeries(fit, p.string, static_cast<std::uint32_t>(i));
    if (!fit.valid) return false;
    const double k = p.harmonic;
    const double b = fit.inharmonicity;
    predicted = std::exp(fit.logOmega0 + std::log(k) + 0.5 * std::log1p(b * k * k));
    // r is the derivative of log(omega) with respect to b, and the next line is first-order error
    // propagation. The result is a variance of log frequency, so callers multiply its root by
    // predicted.
    const double r = 0.5 * k * k / (b * k * k + 1);
    variance = r * r * fit.varInharmonicity + 2 * r * fit.covariance + fit.varLogOmega0;
    return true;
}

std::int32_t Tracker::stepGroupPartials() noexcept {
    const double rate = decimatedRate;
    const double inf = std::numeric_limits<double>::infinity();
    if (sweep >= 1 && partialCount > 0) {
        // Re-seat fallback strings onto a partial of another string that has
        // drifted far from its own series towards this string's pitch.
        for (int v = 0; v < tuning.stringCount; ++v) {
            if (seeds[v].state != 2) continue;
            int target = -1;
            // A squared z-score: a candidate must lie more than 5 standard deviations from its own
            // series, and the furthest out wins.
            double bestZ2 = 25.0;
            for (std::int32_t i = 0; i < partialCount; ++i) {
                const Partial& p = partials[i];
                if (p.string < 0 || p.string == v || !(p.omegaPriorSd > 0) || p.amplitude == Complex(0, 0))
                    continue;
                const double hz = p.omega * rate / twoPi;
                if (std::abs(1200.0 * std::log2(hz / stringHz[v])) > 100) continue;
                const double z = (p.omega - p.omegaPriorMean) / p.omegaPriorSd;
                if (z * z > bestZ2) {
                    bestZ2 = z * z;
                    target = i;
                }
            }
            if (target < 0) continue;
            const double targetOmega = partials[target].omega;
            double own = 0, other = 0;
            for (std::int32_t i = 0; i < partialCount; ++i) {
                if (partials[i].string == v && partials[i].harmonic == 1) own = partialAmplitude(partials[i]);
                if (partials[i].string == partials[target].string && partials[i].omega == targetOmega)
                    other = partialAmplitude(partials[i]);
            }
            if (own > 0.1 * other) continue;
            for (std::int32_t i = 0; i < partialCount; ++i) {
                Partial& p = partials[i];
                if (p.string != v) continue;
                const double k = p.harmonic;
                // Takes the target as the fundamental and spreads the harmonics with b = 1e-4.
                // Dividing by 1.0001 makes k = 1 land exactly on targetOmega, while k = 2 lands at
                // 2.0003 times it.
                p.omega = targetOmega * k * std::sqrt((1e-4 * k * k + 1) / 1.0001);
                p.amplitude = 0;
                // An infinite variance marks a frequency that was assigned and not measured; judge
                // refuses a fundamental still in that state.
                p.omegaVariance = inf;
            }
        }
        // Pull partials that left their string's series back onto it.
        for (std::int32_t i = 0; i < partialCount; ++i) {
            Partial& p = partials[i];
            if (p.string < 0) continue;
            double predicted = 0, var = 0;
            if (!seriesPrediction(i, predicted, var)) continue;
            // The tolerance is the larger of half a window bin and five standard deviations. The
            // 3-cent term keeps it from collapsing when the fit looks exact: with var = 0 it still
            // allows 15 cents.
            if (std::abs(p.omega - predicted) >
                std::max(0.5 * windowBin, 5 * predicted * std::sqrt(var + var3Cent))) {
                p.omega = predicted;
                p.amplitude = 0;
                p.omegaVariance = inf;
            }
        }
    }
    // Groups are index ranges into partials, so the array must be in frequency order first;
    // partial indices taken before this point no longer hold.
    if (partialCount > 0)
        std::sort(partials, partials + partialCount,
                  [](const Partial& a, const Partial& b) { return a.omega < b.omega; });

    groupCount = 0;
    for (std::int32_t i = 0; i < partialCount; ++i) {
        // A group closes at eight partials even if the next one is near; the eight-element arrays
        // in stepRefineGroup rely on that.
        if (groupCount > 0 && groups[groupCount - 1].partialCount <= 7 &&
            partials[i].omega - partials[i - 1].omega < 3.5 * windowBin) {
            ++groups[groupCount - 1].partialCount;
            continue;
        }
        if (groupCount >= maxGroups) break;
        groups[groupCount++] = PartialGroup{i, 1, 0, 0, 0, 0, 0};
    }
    const double binOmega = twoPi / fftSize;
    for (std::int32_t gi = 0; gi < groupCount; ++gi) {
        PartialGroup& g = groups[gi];
        const double lowOmega = partials[g.firstPartial].omega;
        const double highOmega = partials[g.firstPartial + g.partialCount - 1].omega;
        g.firstBin =
            std::max(1, static_cast<std::int32_t>(std::floor((lowOmega - 2.5 * windowBin) / binOmega)));
        g.lastBin = std::min({fftSize / 2 - 1,
                              static_cast<std::int32_t>(std::ceil((highOmega + 2.5 * windowBin) / binOmega)),
                              g.firstBin + maxGroupBins - 1});
        for (std::int32_t i = g.firstPartial; i < g.firstPartial + g.partialCount; ++i) {
            Partial& p = partials[i];
            p.omegaMin = (g.firstBin + 0.5) * binOmega;
            p.omegaMax = (g.lastBin - 0.5) * binOmega;
            // The inner max matters when a group shrinks to one bin: the limits then cross, and
            // std::clamp is undefined if its lower bound exceeds the upper.
            p.omega = std::clamp(p.omega, p.omegaMin, std::max(p.omegaMin, p.omegaMax));
        }
    }
    groupCursor = 0;
    stage = refineGroup;
    return 0;
}

// Each call handles one group. The call after the last group ends the sweep: it returns to
// groupPartials or, after sweeps 0, 1 and 2, prepares what judge needs.
std::int32_t Tracker::stepRefineGroup() noexcept {
    const std::int32_t gi = groupCursor;
    if (gi < groupCount) {
        ++groupCursor;
        PartialGroup& g = groups[gi];
        const std::int32_t end = g.firstPartial + g.partialCount;
        for (std::int32_t i = g.firstPartial; i < end; ++i) {
            Partial& p = partials[i];
            if (p.string < 0) continue;
            double predicted = 0, var = 0;
            // Recomputed just before the group is refined, so it can draw on what earlier groups
            // in this sweep found. The 2-cent term keeps a valid standard deviation above 0, the
            // value that means there is no prior.
            if (seriesPrediction(i, predicted, var)) {
                p.omegaPriorMean = predicted;
                p.omegaPriorSd = predicted * std::sqrt(var + var2Cent);
            } else {
                p.omegaPriorSd = 0;
            }
        }
        bool mixed = false, doubtful = false;
        for (std::int32_t i = g.firstPartial; i < end; ++i) {
            if (partials[i].fromFallback) doubtful = true;
            for (std::int32_t j = i + 1; j < end; ++j)
                if (partials[i].string >= 0 && partials[j].string >= 0 &&
                    partials[i].string != partials[j].string)
                    mixed = true;
        }
        const std::int32_t iterations = sweep == 0 ? 40 : 20;
        if (!mixed && !doubtful) {
            refineSpectrum(gi, iterations, false);
            return 0;
        }
        Partial start[8], hypothesisA[8];
        std::copy(partials + g.firstPartial, partials + end, start);
        double costA = std::numeric_limits<double>::infinity();
        if (sweep >= 1) {
            // Hypothesis A refines from the present frequencies. Its result is set aside and the
            // starting state put back, so that B begins from the same partials.
            refineSpectrum(gi, 20, false);
            costA = g.cost;
            std::copy(partials + g.firstPartial, partials + end, hypothesisA);
            std::copy(start, start + g.partialCount, partials + g.firstPartial);
        }
        // Hypothesis B starts from the series predictions instead, with the fallback partials
        // switched off so that the others claim their share of the spectrum first.
        for (std::int32_t i = g.firstPartial; i < end; ++i) {
            Partial& p = partials[i];
            if (p.fromFallback)
                p.active = false;
            else if (p.omegaPriorSd > 0)
                p.omega = std::clamp(p.omegaPriorMean, p.omegaMin, p.omegaMax);
            p.amplitude = 0;
        }
        // Has to run before the subtraction below, which skips partials whose amplitude is zero,
        // as all of them were just set.
        refineSpectrum(gi, 0, true);
        if (doubtful) {
            // Re-seed the fallback partials on the strongest bin the other
            // partials leave unexplained.
            const std::int32_t nb = g.lastBin - g.firstBin + 1;
            for (std::int32_t i = g.firstPartial; i < end; ++i) {
                const Partial& p = partials[i];
                if (p.active && p.amplitude != Complex(0, 0))
                    subtractPartial(p, g.firstBin, nb, groupBins.data());
            }
            const double binOmega = twoPi / fftSize;
            for (std::int32_t i = g.firstPartial; i < end; ++i) {
                Partial& p = partials[i];
                if (!p.fromFallback) continue;
                p.active = true;
                p.amplitude = 0;
                int best = -1;
                double bestPower = -1;
                for (std::int32_t j = 0; j < nb; ++j) {
                    const double omega = (g.firstBin + j) * binOmega;
                    if (omega < p.omegaMin || omega > p.omegaMax) continue;
                    const Complex r = groupBins[static_cast<std::size_t>(j)];
                    // An infinite part paired with NaN would make std::norm return NaN, which
                    // loses the comparison below; this way such a bin ranks as strongest.
                    const double power = (std::isinf(r.real()) || std::isinf(r.imag()))
                                             ? std::numeric_limits<double>::infinity()
                                             : std::norm(r);
                    if (power > bestPower) {
                        bestPower = power;
                        best = j;
                    }
                }
                if (best >= 0) p.omega = (g.firstBin + best) * binOmega;
            }
        }
        refineSpectrum(gi, iterations, false);
        // A tie keeps B, and so does sweep 0, where costA is infinite. Copying A's partials back
        // leaves the group's cost and residual describing B, so they are evaluated again; judge
        // later reads residualEnergy.
        if (g.cost > costA) {
            std::copy(hypothesisA, hypothesisA + g.partialCount, partials + g.firstPartial);
            refineSpectrum(gi, 0, true);
        }
        return 0;
    }

    ++sweep;
    if (sweep < 3) {
        stage = groupPartials;
        return 0;
    }
    if (pass == 0) {
        for (auto& row : harmonicWeight) std::fill(std::begin(row), std::end(row), 0.0);
        for (auto& row : harmonicShared) std::fill(std::begin(row), std::end(row), false);
        std::fill(std::begin(seriesFitValid), std::end(seriesFitValid), false);
    }
    std::fill(std::begin(stringLevel), std::end(stringLevel), 0.0);
    loudestLevel = 0;
    for (std::int32_t i = 0; i < partialCount; ++i) {
        const Partial& p = partials[i];
        if (p.string >= 0 && (p.harmonic == 1 || p.harmonic == 2))
            stringLevel[p.string] = std::max(stringLevel[p.string], partialAmplitude(p));
    }
    for (int s = 0; s < tuning.stringCount; ++s) loudestLevel = std::max(loudestLevel, stringLevel[s]);

    const double tol = 1.0 / runSeconds;
    // Looks for a usable peak near the k-th multiple of base with no active string partial within
    // tol. The window widens with k: at k = 10 it is 3 Hz, so 497 to 503 Hz for a 50 Hz base,
    // unless tol is larger. Peaks isHumHarmonic accepts are left out, as judge rejects those
    // whatever humPresent says.
    auto unexplainedNear = [&](double base, int k) {
        for (std::int32_t i = 0; i < peakCount; ++i) {
            const SpectralPeak& pk = peaks[i];
            if (!pk.usable || !(std::abs(pk.hz - base * k) < std::max(0.3 * k, tol)) ||
                pk.magnitude < peakFloor)
                continue;
            if (isHumHarmonic(pk.hz, tol)) continue;
            bool explained = false;
            for (std::int32_t j = 0; j < partialCount && !explained; ++j) {
                const Partial& p = partials[j];
                if (p.active && p.string >= 0 && std::abs(p.omega * decimatedRate / twoPi - pk.hz) < tol)
                    explained = true;
            }
            if (!explained) return true;
        }
        return false;
    };
    int count50 = 0, count60 = 0;
    for (int k = 1; k <= 20; ++k) {
        if (50.0 * k <= analysisTop && unexplainedNear(50.0, k)) ++count50;
        if (60.0 * k <= analysisTop && unexplainedNear(60.0, k)) ++count60;
    }
    // Three multiples of one base are needed. The bases are counted apart because some multiples
    // coincide, such as 300 Hz, 6 * 50 and 5 * 60.
    humPresent = count50 > 2 || count60 > 2;
    stringCursor = 0;
    stage = judgeString;
    return 0;
}

}  // namespace velomamp::tuner

// String verdicts: the tests one string's fundamental must pass before its
// pitch is measured and written into the pass's reading.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "tuner/tracker.h"

namespace velomamp::tuner {

namespace {
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double centsPerLog = 1731.2340490667561;
}  // namespace

std::int32_t Tracker::stepJudgeString() noexcept {
    if (stringCursor >= tuning.stringCount) {
        stage = finishPass;
        return 0;
    }
    judge(stringCursor++);
    return 0;
}

// A test that fails returns early with the level and nominal pitch filled in, so hz, cents and
// sdCents are written only at the end. withhold() sets the status to 1 for a fallback seed that is
// not backgroundOnly and to 0 otherwise.
void Tracker::judge(std::int32_t a) noexcept {
    StringReading& entry = passReading[pass].strings[a];
    entry = StringReading{};
    entry.nominalHz = static_cast<float>(stringHz[a]);
    entry.levelDb = stringLevel[a] > 0 ? static_cast<float>(20.0 * std::log10(stringLevel[a])) : -200.0f;
    const StringSeed& seed = seeds[a];
    if (seed.state == 0) return;
    const std::uint8_t withheld = seed.state == 2 && !seed.backgroundOnly ? 1 : 0;
    auto withhold = [&] { entry.status = withheld; };

    if (stringLevel[a] < std::max(0.01 * loudestLevel, 0.1 * floorAmplitude)) return withhold();

    if (seed.state == 2) {
        // Removal test: does the string explain energy nothing else explains?
        Partial savedPartials[maxPartials];
        PartialGroup savedGroups[maxGroups];
        // refineSpectrum overwrites partials and groups, so both are saved for the trial without
        // this string and restored before any later test reads them.
        std::copy(partials, partials + partialCount, savedPartials);
        std::copy(groups, groups + groupCount, savedGroups);
        double own = 0, with = 0, without = 0;
        bool holds[maxGroups] = {};
        for (std::int32_t gi = 0; gi < groupCount; ++gi) {
            const PartialGroup& g = groups[gi];
            bool heldActive = false;
            for (std::int32_t i = g.firstPartial; i < g.firstPartial + g.partialCount; ++i) {
                const Partial& p = partials[i];
                if (p.string != a) continue;
                holds[gi] = true;
                if (!p.active) continue;
                heldActive = true;
                own += modelledEnergy(p, g.firstBin, g.lastBin - g.firstBin + 1);
            }
            if (heldActive) with += g.residualEnergy;
        }
        for (std::int32_t i = 0; i < partialCount; ++i)
            if (partials[i].string == a) partials[i].active = false;
        for (std::int32_t gi = 0; gi < groupCount; ++gi) {
            if (!holds[gi]) continue;
            const PartialGroup& g = groups[gi];
            for (std::int32_t i = g.firstPartial; i < g.firstPartial + g.partialCount; ++i) {
                Partial& p = partials[i];
                if (!p.active || p.string < 0 || !(p.omegaPriorSd > 0)) continue;
                p.omega = std::clamp(p.omegaPriorMean, p.omegaMin, p.omegaMax);
                // Holds the neighbours within three standard deviations of their own series;
                // otherwise they could slide onto the removed string's energy and make the string
                // look unnecessary.
                p.omegaMin = std::max(p.omegaMin, p.omegaPriorMean - 3 * p.omegaPriorSd);
                p.omegaMax = std::min(p.omegaMax, p.omegaPriorMean + 3 * p.omegaPriorSd);
                p.amplitude = 0;
            }
            refineSpectrum(gi, 20, false);
            without += groups[gi].residualEnergy;
        }
        std::copy(savedPartials, savedPartials + partialCount, partials);
        std::copy(savedGroups, savedGroups + groupCount, groups);
        // The residual must rise by more than 50 noise variances and by more than 1 percent of the
        // string's modelled energy. The negated form means that a NaN also withholds.
        if (!(without - with > std::max(50 * noiseVariance, 0.01 * own))) return withhold();
    }

    std::int32_t b = -1;
    for (std::int32_t i = 0; i < partialCount; ++i)
        if (partials[i].active && partials[i].string == a && partials[i].harmonic == 1) b = i;
    if (b < 0 || !std::isfinite(partials[b].omegaVariance)) return withhold();
    const Partial& fund = partials[b];
    const double rate = decimatedRate;
    double r = fund.omega * rate / twoPi;
    if (r < 0.999 * seed.bandLo || r > 1.001 * seed.bandHi) return withhold();

    const double tol = 1.0 / runSeconds;
    for (std::int32_t j = 0; j < partialCount; ++j) {
        const Partial& p = partials[j];
        if (p.string < 0 || p.string == a || !p.active || seeds[p.string].state == 0) continue;
        const double fj = p.omega * rate / twoPi;
        const bool prior = p.omegaPriorSd > 0;
        const double pj = prior ? p.omegaPriorMean * rate / twoPi : fj;
        // Another string's partial on this fundamental, measured or predicted, ends the judgement.
        // For example 82.41 Hz has its third harmonic at 247.23 Hz, 0.29 Hz from a fundamental at
        // 246.94 Hz; with a run of 1 second (tol = 1 Hz) the two cannot be told apart.
        if (std::abs(r - fj) < tol || (prior && std::abs(r - pj) < 7 * pj / centsPerLog + tol)) {
            entry.status = 1;
            return;
        }
    }

    double sb = std::sqrt(fund.omegaVariance) / fund.omega * centsPerLog;
    const double decayPerSecond = fund.decay * rate;
    // Only a seed in state 1 on the first pass of an active run can ask for another try, and not
    // once retries has passed 2.
    auto retryRequest = [&] {
        if (runActive && pass == 0 && retries <= 2 && seed.state == 1) {
            steadyHz[a] = r;
            retryWanted = true;
        }
    };
    // A decay below 0.125 per second means the tone takes over 8 seconds to fall by a factor e, so
    // it is treated as steady. Hum harmonics are dropped at any decay; a mains multiple that does
    // decay is dropped only while humPresent is set.
    if (isHumHarmonic(r, tol)) {
        if (decayPerSecond < 0.125) retryRequest();
        return;
    }
    if (isMainsMultiple(r, tol)) {
        if (decayPerSecond < 0.125) return retryRequest();
        if (humPresent) return;
    } else if (decayPerSecond < 0.125 && isSteadyHarmonicTone(a, b)) {
        return retryRequest();
    }
    if (seed.state == 1 && hasSubharmonicSupport(a, r, tol)) return;

    SeriesFit fit;
    fitStringSeries(fit, a, static_cast<std::uint32_t>(b));
    if (fit.valid) {
        // This is the k = 1 case of the variance in seriesPrediction. The fundamental may stray by
        // 15 cents, or by three combined standard deviations if that is more.
        const double rr = 0.5 / (1 + fit.inharmonicity);
        const double var = rr * rr * fit.varInharmonicity + 2 * rr * fit.covariance + fit.varLogOmega0;
        const double dev =
            std::abs(std::log(fund.omega) - fit.logOmega0 - 0.5 * std::log1p(fit.inharmonicity)) *
            centsPerLog;
        if (dev > std::max(15.0, 3 * std::sqrt(var * centsPerLog * centsPerLog + sb * sb))) return withhold();
    }

    const double c0 = 1200.0 * std::log2(r / stringHz[a]);
    if (std::abs(c0) <= 3 * sb + 100) std::tie(r, sb) = stringPitch(a, b);
    // Largest accepted standard deviation in cents: 0.5 on the first pass and 1.415 later, doubled
    // to 1.0 and 2.83 when seriesFitValid is set.
    const double limit = (pass == 0 ? 0.5 : 1.415) * (seriesFitValid[a] ? 2.0 : 1.0);
    if (sb > limit) return;

    passDecay[a] = decayPerSecond;
    entry.cents = static_cast<float>(1200.0 * std::log2(r / stringHz[a]));
    entry.hz = static_cast<float>(r);
    entry.sdCents = static_cast<float>(sb);
    entry.status = std::abs(entry.cents) > 100 ? 3 : 2;
}

// Separates a steady tone with exact harmonics from a stiff string, whose partials run sharp. With
// b = 1e-4 the second harmonic is 0.26 cents high; if both standard deviations are 0.05 cents the
// allowance is 0.24, so this returns false. Harmonics known less well than 0.5 cents are skipped,
// and at least two must pass.
bool Tracker::isSteadyHarmonicTone(std::int32_t a, std::int32_t b) const noexcept {
    if (partialCount == 0) return false;
    const Partial& fund = partials[b];
    const double sb = std::sqrt(fund.omegaVariance) / fund.omega * centsPerLog;
    int count = 0;
    for (std::int32_t j = 0; j < partialCount; ++j) {
        const Partial& p = partials[j];
        if (p.string != a || !p.active || p.aboveRange || p.harmonic < 2 || !std::isfinite(p.omegaVariance))
            continue;
        const double sj = std::sqrt(p.omegaVariance) / p.omega * centsPerLog;
        if (!(sj <= 0.5)) continue;
        if (std::abs(std::log(p.omega / (p.harmonic * fund.omega))) * centsPerLog >
            3 * std::sqrt(sj * sj + sb * sb) + 0.03)
            return false;
        if (p.decay * decimatedRate >= 0.125) return false;
        ++count;
    }
    return count >= 2;
}

// Checks whether f could be an overtone of a lower note by looking for that note's other partials.
// At f = 220, peaks at two of 110, 330 and 550 Hz point to 110 Hz.
bool Tracker::hasSubharmonicSupport(std::int32_t a, double f, double t) const noexcept {
    auto counts = [&](double d) {
        if (d < 18 || d > analysisTop || isMainsMultiple(d, t) || peakCount == 0) return false;
        const double reach = std::max(3 * d / centsPerLog, t);
        bool peak = false;
        for (std::int32_t i = 0; i < peakCount && !peak; ++i)
            peak = peaks[i].usable && std::abs(peaks[i].hz - d) <= reach && peaks[i].magnitude >= peakFloor;
        if (!peak) return false;
        for (std::int32_t j = 0; j < partialCount; ++j) {
            const Partial& p = partials[j];
            if (p.string >= 0 && p.string != a && p.active && seeds[p.string].state != 0 &&
                std::abs(p.omega * decimatedRate / twoPi - d) <= reach)
                return false;
        }
        return true;
    };
    const int halves = counts(f / 2) + counts(1.5 * f) + counts(2.5 * f);
    if (halves >= 2) return true;
    // Harmonics 3 and 6 of f / 3 are left out because they coincide with f and 2f, which say
    // nothing about a lower note.
    const int thirds =
        counts(f / 3) + counts(2 * f / 3) + counts(4 * f / 3) + counts(5 * f / 3) + counts(7 * f / 3);
    return thirds >= 2;
}

}  // namespace velomamp::tuner

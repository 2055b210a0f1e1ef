// Pass set-up: the pass window becomes a spectrum, a noise floor, a peak
// list, candidates, one seed per string and the starting partial list.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

namespace {
// Prepares one pass of a run. The window is copied from the ring and transformed, and its peaks
// are filtered against noise and window side lobes. Each string then takes a seed frequency from
// those peaks and predicts a harmonic series, which becomes the partial list for the later stages.
// Strings are seeded in rising pitch because the harmonics of each one join the candidates that
// explain peaks for the strings above it. A quiet window skips this work and either ends the run
// or goes straight to the end of the pass.
constexpr double twoPi = 2.0 * std::numbers::pi;
}

// The transform is at least twice the window: 2400 samples give 8192 points and 1200 give 4096. A
// window above 4096 samples would overrun the 8192-entry buffers, and pull caps the run length
// accordingly.
std::int32_t Tracker::stepSetupPass() noexcept {
    const std::int32_t n = passLength();
    const std::uint64_t first = passFirst();
    const double rate = decimatedRate;
    const double fmax = analysisTop;
    std::int32_t f = 1;
    while (f < 2 * n) f <<= 1;
    windowLength = n;
    fftSize = f;

    double energy = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = analysisRing[(first + static_cast<std::uint64_t>(i)) & (ringSize - 1)];
        const double w = 0.5 - 0.5 * std::cos(twoPi * i / n);
        // The level is measured without the window, so it can be compared with floorAmplitude
        // directly.
        energy += x * x;
        spectrum[static_cast<std::size_t>(i)] = Complex(w * x, 0);
    }
    const double rms = n > 0 ? std::sqrt(energy / n) : 0.0;
    const bool loud = !(floorAmplitude > rms);

    if (loud) {
        // Clears what an earlier transform left behind the window, so the padding really is zero.
        std::fill(spectrum.begin() + n, spectrum.begin() + f, Complex{});
        workCounter += 2.5 * f * std::log2(static_cast<double>(f));
        radix2Fft(spectrum.data(), f, twiddles.data());
        for (std::int32_t k = 0; k <= f / 2; ++k)
            magnitudes[static_cast<std::size_t>(k)] = std::abs(spectrum[static_cast<std::size_t>(k)]);
        windowBin = twoPi / n;
        windowRotation = Complex(std::cos(windowBin), std::sin(windowBin));

        // Noise floor from the 30th percentile of the band's bin powers.
        const auto bandTop = static_cast<std::int32_t>(std::lround((fmax + 20) * f / rate));
        // The band runs from 18 Hz to 20 Hz above analysisTop, and the clamps keep it off the
        // first and last bins.
        const auto bandBottom = static_cast<std::int32_t>(std::lround(18.0 * f / rate));
        const std::int32_t lo = std::max(1, bandBottom);
        const std::int32_t hi = std::min(f / 2 - 1, bandTop);
        double maxP = 0;
        std::int32_t count = 0;
        for (std::int32_t k = lo; k <= hi; ++k) {
            const double pw = std::norm(spectrum[static_cast<std::size_t>(k)]);
            scratch[static_cast<std::size_t>(count++)] = pw;
            maxP = std::max(maxP, pw);
        }
        // Partials fill few bins, so a low percentile stays close to the noise. Bin powers of
        // random noise follow an exponential distribution, whose 30th percentile is -ln(0.7) =
        // 0.357 of the mean; the division turns it back into a mean. The term with maxP keeps the
        // floor above zero for a very pure input.
        double p30 = 1e-30;
        if (count > 0) {
            auto nth = scratch.begin() + count * 3 / 10;
            std::nth_element(scratch.begin(), nth, scratch.begin() + count);
            p30 = *nth;
        }
        noisePower = std::max(1e-14 * maxP + 1e-30, p30 / 0.357);
        noiseMagnitude = std::sqrt(noisePower);
        noiseVariance = std::max(1e-7 * maxP, noisePower) * 0.5 * f / n;

        // Peaks.
        peakCount = 0;
        peakMax = 0;
        const std::int32_t pTop = std::min(f / 2 - 2, bandTop);
        for (std::int32_t k = std::max(2, bandBottom); k <= pTop && peakCount < maxPeaks; ++k) {
            const double l = magnitudes[static_cast<std::size_t>(k - 1)],
                         c = magnitudes[static_cast<std::size_t>(k)],
                         r = magnitudes[static_cast<std::size_t>(k + 1)];
            // Strict on the left and loose on the right, so two equal neighbouring bins yield one
            // peak. The list rises in frequency, and when it is full the higher peaks are left
            // out.
            if (!(l < c && c >= r && c > 2 * noiseMagnitude)) continue;
            const double a = std::log(l + 1e-300), b = std::log(c), cc = std::log(r + 1e-300);
            const double den = a - 2 * b + cc;
            // The vertex of a parabola through the log magnitudes places the peak between bins;
            // the clamp holds it within half a bin.
            const double delta = den < 0 ? std::clamp(0.5 * (a - cc) / den, -0.5, 0.5) : 0.0;
            SpectralPeak& pk = peaks[peakCount++];
            pk.hz = (k + delta) * rate / f;
            pk.magnitude = std::exp(b - 0.25 * (a - cc) * delta);
            pk.usable = true;
            peakMax = std::max(peakMax, pk.magnitude);
        }
        // Side lobes of a Hann window fall with the cube of the distance, so a weak peak near a
        // stronger one may be only its leakage. d counts bins of the unpadded window. At d = 5 the
        // limit is 0.18 * (2.5 / 5)^3 = 0.0225 of the stronger peak, and anything below that
        // becomes unusable.
        for (std::int32_t i = 0; i < peakCount; ++i) {
            for (std::int32_t j = 0; j < peakCount; ++j) {
                if (!(peaks[i].magnitude < peaks[j].magnitude)) continue;
                const double d = std::abs(peaks[i].hz - peaks[j].hz) * n / rate;
                const double fall = 2.5 / std::max(2.5, d);
                if (d >= 2 && d <= 14 &&
                    peaks[i].magnitude < peaks[j].magnitude * 0.03 * 6 * fall * fall * fall) {
                    peaks[i].usable = false;
                    break;
                }
            }
        }
        // The first term is 50 dB below the strongest peak, the second about 15 dB above the
        // noise.
        peakFloor = std::max(peakMax * 0.0031622776601683794, 5.6 * noiseMagnitude);

        // Candidates: hum and steady-tone multiples first (background).
        candidateCount = 0;
        // Entries past maxCandidates are dropped quietly. The background flag later tells a peak
        // explained by hum or a steady tone from one explained by a lower string.
        auto addCandidate = [&](double hz, bool background) {
            if (candidateCount >= maxCandidates) return;
            candidateHz[candidateCount] = hz;
            candidateBackground[candidateCount] = background;
            ++candidateCount;
        };
        if (runHumHz > 0)
            for (int k = 1; k <= 20; ++k)
                if (runHumMask & (1u << k)) addCandidate(k * runHumHz, true);
        for (int s = 0; s < 6; ++s)
            if (steadyHz[s] > 0)
                for (int r = 1; r * steadyHz[s] <= fmax; ++r) addCandidate(r * steadyHz[s], true);

        // Seeds, lowest string first.
        const int strings = tuning.stringCount;
        const double binHz = rate / n;
        for (int pos = 0; pos < strings; ++pos) {
            const int s = stringOrder[pos];
            const double fn = stringHz[s];
            StringSeed& seed = seeds[s];
            // A string is looked for within 220 cents of nominal, cut at the geometric mean with
            // each neighbour so the bands do not overlap. For 196 Hz below 246.94 Hz the upper
            // edge is 220 Hz instead of 222.6.
            double low = fn * 0.8806658735961485, high = fn * 1.1355044290708773;
            if (pos > 0) low = std::max(low, std::sqrt(fn * stringHz[stringOrder[pos - 1]]));
            if (pos < strings - 1) high = std::min(high, std::sqrt(fn * stringHz[stringOrder[pos + 1]]));
            seed.bandLo = low;
            seed.bandHi = high;
            seed.state = 0;
            seed.harmonicCount = 0;
            seed.backgroundOnly = false;

            // The tolerance has a relative part and a part tied to the resolution. At 330 Hz with
            // 1 Hz bins it is 0.66 + 1.5 = 2.16 Hz.
            auto matches = [&](const SpectralPeak& pk, int c) {
                return std::abs(pk.hz - candidateHz[c]) < 0.002 * pk.hz + 1.5 * binHz;
            };
            int strongest = -1, nearest = -1;
            double nearestCents = 0;
            // Sorts the band's peaks into two groups: the loudest that no candidate explains, and
            // the explained one closest to nominal, within 100 cents. The second is used only if
            // nothing better turns up.
            for (std::int32_t i = 0; i < peakCount; ++i) {
                const SpectralPeak& pk = peaks[i];
                if (!pk.usable || pk.hz < low || pk.hz > high || pk.magnitude < peakFloor) continue;
                bool any = false;
                for (int c = 0; c < candidateCount && !any; ++c) any = matches(pk, c);
                if (!any) {
                    if (strongest < 0 || pk.magnitude > peaks[strongest].magnitude) strongest = i;
                } else {
                    const double cents = std::abs(1200.0 * std::log2(pk.hz / fn));
                    if (cents <= 100 && (nearest < 0 || cents < nearestCents)) {
                        nearest = i;
                        nearestCents = cents;
                    }
                }
            }
            double f1 = 0;
            if (strongest >= 0) {
                seed.state = 1;
                f1 = peaks[strongest].hz;
            } else {
                // With no free fundamental, the second harmonic is tried within 110 cents of twice
                // the nominal. This is skipped if another string is tuned there, since the peak
                // could be that string's fundamental.
                bool octaveFree = true;
                const double oLo = 2 * fn * 0.9384379966711431, oHi = 2 * fn * 1.0656005016284842;
                for (int o = 0; o < strings; ++o)
                    if (o != s && stringHz[o] >= oLo && stringHz[o] <= oHi) octaveFree = false;
                int octave = -1;
                if (octaveFree && peakCount > 0) {
                    for (std::int32_t i = 0; i < peakCount; ++i) {
                        const SpectralPeak& pk = peaks[i];
                        if (!pk.usable || pk.hz < oLo || pk.hz > oHi || pk.magnitude < peakFloor) continue;
                        bool any = false;
                        for (int c = 0; c < candidateCount && !any; ++c) any = matches(pk, c);
                        if (any || isMainsMultiple(pk.hz, binHz)) continue;
                        if (octave < 0 || pk.magnitude > peaks[octave].magnitude) octave = i;
                    }
                }
                if (octave >= 0) {
                    seed.state = 1;
                    // Stiffness puts the second harmonic slightly above twice the first. The
                    // factor is sqrt((1 + 1e-4) / (1 + 4e-4)), which matches the starting bCoef of
                    // 1e-4.
                    f1 = peaks[octave].hz * 0.5 * 0.9998500487333184;
                } else if (nearest >= 0) {
                    // State 2 marks a seed resting on a peak that something else already explains.
                    // backgroundOnly stays false as soon as one of those explanations is a
                    // harmonic of a string seeded earlier.
                    seed.state = 2;
                    f1 = peaks[nearest].hz;
                    bool predicted = false;
                    for (int c = 0; c < candidateCount; ++c)
                        if (matches(peaks[nearest], c) && !candidateBackground[c]) predicted = true;
                    seed.backgroundOnly = !predicted;
                }
            }
            if (seed.state == 0) continue;

            // Predicted harmonic series with a prior on the inharmonicity.
            const int h = std::clamp(static_cast<int>(std::floor(fmax / f1)), 1, 40);
            // Weighted sums for a straight line: log(fk / k) is close to logF0 + bCoef * x with x
            // = k * k / 2. Each point is weighted by its inverse variance.
            double s0 = 0, s1 = 0, s2 = 0, sy = 0, sxy = 0;
            auto add = [&](double x, double y, double sigma) {
                const double w = 1.0 / (sigma * sigma);
                s0 += w;
                s1 += w * x;
                s2 += w * x * x;
                sy += w * y;
                sxy += w * x * y;
            };
            double bCoef = 1e-4, logF0 = std::log(f1) - 4.999750016665417e-5, varB = 4e-8, varA = 0, cov = 0;
            // 2.5e7 is the inverse of the prior variance 4e-8, and 2500 is that weight times the
            // prior mean 1e-4. They hold the slope near the prior while few harmonics are known.
            // The variances and cov feed the search width below.
            auto solve = [&]() {
                const double det = s0 * (s2 + 2.5e7) - s1 * s1;
                if (!(det > 0)) return;
                bCoef = std::clamp(((sxy + 2500) * s0 - s1 * sy) / det, 0.0, 0.003);
                logF0 = ((s2 + 2.5e7) * sy - s1 * (sxy + 2500)) / det;
                varB = s0 / det;
                varA = (s2 + 2.5e7) / det;
                cov = -s1 / det;
            };
            add(0.5, std::log(f1), 0.1 * rate / (n * f1));
            solve();
            seed.harmonicHz[0] = f1;
            // Each harmonic found refines the line before the next is predicted, so the order from
            // low to high matters. The search width is 2.5 standard deviations of the prediction,
            // with a minimum of 0.6 window bins. A harmonic with no matching peak keeps its
            // predicted frequency and adds nothing to the fit.
            for (int k = 2; k <= h; ++k) {
                const double x = 0.5 * k * k;
                const double fk = k * std::exp(logF0) * std::sqrt(bCoef * k * k + 1);
                const double tol = std::max(
                    2.5 * fk * std::sqrt(std::max(0.0, varA + 2 * cov + x * x * varB)), 0.6 * rate / n);
                int best = -1;
                for (std::int32_t i = 0; i < peakCount; ++i) {
                    const SpectralPeak& pk = peaks[i];
                    if (!pk.usable || !(std::abs(pk.hz - fk) < tol) || !(pk.magnitude > 3 * noiseMagnitude))
                        continue;
                    if (best < 0 || std::abs(pk.hz - fk) < std::abs(peaks[best].hz - fk)) best = i;
                }
                if (best >= 0) {
                    const double fr = peaks[best].hz;
                    seed.harmonicHz[k - 1] = fr;
                    add(x, std::log(fr / k), 0.4 * rate / (n * fr));
                    solve();
                } else {
                    seed.harmonicHz[k - 1] = fk;
                }
            }
            seed.harmonicCount = h;
            // Registers the series for the strings still to come; a peak near one of these values
            // no longer counts as unexplained there.
            for (int k = 1; k <= h; ++k) addCandidate(seed.harmonicHz[k - 1], false);
        }
        // Unused slots are reset so that seeds of an earlier tuning cannot linger.
        for (int s = strings; s < 6; ++s) seeds[s] = StringSeed{};

        // Partials.
        partialCount = 0;
        const double inf = std::numeric_limits<double>::infinity();
        for (int s = 0; s < strings; ++s) {
            const StringSeed& seed = seeds[s];
            if (seed.state != 1 && seed.state != 2) continue;
            for (int k = 1; k <= seed.harmonicCount && partialCount < maxPartials; ++k) {
                Partial& p = partials[partialCount++];
                p = Partial{};
                p.string = s;
                p.harmonic = k;
                p.fromFallback = seed.state == 2;
                p.aboveRange = seed.harmonicHz[k - 1] > 1.02 * stringTop;
                p.active = true;
                // Radians per decimated sample: 82.4 Hz at 2400 Hz gives 0.2157. The starting
                // decay is the per-sample rate of a 1.5 s time constant.
                p.omega = twoPi * seed.harmonicHz[k - 1] / rate;
                p.decay = 1.0 / (1.5 * rate);
                p.omegaMin = 0;
                p.omegaMax = std::numbers::pi;
                p.omegaVariance = inf;
            }
        }
        const double h0 = runHumHz;
        if (h0 > 0) {
            for (int k = 1; k <= 20 && partialCount < maxPartials; ++k) {
                if (!(runHumMask & (1u << k)) || k * h0 > fmax) continue;
                Partial& p = partials[partialCount++];
                p = Partial{};
                // A string index of -1 marks hum, which starts with no decay. Its priors hold it
                // near k * h0, with a deviation of 0.06 * k Hz, the same slope that isHumHarmonic
                // allows.
                p.string = -1;
                p.harmonic = k;
                p.active = true;
                p.omega = twoPi * k * h0 / rate;
                p.decay = 0;
                p.omegaPriorMean = p.omega;
                p.omegaPriorSd = twoPi * 0.06 * k / rate;
                p.decayPriorSd = 0.3 / n;
                p.omegaMin = 0;
                p.omegaMax = std::numbers::pi;
                p.omegaVariance = inf;
            }
        }
    }

    // consensus reads this flag. A quiet pass 0 ends the run with -1 and leaves the published
    // reading alone. A quiet half goes on to finishPass, where the flag makes consensus withdraw
    // the measured strings.
    passLoud[pass] = loud;
    if (!loud && pass == 0) {
        runActive = false;
        return -1;
    }
    sweep = 0;
    stage = loud ? groupPartials : finishPass;
    return 0;
}

}  // namespace velomamp::tuner

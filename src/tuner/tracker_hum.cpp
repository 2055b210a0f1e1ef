// Mains hum estimate on the decimated input: a steady series of harmonics of
// a base near 50 Hz or 60 Hz, looked for only in quiet, steady stretches.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tuner/tracker.h"

namespace velomamp::tuner {

namespace {
// Estimates mains hum from a short Hann-windowed stretch of the decimated ring and publishes it as
// a base frequency plus a bit mask of the harmonics found. analyse chooses the stretch, rejects it
// if it is loud or changing, and takes one zero-padded spectrum. For each base it collects peaks,
// fits a common base to them, then probes the missing harmonics at their exact frequencies with
// hannDft. isHumPeak is the shared test and reads humMagnitude, so the spectrum has to be filled
// before it is called.
constexpr double twoPi = 2.0 * std::numbers::pi;

// Keeps side lookups near 0 Hz or the Nyquist limit inside the half spectrum.
std::int64_t clampBin(double v, std::int32_t n) noexcept {
    return std::clamp<std::int64_t>(std::lround(v), 0, n / 2);
}
}  // namespace

// Evaluates the windowed transform at one frequency that need not lie on a bin. The scaling
// matches the FFT in analyse, so results compare directly with humMagnitude: a sine of amplitude A
// gives about A * length / 4. start is an absolute sample position, and the whole window must
// still be in the ring.
double Tracker::hannDft(std::uint64_t start, std::int32_t length, double frequencyHz) noexcept {
    workCounter += 8.0 * length;
    const Complex step = std::polar(1.0, -twoPi * frequencyHz / decimatedRate);
    const Complex windowStep = std::polar(1.0, twoPi / length);
    Complex phasor(1, 0), windowPhasor(1, 0);
    Complex sum(0, 0);
    for (std::int32_t n = 0; n < length; ++n) {
        const double w = 0.5 - 0.5 * windowPhasor.real();
        sum += static_cast<double>(analysisRing[(start + static_cast<std::uint64_t>(n)) & (ringSize - 1)]) *
               w * phasor;
        phasor *= step;
        windowPhasor *= windowStep;
        if ((n & 255) == 255) {
            // Keep the rotations on the unit circle over long windows.
            phasor = std::polar(1.0, -twoPi * frequencyHz / decimatedRate * (n + 1));
            windowPhasor = std::polar(1.0, twoPi * (n + 1) / length);
        }
    }
    return std::abs(sum);
}

bool Tracker::isHumPeak(const HumContext& c, double f, double a) noexcept {
    const double t = c.seconds;
    double v[4] = {humMagnitude[static_cast<std::size_t>(clampBin((f - 4 / t) / c.binWidth, c.fftSize))],
                   humMagnitude[static_cast<std::size_t>(clampBin((f - 6 / t) / c.binWidth, c.fftSize))],
                   humMagnitude[static_cast<std::size_t>(clampBin((f + 4 / t) / c.binWidth, c.fftSize))],
                   humMagnitude[static_cast<std::size_t>(clampBin((f + 6 / t) / c.binWidth, c.fftSize))]};
    // Averaging the two smallest of the four side values keeps the floor low when a neighbouring
    // partial lifts one or two of them.
    std::sort(v, v + 4);
    const double floor = (v[0] + v[1]) / 2 + 1e-12;
    if (!(a > 3.16 * floor)) return false;
    // A Hann-windowed sine peaks near amplitude * length / 4, so this asks for an amplitude above
    // a quarter of floorAmplitude.
    if (!(a > c.length * (floorAmplitude * 0.25) * 0.25)) return false;
    // Steadiness test: a decaying string is weaker in the second half, hum is not. The allowed
    // change in dB widens as the peak nears the floor. At a = 100 * floor it is 0.2 dB; at the
    // 3.16 limit it is about 3.3 dB.
    const double h1 = hannDft(c.start, c.half, f);
    const double h2 = hannDft(c.start + static_cast<std::uint64_t>(c.half), c.half, f);
    if (!(h1 > 0) || !(h2 > 0)) return false;
    return std::abs(20.0 * std::log10(h2 / h1)) <= 10.0 * floor / a + 0.1;
}

// Most early returns keep the previous estimate, and only a fully silent window clears it.
// lastHumAt moves on either way, so pull waits about another second before its next periodic
// attempt.
void Tracker::analyse() noexcept {
    const double dr = decimatedRate;
    const std::uint64_t c = ringCount;
    lastHumAt = c;
    auto floored = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : std::uint64_t{0}; };
    // At 2400 Hz the window ends 120 samples back, which leaves out the newest signal when pull
    // calls this at an onset. It spans at most 1440 samples, starts at least 240 after the last
    // onset and is refused below 840.
    const std::uint64_t end = floored(c, static_cast<std::uint64_t>(std::lround(0.05 * dr)));
    std::uint64_t start =
        std::max(floored(end, static_cast<std::uint64_t>(std::lround(0.6 * dr))), floored(c, 16383));
    if (onsetSeen) start = std::max(start, onsetAt + static_cast<std::uint64_t>(std::lround(0.1 * dr)));
    if (start >= end) return;
    const auto length = static_cast<std::int32_t>(end - start);
    if (length < std::lround(0.35 * dr)) return;

    const std::int32_t half = length / 2;
    auto sample = [&](std::uint64_t k) { return static_cast<double>(analysisRing[k & (ringSize - 1)]); };
    double e1 = 0, e2 = 0;
    for (std::int32_t k = 0; k < length; ++k) {
        const double x = sample(start + static_cast<std::uint64_t>(k));
        (k < half ? e1 : e2) += x * x;
    }
    // The factor is 10^-3.5, so the mean power has to lie at least 35 dB below the peak followed
    // since the last analysed onset.
    if (onsetAnalysed && (e1 + e2) / length > lowPowerPeak * 0.00031622776601683794) return;
    if (e1 + e2 <= 0) {
        humHz = 0;
        humMask = 0;
        return;
    }
    // Both halves must agree within 0.25 dB: a power ratio of 1.05 (0.21 dB) passes and 1.06
    // (0.253 dB) does not. The tiny terms keep the logarithm finite when one half is silent.
    if (std::abs(10.0 * std::log10((e2 / (length - half) + 1e-30) / (e1 / half + 1e-30))) > 0.25) return;

    // A length of 1440 gives n = 8192, and 840 gives 4096.
    std::int32_t n = 1;
    while (n < std::min(4 * length, 8192)) n <<= 1;
    for (std::int32_t k = 0; k < n; ++k) {
        const double w = k < length ? 0.5 - 0.5 * std::cos(twoPi * k / length) : 0.0;
        humSpectrum[static_cast<std::size_t>(k)] =
            Complex(k < length ? sample(start + static_cast<std::uint64_t>(k)) * w : 0.0, 0.0);
    }
    workCounter += 2.5 * n * std::log2(static_cast<double>(n));
    radix2Fft(humSpectrum.data(), n, twiddles.data());
    for (std::int32_t k = 0; k <= n / 2; ++k)
        humMagnitude[static_cast<std::size_t>(k)] = std::hypot(
            humSpectrum[static_cast<std::size_t>(k)].real(), humSpectrum[static_cast<std::size_t>(k)].imag());
    const double w = dr / n;
    const double seconds = length / dr;
    const HumContext context{start, length, half, seconds, n, w};

    struct Candidate {
        double base = 0;
        std::uint32_t mask = 0;
        double energy = 0;
        int count = 0;
    } result[2];

    for (int ci = 0; ci < 2; ++ci) {
        const double t = ci == 0 ? 50.0 : 60.0;
        int js[20];
        double fs[20], as[20];
        int kept = 0;
        // The search width grows with j, since an error in the base is multiplied by the harmonic
        // number. With 0.293 Hz bins, harmonic 1 of 50 Hz covers 49.7 to 50.3 Hz, which is bins
        // 170 and 171. The limits on lo and hi keep b - 1 and b + 1 in range.
        for (int j = 1; j <= 20 && t * j <= analysisTop; ++j) {
            const auto lo =
                std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil((t * j - 0.3 * j) / w)));
            const auto hi = std::min<std::int64_t>(
                n / 2 - 1, static_cast<std::int64_t>(std::floor((t * j + 0.3 * j) / w)));
            std::int64_t best = -1;
            for (std::int64_t b = lo; b <= hi; ++b) {
                const double m = humMagnitude[static_cast<std::size_t>(b)];
                if (m >= humMagnitude[static_cast<std::size_t>(b - 1)] &&
                    m >= humMagnitude[static_cast<std::size_t>(b + 1)] &&
                    (best < 0 || m > humMagnitude[static_cast<std::size_t>(best)]))
                    best = b;
            }
            if (best < 0) continue;
            // Fits a parabola through three log magnitudes. Logs of 0, 1 and 0.5 give d = -1.5 and
            // delta = 0.5 * -0.5 / -1.5 = 0.167 bins towards the higher neighbour.
            const double g = std::log(humMagnitude[static_cast<std::size_t>(best - 1)] + 1e-300);
            const double kk = std::log(humMagnitude[static_cast<std::size_t>(best)] + 1e-300);
            const double ff = std::log(humMagnitude[static_cast<std::size_t>(best + 1)] + 1e-300);
            const double d = g - 2 * kk + ff;
            const double delta = d < 0 ? std::clamp(0.5 * (g - ff) / d, -0.5, 0.5) : 0.0;
            const double f = (static_cast<double>(best) + delta) * w;
            const double a = std::exp(kk - 0.25 * (g - ff) * delta);
            if (isHumPeak(context, f, a)) {
                js[kept] = j;
                fs[kept] = f;
                as[kept] = a;
                ++kept;
            }
        }
        double base = 0;
        // Least-squares base for f = j * base, weighted by squared magnitude. The worst outlier is
        // dropped and the fit repeated until the rest lie within 0.25 / seconds, or 0.42 Hz for
        // 0.6 s. A lone peak fits itself, so the loop cannot discard the last one.
        while (kept > 0) {
            double num = 0, den = 0;
            for (int i = 0; i < kept; ++i) {
                num += as[i] * as[i] * js[i] * fs[i];
                den += as[i] * as[i] * js[i] * js[i];
            }
            base = num / den;
            int worst = 0;
            double worstDev = -1;
            for (int i = 0; i < kept; ++i) {
                const double dev = std::abs(fs[i] - js[i] * base);
                if (dev > worstDev) {
                    worstDev = dev;
                    worst = i;
                }
            }
            if (worstDev <= 0.25 / seconds) break;
            for (int i = worst; i + 1 < kept; ++i) {
                js[i] = js[i + 1];
                fs[i] = fs[i + 1];
                as[i] = as[i + 1];
            }
            --kept;
        }
        if (kept == 0) continue;
        Candidate& r = result[ci];
        r.base = base;
        for (int i = 0; i < kept; ++i) {
            r.mask |= 1u << js[i];
            r.energy += as[i] * as[i];
        }
        r.count = kept;
        // Second chance for harmonics that were missed or dropped as outliers, now measured at k *
        // base. The value must be no lower than the spectrum 0.35 / seconds to either side, or the
        // probe sits on the slope of some other peak.
        for (int k = 1; k <= 20 && k * base <= analysisTop; ++k) {
            if (r.mask & (1u << k)) continue;
            const double fk = k * base;
            const double x = hannDft(start, length, fk);
            const double left =
                humMagnitude[static_cast<std::size_t>(clampBin((fk - 0.35 / seconds) / w, n))];
            const double right =
                humMagnitude[static_cast<std::size_t>(clampBin((fk + 0.35 / seconds) / w, n))];
            if (x >= left && x >= right && isHumPeak(context, fk, x)) {
                r.mask |= 1u << k;
                ++r.count;
                r.energy += x * x;
            }
        }
    }
    // More harmonics win, then more energy; a complete tie goes to 50 Hz. With no harmonics on
    // either side, the zero base and mask clear the old estimate.
    const bool sixty = result[1].count > result[0].count ||
                       (result[1].count == result[0].count && result[1].energy > result[0].energy);
    const Candidate& winner = result[sixty ? 1 : 0];
    humHz = winner.count > 0 ? winner.base : 0.0;
    humMask = winner.mask;
}

}  // namespace velomamp::tuner

/*
 * Turns one record of equaliser settings into a chain of second-order sections and runs audio
 * through those that are switched on. A design call computes coefficients for each slot from the
 * stored sample rate, so the rate has to be set first and the filters designed again after it
 * changes. The slot index, not the order of the design calls, fixes the place in the chain.
 * Processing gathers the enabled slots and takes them two at a time to overlap their recursions,
 * with a lone one at the end if the count is odd. Filter states live in the sections and carry
 * over from block to block and across a redesign unless a reset is asked for.
 */
#include "engine/filters/amp_eq.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

constexpr double pi = std::numbers::pi;

struct PoleSet {
    bool firstOrder;
    double sigma, q;
};

double clampHz(double f, double sampleRate) noexcept {
    // NaN would pass straight through std::clamp and spoil the coefficients, so non-finite values
    // become 10 Hz first. At 48 kHz the upper end is 23520 Hz.
    if (!std::isfinite(f)) f = 10.0;
    return std::clamp(f, 10.0, 0.49 * sampleRate);
}

}  // namespace

// Clears the states of disabled sections too, but leaves the coefficients alone: they still belong
// to the rate they were designed for.
void AmpEq::prepare(double rate, int channelCount) noexcept {
    sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
    channels = std::clamp(channelCount, 1, maxChannels);
    for (auto& s : sections) {
        std::fill(std::begin(s.z1), std::end(s.z1), 0.0f);
        std::fill(std::begin(s.z2), std::end(s.z2), 0.0f);
    }
}

// Maps the analogue pole pair to exp(pole * w), then picks the zeros so that the gain at the
// corner is exactly q. sigma must not exceed 1, or the square root below has no real value.
BiquadCoefficients AmpEq::designPassSection(bool highPass, double sigma, double q, double frequency,
                                            double sampleRate) noexcept {
    const double w = 2.0 * pi * frequency / sampleRate;
    const double s2 = std::sin(w / 2.0);
    const double phi1 = s2 * s2, phi0 = 1.0 - phi1, phi2 = 4.0 * phi0 * phi1;
    BiquadCoefficients k;
    k.a1 = -2.0 * std::exp(-sigma * w) * std::cos(std::sqrt(1.0 - sigma * sigma) * w);
    k.a2 = std::exp(-2.0 * sigma * w);
    // A0 and A1 are the squared denominator magnitudes at 0 Hz and at Nyquist. Weighted with the
    // phi terms they give R, the same quantity at the corner.
    const double A0 = (1.0 + k.a1 + k.a2) * (1.0 + k.a1 + k.a2);
    const double A1 = (1.0 - k.a1 + k.a2) * (1.0 - k.a1 + k.a2);
    const double A2 = -4.0 * k.a2;
    const double R = A0 * phi0 + A1 * phi1 + A2 * phi2;
    if (highPass) {
        // Both zeros sit at 0 Hz, where the numerator's magnitude at the corner is b0 * 4 * phi1.
        // Dividing that by sqrt(R) must give q, which fixes b0.
        k.b0 = q * std::sqrt(std::max(0.0, R)) / (4.0 * phi1);
        k.b1 = -2.0 * k.b0;
        k.b2 = k.b0;
    } else {
        // b0 + b1 = r0 makes the gain 1 at 0 Hz, and b0 - b1 is the root that brings the corner
        // gain to q.
        const double r0 = std::sqrt(A0);
        k.b0 = (r0 + std::sqrt(std::max(0.0, (R * q * q - A0 * phi0) / phi1))) / 2.0;
        k.b1 = r0 - k.b0;
        k.b2 = 0.0;
    }
    return k;
}

BiquadCoefficients AmpEq::designFirstOrder(bool highPass, double f, double sampleRate) noexcept {
    BiquadCoefficients k;
    if (highPass) {
        // The bilinear form: gain 0 at 0 Hz and 1 at Nyquist. At a quarter of the sample rate t is
        // 1, giving b0 = 0.5, b1 = -0.5 and a1 = 0.
        const double t = std::tan(pi * f / sampleRate);
        k.b0 = 1.0 / (1.0 + t);
        k.b1 = -k.b0;
        k.a1 = (t - 1.0) * k.b0;
        return k;
    }
    const double F = std::min(f, 0.495 * sampleRate);
    const double w = std::cos(2.0 * pi * F / sampleRate);
    const double ratio = sampleRate / (2.0 * F);
    // C is the analogue filter's gain at Nyquist. The digital one is made to meet it there, with
    // gain 1 at 0 Hz and half power at F.
    const double C = 1.0 / std::sqrt(ratio * ratio + 1.0);
    const double h = C * C / 2.0;
    const double S = (w + 1.0) / 2.0;
    const double V = 2.0 * (h * (1.0 - w) - S) + w;
    const double S1 = S + h * (1.0 - w) - 0.5;
    // The pole p solves S1 * p * p + V * p + S1 = 0. The two roots multiply to 1, and this form
    // takes the one inside the unit circle without dividing by S1, which may be near 0.
    const double U = std::sqrt(std::max(0.0, V * V - 4.0 * S1 * S1)) - V;
    const double p = U > 1e-12 ? 2.0 * S1 / U : 0.0;
    const double C1 = C * (1.0 + p);
    k.b0 = (C1 + 1.0 - p) / 2.0;
    k.b1 = (1.0 - p - C1) / 2.0;
    k.a1 = -p;
    return k;
}

BiquadCoefficients AmpEq::designShelf(bool lowShelfKind, double gainDb, double frequency,
                                      double sampleRate) noexcept {
    const double G = std::pow(10.0, gainDb / 20.0);
    // A low shelf is built as a high shelf of the inverse gain and then scaled by G, so its top
    // end returns to 1 and its bottom end reaches G.
    double g = lowShelfKind ? 1.0 / G : G;
    // At exactly 0 dB the terms t and kk below would vanish and the solution would be 0 / 0. The
    // caller designs the shelf even then, so g is nudged off 1.
    if (std::abs(1.0 - G) < 1e-6) g = 1.00001;
    const double f = frequency < 10.0 || !std::isfinite(frequency) ? 10.0 : frequency;
    const double nu = 2.0 * std::min(f, 0.49 * sampleRate) / sampleRate;
    const double h = nu * nu;
    const double l = nu / std::sqrt(1.543 * h + 0.16);
    const double c = nu / std::sqrt(3.806 * h + 0.947);
    const double sm = std::sin(pi * l / 2.0), so = std::sin(pi * c / 2.0);
    const double m = sm * sm, o = so * so;
    const double H = h * h, r = 1.0 / g;
    const double l4 = l * l * l * l, c4 = c * c * c * c;
    // Squared analogue gains at Nyquist (u) and at the two matching frequencies l (L) and c (K),
    // all as fractions of Nyquist. At the corner itself this formula gives g, half the shelf's
    // gain in dB.
    const double u = (g + H) / (r + H);
    const double L = (l4 * g + H) / (l4 * r + H);
    const double K = (c4 * g + H) / (c4 * r + H);
    const double t = L - 1.0;
    const double kk = (u - L) * m * m;
    const double v = (1.0 - o) * (K - 1.0);
    const double w0 = (u - K) * o * o;
    const double w1 = -m * t * (1.0 - m);
    // B and T solve two linear equations that demand L at l and K at c. T is the denominator's
    // squared magnitude at Nyquist, u * T the numerator's, and B is a middle term both share.
    const double B = ((1.0 - m) * t * w0 - kk * v) / (o * o * (u - K) * w1 + kk * o * v);
    const double T = (t * (1.0 - m) - w1 * B) / kk;
    const double P = (1.0 + std::sqrt(std::max(0.0, u * T))) / 2.0;
    const double Dp = (B - u * T) / 4.0;
    const double Ep = (P + std::sqrt(std::max(0.0, P * P + Dp))) / 2.0;
    const double Rr = (1.0 + std::sqrt(std::max(0.0, T))) / 2.0;
    const double Dr = (B - T) / 4.0;
    const double Er = (Rr + std::sqrt(std::max(0.0, Rr * Rr + Dr))) / 2.0;
    // Dividing by Er scales the leading denominator coefficient to 1, as the recursion expects.
    const double s = lowShelfKind ? G / Er : 1.0 / Er;
    BiquadCoefficients k;
    k.b0 = s * Ep;
    k.b1 = s * (1.0 - P);
    k.b2 = -s * Dp / (4.0 * Ep);
    k.a1 = (1.0 - Rr) / Er;
    k.a2 = -Dr / (4.0 * Er * Er);
    return k;
}

// Designs a boost whose gain at the centre is G with zero slope there, so the peak sits on the
// frequency asked for, and gain 1 at 0 Hz. q must be above 0.
BiquadCoefficients AmpEq::designBand(double gainDb, double frequency, double q, double sampleRate) noexcept {
    double G = std::pow(10.0, gainDb / 20.0);
    const bool cut = G > 0.0 && G < 1.0;
    // A cut is designed as the matching boost: -6 dB gives G = 0.501, which becomes 1.995. A gain
    // that underflowed to 0 does not count as a cut, so this does not divide by zero.
    if (cut) G = 1.0 / G;
    const double zeta = 1.0 / (2.0 * q);
    const double w = 2.0 * pi * frequency / sampleRate;
    BiquadCoefficients k;
    // Above a damping of 1 (q below 0.5) the poles are real, and cosh takes the place of cos.
    k.a1 = zeta > 1.0 ? -2.0 * std::exp(-zeta * w) * std::cosh(std::sqrt(zeta * zeta - 1.0) * w)
                      : -2.0 * std::exp(-zeta * w) * std::cos(std::sqrt(1.0 - zeta * zeta) * w);
    k.a2 = std::exp(-2.0 * zeta * w);
    const double s2 = std::sin(w / 2.0);
    const double phi1 = s2 * s2, phi0 = 1.0 - phi1;
    const double A0 = (1.0 + k.a1 + k.a2) * (1.0 + k.a1 + k.a2);
    const double A1 = (1.0 - k.a1 + k.a2) * (1.0 - k.a1 + k.a2);
    const double A2 = -4.0 * k.a2;
    const double G2 = G * G;
    // R1 is the squared numerator wanted at the centre and R2 its slope over phi1. Both are G2
    // times the denominator's, which is what makes the gain curve flat there.
    const double R1 = G2 * (A0 * phi0 + A1 * phi1 + 4.0 * A2 * phi0 * phi1);
    const double R2 = G2 * (A1 - A0 + 4.0 * (phi0 - phi1) * A2);
    const double B0 = A0;
    const double B2 = (R1 - R2 * phi1 - B0) / (4.0 * phi1 * phi1);
    const double B1 = R2 + B0 + 4.0 * (phi1 - phi0) * B2;
    const double sB0 = std::sqrt(std::max(0.0, B0)), sB1 = std::sqrt(std::max(0.0, B1));
    const double W = (sB0 + sB1) / 2.0;
    k.b0 = (W + std::sqrt(std::max(0.0, W * W + B2))) / 2.0;
    k.b1 = (sB0 - sB1) / 2.0;
    k.b2 = k.b0 != 0.0 ? -B2 / (4.0 * k.b0) : 0.0;
    if (cut) {
        // The cut is the boost's exact inverse: swap numerator and denominator.
        const double n0 = k.b0;
        BiquadCoefficients inv;
        inv.b0 = 1.0 / n0;
        inv.b1 = k.a1 / n0;
        inv.b2 = k.a2 / n0;
        inv.a1 = k.b1 / n0;
        inv.a2 = k.b2 / n0;
        return inv;
    }
    return k;
}

void AmpEq::setSection(int index, bool enabled, const BiquadCoefficients& k) noexcept {
    Section& s = sections[index];
    s.enabled = enabled;
    // Each channel has its own copy of the coefficients. The states stay as they are, so a running
    // filter goes on from where it was.
    for (auto& c : s.k) c = k;
}

// Fills one group of four slots with Butterworth sections. For 24 dB the two q values multiply to
// 0.5412 * 1.3066 = 0.7071, so the whole filter is 3 dB down at its corner. A slope not listed
// falls back to 12.
void AmpEq::designPass(int first, bool highPass, bool on, double frequency, int slope) noexcept {
    static constexpr PoleSet s6[] = {{true, 0.0, 0.0}};
    static constexpr PoleSet s12[] = {{false, 0.70710678, 0.70710678}};
    static constexpr PoleSet s18[] = {{true, 0.0, 0.0}, {false, 0.5, 1.0}};
    static constexpr PoleSet s24[] = {{false, 0.92387953, 0.5411961}, {false, 0.38268343, 1.30656296}};
    static constexpr PoleSet s48[] = {{false, 0.98078528, 0.50979558},
                                      {false, 0.83146961, 0.60134489},
                                      {false, 0.55557023, 0.89997622},
                                      {false, 0.19509032, 2.56291545}};
    const PoleSet* set = s12;
    int count = 1;
    switch (slope) {
        case 6:
            set = s6, count = 1;
            break;
        case 18:
            set = s18, count = 2;
            break;
        case 24:
            set = s24, count = 2;
            break;
        case 48:
            set = s48, count = 4;
            break;
        default:
            break;
    }
    const double f = clampHz(frequency, sampleRate);
    for (int i = 0; i < passSections; ++i) {
        if (i >= count) {
            // Slots left over from a steeper slope must be switched off, or they would go on
            // filtering.
            setSection(first + i, false, {});
            continue;
        }
        const PoleSet& p = set[i];
        setSection(first + i, on,
                   p.firstOrder ? designFirstOrder(highPass, f, sampleRate)
                                : designPassSection(highPass, p.sigma, p.q, f, sampleRate));
    }
}

void AmpEq::design(const Params& p, bool resetStates) noexcept {
    designPass(highPassFirst, true, p.hpfOn, p.hpfHz, p.hpfSlope);
    designPass(lowPassFirst, false, p.lpfOn, p.lpfHz, p.lpfSlope);
    // A gain of exactly 0 dB disables the section, so the signal skips it unchanged.
    setSection(lowShelf, p.loDb != 0.0, designShelf(true, p.loDb, p.loHz, sampleRate));
    setSection(highShelf, p.hiDb != 0.0, designShelf(false, p.hiDb, p.hiHz, sampleRate));
    const struct {
        double db, hz, q;
        bool on;
    } bands[3] = {
        {p.b1Db, p.b1Hz, p.b1Q, true}, {p.b2Db, p.b2Hz, p.b2Q, true}, {p.b3Db, p.b3Hz, p.b3Q, p.b3On}};
    for (int b = 0; b < 3; ++b) {
        // designBand divides by q, so zero, negative or non-finite values are replaced here.
        const double q = std::isfinite(bands[b].q) && bands[b].q > 0.0 ? bands[b].q : 0.7071;
        setSection(bandFirst + b, bands[b].on && bands[b].db != 0.0,
                   designBand(bands[b].db, clampHz(bands[b].hz, sampleRate), q, sampleRate));
    }
    if (resetStates) prepare(sampleRate, channels);
    applied = p;
}

namespace {

// One sample of one section: the double-precision direct form with its two
// states kept as floats.
inline float sectionStep(const BiquadCoefficients& k, float& z1, float& z2, float x) noexcept {
    const double in = x;
    const double y = k.b0 * in + z1;
    // z1 needs the old z2, so it has to be updated first.
    z1 = static_cast<float>(z2 + k.b1 * in - k.a1 * y);
    z2 = static_cast<float>(k.b2 * in - k.a2 * y);
    return static_cast<float>(y);
}

// Two sections in series over C channels, the second one sample behind the
// first, so that 2 * C recursions are in flight at once; each sample still
// goes through the first section, then the second, as one section at a time
// would take it.
template <int C>
void runPair(AmpEq::Section& a, AmpEq::Section& b, float* const* x, int n) noexcept {
    // Local copies, because x also points to floats and could alias the states, which would force
    // a memory access at each step.
    float a1[C], a2[C], b1[C], b2[C];
    for (int c = 0; c < C; ++c) a1[c] = a.z1[c], a2[c] = a.z2[c], b1[c] = b.z1[c], b2[c] = b.z2[c];
    // Puts the first section one sample ahead, which needs n >= 1. For n = 3 the order is a0, a1
    // b0, a2 b1, b2.
    for (int c = 0; c < C; ++c) x[c][0] = sectionStep(a.k[c], a1[c], a2[c], x[c][0]);
    for (int i = 1; i < n; ++i)
        for (int c = 0; c < C; ++c) {
            x[c][i] = sectionStep(a.k[c], a1[c], a2[c], x[c][i]);
            // Sample i - 1 already left the first section in the previous round, so the second one
            // reads finished input.
            x[c][i - 1] = sectionStep(b.k[c], b1[c], b2[c], x[c][i - 1]);
        }
    for (int c = 0; c < C; ++c) x[c][n - 1] = sectionStep(b.k[c], b1[c], b2[c], x[c][n - 1]);
    for (int c = 0; c < C; ++c) a.z1[c] = a1[c], a.z2[c] = a2[c], b.z1[c] = b1[c], b.z2[c] = b2[c];
}

template <int C>
void runOne(AmpEq::Section& a, float* const* x, int n) noexcept {
    float z1[C], z2[C];
    for (int c = 0; c < C; ++c) z1[c] = a.z1[c], z2[c] = a.z2[c];
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < C; ++c) x[c][i] = sectionStep(a.k[c], z1[c], z2[c], x[c][i]);
    for (int c = 0; c < C; ++c) a.z1[c] = z1[c], a.z2[c] = z2[c];
}

// After each block: a state that went non-finite clears its section's
// channel, and tiny ones are flushed.
void settle(AmpEq::Section& s, int channelCount) noexcept {
    for (int c = 0; c < channelCount; ++c) {
        float z1 = s.z1[c], z2 = s.z2[c];
        // Both states go together, since either one would feed the bad value back into the other.
        if (!std::isfinite(z1) || !std::isfinite(z2)) z1 = z2 = 0.0f;
        s.z1[c] = flushed(z1);
        s.z2[c] = flushed(z2);
    }
}

}  // namespace

// Channels beyond the prepared count are left untouched. With five sections enabled, two pairs run
// and then the fifth alone.
void AmpEq::process(float* const* ch, int channelCount, int numSamples) noexcept {
    const int n = std::min(channelCount, channels);
    Section* on[sectionCount];
    int count = 0;
    for (auto& s : sections)
        if (s.enabled) on[count++] = &s;
    if (n >= 1 && numSamples >= 1) {
        int e = 0;
        // Pairs follow slot order, which keeps the cascade's order whatever is switched off in
        // between.
        for (; e + 2 <= count; e += 2)
            n == 2 ? runPair<2>(*on[e], *on[e + 1], ch, numSamples)
                   : runPair<1>(*on[e], *on[e + 1], ch, numSamples);
        if (e < count) n == 2 ? runOne<2>(*on[e], ch, numSamples) : runOne<1>(*on[e], ch, numSamples);
    }
    for (int e = 0; e < count; ++e) settle(*on[e], n);
}

}  // namespace velomamp::dsp

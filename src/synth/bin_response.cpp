/*
 * Computes one frequency bin of a cabinet's response as a complex sum of sources: cone elements,
 * dust cap, port, rear wave, horn, baffle edges and tails. The small filters take the frequency
 * divided by their corner, and pickUp turns a list of paths into one complex factor. The order of
 * the stages matters, because the short tails scale with the sum reached before them and the
 * microphone filters act on the total. The result is stored in the context's spectrum and
 * returned.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "synth/synth_render.h"

namespace cabir::synth {

namespace {

constexpr double pi = std::numbers::pi;
const Complex j1(0.0, 1.0);

Complex lp2(double x, double q) {
    return 1.0 / (1.0 - x * x + j1 * x / q);
}
Complex hp2(double x, double q) {
    return -x * x / (1.0 - x * x + j1 * x / q);
}
// Equals exactly 1 at x = 1 whatever q is, so a peak's or mode's gain is its height at resonance.
Complex res(double x, double q) {
    return (j1 * x / q) / (1.0 - x * x + j1 * x / q);
}

// Sum over a source's paths of gain x sensitivity / distance x delay phase.
Complex pickUp(const Cab& cab, const std::vector<PathPoint>& paths, const MicAtFrequency& mic, double w) {
    Complex sum = 0.0;
    for (const PathPoint& p : paths)
        sum += p.gain * micResponseAt(cab, p.mic, mic) / p.distance * std::polar(1.0, -w * p.delay);
    return sum;
}

// A hand-built Cab may lack the generated gains; such a driver plays at 1.
double gainOf(const Cab& cab, size_t driver) {
    return driver < cab.driverGains.size() ? cab.driverGains[driver] : 1.0;
}

}  // namespace

Complex binResponse(BinContext& ctx, size_t k) {
    const Cab& cab = *ctx.cab;
    const double f = static_cast<double>(k) * cab.sampleRate / static_cast<double>(ctx.n);
    const double w = 2.0 * pi * f;
    const Complex s(0.0, w);
    const double k0 = w / 343.0;
    const double a = cab.effectiveRadius;
    const bool closedOrPorted = !cab.openBack;
    const bool fullyOpen = cab.openBack && !cab.halfBack;

    // 1. Low-frequency alignment of the driver.
    Complex wc, wp = 0.0;
    if (cab.openBack && !cab.halfBack) {
        const double ws = 2.0 * pi * cab.fsHz, q = cab.qts * cab.openQ;
        wc = s * s / (s * s + s * ws / q + ws * ws);
    } else if (cab.ported) {
        // Fourth-order model around w0, the geometric mean of driver and port tuning. The
        // numerators of cone and port add up to s to the fourth, so far below tuning the port
        // cancels the cone.
        const double alpha = cab.chamberDrivers * cab.vasLitres / cab.chamberLitres;
        const double h = cab.portTuningHz / cab.fsHz;
        const double w0 = std::sqrt(2.0 * pi * cab.fsHz * 2.0 * pi * cab.portTuningHz);
        const double wb = 2.0 * pi * cab.portTuningHz;
        const double ql = cab.portLossQ, qts = cab.qts;
        const double a1 = (h * qts + ql) / (std::sqrt(h) * ql * qts);
        const double a2 = (h + (h * h + alpha + 1.0) * ql * qts) / (h * ql * qts);
        const double a3 = (h * ql + qts) / (std::sqrt(h) * ql * qts);
        const Complex s2 = s * s;
        const Complex d =
            s2 * s2 + a1 * w0 * s2 * s + a2 * w0 * w0 * s2 + a3 * w0 * w0 * w0 * s + std::pow(w0, 4);
        wc = s2 * (s2 + s * wb / ql + wb * wb) / d;
        wp = -s2 * (wb * wb + s * wb / ql) / d;
    } else {
        // The box air stiffens the driver, raising resonance and Q alike by the root of 1 + alpha.
        // Vas 30 litres, one driver and 60 litres give alpha 0.5, so 50 Hz becomes 61.2 Hz.
        double alpha = cab.chamberDrivers * cab.vasLitres / cab.chamberLitres;
        if (cab.halfBack) alpha *= cab.halfBackClosedFraction;
        const double wcn = 2.0 * pi * cab.fsHz * std::sqrt(1.0 + alpha);
        const double qc = cab.qts * cab.boxQ * std::sqrt(1.0 + alpha);
        wc = s * s / (s * s + s * wcn / qc + wcn * wcn);
    }

    // 2. Open-back cavity loading and the transfer to the opening.
    Complex v = 0.0;
    if (cab.openBack) {
        const double sd = pi * a * a;
        // Compliance and moving mass are worked back from Vas and fs, so the reactance in zm
        // crosses zero at fs. Dividing litres by 1000 gives cubic metres.
        const double cms = (cab.vasLitres / 1000.0) / (141178.8 * sd * sd);
        const double mms = 1.0 / (std::pow(2.0 * pi * cab.fsHz, 2) * cms);
        const double rt = 2.0 * pi * cab.fsHz * mms / cab.qts;
        const Complex zm(rt, w * mms - 1.0 / (w * cms));
        // The cavity acts as a line open at its far end. Its loss is the imaginary part; without
        // it tan and 1/cos would have no bound at the quarter-wave frequency.
        const Complex phase(k0 * (0.6 * ctx.equivalentRadius + cab.boxDepth), -cab.openBackLoss);
        const double drivers = std::max<double>(1.0, static_cast<double>(cab.drivers.size()));
        const double z0 = 411.6 * drivers / (cab.boxWidth * cab.boxHeight);
        const Complex zc = j1 * z0 * std::tan(phase);
        Complex loading = zm / (zm + sd * sd * zc);
        // Only the open share of a half back loads the cone: a closed fraction of 0.6 keeps 40
        // percent of the deviation from 1.
        if (cab.halfBack) loading = 1.0 + (loading - 1.0) * (1.0 - cab.halfBackClosedFraction);
        wc *= loading;
        v = 1.0 / std::cos(phase);
    }

    // 3. Box factor: cavity and panel resonances, body equaliser, box echo.
    Complex u = 1.0;
    // Half-wave resonance along the depth: 0.4 m gives 428.75 Hz. With an open back, a mode closer
    // to it than 8 percent of its own frequency counts as the depth mode. One at 450 Hz is 21.25
    // away, under its limit of 36, so a fully open back removes it.
    const double openDepthHz = 343.0 / (2.0 * cab.boxDepth);
    for (const Peak& p : cab.cavityModes) {
        double share = 1.0;
        if (cab.openBack) {
            const double d = std::abs(p.hz - openDepthHz);
            // Other modes keep this share in a fully open box, and a half back moves it toward 1:
            // closed fraction 0.6 and share 0.5 give 1 - 0.4 x 0.5 = 0.8.
            const double sh = cab.openBackCavityShare;
            if (sh == 1.0 && d >= 0.08 * p.hz)
                share = 1.0;
            else if (d < 0.08 * p.hz)
                share = fullyOpen ? 0.0 : cab.halfBackClosedFraction;
            else
                share = fullyOpen ? sh : 1.0 - (1.0 - cab.halfBackClosedFraction) * (1.0 - sh);
        }
        if (share != 0.0) u += share * p.gain * res(f / p.hz, p.q);
    }
    for (const Peak& p : cab.panelModes) u += p.gain * res(f / p.hz, p.q);
    u *= biquadResponse(ctx.bodyBiquads, w, cab.sampleRate);
    const double echo = cab.echoGain * (closedOrPorted ? 1.0 : fullyOpen ? 0.0 : cab.halfBackClosedFraction);
    if (echo != 0.0) {
        // Loop gain of the echo. The averaged path phase e has magnitude at most 1, so the
        // feedback stays bounded while echo is under 1; at 0.3 it peaks at 1 / 0.7 = 1.43.
        Complex b = echo * hp2(f / cab.echoLowHz, 0.707) * lp2(f / cab.echoHighHz, 0.707);
        if (cab.echoPaths == 1) b = std::abs(b);
        const double dd = cab.boxDepth, ww = cab.boxWidth, hh = cab.boxHeight;
        // The order matters: one path uses the depth alone, three use the box edges and seven add
        // the diagonals.
        double lengths[7] = {dd,
                             ww,
                             hh,
                             std::hypot(dd, ww),
                             std::hypot(dd, hh),
                             std::hypot(ww, hh),
                             std::sqrt(dd * dd + ww * ww + hh * hh)};
        const int paths = cab.echoPaths == 1 ? 1 : cab.echoPaths == 7 ? 7 : 3;
        Complex e = 0.0;
        for (int i = 0; i < paths; ++i) e += std::polar(1.0, -w * 2.0 * lengths[i] / 343.0);
        e /= static_cast<double>(paths);
        u *= 1.0 / (1.0 - b * e);
    }

    // 4-6. Baffle step, woofer low-pass, dust cap.
    const double gbs =
        std::pow(10.0, -ctx.baffleStepDepthDb / 20.0 / (1.0 + std::pow(f / ctx.baffleStepHz, 2)));
    Complex woofer = lp2(f / cab.wooferLowpassHz, cab.wooferEnvelopeQ);
    if (cab.wooferLowpass2Hz > 0.0) woofer *= lp2(f / cab.wooferLowpass2Hz, cab.wooferLowpass2Q);
    Complex cap = 0.0;
    if (cab.capTop.gain > 0.0) {
        const Complex hp = hp2(f / cab.capTop.lowHz, 0.707);
        cap = cab.capTop.gain * hp * hp * lp2(f / cab.capTop.highHz, cab.capTop.q);
    }
    const Complex coil = ctx.coilFilter[k];
    const MicAtFrequency micAtF = micAtFrequency(cab, f);

    // 7. The drivers: every cone element with its decoupling, modes and jitter.
    Complex sum = 0.0, roomDrive = 0.0;
    double ka = 0.0;
    const bool room = cab.roomWidthM > 0.0;
    std::vector<Complex> modeTerms;
    for (size_t l = 0; l < ctx.elements.size(); ++l) {
        const std::vector<ConeElement>& elements = ctx.elements[l];
        modeTerms.clear();
        if (l < cab.driverModes.size())
            for (const Mode& m : cab.driverModes[l]) modeTerms.push_back(m.amplitude * res(f / m.hz, m.q));
        double total = 0.0, weights = 0.0;
        for (const ConeElement& e : elements) {
            // Radius times frequency sets the decoupling, so outer elements let go first; at x = 1
            // half the coupling is left.
            const double x = e.radius * f / cab.coneDecoupleHz;
            total += e.weight / (1.0 + x * x);
            weights += e.weight;
        }
        const double mu = cab.coneFixedMassFraction;
        // Rescales for the weight still coupled. With no fixed mass share, half the weight left
        // doubles the drive and keeps the woofer's level; with a share of 0.5 the factor is only 1
        // / (0.25 + 0.5) = 1.33.
        const Complex km = mu > 0.0 ? woofer / ((1.0 - mu) * total / weights + mu) : woofer * weights / total;
        const double floorLevel =
            cab.coneDecoupleFloor > 0.0
                ? cab.coneDecoupleFloor / (1.0 + std::pow(f / cab.coneFloorLowpassHz, 2))
                : 0.0;
        Complex driver = 0.0, drive = 0.0;
        for (size_t e = 0; e < elements.size(); ++e) {
            const ConeElement& el = elements[e];
            const double x = el.radius * f / cab.coneDecoupleHz;
            const double coupled = 1.0 / (1.0 + x * x);
            Complex q = coupled;
            // The share lost by decoupling comes back at the floor level, delayed by the element's
            // own jitter so that it adds with scattered phase.
            if (floorLevel > 0.0)
                q += x * x / (1.0 + x * x) * floorLevel * std::polar(1.0, -w * ctx.jitter[l][e]);
            for (size_t n = 0; n < modeTerms.size(); ++n) q += ctx.modeShapes[l][n][e] * modeTerms[n];
            q *= km;
            driver += q * el.weight * pickUp(cab, ctx.elementPaths[l][e], micAtF, w);
            if (room) drive += q * el.weight * std::polar(1.0, w * el.z / 343.0);
        }
        if (cap != 0.0) driver += cap * pickUp(cab, ctx.capPaths[l], micAtF, w);
        // The woofer low-pass is already inside km, and so does not reach the dust cap.
        const Complex common = gainOf(cab, l) * wc * u * gbs * coil;
        sum += driver * common;
        // The effective radius shrinks with the coupled weight: a quarter left halves ka. The
        // value outlives the loop for the rear images and the diffuse tail.
        ka = std::sqrt(total / weights) * a * k0;
        if (room) {
            const Complex h = drive * common;
            sum += h * roomImagesResponse(ctx.room, ctx.frontImages[l], ka, f);
            roomDrive += h;
        }
    }

    // 8. Every later source carries its own level reference.
    const double apex = ctx.apexDistance;
    // Moving this below the port, rear wave or horn would apply the apex distance to them twice.
    sum *= apex;

    // 9. Port.
    if (cab.ported) {
        const Complex leak = lp2(f / cab.portLeakLowpassHz, 0.707);
        for (const PathPoint& p : ctx.portPaths) {
            const Complex mic = micResponseAt(cab, p.mic, f);
            if (cab.coneFixedMassFraction > 0.0) {
                double r = p.distance, lam = 1.0;
                if (cab.portRear) {
                    // Sound from a rear port goes round the box: 0.6 m width and 0.4 m depth add
                    // 0.7 m. The phase below is therefore built from r, not from p.delay.
                    r += cab.boxWidth / 2.0 + cab.boxDepth;
                    lam = 0.35;
                }
                lam *= cab.chamberDrivers * cab.chamberCount * pi * a * a /
                       (2.0 * pi * r * ctx.edgePathDifference);
                sum += p.gain * wp * coil * (ctx.directSum * apex) * lam * leak * mic *
                       std::polar(1.0, -w * (r / 343.0 - ctx.arrival));
            } else {
                // 10000 turns the cone area into square centimetres: radius 0.1 m gives 314, so a
                // port area of 100 weighs 0.32 per driver. resolveParams has already put the rear
                // port's 0.35 into portAreaCm2.
                sum += p.gain * cab.chamberDrivers * (cab.portAreaCm2 / (pi * a * a * 10000.0)) * wp * leak *
                       mic * (apex / p.distance) * std::polar(1.0, -w * p.delay);
            }
        }
    }

    // 10. Open back: the rear wave, inverted.
    double rearEnergy = 0.0;
    if (cab.openBack && !cab.drivers.empty()) {
        Complex opening;
        if (cab.halfBack) {
            // Open area and box air form a Helmholtz resonator; 54.59 is 343 / (2 pi). A box of
            // 0.6 x 0.6 x 0.4 m with closed fraction 0.6 has a neck of 0.379 m and resonates near
            // 88.7 Hz.
            const double ao = cab.boxWidth * cab.boxHeight * (1.0 - cab.halfBackClosedFraction);
            const double ln = 1.7 * std::sqrt(ao / pi) + 0.015;
            const double vb = cab.boxDepth * cab.boxWidth * cab.boxHeight;
            const double fh = 54.5901454805201 * std::sqrt(ao / (ln * vb));
            opening = lp2(f / fh, cab.halfBackQ);
        } else {
            opening = 1.0 / (1.0 + j1 * f / cab.openBackLowpassHz);
        }
        // Across the baffle step s1 falls from 1 to 0 and sb from 1 to 0.5. With sigma 0.2 the
        // full shading goes from 1 through 0.45 at the step to 0.1, the value 0.5 x sigma gives
        // throughout.
        const double s1 = 1.0 / (1.0 + std::pow(f / ctx.baffleStepHz, 2));
        const double sb = 0.5 * s1 + 0.5;
        for (size_t d = 0; d < cab.drivers.size(); ++d) {
            const Complex base = wc * v * coil * gainOf(cab, d) * opening;
            for (size_t p = 0; p < ctx.rearPaths[d].size(); ++p) {
                const PathPoint& pt = ctx.rearPaths[d][p];
                const double sigma = ctx.rearSigma[d][p];
                const double shading =
                    cab.openBackFullBelowStep ? ((1.0 - sigma) * s1 + sigma) * sb : 0.5 * sigma;
                sum -= pt.gain * base * shading * (apex / pt.distance) * micResponseAt(cab, pt.mic, f) *
                       std::polar(1.0, -w * pt.delay);
            }
            // describeCab sets backWallM to 0 when there is a room, so the wall is not counted
            // again beside the room images.
            if (cab.backWallM > 0.0)
                for (size_t p = 0; p < ctx.wallPaths[d].size(); ++p) {
                    const PathPoint& pt = ctx.wallPaths[d][p];
                    const double sigma = ctx.wallSigma[d][p];
                    const double shading = ((1.0 - sigma) * s1 + sigma) * sb;
                    sum -= pt.gain * base * shading * (apex / pt.distance) * micResponseAt(cab, pt.mic, f) *
                           std::polar(1.0, -w * pt.delay);
                }
            if (room) {
                const Complex rear = base * (cab.openBackFullBelowStep ? sb : 0.5);
                sum -= apex * rear * roomImagesResponse(ctx.room, ctx.rearImages[d], ka, f);
                rearEnergy += std::norm(rear);
            }
        }
    }
    const double roomDriveLevel = std::sqrt(std::norm(roomDrive) + rearEnergy);

    // 11. Horn.
    if (cab.hasHorn) {
        const Complex horn = hp2(f / cab.hornCrossoverHz, cab.hornFilterQ) *
                             lp2(f / cab.hornLowpassHz, 0.707) * std::pow(10.0, cab.hornLevelDb / 20.0) *
                             biquadResponse(ctx.hornBiquads, w, cab.sampleRate);
        for (const PathPoint& p : ctx.hornPaths) {
            const Complex phase = std::polar(1.0, -w * p.delay);
            const Complex mic = micResponseAt(cab, p.mic, f);
            // A level given at the microphone refers to the reference position: dividing by ref
            // makes a path with the same pickup and length play at exactly that level against
            // refDirectSum.
            if (cab.hornAtMicGiven) {
                const double ref = std::abs(micResponse(cab, ctx.refMic, ctx.hornToRef[0], ctx.hornToRef[1],
                                                        ctx.hornToRef[2], f)) /
                                   ctx.hornToRefLength;
                sum += p.gain * horn * (ctx.refDirectSum * apex) * (std::abs(mic) / p.distance) / ref * phase;
            } else {
                sum += p.gain * horn * mic * (apex / p.distance) * phase;
            }
        }
    }

    // 12. Baffle edges, direct path only.
    const double edgeLevel = std::pow(10.0, cab.diffractionDb / 20.0);
    const Complex edgeCommon =
        wc * edgeLevel * 0.25 * woofer * coil * lp2(f / cab.diffractionLowpassHz, 0.707);
    for (const PathPoint& p : ctx.edgePaths)
        sum -= edgeCommon * micResponseAt(cab, p.mic, f) * std::polar(1.0, -w * p.delay);

    // 13. Short tails, scaled by the level reached so far.
    const double level = std::abs(sum);
    if (cab.tailTop.gain > 0.0)
        sum += cab.tailTop.gain * level * ctx.topTailSpectrum[k] * hp2(f / cab.tailTop.hz, 0.707);
    if (cab.boxTail.gain > 0.0)
        sum += level * ctx.boxTailSpectrum[k] * ctx.boxTailLevel *
               std::abs(hp2(f / cab.boxTail.lowHz, 0.707) * lp2(f / cab.boxTail.highHz, 0.707));

    // 14. Diffuse room tail.
    if (room) {
        // The Bessel form would be 0 / 0 at ka = 0, so small values take the limit, where rad is
        // 1. It falls as the cone grows large against the wavelength.
        const double r1 = ka < 0.05 ? 0.5 * ka * ka : 1.0 - besselJ1(2.0 * ka) / ka;
        const double rad = ka < 0.05 ? 1.0 : std::sqrt(2.0 * r1) / ka;
        double diffuse = 0.0;
        for (const MicGeometry& g : ctx.diffuseDirections) diffuse += std::norm(micResponseAt(cab, g, f));
        // The divisor is fixed, so this is a mean only with six directions.
        diffuse = std::sqrt(diffuse / 6.0);
        // Crossfades from the low to the high tail over three octaves: 500 Hz gives 0, 2000 Hz 2/3
        // and 4000 Hz 1. At bin 0 the logarithm is minus infinity and clamps to 0.
        const double beta = std::clamp(std::log2(f / 500.0) / 3.0, 0.0, 1.0);
        sum +=
            diffuse * roomDriveLevel * (beta * ctx.roomTailHigh[k] + (1.0 - beta) * ctx.roomTailLow[k]) * rad;
    }

    // 15. Microphone filters.
    Complex top = cab.micTopCornerHz > 0.0 ? 1.0 / (1.0 + j1 * f / cab.micTopCornerHz)
                                           : lp2(f / cab.micLowpassHz, 0.707);
    const Complex x = sum * hp2(f / cab.micHighpassHz, 0.707) * top *
                      biquadResponse(ctx.presenceBiquads, w, cab.sampleRate);
    ctx.spectrum[k] = x;
    return x;
}

}  // namespace cabir::synth

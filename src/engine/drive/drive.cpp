/*
 * Distorts audio by solving an op-amp stage with diodes in its feedback path, then filters and
 * soft-clips the result. prepare has to succeed first; until then processing leaves the samples
 * untouched. The audio is cut into short pieces. beginPiece moves fade, knobs and volume, filters
 * at the host rate and interpolates; runCircuit solves the diodes and tone filters at the raised
 * rate; endPiece decimates, fades and limits. Filter memories and the last diode voltage carry
 * over between pieces, and designTone turns the current knobs into the coefficients these steps
 * read.
 */
#include "engine/drive/drive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/utilities/time_constants.h"

namespace velomamp::dsp {

namespace {

// The solver finds v where diode current plus v / R equals i. For the symmetric pair the diode
// current is Is (e^(v/n) - e^(-v/n)), with this constant as Is and the next one as n.
constexpr double diodeIs = 2.52e-9;
constexpr double diodeN = 0.0452892;
constexpr double asymSlopeHalf = 2.7821202405871596e-8;  // Is / (2n)
constexpr double asymSlope = 5.564240481174319e-8;       // Is / n
constexpr double expFloor = 1.8048513878454153e-35;      // e^-80

// Limiting the exponent to -80 .. 80 keeps the result finite and above zero, so it can be squared
// or used as a divisor.
double limitedExp(double x) noexcept {
    if (x < -80.0) return expFloor;
    return std::exp(std::min(x, 80.0));
}

// Trapezoidal one-pole coefficient t / (1 + t), t = tan(pi min(f, 0.45 r) / r).
double onePole(double f, double r) noexcept {
    // The cap at 0.45 r keeps the tangent below its pole at r / 2. The coefficient therefore stays
    // under 1, at most about 6.31 / 7.31 = 0.86.
    const double t = std::tan(std::numbers::pi * std::min(f, 0.45 * r) / r);
    return t / (1.0 + t);
}

// One trapezoidal one-pole step: returns the low-pass output and advances s.
inline double lowPass(double x, double& s, double coef) noexcept {
    // s is the trapezoidal integrator's state, not the previous output. With coef 0.5, s = 0 and a
    // steady x = 1, the first output is 0.5 and s becomes 1, so the next output is 1.
    const double v = (x - s) * coef;
    const double y = s + v;
    s = y + v;
    return y;
}

// The current at one voltage and its derivative there, the two values a Newton step needs.
struct Diode {
    double id, slope;
};

// The asymmetric case divides a positive voltage by 2n and a negative one by n, so the positive
// side needs about twice the voltage for the same current.
inline Diode diode(bool asym, double v) noexcept {
    if (asym) {
        const double ep = limitedExp(v / (2.0 * diodeN)), en = limitedExp(-v / diodeN);
        return {diodeIs * (ep - 1.0) - diodeIs * (en - 1.0), asymSlopeHalf * ep + asymSlope * en};
    }
    // e^(-x) as 1 / e^x: one exponential per step; the limits give the same
    // floor (e^-80) as a direct evaluation would.
    const double ep = limitedExp(v / diodeN), en = 1.0 / ep;
    return {diodeIs * (ep - en), diodeIs / diodeN * (ep + en)};
}

}  // namespace

// The resistor alone would give v = i R and the diodes can only lower its magnitude, so the root
// lies between 0 and i R. For i = 0.001 and R = 100000 that is 0 .. 100; the symmetric diode bound
// shrinks it to about 0 .. 0.584.
Drive::DiodeBracket Drive::diodeBracket(bool asym, double i, double R) noexcept {
    const double e = i * R;
    DiodeBracket b{std::min(e, 0.0), std::max(e, 0.0)};
    if (std::abs(e) > 0.2) {
        // The diodes alone carry at least as much current as with the resistor,
        // so their inverse bounds the answer on the side of the current.
        double v;
        // Each asymmetric branch inverts only the conducting direction. The opposite term adds
        // current of the same sign, so leaving it out puts the bound slightly too far out, never
        // too far in. The symmetric pair has an exact inverse through asinh.
        if (asym)
            v = i >= 0.0 ? 2.0 * diodeN * std::log1p(i / diodeIs) : -diodeN * std::log1p(-i / diodeIs);
        else
            v = diodeN * std::asinh(i / (2.0 * diodeIs));
        if (i > 0.0)
            b.upper = std::min(b.upper, v);
        else
            b.lower = std::max(b.lower, v);
    }
    return b;
}

// Takes one Newton step from the previous voltage, and a second one only if the first leaves the
// bracket. The result is an estimate inside the bracket, not a converged root; solveLanes repeats
// steps until they settle.
double Drive::diodeStep(bool asym, double i, double R, const DiodeBracket& b, double vPrev) noexcept {
    const double conductance = 1.0 / R;  // off the chain from vPrev, so it costs no wait
    const auto newton = [&](double v) {
        if (asym) {
            const Diode d = diode(asym, v);
            return v - (d.id + v * conductance - i) / (d.slope + conductance);
        }
        // The pair's step with both sides multiplied by e^(v/n): one
        // exponential and one division wait on v.
        const double ep = limitedExp(v * (1.0 / diodeN));
        const double ep2 = ep * ep;
        const double residual = diodeIs * (ep2 - 1.0) + (v * conductance - i) * ep;
        const double slope = diodeIs / diodeN * (ep2 + 1.0) + conductance * ep;
        return v - residual / slope;
    };
    const double v1 = newton(std::clamp(vPrev, b.lower, b.upper));
    if (v1 >= b.lower && v1 <= b.upper) return v1;
    // Restarts from the end that was crossed; the final clamp holds even if this step overshoots
    // too. A NaN first step fails both comparisons and restarts from the upper bound.
    return std::clamp(newton(v1 < b.lower ? b.lower : b.upper), b.lower, b.upper);
}

// Uses the same expression as the symmetric step in diodeStep, so an exponential kept beside its
// voltage can stand in for a fresh evaluation.
double Drive::pairExp(double v) noexcept {
    return limitedExp(v * (1.0 / diodeN));
}

namespace {

// solvePair on N independent nodes side by side. Every lane computes a step on
// each pass so that the lanes' chains interleave; a lane that has settled keeps
// its answer, so each lane ends exactly where solvePair alone would.
template <int N>
inline __attribute__((always_inline)) void solveLanes(const double* i, const double* R, double* v,
                                                      double* ep) noexcept {
    // On entry ep[k] must be pairExp(v[k]), because the first pass uses it without recomputing.
    // Both are updated together, so the match still holds on return.
    double lower[N], upper[N], conductance[N];
    bool diodeSide[N], done[N];
    for (int k = 0; k < N; ++k) {
        const double e = i[k] * R[k];
        lower[k] = std::min(e, 0.0);
        upper[k] = std::max(e, 0.0);
        diodeSide[k] = std::abs(e) > 0.2;
        conductance[k] = 1.0 / R[k];
        done[k] = false;
    }
    // x lies in the bracket: between 0 and i R, and on the current's side of
    // the diodes alone, Is (e^(x/n) - e^(-x/n)) against i (both sides times
    // e^(x/n), which is positive).
    const auto inside = [&](int k, double x, double ex) {
        if (x < lower[k] || x > upper[k]) return false;
        if (!diodeSide[k]) return true;
        // Decides the same question as the asinh bound in diodeBracket, but from the exponential
        // already at hand, so the usual path needs no logarithm.
        const double id = diodeIs * (ex * ex - 1.0), limit = i[k] * ex;
        return i[k] > 0.0 ? id <= limit : id >= limit;
    };
    // The symmetric step of diodeStep with the exponential passed in. The one computed for the new
    // point serves the bracket test and then the next pass.
    const auto newton = [&](int k, double x, double ex) {
        const double ex2 = ex * ex;
        const double residual = diodeIs * (ex2 - 1.0) + (x * conductance[k] - i[k]) * ex;
        const double slope = diodeIs / diodeN * (ex2 + 1.0) + conductance[k] * ex;
        return x - residual / slope;
    };
    // Four passes cap the cost per sample; a lane that has not settled by then keeps its latest
    // estimate.
    for (int it = 0; it < 4; ++it) {
        bool all = true;
        for (int k = 0; k < N; ++k) {
            double next;
            double nextExp = 0.0;
            bool known = false;
            // The old voltage may lie outside, since current and resistance have moved since the
            // previous sample.
            if (inside(k, v[k], ep[k])) {
                next = newton(k, v[k], ep[k]);
                nextExp = Drive::pairExp(next);
                known = inside(k, next, nextExp);
            }
            if (!known) {
                // A start or a step outside the bracket: the bracket's own bounds.
                next = Drive::diodeStep(false, i[k], R[k], Drive::diodeBracket(false, i[k], R[k]), v[k]);
                nextExp = Drive::pairExp(next);
            }
            // The step just taken is kept even when it counts as settled, so the stored voltage is
            // the newer of the two compared.
            const bool settled = std::abs(next - v[k]) < 0.001;
            if (!done[k]) {
                v[k] = next;
                ep[k] = nextExp;
                done[k] = settled;
            }
            all = all && done[k];
        }
        if (all) break;
    }
}

}  // namespace

// v brings in the starting voltage and takes out the answer, with ep equal to pairExp(v) both
// times. Only the symmetric pair is solved.
void Drive::solvePair(double i, double R, double& v, double& ep) noexcept {
    solveLanes<1>(&i, &R, &v, &ep);
}

void Drive::solvePairs(const double* current, const double* feedbackResistance, double* v,
                       double* ep) noexcept {
    solveLanes<2>(current, feedbackResistance, v, ep);
}

// Single estimate without iteration, and the route that also accepts the asymmetric diodes.
double Drive::diodeClip(bool asym, double i, double R, double vPrev) noexcept {
    return diodeStep(asym, i, R, diodeBracket(asym, i, R), vPrev);
}

float Drive::softClip(float s) noexcept {
    const float a = std::abs(s);
    // Written as a negated comparison so that NaN is returned unchanged along with values up to
    // the knee.
    if (!(a > softKnee)) return s;
    // The curve below has slope 1 at x = 0, so it joins the straight part without a corner. At x =
    // 3 it gives 3 * 36 / 108 = 1 with slope 0, so the output levels off at softKnee + softWidth.
    const float x = std::min((a - softKnee) / softWidth, 3.0f);
    const float x2 = x * x;
    return std::copysign(softKnee + softWidth * x * (x2 + 27.0f) / (9.0f * x2 + 27.0f), s);
}

std::int32_t Drive::typeFor(float knob) noexcept {
    if (!std::isfinite(knob)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(knob), 0.0f, typeCount - 1.0f));
}

// Cubic interpolation through the dB table at whole gain settings. Gain 3.25 uses entries 2 to 5
// with u = 0.25 and passes through entries 3 and 4. At the ends the outer neighbour repeats the
// edge entry, and gain 10 becomes i = 9 with u = 1, which gives entry 10 exactly.
double Drive::trimForGain(double gain) noexcept {
    const double x = std::isfinite(gain) ? std::clamp(gain, 0.0, 10.0) : 5.0;
    const int fl = static_cast<int>(std::floor(x));
    const int i = std::min(fl, 9);
    const double u = x - i;
    const double p0 = trimDb[std::max(i, 1) - 1], p1 = trimDb[i], p2 = trimDb[i + 1],
                 p3 = trimDb[std::min(fl, 8) + 2];
    return p1 +
           0.5 * u *
               ((p2 - p0) + u * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + u * (3.0 * (p1 - p2) + p3 - p0)));
}

void Drive::prepare(double sampleRate) {
    // Cleared first and set last, so a failed prepare leaves processing switched off.
    ready = false;
    const double r = sampleRate > 0.0 ? sampleRate : 48000.0;
    // The automatic factor brings common rates to the same high rate: 48000 * 8, 96000 * 4 and
    // 192000 * 2 are all 384000.
    const int f = factorSetting > 0 ? factorSetting : (r <= 50000.0 ? 8 : (r <= 100000.0 ? 4 : 2));
    if (f < 2 || f > maxFactor) return;
    if (!oversampler.prepare(static_cast<unsigned>(f), 2, tapsPerPhase)) return;
    rate = r;
    factor = f;
    // Changes per full piece. At 48000 Hz the fade moves 64000 / 960000 = 0.067 and a knob 0.67,
    // so a full fade or a 0 to 10 sweep takes about 15 pieces. The volume closes about 12.5% of
    // its remaining distance.
    scaleA = static_cast<float>(64000.0 / (20.0 * rate));
    scaleB = static_cast<float>(640000.0 / (20.0 * rate));
    smoothing = 1.0 - std::exp(-64000.0 / (10.0 * rate));
    fadeStep = scaleA;
    clipCount = 0;
    reset();
    ready = true;
}

void Drive::clearCircuit() noexcept {
    sHigh720 = sPole = sDc = sUpper = sStage = sMid = sTone = 0.0;
    diodeLast = 0.0;
}

void Drive::reset() noexcept {
    oversampler.reset();
    clearCircuit();
    // With both flags down, the next begin jumps to the target knobs and designTone sets the
    // output gain outright instead of gliding.
    toneDesigned = false;
    initialised = false;
    secondState = 0;
    typeState = 0;
    fadeLevel = fadeLevelStart = 1.0f;
}

void Drive::designTone() noexcept {
    const Knobs& k = knobsCurrent;
    const double gain = std::isfinite(k.gain) ? k.gain : 5.0;
    const double tone = std::isfinite(k.tone) ? k.tone : 5.0;
    const double g = std::clamp(gain, 0.0, 10.0) / 10.0;
    const double gainDb = minGainDb + (maxGainDb - minGainDb) * g;

    const double x = std::clamp(tone, 0.0, 10.0);
    const int i = std::min(static_cast<int>(std::floor(x)), 9);
    const double u = x - i;
    // Levels are interpolated linearly in dB and frequencies by ratio. Setting 10 uses i = 9 with
    // u = 1, so the tables are not read past entry 10.
    toneGain = std::pow(10.0, (toneDb[i] + (toneDb[i + 1] - toneDb[i]) * u) / 20.0);
    const double toneFreq = toneHz[i] * std::pow(toneHz[i + 1] / toneHz[i], u);
    toneMoved = tone != 5.0;

    signalScaleCopy = signalScale;
    resistor = inputResistor;
    // A non-inverting stage has gain 1 + Rf / Rin, so 20 dB needs Rf = 9 Rin. The gain has to stay
    // above 0 dB, because the solver divides by this resistance.
    feedbackR = (std::pow(10.0, gainDb / 20.0) - 1.0) * inputResistor;
    // This filter and the feedback pole run in beginPiece at the host rate; the coefficients below
    // belong to runCircuit and use the oversampled rate. Moving a filter between the two means
    // changing its rate here.
    coef720 = onePole(720.0, rate);
    feedbackPole = onePole(1.0 / (2.0 * std::numbers::pi * feedbackR * feedbackCapacitor), rate);
    const double high = rate * factor;
    coef600 = onePole(stageHz, high);
    coef1500 = onePole(1500.0, high);
    toneCoef = onePole(toneFreq, high);
    coef8500 = onePole(upperHz, high);
    upperOn = upperHz > 0.0;
    coef12 = onePole(12.0, high);
    levelGainMinusOne = std::pow(10.0, levelDb / 20.0) - 1.0;
    if (!initialised) {
        feedbackRStart = feedbackR;
        const double vol = std::isfinite(k.volumeDb) ? k.volumeDb : 0.0;
        volumeDb = std::clamp(vol, -12.0, 12.0);
        outputGain = outputGainTarget = std::pow(10.0, (trimForGain(gain) + volumeDb) / 20.0);
        initialised = true;
    }
    toneDesigned = true;
}

bool Drive::begin(float* samples, int numSamples, const Knobs& target) noexcept {
    if (!ready || samples == nullptr || numSamples <= 0) return false;
    knobsTarget = target;
    // Replaced before use, since a NaN target would glide into knobsCurrent and stay there.
    if (!std::isfinite(knobsTarget.gain)) knobsTarget.gain = 5.0f;
    if (!std::isfinite(knobsTarget.tone)) knobsTarget.tone = 5.0f;
    if (!std::isfinite(knobsTarget.volumeDb)) knobsTarget.volumeDb = 0.0f;
    if (!toneDesigned) {
        knobsCurrent = knobsTarget;
        typeCurrent = 0;
        designTone();
    }
    return true;
}

// typeState is 0 when steady, 1 while fading out and 2 while fading in. A change requested during
// the fade-in waits until full level is reached.
void Drive::advanceTypeFade(float w) noexcept {
    if (typeState == 2) {
        fadeLevel = std::min(1.0f, fadeLevel + fadeStep * w);
        if (fadeLevel >= 1.0f) typeState = 0;
    }
    if (typeState == 0 && typeFor(knobsTarget.type) != typeCurrent) typeState = 1;
    if (typeState != 1) return;
    if (fadeLevel <= 0.0f) {
        // Silent now: the new type starts from a clean circuit at its knobs.
        oversampler.reset();
        clearCircuit();
        initialised = false;
        knobsCurrent = knobsTarget;
        typeCurrent = typeFor(knobsTarget.type);
        designTone();
        typeState = 2;
        fadeLevel = fadeLevelStart = 0.0f;
        return;
    }
    fadeLevel = std::max(0.0f, fadeLevel - fadeStep * w);
}

Drive::Piece Drive::beginPiece(const float* x, int c) noexcept {
    // Shorter pieces take proportionally smaller steps, so glide and fade speed do not depend on
    // how the host splits its blocks.
    const float w = static_cast<float>(c) / pieceSamples;

    fadeLevelStart = fadeLevel;
    // Has to run before the ramp starts are captured: a type switch sets resistance and gain anew,
    // and the ramps must begin from those values.
    advanceTypeFade(w);

    // Knobs glide toward their targets; the design follows them. The type
    // does not glide: it changes behind the fade.
    const Piece piece{feedbackR, outputGain};
    float* cur[5] = {&knobsCurrent.gain, &knobsCurrent.tone, &knobsCurrent.knob3, &knobsCurrent.knob4,
                     &knobsCurrent.knob5};
    const float tgt[5] = {knobsTarget.gain, knobsTarget.tone, knobsTarget.knob3, knobsTarget.knob4,
                          knobsTarget.knob5};
    bool moved = false;
    const float step = scaleB * w;
    for (int k = 0; k < 5; ++k) {
        const float d = tgt[k] - *cur[k];
        // Treating tiny differences as arrived spares settled knobs the costly redesign.
        if (std::abs(d) < 1e-6f) continue;
        *cur[k] = std::abs(d) <= step ? tgt[k] : *cur[k] + std::copysign(step, d);
        moved = true;
    }
    if (moved) designTone();
    const double volTarget = std::clamp(static_cast<double>(knobsTarget.volumeDb), -12.0, 12.0);
    if (std::abs(volTarget - volumeDb) >= 1e-4) volumeDb += w * (volTarget - volumeDb) * smoothing;
    outputGainTarget = std::pow(10.0, (trimForGain(knobsCurrent.gain) + volumeDb) / 20.0);
    outputGain = outputGainTarget;

    // Host-rate input: the clean path and the 720 Hz leg through the
    // feedback capacitor's pole, which sets the current into the diodes.
    for (int i = 0; i < c; ++i) {
        const double in = std::isfinite(x[i]) ? x[i] * signalScale : 0.0;
        // Subtracting the low-pass output leaves the part above 720 Hz. Non-finite input has
        // already become 0, so it cannot enter the filter memories.
        const double hp = in - lowPass(in, sHigh720, coef720);
        baseA[i] = static_cast<float>(in);
        baseB[i] = static_cast<float>(lowPass(hp, sPole, feedbackPole));
    }
    const float* a[2] = {baseA, baseB};
    float* up[2] = {osA, osB};
    oversampler.interpolate(a, 2, c, up);
    return piece;
}

// Runs N circuits in step over m oversampled samples, so they must share one oversampling factor.
template <int N>
void Drive::runCircuit(Drive* const* d, const Piece* piece, int m) noexcept {
    double v[N], ep[N], current[N], R[N], perOhm[N];
    // Reciprocals once a piece: the loop below multiplies.
    for (int k = 0; k < N; ++k) {
        v[k] = d[k]->diodeLast;
        ep[k] = pairExp(v[k]);
        perOhm[k] = 1.0 / d[k]->resistor;
    }
    const double perSample = 1.0 / m;
    for (int j = 0; j < m; ++j) {
        // f ends at 1, so the last sample reaches the new resistance and gain, where the next
        // piece starts. With m = 4 it runs 0.25, 0.5, 0.75, 1.
        const double f = static_cast<double>(j + 1) * perSample;
        for (int k = 0; k < N; ++k) {
            const Drive& x = *d[k];
            R[k] = piece[k].rStart + f * (x.feedbackR - piece[k].rStart);
            current[k] = x.osB[j] * perOhm[k];
        }
        solveLanes<N>(current, R, v, ep);
        for (int k = 0; k < N; ++k) {
            Drive& x = *d[k];
            // Op-amp output, then the tone network: DC block, the amplifier's
            // upper limit, the mid lift between 600 and 1500 Hz, the tone tilt.
            const double u = x.osA[j] + v[k];
            const double hi = u - lowPass(u, x.sDc, x.coef12);
            const double y2 = x.upperOn ? lowPass(hi, x.sUpper, x.coef8500) : hi;
            const double y3 = lowPass(y2, x.sStage, x.coef600);
            // y2 - y3 is the part above the stage frequency; adding it times gain minus one lifts
            // only that part.
            const double lifted = lowPass(y2 + (y2 - y3) * x.levelGainMinusOne, x.sMid, x.coef1500);
            const double y4 = lowPass(lifted, x.sTone, x.toneCoef);
            // Lows pass unchanged and the remainder is scaled by toneGain. At exactly 5 the tilt
            // is skipped.
            const double e = x.toneMoved ? y4 + (lifted - y4) * x.toneGain : lifted;
            const double g = piece[k].gainStart + f * (x.outputGain - piece[k].gainStart);
            // Overwrites the clean path in place, which is possible because this sample was
            // already read above. Clipping before decimation leaves the new harmonics room at the
            // higher rate.
            x.osA[j] = softClip(static_cast<float>(g * e * (1.0 / signalScale)));
        }
    }
    for (int k = 0; k < N; ++k) d[k]->diodeLast = v[k];
}

void Drive::endPiece(float* x, int c) noexcept {
    float* up[1] = {osA};
    oversampler.decimate(up, 1, c, &x);
    feedbackRStart = feedbackR;

    // The type fade, then the ceiling: the decimator's ringing may carry a
    // soft-clipped peak past it.
    const bool fading = fadeLevel != 1.0f || fadeLevelStart != 1.0f;
    const float travel = fadeLevel - fadeLevelStart;
    for (int i = 0; i < c; ++i) {
        float y = x[i];
        // The last sample lands on fadeLevel, which beginPiece takes as the next start, so the
        // gain has no jump between pieces.
        if (fading) y *= fadeLevelStart + (static_cast<float>(i + 1) / static_cast<float>(c)) * travel;
        if (std::abs(y) > outputCeiling) {
            y = std::copysign(outputCeiling, y);
            ++clipCount;
        }
        x[i] = y;
    }

    // The filters are recursive, so a NaN or infinity in a state would spoil later pieces too;
    // checking the states catches it here.
    double* states[] = {&sHigh720, &sPole, &sDc, &sUpper, &sStage, &sMid, &sTone, &diodeLast};
    bool bad = false;
    for (double* s : states) bad = bad || !std::isfinite(*s);
    if (bad) {
        // One bad value costs at most this piece: start the circuit clean.
        oversampler.reset();
        clearCircuit();
        std::fill(x, x + c, 0.0f);
    } else {
        // Zeroing tiny leftovers keeps decaying filters out of the slow subnormal range during
        // silence.
        for (double* s : states)
            if (std::abs(*s) < 1e-25) *s = 0.0;
    }
}

void Drive::process(float* samples, int numSamples, const Knobs& target) noexcept {
    if (!begin(samples, numSamples, target)) return;
    Drive* const self[1] = {this};
    for (int done = 0; done < numSamples; done += pieceSamples) {
        const int c = std::min(pieceSamples, numSamples - done);
        float* x = samples + done;
        const Piece piece = beginPiece(x, c);
        runCircuit<1>(self, &piece, c * factor);
        endPiece(x, c);
    }
}

void Drive::processPair(Drive& left, Drive& right, float* l, float* r, int numSamples,
                        const Knobs& target) noexcept {
    // The joint run needs two distinct objects and buffers and one common factor; otherwise the
    // channels run one after the other.
    if (&left == &right || !left.ready || !right.ready || left.factor != right.factor || l == nullptr ||
        r == nullptr || l == r) {
        left.process(l, numSamples, target);
        right.process(r, numSamples, target);
        return;
    }
    // Readiness and pointers are already checked and the sample count is shared, so both calls
    // succeed or fail together.
    if (!left.begin(l, numSamples, target) || !right.begin(r, numSamples, target)) return;
    Drive* const both[2] = {&left, &right};
    for (int done = 0; done < numSamples; done += pieceSamples) {
        const int c = std::min(pieceSamples, numSamples - done);
        const Piece piece[2] = {left.beginPiece(l + done, c), right.beginPiece(r + done, c)};
        runCircuit<2>(both, piece, c * left.factor);
        left.endPiece(l + done, c);
        right.endPiece(r + done, c);
    }
}

}  // namespace velomamp::dsp

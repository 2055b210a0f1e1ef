/*
 * Shows how far a tone is from its nearest note by the phase drift of three mixed-down harmonics.
 * Each tick, step picks the note, reads the new ring samples and hands them to analyse, which
 * mixes, filters and compares phases every 16 samples. Power followers gate the measurement, so
 * silence and decayed tones do not turn the wheels. Samples that are not analysed still pass
 * through skip, which advances the oscillators by the same time. setRate must come first, since
 * step does nothing until the rate is positive.
 */
#include "tuner/strobe.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "constants/tunings.h"
#include "tuner/pitch.h"
#include "tuner/tuner_ring.h"

namespace velomamp::tuner {

namespace {
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr std::size_t bufferSize = 24576;

// Turns clockwise, so multiplying the input by it shifts a tone at the oscillator frequency down
// to 0 Hz.
std::complex<double> rotor(double cycles) noexcept {
    return {std::cos(twoPi * cycles), -std::sin(twoPi * cycles)};
}
// Uses floor so that negative drift wraps too: -0.25 becomes 0.75.
double fraction(double v) noexcept {
    return v - std::floor(v);
}
}  // namespace

Strobe::Strobe() : buffer(bufferSize, 0.0f) {}

void Strobe::resetAll() noexcept {
    note = -1;
    noteReference = 0;
    noteValid = 0;
    running = 0;
    sampleCounter = 0;
    fastPower = powerPeak = powerSum = slowPower = quietLevel = 0;
    gateOpen = quiet = 0;
    holdCount = 0;
    peakMagnitude = 0;
    noteHz = 0;
    for (auto& c : channels) c = StrobeChannel{};
}

void Strobe::setRate(double r) noexcept {
    rate = r;
    // Applied once per 16-sample block, this lets the amplitude peak fall by 30 dB per second at
    // any rate. The two coefficients below are likewise per block, for time constants of 5 and 20
    // ms.
    peakDecay = std::pow(10.0, -24.0 / rate);
    fastCoef = 1.0 - std::exp(-16.0 / (0.005 * rate));
    slowCoef = 1.0 - std::exp(-16.0 / (0.02 * rate));
    holdLimit = static_cast<std::int32_t>(std::lround(0.1 * rate));
    resetAll();
    // The ring is not at hand here, so the next step moves the read position to its newest sample.
    resetRequest = 1;
}

// The measurement part of every channel, cleared whenever the phase chain
// is broken (silence, a skip, a new note).
void Strobe::clearMeasurement() noexcept {
    // Oscillator phase, drift and wheelPhase are kept, so a wheel stops and later continues from
    // where it stood.
    peakMagnitude = 0;
    for (auto& c : channels) {
        c.relativeMagnitude = 0;
        c.beatHz = 0;
        std::fill(std::begin(c.stages), std::end(c.stages), std::complex<double>{});
        c.previous = 0;
        c.magnitude = 0;
        c.settle = 0;
        c.locked = 0;
    }
}

void Strobe::setNote(double referenceHz) noexcept {
    noteReference = static_cast<float>(referenceHz);
    noteHz = noteFrequency(note, referenceHz);
    // An eighth of the note frequency, within 2 to 12 Hz. settleSamples is 12 filter time
    // constants: at 12 Hz and 48 kHz that is 7640 samples.
    const double bw = std::clamp(noteHz / 8, 2.0, 12.0);
    bandCoef = 1.0 - std::exp(-twoPi * bw / rate);
    settleSamples = static_cast<std::int32_t>(std::ceil(12.0 / (twoPi * bw) * rate));
    for (int i = 0; i < 3; ++i) {
        StrobeChannel& c = channels[i];
        const double h = harmonic[i];
        c.enabled = h * noteHz < 0.45 * rate;
        c.increment = c.enabled ? h * noteHz / rate : 0.0;
        c.step = rotor(c.increment);
        c.osc = rotor(c.phase);
    }
    clearMeasurement();
}

void Strobe::skip(std::uint32_t n) noexcept {
    sampleCounter += n;
    for (auto& c : channels) {
        if (!c.enabled) continue;
        c.phase = fraction(c.phase + std::fmod(c.increment * n, 1.0));
        c.osc = rotor(c.phase);
    }
    clearMeasurement();
    quietLevel = 0;
    gateOpen = quiet = 0;
    holdCount = 0;
    fastPower = powerPeak = powerSum = slowPower = 0;
}

void Strobe::step(double m, double referenceHz, double floorDb, const TunerRing& ring) noexcept {
    gatePower = std::pow(10.0, floorDb / 10.0);
    active = 1;
    if (rate <= 0) return;
    if (resetRequest) {
        resetAll();
        readPosition = ring.total();
        resetRequest = 0;
    }
    if (m > 0) {
        const int nearest =
            static_cast<int>(std::lroundf(12.0f * std::log2f(static_cast<float>(m / referenceHz)) + 69.0f));
        bool changed = false;
        // A valid note is held up to 65 cents away, past the 50 cent midpoint, so a pitch wavering
        // between two notes does not keep switching and clearing the wheels.
        const bool keep = note >= 0 && noteValid &&
                          std::abs(1200.0 * std::log2(m / noteFrequency(note, referenceHz))) <= 65;
        if (!keep && nearest != note) {
            note = nearest;
            changed = true;
        }
        noteValid = 1;
        if (changed || std::abs(referenceHz - noteReference) >= 0.001) setNote(referenceHz);
    } else {
        noteValid = 0;
    }

    // The ring is read even without a note, so that a later note starts on current samples.
    const auto got = ring.readSince(readPosition, std::span<float>(buffer.data(), buffer.size()));
    readPosition = got.end;
    if (note < 0 || !noteValid) {
        running = 0;
        skip(got.skipped + got.count);
        return;
    }
    running = 1;
    // The lost samples precede the ones returned, so the oscillators are advanced before the
    // analysis.
    if (got.skipped > 0) skip(got.skipped);
    analyse(buffer.data(), got.count);
}

void Strobe::analyse(const float* samples, std::uint32_t n) noexcept {
    double driftStart[3];
    for (int i = 0; i < 3; ++i) driftStart[i] = channels[i].drift;
    std::uint32_t counter = sampleCounter;
    for (std::uint32_t s = 0; s < n; ++s) {
        // A non-finite sample counts as silence: in the power followers and
        // the wheels' filters it would stay for good.
        const double x = std::isfinite(samples[s]) ? samples[s] : 0.0;
        // Blocks follow the running sample counter, not the call, so one may begin in one call and
        // end in the next; powerSum carries the unfinished part.
        const std::uint32_t k = counter & 255u;
        const bool blockEnd = (k + 1) % 16 == 0;
        if (!blockEnd) {
            powerSum += x * x;
        } else {
            peakMagnitude *= peakDecay;
            const double p = (powerSum + x * x) / 16;
            fastPower += (p - fastPower) * fastCoef;
            slowPower += (p - slowPower) * slowCoef;
            powerPeak = std::max(fastPower, peakDecay * peakDecay * powerPeak);
            powerSum = 0;
            // A fall of 24 dB below the recent peak marks the end of a tone; the filters still
            // ring with it, so the measurement restarts. Lowering powerPeak to the present level
            // means another such fall is needed to trigger again.
            if (fastPower < 0.004 * powerPeak) {
                clearMeasurement();
                powerPeak = fastPower;
                if (!quiet) {
                    quiet = 1;
                    quietLevel = fastPower;
                    holdCount = 0;
                }
            }
            // While quiet, the gate stays shut. quietLevel follows the decay down in halvings, and
            // the state ends on a rise to more than four times that level or after 0.1 s above the
            // gate.
            if (quiet) {
                if (fastPower < 0.5 * quietLevel) {
                    quietLevel = fastPower;
                    holdCount = 0;
                } else {
                    holdCount = slowPower >= gatePower ? holdCount + 16 : 0;
                }
                if (fastPower > 4 * quietLevel || holdCount >= holdLimit)
                    quiet = 0;
                else
                    gateOpen = 0;
            }
            // An open gate closes only 1 dB below its opening level, which prevents chatter.
            if (!quiet) gateOpen = slowPower >= gatePower * (gateOpen ? 0.794 : 1.0);
        }
        for (int i = 0; i < 3; ++i) {
            StrobeChannel& c = channels[i];
            if (!c.enabled) continue;
            const std::complex<double> y = x * c.osc;
            c.stages[0] += bandCoef * (y - c.stages[0]);
            c.stages[1] += bandCoef * (c.stages[0] - c.stages[1]);
            c.stages[2] += bandCoef * (c.stages[1] - c.stages[2]);
            c.stages[3] += bandCoef * (c.stages[2] - c.stages[3]);
            c.phase += c.increment;
            if (c.phase >= 1) c.phase -= 1;
            // Rotation drifts off the unit circle; recompute now and then.
            c.osc = k == 255 ? rotor(c.phase) : c.osc * c.step;
        }
        if (blockEnd) {
            for (int i = 0; i < 3; ++i) {
                StrobeChannel& c = channels[i];
                if (!c.enabled) continue;
                const std::complex<double> out = c.stages[3];
                const double mag = std::abs(out);
                peakMagnitude = std::max(peakMagnitude, mag);
                // The peak is shared by all three wheels, so one more than 24 dB below it is too
                // weak to measure and must settle again.
                if (gateOpen && mag >= 0.063 * peakMagnitude) {
                    const std::int32_t before = c.settle;
                    c.settle = std::min(before + 16, settleSamples);
                    if (before < settleSamples) {
                        c.locked = 0;
                    } else if (c.locked) {
                        const std::complex<double> turn = out * std::conj(c.previous);
                        // Dividing by the harmonic expresses the drift in cycles of the
                        // fundamental. Scaling by 440 / noteHz then gives equal cents equal speed:
                        // 110.5 Hz against 110 Hz turns wheel 2 by 1 Hz, halved to 0.5 and scaled
                        // to 2 Hz.
                        const double d = std::atan2(turn.imag(), turn.real()) / twoPi / harmonic[i];
                        c.drift += d;
                        c.wheelPhase = fraction(c.wheelPhase + d * 440.0 / noteHz);
                    } else {
                        // The first settled block only provides the reference phase; drift is
                        // counted from the next one.
                        c.locked = 1;
                    }
                } else {
                    c.settle = 0;
                    c.locked = 0;
                }
                c.previous = out;
                c.magnitude = mag;
            }
        }
        ++counter;
    }
    sampleCounter = counter;

    const double t = n / rate;
    double top = 0;
    for (const auto& c : channels)
        if (c.enabled && c.locked) top = std::max(top, c.magnitude);
    for (int i = 0; i < 3; ++i) {
        StrobeChannel& c = channels[i];
        if (c.enabled && c.locked && top > 0) {
            c.relativeMagnitude = static_cast<float>(c.magnitude / top);
            // Moves 40 percent of the way to this call's mean drift rate.
            if (t > 0) c.beatHz += 0.4 * ((c.drift - driftStart[i]) * 440.0 / noteHz / t - c.beatHz);
        } else {
            c.relativeMagnitude = 0;
            c.beatHz = 0;
        }
        // Decaying filter states are cut to zero long before they become subnormal, which is slow
        // on many processors.
        for (auto& st : c.stages) {
            if (std::abs(st.real()) < 1e-30) st.real(0);
            if (std::abs(st.imag()) < 1e-30) st.imag(0);
        }
    }
}

}  // namespace velomamp::tuner

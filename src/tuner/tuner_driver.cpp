/*
 * Advances the tuner by one step per call of run: it applies the settings, updates the single-note
 * detector, then passes the same ring to the strobe or the polyphonic tracker if the mode calls
 * for one. The tuning is applied first so that the tracker's string frequencies are set before it
 * pulls from the ring. Leaving the polyphonic modes clears the tracker, and trackerUsed keeps that
 * to one clearing per use. In automatic mode the tracker's reading also decides the value of
 * polyShown.
 */
#include "tuner/tuner_driver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tuner/tuner_ring.h"

namespace velomamp::tuner {

namespace {
constexpr int strobeMode = static_cast<int>(DisplayMode::Strobe);
constexpr int polyMode = static_cast<int>(DisplayMode::Poly);
constexpr int autoMode = static_cast<int>(DisplayMode::Auto);

// Accepts a relative difference of 2^-52, or an absolute one up to DBL_MIN so that values at zero
// still match. A NaN compares unequal.
bool approximatelyEqual(double a, double b) noexcept {
    const double d = std::abs(a - b);
    return d <= DBL_MIN || d <= std::max(std::abs(a), std::abs(b)) * 0x1p-52;
}
}  // namespace

TunerSettings cachedTunerSettings(const char* productId, bool bassProduct, double lowestHz,
                                  SettingsReader& reader) {
    TunerSettings s;
    s.mode = storedMode(productId, reader);
    s.tuningRow = storedTuning(productId, bassProduct, reader);
    s.referenceA = storedReferenceA(productId, reader);
    s.floorDb = storedThresholdDb(productId, reader);
    s.lowestHz = lowestHz;
    return s;
}

TunerDriver::TunerDriver() {
    tracker.tuning = tunings[0];
    tracker.referenceA = 440;
    stringFrequencies(tracker);
}

void TunerDriver::applyTuning(const TunerSettings& settings) noexcept {
    const int rowIndex = std::clamp(settings.tuningRow, 0, static_cast<int>(tunings.size()) - 1);
    const Tuning& row = tunings[static_cast<std::size_t>(rowIndex)];
    const auto reference = static_cast<float>(settings.referenceA);
    // Nothing is recomputed while row and reference stay the same; the reference is compared as
    // given, before the fallback to 440.
    if (tuningId != nullptr && std::strcmp(tuningId, row.id) == 0 && reference == tuningReference) return;
    tuningId = row.id;
    tuningReference = reference;
    tracker.tuning = row;
    tracker.tuning.stringCount = std::clamp(tracker.tuning.stringCount, 1, 6);
    tracker.referenceA = settings.referenceA > 0 ? settings.referenceA : 440.0;
    stringFrequencies(tracker);
}

void TunerDriver::clearTracker() noexcept {
    if (trackerUsed) {
        tracker.clearState();
        trackerUsed = 0;
    }
}

void TunerDriver::leavePolyphonic() noexcept {
    polyShown = 0;
    autoLatched = autoPoly = 0;
    clearTracker();
}

void TunerDriver::run(const TunerRing& ring, double r, const TunerSettings& settings, bool inUse,
                      std::uint32_t now, bool inputStopped) {
    const int mode = settings.mode;
    applyTuning(settings);

    // While the tuner is not in use the settings are still applied and polyShown is preset from
    // the mode, but the ring is not read.
    if (!inUse) {
        strobe.active = mode == strobeMode;
        strobe.resetRequest = 1;
        polyShown = mode == polyMode;
        autoLatched = autoPoly = 0;
        clearTracker();
        return;
    }

    if (r > 0 && !approximatelyEqual(r, mono.configuredRate)) {
        mono.setRate(r);
        strobe.setRate(r);
    }
    mono.lowestHz = std::clamp(settings.lowestHz, 20.0, 400.0);
    // Converts decibels to linear amplitude: a floor of -60 dB becomes 0.001.
    mono.floorAmplitude = std::pow(10.0, settings.floorDb / 20.0);
    mono.referenceHz = settings.referenceA > 0 ? static_cast<float>(settings.referenceA) : 440.0f;

    // g stays at -1 when detect does not run, which selects the else branch below; updatePitch is
    // still called, with f = 0.
    double f = 0, g = -1;
    if (mono.configuredRate > 0 && ring.sequence() != 0 && !inputStopped) mono.detect(ring, f, g);
    mono.updatePitch(f, now);
    if (g >= 0)
        mono.followLevel(g, now);
    else
        mono.hum = mono.levelState == Steady ? MonoTuner::humFor(mono.noteHz) : 0;

    if (mode == polyMode || mode == autoMode) {
        runPolyphonic(ring, r, settings, inputStopped);
        return;
    }
    if (mode == strobeMode) {
        strobe.step(mono.noteHz, mono.referenceHz, settings.floorDb, ring);
    } else {
        // Needle: the strobe is left; its next use starts afresh.
        strobe.active = 0;
        strobe.resetRequest = 1;
    }
    leavePolyphonic();
}

void TunerDriver::runPolyphonic(const TunerRing& ring, double r, const TunerSettings& settings,
                                bool inputStopped) {
    strobe.resetRequest = 1;
    strobe.active = 0;
    polyShown = 1;
    if (inputStopped) {
        // Its last reading would stand for good; the next block starts a
        // fresh read of the ring.
        clearTracker();
    } else if (r > 0) {
        if (r != trackerRate) {
            tracker.configure(r);
            trackerRate = r;
        }
        if (!trackerFloorSet || settings.floorDb != trackerFloorDb) {
            tracker.floorAmplitude = std::pow(10.0, settings.floorDb / 20.0);
            trackerFloorDb = settings.floorDb;
            trackerFloorSet = 1;
        }
        tracker.pull(ring);
        trackerUsed = 1;
    }
    // Plain polyphonic mode ends here with polyShown at 1.
    if (settings.mode != autoMode) return;

    const PolyReading& reading = tracker.reading;
    int withPitch = 0;
    for (int i = 0; i < reading.stringCount && i < 6; ++i)
        if (reading.strings[i].status == 2 || reading.strings[i].status == 3) ++withPitch;
    if (reading.windowMs > 0 && withPitch > 0) {
        bool multi = withPitch > 1;
        // Within one onset the choice can go from single to polyphonic but not back: three pitched
        // strings that fade to one stay polyphonic until readingOnset changes. A new onset is
        // judged on its own count.
        if (autoLatched && reading.readingOnset == autoRun) {
            multi = multi || autoPoly;
        } else {
            autoLatched = 1;
            autoRun = reading.readingOnset;
        }
        autoPoly = multi;
        polyShown = multi;
    } else {
        // With no pitch in the reading, the last choice stands.
        polyShown = autoPoly;
    }
}

}  // namespace velomamp::tuner

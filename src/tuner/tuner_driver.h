#pragma once

#include <cstdint>

#include "tuner/mono_tuner.h"
#include "tuner/strobe.h"
#include "tuner/tracker.h"
#include "tuner/tuner_settings.h"

namespace velomamp::tuner {

// What one tick of the tuner needs to know of the settings and the product,
// as plain values (the owner reads them from the settings store).
struct TunerSettings {
    int mode = 0;          // DisplayMode, 0..3
    int referenceA = 440;  // Hz
    int floorDb = -60;
    int tuningRow = 0;     // row of `tunings`
    double lowestHz = 40;  // the product's lowest tuner frequency
};

// The tick's settings from the process-wide caches (first use reads the
// reader), for a product id, its bass flag and its lowest tuner frequency.
TunerSettings cachedTunerSettings(const char* productId, bool bassProduct, double lowestHz,
                                  SettingsReader& reader);

// The tuner's driver: owns the single-note detector, the strobe and the
// polyphonic tracker with their published readings, and runs them on the
// input ring once per timer tick (message thread, every 30 ms). The display
// reads the public records between ticks on the same thread.
class TunerDriver {
public:
    TunerDriver();

    // One tick. `inUse`: an editor is open and the tuner stage is on. `nowMs`
    // is the millisecond counter (differences are taken modulo 2^32).
    // `inputStopped`: no block has reached the ring for a while (a stalled
    // device); the ring then still holds the last notes played, so it is
    // heard as nothing new: the note goes after the hold it has over silence
    // and the string display is cleared.
    void run(const TunerRing& ring, double sampleRate, const TunerSettings& settings, bool inUse,
             std::uint32_t nowMs, bool inputStopped = false);

    MonoTuner mono;
    Strobe strobe;
    Tracker tracker;

    const char* tuningId = nullptr;
    float tuningReference = 0;
    double trackerRate = 0;
    double trackerFloorDb = 0;
    std::uint8_t trackerFloorSet = 0;
    std::uint8_t polyShown = 0;  // published
    std::uint8_t trackerUsed = 0;
    std::uint8_t autoLatched = 0;
    std::uint8_t autoPoly = 0;
    int autoRun = 0;

private:
    void applyTuning(const TunerSettings& settings) noexcept;
    void runPolyphonic(const TunerRing& ring, double sampleRate, const TunerSettings& settings,
                       bool inputStopped);
    void clearTracker() noexcept;
    void leavePolyphonic() noexcept;
};

}  // namespace velomamp::tuner

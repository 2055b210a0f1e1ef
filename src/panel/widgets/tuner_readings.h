#pragma once

#include <cstdint>

// What the tuner face reads of the tuner's analysis: three display-ready
// records that the processor keeps for its whole life and its timer fills
// from the tuner driver on the message thread (the face reads them while
// painting, on the same thread).
namespace velomamp::tuner {

// The single-pitch result.
struct PitchReading {
    float referenceA = 440.0f;  // Hz
    float frequency = 0.0f;     // Hz, 0 when none
    float cents = 0.0f;         // smoothed deviation from the nearest note
    unsigned hum = 0;           // 0, 50 or 60
};

struct StrobeBand {
    double phase = 0.0;  // twelfths of a turn
    double speed = 0.0;
    float level = 0.0f;  // 0..1
};

// The strobe result; bands for the fundamental and harmonics 2 and 4.
struct StrobeReading {
    bool active = false;  // the display mode is Strobe
    int note = -1;        // MIDI numbering, negative when none
    StrobeBand bands[3];
};

// The per-string result of the polyphonic display.
struct StringsReading {
    bool active = false;  // the display mode is Poly
    int stringCount = 0;  // of the chosen tuning, 1..6
    int notes[6] = {};    // the tuning's note per string
    double referenceA = 440.0;
    int resultCount = 0;
    // 1 several strings ring together, 2 measuring, 3 far off, else idle.
    std::uint8_t state[6] = {};
    float cents[6] = {};
};

}  // namespace velomamp::tuner

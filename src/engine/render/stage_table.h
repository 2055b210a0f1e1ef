#pragma once

#include <array>
#include <cstdint>

namespace velomamp::engine {

// One stage of the fixed chain: the name the user sees, the ids of the
// parameters that switch it and say whether the product has it, and the load
// meters its time is counted in.
struct StageRow {
    const char* label;
    std::uint8_t flagA;
    std::uint8_t flagB;
    const char* onId;     // null: always on
    std::uint32_t meter;  // kNoMeter: none
    std::uint32_t secondMeter;
    const char* presentId;  // null: every product has it
};

inline constexpr std::uint32_t kNoMeter = 16;
inline constexpr int kStageCount = 15;
inline constexpr int kMeterCount = 16;

// Rows in chain order (the guitar chain runs the octave before the compressor).
enum StageIndex : int {
    kStageIn = 0,
    kStageTuner,
    kStageGate,
    kStageComp,
    kStageOctave,
    kStageEnvelope,
    kStageDrive,
    kStageAmp,
    kStageChorus,
    kStagePhaser,
    kStageDelay,
    kStageReverb,
    kStageCab,
    kStageLimit,
    kStageOut,
};

// Load meter slots.
enum MeterIndex : int {
    kMeterTotal = 0,
    kMeterTuner = 1,
    kMeterGate = 2,
    kMeterComp = 3,
    kMeterOctave = 4,
    kMeterEnvelope = 5,
    kMeterDrive = 6,
    kMeterAmp = 7,
    kMeterAmpEq = 8,
    kMeterChorus = 9,
    kMeterPhaser = 10,
    kMeterDelay = 11,
    kMeterReverb = 12,
    kMeterCab = 13,
    kMeterLimit = 14,
    kMeterOut = 15,
};

inline constexpr std::array<StageRow, kStageCount> stageTable{{
    {"IN", 0, 1, nullptr, 16, 16, nullptr},
    {"TUNER", 0, 1, "tuner_on", 1, 16, nullptr},
    {"GATE", 0, 0, "gate_on", 2, 16, nullptr},
    {"COMP", 0, 0, "comp_on", 3, 16, "comp_present"},
    {"OCTAVE", 0, 0, "octave_on", 4, 16, "octave_present"},
    {"ENVELOPE", 0, 0, "filter_on", 5, 16, "filter_present"},
    {"DRIVE", 0, 1, "drive_on", 6, 16, "drive_present"},
    {"AMP", 1, 1, "preamp_on", 7, 8, nullptr},
    {"CHORUS", 0, 0, "chorus_on", 9, 16, "chorus_present"},
    {"PHASER", 0, 1, "phaser_on", 10, 16, nullptr},
    {"DELAY", 0, 1, "delay_on", 11, 16, "delay_present"},
    {"REVERB", 0, 1, "reverb_on", 12, 16, "reverb_present"},
    {"CAB IR", 1, 1, "cab_on", 13, 16, nullptr},
    {"LIMIT", 0, 0, "limiter_on", 14, 16, nullptr},
    {"OUT", 0, 1, nullptr, 15, 16, nullptr},
}};

// Both columns hold the same text; the load report picks one by a switch of its own.
inline constexpr std::array<std::array<const char*, 2>, kMeterCount> meterLabels{{
    {"TOTAL", "TOTAL"},
    {"TUNER", "TUNER"},
    {"GATE", "GATE"},
    {"COMP", "COMP"},
    {"OCTAVE", "OCTAVE"},
    {"ENVELOPE", "ENVELOPE"},
    {"DRIVE", "DRIVE"},
    {"AMP", "AMP"},
    {"AMP EQ", "AMP EQ"},
    {"CHORUS", "CHORUS"},
    {"PHASER", "PHASER"},
    {"DELAY", "DELAY"},
    {"REVERB", "REVERB"},
    {"CAB", "CAB"},
    {"LIMIT", "LIMIT"},
    {"OUT", "OUT"},
}};

}  // namespace velomamp::engine

#pragma once

#include <array>
#include <cstdint>

namespace velomamp::tuner {

// One instrument tuning: MIDI notes of its strings, lowest string first.
struct Tuning {
    const char* id = nullptr;
    const char* displayName = nullptr;
    std::int32_t stringCount = 0;
    std::int32_t notes[6] = {};
};

// Rows 0..3 are guitar tunings, rows 4..8 bass tunings.
inline constexpr int firstBassTuning = 4;
extern const std::array<Tuning, 9> tunings;

// Frequency of a MIDI note for a reference pitch of A4.
double noteFrequency(double note, double referenceA) noexcept;

}  // namespace velomamp::tuner

#pragma once

#include <array>
#include <string_view>

// The tunings the tuner offers, stored under "tuner_tuning" by id. Rows 0..3
// are for guitar products, rows 4..8 for bass products; the cached tuning is
// a row index of the whole table.
namespace velomamp::tuner {

struct Tuning {
    const char* id;
    const char* displayName;
    int stringCount;
    std::array<int, 6> notes;  // MIDI note numbers, low string first; 0 past stringCount
};

inline constexpr std::array<Tuning, 9> tunings{{
    {"guitar", "Guitar standard", 6, {40, 45, 50, 55, 59, 64}},
    {"guitar-drop-d", "Guitar drop D", 6, {38, 45, 50, 55, 59, 64}},
    {"guitar-half-down", "Guitar half step down", 6, {39, 44, 49, 54, 58, 63}},
    {"guitar-whole-down", "Guitar whole step down", 6, {38, 43, 48, 53, 57, 62}},
    {"bass-4", "Bass 4 strings", 4, {28, 33, 38, 43, 0, 0}},
    {"bass-5", "Bass 5 strings", 5, {23, 28, 33, 38, 43, 0}},
    {"bass-6", "Bass 6 strings", 6, {23, 28, 33, 38, 43, 48}},
    {"bass-drop-d", "Bass drop D", 4, {26, 33, 38, 43, 0, 0}},
    {"bass-half-down", "Bass half step down", 4, {27, 32, 37, 42, 0, 0}},
}};

inline constexpr int firstGuitarTuning = 0;
inline constexpr int firstBassTuning = 4;

// The row of a stored tuning id for a chain (0 guitar, 1 bass): the first row
// of the chain's rows whose id equals the text byte for byte, or the chain's
// first row when none does (an empty text included).
constexpr int tuningIndexFor(std::string_view storedId, int chain) noexcept {
    const bool bass = chain == 1;
    const int first = bass ? firstBassTuning : firstGuitarTuning;
    const int end = bass ? static_cast<int>(tunings.size()) : firstBassTuning;
    for (int row = first; row < end; ++row)
        if (storedId == tunings[static_cast<std::size_t>(row)].id) return row;
    return first;
}

}  // namespace velomamp::tuner

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace juce {
class String;
}

// The definition of a drawn cabinet: a plain value record, copied freely. It
// does not clamp; the ranges are what the text reader accepts.
namespace cabir {

// Back of the box. Values outside -1..3 may be stored; the text writes them as
// the nearest end.
enum Back : int32_t { backOwn = -1, backClosed = 0, backPorted = 1, backOpen = 2, backHalf = 3 };

struct Mic {
    bool on = true;
    std::string model;
    double x = -0.3;         // across the cone, in cone radii, -1.5..1.5
    double y = 0.0;          // up the cone, in cone radii, -1.5..1.5
    double distance = 0.05;  // metres from the cap plane, 0.001..2
    double angle = 0.0;      // axis angle in degrees, 0..90

    bool operator==(const Mic&) const = default;
};

struct Bell {
    double hz = 1000.0;  // 20..20000
    double db = 0.0;     // -24..24
    double q = 1.0;      // 0.1..20

    bool operator==(const Bell&) const = default;
};

struct Eq {
    bool on = false;
    double high_pass = 0.0;        // Hz, 0..2000
    double low_pass = 0.0;         // Hz, 0..24000
    int32_t high_pass_slope = 12;  // dB per octave: 6, 12, 24 or 48
    int32_t low_pass_slope = 12;
    std::array<Bell, 3> bells{Bell{250.0, 0.0, 1.0}, Bell{800.0, 0.0, 1.0}, Bell{3500.0, 0.0, 1.0}};

    bool operator==(const Eq&) const = default;
    // True when every field holds exactly its default (the text then leaves the
    // table out).
    bool isDefault() const { return *this == Eq{}; }
};

struct State {
    std::string box;  // box catalogue key; a definition without one is invalid
    Back back = backOwn;
    std::string speaker;  // empty: the box's own speaker
    bool wall = false;
    std::string cone;
    std::string room;
    bool horn = true;
    double horn_db = 0.0;  // whole numbers -12..0
    Mic mic_a{true, std::string(), -0.3, 0.0, 0.05, 0.0};
    Mic mic_b{false, "u87", 0.4, 0.0, 0.25, 0.0};
    double blend = 0.5;  // 0: the first microphone alone
    bool align = true;
    bool invert = false;
    double shift = 0.0;  // ms, positive delays the second microphone, -2..2
    Eq eq;

    bool operator==(const State&) const = default;

    // The checked reading of a definition text (the box and microphones must be
    // in a catalogue). When refused: the default State and false. Any thread.
    static std::pair<State, bool> fromText(const juce::String& text);
};

}  // namespace cabir

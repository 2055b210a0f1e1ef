#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cabinets/cabinet_state.h"
#include "synth/cab_synth.h"
#include "synth/mic_shot.h"

// Two microphones on one drawn cabinet: the renders each one keeps, their time
// alignment, levels and blend.
namespace cabir::synth {

// Delays a response by seconds (fractions of a sample included) through the
// spectrum of a zero-padded copy; the result keeps the response's length.
std::vector<double> fractionalDelay(const std::vector<double>& response, double seconds);

// Level of the band 500 Hz .. 2 kHz over the first size samples; never 0.
double bandLevel(size_t size, const std::vector<double>& response);

// What the microphones of a definition render, as the mix counts them.
struct Pair {
    MicShot a;
    MicShot b;
    double blend = 0.0;  // above 0: two microphones are mixed
    bool align = true;
    bool invert = false;
    double shift = 0.0;  // seconds, positive delays the second microphone
};

// The definition's microphones: a lone second microphone takes the first one's
// place, and with only one microphone the blend counts as 0.
Pair makePair(const State& state);

// The blend and the two scaled microphone parts, all of one length.
struct PairMix {
    std::vector<float> mix;
    std::vector<float> partA;
    std::vector<float> partB;
};

// One response normalised to a peak of 0.5; the parts stay empty.
PairMix singleMix(const std::vector<double>& response);
// Shift, level matching, blend and invert of two responses, peaking at 0.5.
PairMix mixResponses(const std::vector<double>& a, const std::vector<double>& b, size_t length,
                     const Pair& pair);

// Keeps the last response of each microphone so that changes that do not reach
// a microphone's key render nothing. One owner thread; not shared.
class PairRenderer {
public:
    struct Slot {
        std::string key;
        std::vector<double> response;
    };

    Slot slotA;
    Slot slotB;
    const SectionTable* sectionsOf = nullptr;

    // Empties both slots when the table differs from the one they came from.
    void useTable(const SectionTable* table);

    // The slot's response when its key matches, otherwise a new render that
    // the slot then keeps.
    const std::vector<double>& responseFor(Slot& slot, const std::string& key, const Cab& cab, size_t length,
                                           int threadLimit = 0);

    // The one-microphone render, normalised.
    PairMix single(const SectionTable& table, const State& state, const Pair& pair, size_t length,
                   int threadLimit = 0);
    // The two-microphone render: both stale microphones in parallel (B on its
    // own thread), then the mix.
    PairMix mixed(const SectionTable& table, const State& state, const Pair& pair, size_t length,
                  int threadLimit = 0);
};

}  // namespace cabir::synth

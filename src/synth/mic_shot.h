#pragma once

#include <cstdint>
#include <string>

#include "cabinets/cabinet_state.h"

namespace cabir::synth {

// One microphone of a drawn cabinet with the cabinet choices that shape what it
// hears: everything a single-microphone render reads from the definition.
struct MicShot {
    double x = 0.0;         // across the cone, cone radii
    double y = 0.0;         // up the cone, cone radii
    double distance = 0.0;  // metres from the cap plane
    bool horn = false;
    std::string model;
    double angle = 0.0;  // degrees
    double horn_db = 0.0;
    int32_t back = -1;  // -1 own, 0 closed, 1 ported, 2 open, 3 half
    std::string speaker;
    bool wall = false;
    std::string cone;
    std::string room;
};

// Copies the fields; the microphone's on switch is not part of a shot.
MicShot makeMicShot(const State& state, const Mic& mic);

}  // namespace cabir::synth

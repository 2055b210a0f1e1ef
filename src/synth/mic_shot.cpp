/*
 * Flattens one microphone's placement, model and angle, together with the cabinet-wide choices,
 * into a single value, so both shots of a pair share the same cabinet settings.
 */
#include "synth/mic_shot.h"

namespace cabir::synth {

MicShot makeMicShot(const State& state, const Mic& mic) {
    MicShot shot;
    shot.x = mic.x;
    shot.y = mic.y;
    shot.distance = mic.distance;
    shot.horn = state.horn;
    shot.model = mic.model;
    shot.angle = mic.angle;
    shot.horn_db = state.horn_db;
    shot.back = static_cast<int32_t>(state.back);
    shot.speaker = state.speaker;
    shot.wall = state.wall;
    shot.cone = state.cone;
    shot.room = state.room;
    return shot;
}

}  // namespace cabir::synth

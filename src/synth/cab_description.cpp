/*
 * Turns a cabinet definition and one microphone placement into a resolved Cab, names that render
 * with a text key and finds its first arrival. The sections are merged before resolveParams runs,
 * since it resets the Cab; the shot's position, wall, horn and back choices go on afterwards.
 */
#include "synth/cab_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "synth/synth_render.h"

namespace cabir::synth {

void describeCab(Cab& out, const SectionTable& table, const State& state, const MicShot& shot) {
    KeyValues params = resolveSection(table, state.box + " cap");
    // Later merges win: microphone over room over cone over speaker over box.
    if (!shot.speaker.empty()) layOver(params, resolveSection(table, "speaker-" + shot.speaker));
    if (!shot.cone.empty()) {
        std::string name = shot.speaker;
        // Without a chosen speaker, the cone section is looked up under the speaker the box names.
        if (name.empty())
            if (const auto it = params.find("speaker_name"); it != params.end()) name = it->second;
        layOver(params, resolveSection(table, "speaker-" + name + "-" + shot.cone));
    }
    if (!shot.room.empty()) layOver(params, resolveSection(table, "room-" + shot.room));
    if (!shot.model.empty()) layOver(params, resolveSection(table, "mic-" + shot.model));

    resolveParams(out, params);
    Cab& c = out;
    c.sampleRate = 48000.0;
    // Only the live position changes here: refMicDistance, refMicX and refMicAngle keep the values
    // from the sections.
    c.micX = shot.x;
    c.micY = shot.y;
    c.micDistance = shot.distance;
    c.micAngle = shot.angle;
    c.hasHorn = c.hasHorn && shot.horn;
    // With a room the wall becomes the room's back wall; without one it is the
    // model's single back-wall reflection, and without the switch it is off.
    if (shot.wall && c.roomWidthM > 0.0) c.roomBackM = c.backWallM;
    // Must follow the copy into roomBackM, which would otherwise receive 0.
    if (!(shot.wall && c.roomWidthM <= 0.0)) c.backWallM = 0.0;
    c.hornLevelDb += shot.horn_db;
    switch (shot.back) {
        case backClosed:
        case backOpen:
        case backHalf:
            c.ported = false;
            c.openBack = shot.back == backOpen || shot.back == backHalf;
            c.halfBack = shot.back == backHalf;
            break;
        case backPorted:
            // A model that is already ported keeps all its port settings.
            if (!c.ported) {
                c.ported = true;
                c.openBack = false;
                c.portRear = false;
                // These defaults fill only what the texts leave out: a box 0.6 m high gets its
                // port at y = -0.255, and an fs of 50 Hz gives a tuning of 42.5 Hz.
                if (params.count("equivalent_port_xy") == 0) {
                    c.portX = 0.0;
                    c.portY = -0.5 * c.boxHeight + 0.045;
                }
                if (params.count("fb_hz") == 0) c.portTuningHz = std::clamp(0.85 * c.fsHz, 35.0, 55.0);
            }
            break;
        default:
            break;
    }
}

std::string cacheKey(const State& state, const MicShot& shot, size_t length, double arrivalReference) {
    // Whatever describeCab reads from the state or the shot has to appear in the key. Positions
    // are rounded to six decimals, angle and horn level to four, so smaller changes share a key.
    std::string key = state.box + "|" + shot.model + "|" + shot.speaker;
    key += shot.wall ? "|wall|" : "||";
    key += shot.cone + "|" + shot.room;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "|%.6f|%.6f|%.6f|%d|%.4f|%.4f|%d|%.12g|%zu|%.0f|", shot.x, shot.y,
                  shot.distance, shot.horn ? 1 : 0, shot.angle, shot.horn_db, static_cast<int>(shot.back),
                  arrivalReference, length, 48000.0);
    return key + buffer;
}

double earliestArrival(const Cab& cab) {
    if (cab.drivers.empty()) return 0.0;
    const MicPose mic = micPose(cab);
    double best = 1e9;
    for (const auto& [cx, cy] : cab.drivers)
        for (const ConeElement& e : coneElements(cab, cx, cy))
            best = std::min(best, std::hypot(e.x - mic.x, e.y - mic.y, e.z - mic.z) / 343.0);
    return best;
}

}  // namespace cabir::synth

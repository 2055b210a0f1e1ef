#pragma once

#include <cstddef>
#include <string>

#include "cabinets/cabinet_state.h"
#include "synth/cab_synth.h"
#include "synth/mic_shot.h"

// From a drawn-cabinet definition and one microphone to the resolved model that
// one render reads. All three only read their inputs; any thread.
namespace cabir::synth {

// Gathers the box's cap section, the speaker, cone, room and microphone
// sections, resolves them and lays the definition's own choices over the
// result. Cannot fail: names that match no section add nothing.
void describeCab(Cab& out, const SectionTable& table, const State& state, const MicShot& shot);

// The text that names one render: equal keys render equal responses.
std::string cacheKey(const State& state, const MicShot& shot, size_t length, double arrivalReference);

// Seconds from the nearest cone point to the microphone; 0 without drivers.
double earliestArrival(const Cab& cab);

}  // namespace cabir::synth

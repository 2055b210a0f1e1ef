#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_state.h"
#include "cabinets/drawn_cab_record.h"
#include "synth/pair_renderer.h"
#include "synth/synth_render.h"

// A drawn cabinet rendered to a loadable response: a RIFF/WAVE image at
// 48000 Hz, mono, 24-bit.
namespace cabir::synth {

// The rendered record lives with the cabinet library, which caches and adopts it.
using CabParts = velomamp::cabs::CabParts;
using DrawnCab = velomamp::cabs::DrawnCab;

// The two model section tables, parsed on first use and kept until exit.
const SectionTable& bassSections();
const SectionTable& guitarSections();
// The family's table for a box: the bass one for bass boxes and unknown ones.
const SectionTable& sectionsForBox(const std::string& box);

// Appends the sections of a Butterworth high- or low-pass at 48000 Hz (6 dB:
// one first-order section; 12, 24, 48 dB: slope / 12 biquads).
void designButterworth(std::vector<Biquad>& list, bool highPass, int slope, double hz);

// Runs the definition's equaliser over the mix and both parts and scales all
// three so that the mix peaks at 0.5 again. Does nothing when no section applies.
void applyEq(const Eq& eq, PairMix& mix);

// The WAV file image of the samples (24-bit two's complement, little-endian).
juce::MemoryBlock wavImage(const std::vector<float>& samples);

// Renders the definition: 16384-point transforms, or 8192 when fast. renderer is
// created when null and keeps each microphone's last response. Runs on one job
// thread at a time per renderer; starts its own workers (threadLimit as for
// render). Never throws: a failed render comes back with a null wav and the
// reason, and the renderer's slots keep their previous responses.
DrawnCab renderDrawnCab(std::unique_ptr<PairRenderer>& renderer, const State& state, bool fast,
                        int threadLimit = 0);
// The same with the model section table given (the one above picks the
// family's table by the box).
DrawnCab renderDrawnCab(std::unique_ptr<PairRenderer>& renderer, const SectionTable& table,
                        const State& state, bool fast, int threadLimit = 0);

}  // namespace cabir::synth

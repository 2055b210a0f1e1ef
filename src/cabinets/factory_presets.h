#pragma once

#include <array>
#include <vector>

#include <juce_core/juce_core.h>

#include "cabinets/cabinet_state.h"

// The ready-made drawn cabinets compiled into the program, twelve per family.
namespace cabir::catalog {

struct FactoryPreset {
    juce::String label;  // "1: 8x10 STACK"
    State state;         // accepted by cabir::parseChecked
};

// Mode 2: the guitar list; any other mode: the bass list. Both lists are built
// on the first call (thread-safe) and never change, so any thread may ask.
const std::vector<FactoryPreset>& factoryPresets(int mode);

// The family's preset names in table order (mode 2 guitar, else bass); the
// list of factoryPresets follows it, less any preset that was refused.
const std::array<const char*, 12>& presetNames(int mode);

// Fills an empty list with the family's presets in table order, skipping any
// that are missing or refused; labels number the accepted ones without gaps.
void loadFactoryPresets(std::vector<FactoryPreset>& list, int mode);

// The list label of a preset text: the number, ": " and the short name (what
// follows the first middle dot, else the first ": ", of the "name" key), or
// the whole name when there is no short one.
juce::String presetLabel(const juce::String& text, int number);

}  // namespace cabir::catalog

#pragma once

#include <juce_core/juce_core.h>

#include "constants/factory_irs.h"

// The fixed lists that give meaning to an index: choice parameters, menus,
// legends and a few stored texts. Each list exists once in the program, so an
// index means the same entry for every reader. They are built during static
// initialisation and never change; every thread may read them without a lock
// (the audio thread reads sizes only).
namespace velomamp::ChoiceLists {

inline const juce::StringArray gateMuteAt{"Start", "End"};
inline const juce::StringArray gateDecayModes{"Normal", "Metal"};
inline const juce::StringArray ampEqModes{"Device Tone", "Universal EQ"};
// Filter slopes in dB per octave.
inline const juce::StringArray filterSlopes{"6", "12", "18", "24", "48"};

// One entry per row of the factory table, so an index into this list is a row
// index of the table.
inline const juce::StringArray factoryIrNames = [] {
    juce::StringArray names;
    for (const auto& row : cabs::factoryIrTable) names.add(juce::String::fromUTF8(row.displayName));
    return names;
}();

inline const juce::StringArray stereoModes{"Mono", "Stereo", "Stereo Space"};
inline const juce::StringArray inputLineLabels{"Left", "Right", "L+R"};
// Stored form of the input line, index-aligned with inputLineLabels.
inline const juce::StringArray inputLineKeys{"left", "right", "both"};
// "." marks a dotted and "T" a triplet division.
inline const juce::StringArray delayDivisions{"1/1",  "1/2.", "1/2",  "1/2T",  "1/4.", "1/4",  "1/4T",
                                              "1/8.", "1/8",  "1/8T", "1/16.", "1/16", "1/16T"};
inline const juce::StringArray effectPlaces{"PRE", "POST"};
inline const juce::StringArray reverbTypes{"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"};

// The lists below belong to the bass products' stages.
// In the order of the device library's tone classes 0 to 4.
inline const juce::StringArray gainCharacters{"Clean", "Edge", "Crunch", "High-gain", "Modern"};
inline const juce::StringArray slowMedFast{"Slow", "Med", "Fast"};
inline const juce::StringArray autoFastSlow{"Auto", "Fast", "Slow"};
inline const juce::StringArray compressorCharacters{"Smooth", "Punchy", "Opto", "FET", "Squash"};
inline const juce::StringArray driveTypes{"TS"};
inline const juce::StringArray fourOrSix{"4", "6"};
inline const juce::StringArray filterTypes{"LP", "BP"};
inline const juce::StringArray upDown{"Up", "Down"};
inline const juce::StringArray lowMidHigh{"Low", "Mid", "High"};
inline const juce::StringArray stringCounts{"5 Str", "4 Str"};
inline const juce::StringArray playingStyles{"Fingers", "Slap"};

// A parameter value as an index of `list`: rounded to the nearest integer
// (ties to even) and clamped to the list. Any thread, allocation-free.
int indexForValue(double value, const juce::StringArray& list) noexcept;

// The entry a parameter value shows (see indexForValue).
const juce::String& entryForValue(double value, const juce::StringArray& list) noexcept;

// The index of a stored text, exact and case-sensitive; a miss gives 0. For
// the uses where a text that names no entry falls back to the first entry.
int indexOrFirst(const juce::StringArray& list, const juce::String& text) noexcept;

}  // namespace velomamp::ChoiceLists

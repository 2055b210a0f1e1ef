#pragma once

#include <array>
#include <span>

#include <juce_core/juce_core.h>

// How a reader of a per-product setting brings the stored value into range.
// Every function takes the value the settings store returned (a void var when
// the key is absent, which reads as the key's default), so a missing or
// hand-edited settings file never stops a feature. Stored numbers are
// converted to int the way juce::var converts them.
namespace velomamp::tuner {

// Accepted reference pitches of A, in Hz, in menu order.
inline constexpr std::array<int, 11> referenceValues{432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445};
// Accepted input floors of the tuner, in dB.
inline constexpr std::array<int, 4> floorValues{-80, -70, -60, -50};

}  // namespace velomamp::tuner

namespace velomamp::settings {

inline constexpr int defaultTunerFloorDb = -60;
inline constexpr int defaultTunerReferenceHz = 440;
inline constexpr int defaultTunerDisplay = 0;
inline constexpr int defaultLandscapeFps = 60;
inline constexpr int defaultWipers = 1;

// The entry of `choices` nearest to `value`; of two equally near entries the
// lower one. Values outside the list go to its nearest end. `choices` must
// not be empty.
int nearestOf(int value, std::span<const int> choices) noexcept;

bool litByGuitar(const juce::var& stored, bool productDefault);
int tunerFloorDb(const juce::var& stored);      // nearest of tuner::floorValues
int tunerReferenceHz(const juce::var& stored);  // nearest of tuner::referenceValues
int tunerDisplay(const juce::var& stored);      // 0 "Needle" or 1 "Strobe"; anything else 0
// Row of tuner::tunings for the stored id and the product's chain (0 guitar, 1 bass).
int tunerTuning(const juce::var& stored, int chain);

bool driveSteps(const juce::var& stored);
// The folder a save or add dialog opens in: the stored folder when it names
// an existing folder, else the user's documents folder.
juce::File dialogFolder(const juce::var& stored);
// The folder a file dialog starts in: the given one when it exists, else its
// nearest existing parent, else the home folder (a home without "Documents"
// must not start the dialog in a folder that is not there).
juce::File existingFolder(const juce::File& folder);

// Index into ChoiceLists::landscapeViews; a text not in the list gives 0.
int landscapeView(const juce::var& stored);
int landscapeFps(const juce::var& stored);                  // 30 below 60, else 60
int screenView(const juce::var& stored, int setupDefault);  // clamped to 1 … 5
int wipers(const juce::var& stored);                        // clamped to 0 … 3
// Bit 0: "SEARCHLIGHT LEFT" on, bit 1: "SEARCHLIGHT RIGHT" on; higher bits dropped.
int searchlights(const juce::var& stored);
inline int searchlightsValue(bool left, bool right) noexcept {
    return (left ? 1 : 0) + (right ? 2 : 0);
}

}  // namespace velomamp::settings

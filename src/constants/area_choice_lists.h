#pragma once

#include <juce_core/juce_core.h>

// Lists that each belong to one area of the program (the channel model, the
// console, the editor). They live here until those areas exist; their users
// then keep them beside their own code under the same names.
namespace velomamp::ChoiceLists {

// Fallback labels of the tone controls, when the selected device offers none.
inline const juce::StringArray toneLabels{"Bass", "Middle", "Treble"};

// How the drive knob turns; entry 1 is current exactly when the drive-steps
// flag is set.
inline const juce::StringArray driveTurns{"Smoothly", "In steps"};

// Labels of the gears; they align to the end of the list (see gearLabel).
inline const juce::StringArray gearLabels{"CLEAN", "CRUNCH", "HI-GAIN"};

// Stored values of the "landscape" setting, index-aligned with the views of
// the settings menu's LANDSCAPE section.
inline const juce::StringArray landscapeViews{"plains", "1993", "still"};

// The label of gear `gear` (from 0) of `gearCount` gears: entry
// gear + size - gearCount of gearLabels, clamped to the list, so two gears
// read "CRUNCH", "HI-GAIN" and four read "CLEAN", "CLEAN", "CRUNCH", "HI-GAIN".
const juce::String& gearLabel(int gear, int gearCount) noexcept;

// The current entry of driveTurns for the drive-steps flag, and the flag that
// choosing entry `index` sets.
inline int driveTurnsIndex(bool driveSteps) noexcept {
    return driveSteps ? 1 : 0;
}
inline bool driveStepsForEntry(int index) noexcept {
    return index == 1;
}

}  // namespace velomamp::ChoiceLists

#pragma once

#include <array>

#include <juce_core/juce_core.h>

// Names of the small pieces of state kept outside the audio parameters: keys
// of the per-product settings store and names of the channel-model tree inside
// the saved state. Stored files rely on these texts; never change them.

// Keys of the settings store read by the tuner, the processor and the editor.
namespace velomamp::SettingsIds {
inline const juce::Identifier viewLitByGuitar{"view_lit_by_guitar"};
inline const juce::Identifier tunerFloorDb{"tuner_floor_db"};
inline const juce::Identifier tunerReferenceHz{"tuner_reference_hz"};
inline const juce::Identifier tunerDisplay{"tuner_display"};
inline const juce::Identifier tunerTuning{"tuner_tuning"};
}  // namespace velomamp::SettingsIds

// The groups below belong each to one source file of the console, the editor,
// the channel model and the presets; they live here until those exist.

// Settings-store keys of the console.
namespace velomamp::face::ConsoleKeys {
inline const juce::Identifier driveSteps{"drive_steps"};
inline const juce::Identifier captureFolder{"capture_folder"};
inline const juce::Identifier cabFolder{"cab_folder"};
}  // namespace velomamp::face::ConsoleKeys

// Settings-store keys of the editor.
namespace velomamp::kestwell::EditorKeys {
inline const juce::Identifier landscape{"landscape"};
inline const juce::Identifier landscapeFps{"landscape_fps"};
inline const juce::Identifier screen{"screen"};
inline const juce::Identifier wipers{"wipers"};
inline const juce::Identifier searchlights{"searchlights"};
}  // namespace velomamp::kestwell::EditorKeys

// Names inside the channel-model tree of the saved state.
namespace velomamp::channels::StateKeys {
inline const juce::Identifier active{"active"};
inline const juce::Identifier cabinetSlot{"cabinet_slot"};
inline const juce::Identifier channel{"channel"};
inline const juce::Identifier i{"i"};
inline const juce::Identifier played{"played"};
inline const juce::Identifier cabinet{"cabinet"};
// Position k names the channel's knob k.
inline const std::array<juce::Identifier, 5> knobs{juce::Identifier{"knob_1"}, juce::Identifier{"knob_2"},
                                                   juce::Identifier{"knob_3"}, juce::Identifier{"knob_4"},
                                                   juce::Identifier{"knob_5"}};
}  // namespace velomamp::channels::StateKeys

// Names the presets keep in the channel-model tree.
namespace velomamp::channels::PresetKeys {
inline const juce::Identifier preset{"preset"};
inline const juce::Identifier presetSound{"presetSound"};
}  // namespace velomamp::channels::PresetKeys

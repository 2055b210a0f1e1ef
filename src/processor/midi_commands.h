#pragma once

// The product's MIDI commands: what a program change and controllers 20 to 26
// do. The audio thread only records the latest values (processBlock); the
// processor applies them here on the message thread, with or without an
// editor, and the faceplate shows the result as it shows any other change.

#include <functional>

#include <juce_core/juce_core.h>

namespace velomamp {

// What the commands act on; the processor fills it from its slots, its
// channel model and its workspace.
struct MidiCommandTargets {
    std::function<int()> takeProgram;               // exchange with -1
    std::function<int(int number)> takeController;  // exchange with -1
    std::function<void(int)> selectChannel;         // ignores a number beyond the channels
    std::function<void(bool second)> choosePairSide;
    std::function<void()> beginGesture, endGesture;
    // Sets a parameter's normalised value through the host; skips an unknown id.
    std::function<void(const juce::String& id, float normalised)> setNormalised;
    // The parameter of the current device's Bass (0), Middle (1) or Treble (2)
    // control; empty when the device has none.
    std::function<juce::String(int tone)> toneParameter;
};

// Takes the recorded requests once: a program change selects that channel;
// controllers 20 to 26 (pair side, high-pass, low-pass, drive, bass, middle,
// treble) apply together as one undo step. Returns whether any controller
// was applied. Message thread.
bool applyMidiCommands(const MidiCommandTargets& targets);

// A MIDI control value (0..127) as a tone knob's normalised position: the
// lower half reaches 0.5 at 64, the upper half 1.0 at 127.
float midiToneValue(int value);

// A MIDI control value as the drive's normalised position.
float midiDriveValue(int value);

}  // namespace velomamp

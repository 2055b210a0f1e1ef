#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace velomamp::face {

// What the MIDI poll acts on; the console fills it from the processor, the
// channel model and the workspace.
struct MidiRequestTargets {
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

// One poll of the requests the audio thread took from incoming MIDI: a
// program change selects that channel; controllers 20 to 26 (pair side,
// high-pass, low-pass, drive, bass, middle, treble) apply together as one
// undo step. Returns whether any controller was applied. Message thread.
bool pollMidiRequests(const MidiRequestTargets& targets);

}  // namespace velomamp::face

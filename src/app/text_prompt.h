#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::appkit {

// A modal prompt with one text field, "OK" (Return) and "Cancel" (Escape).
// It opens at once and returns; when the user confirms a text that is not
// empty once trimmed, `confirmed` gets the trimmed text. The window deletes
// itself when dismissed. Message thread.
void textPrompt(const juce::String& title, const juce::String& initialText,
                std::function<void(juce::String)> confirmed);

}  // namespace tarnwick::appkit

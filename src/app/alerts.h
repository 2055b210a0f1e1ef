#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::appkit {

// Every refusal the program tells the user of ("Not saved", "Not renamed",
// "Not loaded", "Not added") is this alert: the warning icon, the title, the
// message and "OK", the message's words broken as `breakLongWords` does. A
// notice that is no refusal ("Name shortened") gives its own icon. With a
// component the alert is centred on it. Message thread.
void showRefusal(const juce::String& title, const juce::String& message, juce::Component* over = nullptr,
                 juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon);
// The question asked before a file is deleted or replaced: the question
// icon, the title, the message (broken as the refusals' is), `action`
// (result 1) and "Cancel", centred on `over`. `confirmed` runs on `action`
// while `over` still exists; Cancel does nothing. Message thread.
void askFirst(const juce::String& title, const juce::String& message, const juce::String& action,
              juce::Component& over, std::function<void()> confirmed);
// The alert only wraps its text between words, so a long file name or path
// runs off its side: a word wider than `maxWidth` in `font` is broken onto
// lines of its own, after a "/" where one lies in the second half of the
// line, else where the width runs out.
juce::String breakLongWords(const juce::String& text, const juce::Font& font, float maxWidth);
// The widest a word may be in the alerts: narrower than the narrowest text
// area an alert lays out.
inline constexpr float alertWordWidth = 260.0f;

}  // namespace tarnwick::appkit

#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::appkit {

// What a prompt says when it is confirmed with nothing typed: the refusal's
// title ("Not saved") and why nothing was done.
struct EmptyTextRefusal {
    juce::String title, message;
};

// A modal prompt with one text field, "OK" (Return) and "Cancel" (Escape).
// It opens at once and returns; the field has the keys once the prompt is on
// the screen, what it shows selected so that typing replaces it (on the
// screen once the user has gone to another program's window, the prompt
// leaves the focus there until the user clicks into it). When the user
// confirms a text that is not empty once trimmed, `confirmed` gets the
// trimmed text; one that is empty shows `whenEmpty` as a refusal. The window
// deletes itself when dismissed. Message thread.
void textPrompt(const juce::String& title, const juce::String& initialText,
                std::function<void(juce::String)> confirmed, const EmptyTextRefusal& whenEmpty);

// Gives the first text box in `window` that can be typed into (its name
// box) the keyboard focus once the window is on the screen and the window
// system lets it have the focus, all its text selected; and, for a moment
// after, again when another window of the program's takes it (a window
// manager may hand the focus back to the window behind a new one), until the
// user gives it to another part of `window`; never while the focus is on
// another program's window the user went to. The window itself takes the
// focus no more (it would take it back from its box). Escape pressed in a
// box that takes the key for itself ends the window's modal state as a
// cancel. Does nothing more once the window has gone. Message thread.
void keysToTextBoxOf(juce::Component& window);
// The same for the file chooser that has just been launched, JUCE's own
// dialog (the topmost modal component): its file name box. Message thread.
void keysToChooserBox();

// Shows `menu` as showMenuAsync does, `chosen` called with the item's id (0
// for none) once it closes. The part of the program that had the keys then
// has them again, unless the choice opened a window or the focus is on
// another program's window: the framework's own hand-back brings that part's
// window to the front, taking the focus from wherever the user has gone
// meanwhile, or asking a window manager to, which may do so later still.
// Message thread.
void showMenuLeavingFocus(juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                          std::function<void(int)> chosen);

}  // namespace tarnwick::appkit

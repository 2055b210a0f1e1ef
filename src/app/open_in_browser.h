#pragma once

#include <juce_core/juce_core.h>

namespace tarnwick::appkit {

// Opens the address in the desktop's browser (xdg-open, else the first of
// the usual browsers found) in a process of its own that the app does not
// keep: the browser runs as a grandchild in a session of its own, and the
// child between them is waited for here, so no click leaves a defunct process
// behind. The address reaches the browser as one argument, whatever it holds.
// An address without a scheme that holds "@" is opened as "mailto:".
// Returns false when the process could not be started. Message thread (it
// waits only for that short-lived child).
bool openInBrowser(const juce::URL& url);

}  // namespace tarnwick::appkit

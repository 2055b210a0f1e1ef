#pragma once

#include <functional>

namespace juce {
class ComponentPeer;
}

namespace tarnwick::appkit {

// Where the window system has put the keyboard focus, as this program sees
// it: on one of its own windows, on no window at all (the root window, or
// none: where the window system leaves it once the window that had it has
// gone, with no window manager to give it to another), or on a window of
// another program's. With no window system the program's own. Message
// thread.
enum class SystemFocus { ours, nowhere, elsewhere };
SystemFocus systemFocus();

// Runs `take`, which gives `window` the focus, once the window is on the
// screen and only while the focus is not on another program's window, and
// raises the window first. No other program's request comes between the
// look at the focus and the taking: the user's move to another program's
// window is either seen or made after it. Whether it ran. With no window
// system it runs. Message thread.
bool focusUnlessElsewhere(juce::ComponentPeer& window, const std::function<void()>& take);

// Keeps a window manager from giving `window` the focus as it maps it, when
// the user may have gone to another program's window by then: the program
// gives the focus itself (focusUnlessElsewhere). Before the window is on the
// screen. Message thread.
void noFocusOnMap(juce::ComponentPeer& window);

}  // namespace tarnwick::appkit

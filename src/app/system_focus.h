#pragma once

namespace tarnwick::appkit {

// Where the window system has put the keyboard focus, as this program sees
// it: on one of its own windows, on no window at all (the root window, or
// none: where the window system leaves it once the window that had it has
// gone, with no window manager to give it to another), or on a window of
// another program's. With no window system the program's own. Message
// thread.
enum class SystemFocus { ours, nowhere, elsewhere };
SystemFocus systemFocus();

}  // namespace tarnwick::appkit

// Asks the X server through the framework's own connection to it. Its X
// headers come with it here alone: Xlib's macros (None, Bool, Status, ...)
// clash with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/system_focus.h"

namespace tarnwick::appkit {

SystemFocus systemFocus() {
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr) return SystemFocus::ours;
    auto* x = juce::X11Symbols::getInstance();
    ::Window focused = 0;
    int revertTo = 0;
    ::Window root = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xGetInputFocus(display, &focused, &revertTo);
        root = x->xRootWindow(display, x->xDefaultScreen(display));
    }
    if (focused == None || focused == PointerRoot || focused == root) return SystemFocus::nowhere;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (windowSystem->isParentWindowOf(
                reinterpret_cast<::Window>(juce::ComponentPeer::getPeer(i)->getNativeHandle()), focused))
            return SystemFocus::ours;
    return SystemFocus::elsewhere;
}

}  // namespace tarnwick::appkit

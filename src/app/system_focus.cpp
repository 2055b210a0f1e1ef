// Asks the X server through the framework's own connection to it. Its X
// headers come with it here alone: Xlib's macros (None, Bool, Status, ...)
// clash with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/system_focus.h"

namespace tarnwick::appkit {

namespace {

// The window system, with its display; null without one.
juce::XWindowSystem* windowSystem() {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr && system->getDisplay() != nullptr ? system : nullptr;
}

::Display* display() {
    auto* system = windowSystem();
    return system != nullptr ? system->getDisplay() : nullptr;
}

::Window handleOf(juce::ComponentPeer& peer) {
    return reinterpret_cast<::Window>(peer.getNativeHandle());
}

// The X server serves this connection alone for as long as this lives: a
// request of another program's (the user's move to its window) waits until
// it is let go.
class HeldServer {
public:
    explicit HeldServer(::Display* d) : held(d) {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xGrabServer(held);
    }
    ~HeldServer() {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xUngrabServer(held);
        juce::X11Symbols::getInstance()->xFlush(held);
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

private:
    ::Display* held;
};

}  // namespace

SystemFocus systemFocus() {
    auto* system = windowSystem();
    if (system == nullptr) return SystemFocus::ours;
    auto* shown = system->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    ::Window focused = 0;
    int revertTo = 0;
    ::Window root = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xGetInputFocus(shown, &focused, &revertTo);
        root = x->xRootWindow(shown, x->xDefaultScreen(shown));
    }
    if (focused == None || focused == PointerRoot || focused == root) return SystemFocus::nowhere;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (system->isParentWindowOf(handleOf(*juce::ComponentPeer::getPeer(i)), focused))
            return SystemFocus::ours;
    return SystemFocus::elsewhere;
}

bool focusUnlessElsewhere(juce::ComponentPeer& window, const std::function<void()>& take) {
    auto* shown = display();
    if (shown == nullptr) {
        take();
        return true;
    }
    if (systemFocus() == SystemFocus::elsewhere) return false;
    // Where the focus is stays as seen until the window has taken it.
    const HeldServer held(shown);
    auto* x = juce::X11Symbols::getInstance();
    const auto handle = handleOf(window);
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes{};
        if (x->xGetWindowAttributes(shown, handle, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;
    }
    if (systemFocus() == SystemFocus::elsewhere) return false;
    {
        // Raised as it is, not through the framework's bringing to the
        // front, which also asks a window manager to make the window the
        // active one: it may do so later still.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x->xMapRaised(shown, handle);
    }
    take();
    return true;
}

void noFocusOnMap(juce::ComponentPeer& window) {
    auto* shown = display();
    if (shown == nullptr) return;
    auto* x = juce::X11Symbols::getInstance();
    // A user time of zero on a window that is yet to map says that no user's
    // action asked for it: a window manager then maps it without the focus.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto userTime = x->xInternAtom(shown, "_NET_WM_USER_TIME", False);
    const long zero = 0;
    x->xChangeProperty(shown, handleOf(window), userTime, XA_CARDINAL, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(&zero), 1);
}

}  // namespace tarnwick::appkit

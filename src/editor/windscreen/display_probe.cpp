// Kept apart from the windscreen: Xlib's macros (None, Bool, Status, ...) clash
// with the framework's names, so Xlib comes last and only here.
#include "editor/windscreen/windscreen.h"

#include <X11/Xlib.h>

namespace velomamp::kestwell {

bool displayLacksGl(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return false;
    int opcode = 0, event = 0, error = 0;
    const bool glx = XQueryExtension(display, "GLX", &opcode, &event, &error) != False;
    XCloseDisplay(display);
    return !glx;
}

bool displayLacksGl() {
    // The display the framework opens its own connection to.
    static const bool lacks = [] {
        const juce::String name = juce::SystemStats::getEnvironmentVariable("DISPLAY", {});
        return displayLacksGl(name.isEmpty() ? ":0.0" : name.toRawUTF8());
    }();
    return lacks;
}

}  // namespace velomamp::kestwell

#pragma once

// An X display for tests that open real windows: the one DISPLAY names, else
// an Xvfb server of the test process's own, on a free display number of 100
// or more (so that test processes started side by side never share one, and
// tests without a display, which fall back to ":0", never meet it).
// The server stops when the process ends, also when it is killed.

#include <cstdlib>
#include <memory>
#include <string>

#include "support/fixtures.h"

namespace velotest {

// What headless test binaries set DISPLAY to (support/headless.h): a local
// display that cannot exist. ensureDisplay takes it for no display at all,
// since a binary may hold both kinds of test.
inline constexpr const char* noDisplay = "unix:65535";

// Makes sure DISPLAY names a display, starting Xvfb when it is unset (once per
// process). Empty when a display is ready, else why there is none.
std::string ensureDisplay();

// The window-manager atoms a framework looks up without making them: on a
// bare server no window manager has made them and the first window is
// refused. A client of ours makes them and stays connected for the process's
// life (the server forgets atoms when its last client goes). Call after
// ensureDisplay succeeded.
void holdWindowAtoms();

// Another program on the display, as the program under test meets it: a
// client of the server of its own with a window of its own, which takes the
// focus as the user's move to it does; and the user's hand, which clicks and
// presses keys through the server (XTEST), to the window under the pointer
// and the window that has the focus. Call after ensureDisplay succeeded.
class OtherProgram {
public:
    OtherProgram();  // its window on the screen, at the top left
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Empty once it has its window and the hand, else why not.
    const std::string& problem() const { return why; }
    // The focus on its window; the server has moved it once this returns.
    void takeFocus();
    bool hasFocus();
    // The left button pressed and let go at a point of the screen.
    void click(int x, int y);
    // The key of a keysym's name ("q", "Escape") pressed and let go.
    void press(const char* key);

private:
    struct Calls;
    std::unique_ptr<Calls> x;
    std::string why;
};

}  // namespace velotest

// Skips the test with `why`, or fails it under CI=true.
#define VELO_SKIP_OR_FAIL(why)                          \
    do {                                                \
        const std::string velo_why_ = (why);            \
        if (::velotest::underCi()) FAIL() << velo_why_; \
        GTEST_SKIP() << velo_why_;                      \
    } while (false)

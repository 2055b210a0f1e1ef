#pragma once

// An X display for tests that open real windows: the one DISPLAY names, else
// an Xvfb server of the test process's own, on a free display number of 100
// or more (so that test processes started side by side never share one, and
// tests without a display, which fall back to ":0", never meet it).
// The server stops when the process ends, also when it is killed.

#include <cstdlib>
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

}  // namespace velotest

// Skips the test with `why`, or fails it under CI=true.
#define VELO_SKIP_OR_FAIL(why)                          \
    do {                                                \
        const std::string velo_why_ = (why);            \
        if (::velotest::underCi()) FAIL() << velo_why_; \
        GTEST_SKIP() << velo_why_;                      \
    } while (false)

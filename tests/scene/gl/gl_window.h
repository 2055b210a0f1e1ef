#pragma once

// A real OpenGL 3.2 core context for the scene's GL tests: an X display
// (the one in DISPLAY, or an Xvfb server of the test's own started on first
// use and stopped at exit), JUCE's GUI, a window with a context attached, and
// a way to run code on the context's render thread while the message loop
// turns.

#include <functional>
#include <memory>
#include <string>

#include "support/x_display.h"

namespace velo::test {

class GlWindow {
public:
    // Why no context could be made; empty once one exists.
    static std::string unavailable();
    // The process's one window and context, made on first use (message
    // thread); null when unavailable.
    static GlWindow* get();
    // A window and context of the caller's own (message thread); null when
    // unavailable.
    static std::unique_ptr<GlWindow> make();
    // Whether this process has made a context already.
    static bool anyMade();
    // Ends the shared context and JUCE's GUI (the test suite's tear-down).
    static void close();

    // Runs `work` on the render thread with the context current and waits
    // for it, turning the message loop; false when it did not run in time.
    bool run(const std::function<void()>& work);

    ~GlWindow();

private:
    GlWindow();
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Skips the test (fails it under CI=true) when no GL context can be made.
#define VELO_REQUIRE_GL()                                                                 \
    do {                                                                                  \
        if (::velo::test::GlWindow::get() == nullptr)                                     \
            VELO_SKIP_OR_FAIL("no GL context: " + ::velo::test::GlWindow::unavailable()); \
    } while (false)

}  // namespace velo::test

#pragma once

// The framework opens DISPLAY, or ":0.0" when DISPLAY is unset. A headless
// test binary must not borrow whatever server happens to sit at :0 (on a
// build machine that is often another test's Xvfb, and when that one stops
// the framework ends this process with a fatal X error). So without a DISPLAY
// of the user's own, DISPLAY names a local display that cannot exist and the
// framework runs without one, as on a machine with no X at all. Including
// this header does that before the binary's first test.

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/x_display.h"

namespace velo::test {

inline void stayHeadless() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') ::setenv("DISPLAY", velotest::noDisplay, 1);
}

class HeadlessEnvironment : public testing::Environment {
public:
    void SetUp() override { stayHeadless(); }
};

inline testing::Environment* const headlessEnvironment =
    testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

}  // namespace velo::test

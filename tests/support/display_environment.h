#pragma once

// Starts the GUI for tests on a real X display (ensureDisplay: the one
// DISPLAY names, else an Xvfb of the test process's own). Without a display
// the tests that need one skip, except under CI=true, where they fail.

#include <memory>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/x_display.h"

namespace velo::test {

class DisplayEnvironment : public testing::Environment {
public:
    void SetUp() override {
        why = velotest::ensureDisplay();
        if (why.empty()) velotest::holdWindowAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

    static bool available() { return instance != nullptr && instance->why.empty(); }
    static std::string problem() { return instance != nullptr ? instance->why : "no display environment"; }

    DisplayEnvironment() { instance = this; }

private:
    inline static DisplayEnvironment* instance = nullptr;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::string why = "the display environment has not started";
};

inline testing::Environment* const displayEnvironment =
    testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Skips the test without a display; fails it under CI=true.
#define VELO_NEED_DISPLAY()                                                 \
    do {                                                                    \
        if (!::velo::test::DisplayEnvironment::available())                 \
            VELO_SKIP_OR_FAIL(::velo::test::DisplayEnvironment::problem()); \
    } while (false)

}  // namespace velo::test

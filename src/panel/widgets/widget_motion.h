#pragma once

#include <cmath>

#include <juce_gui_basics/juce_gui_basics.h>

// What the faceplate's controls share about motion and clicks: one damped
// spring step (every animated widget settles the same way) and the popup
// click test.
namespace velomamp::face {

// One step of h seconds of a damped spring: velocity += ((target - position)
// * stiffness - damping * velocity) * h, then position += velocity * h. True
// when it has settled (distance below 1e-4 and speed below 0.001); the spring
// then sits exactly on its target at rest.
inline bool springStep(float& position, float& velocity, float target, float stiffness, float damping,
                       float h) noexcept {
    velocity += ((target - position) * stiffness - damping * velocity) * h;
    position += velocity * h;
    if (std::abs(target - position) < 1e-4f && std::abs(velocity) < 0.001f) {
        position = target;
        velocity = 0.0f;
        return true;
    }
    return false;
}

// Animated widgets tick at 60 Hz with a fixed step.
inline constexpr int animationHz = 60;
inline constexpr float animationStep = 1.0f / 60.0f;

// A popup-menu click: the right button, or the left one with ctrl held.
inline bool isPopupClick(const juce::ModifierKeys& mods) noexcept {
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

// A value change that counts (positions compare with this tolerance).
inline bool movedEnough(float a, float b) noexcept {
    return std::abs(a - b) >= 1e-6f;
}

}  // namespace velomamp::face

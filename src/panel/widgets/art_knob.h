#pragma once

#include <functional>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

// The rotary knob of the faceplate and the base of levers that rest on
// detents. Message thread only.
namespace velomamp::face {

// A knob picture given by the caller (trimmed to its opaque pixels) with a
// drawn pointer bar that turns through 270 degrees: value 0 at -135 degrees,
// 1 at +135, clockwise from straight up. A vertical drag of 280 px (1400 px
// with Shift) covers the whole range; a wheel notch moves 0.12; a double-click
// restores defaultValue. The art is referenced and must outlive the knob.
class ArtKnob : public juce::Component {
public:
    ArtKnob(const juce::Image& art, std::pair<float, float> pointerSpan, float pointerWidth);

    std::function<void()> onGestureStart;
    std::function<void()> onGestureEnd;
    std::function<void(float)> onChange;
    std::function<void()> onPopup;
    std::function<float(float)> snap;  // raw value -> value stored and drawn
    float defaultValue = 0.5f;
    std::function<void(bool)> onHover;

    const juce::Image* art;
    float pointerInner, pointerOuter;  // fractions of the radius
    float pointerWidth;                // fraction of the radius

    float value = 0.5f;
    float dragStartValue = 0.0f;
    float rawValue = 0.5f;     // before snapping; drags and wheel steps accumulate here
    float drawnValue = -1.0f;  // what the last paint showed
    int dragStartY = 0;
    bool dragging = false;

    static constexpr float dragPixels = 280.0f;
    static constexpr float fineDragPixels = 1400.0f;
    static constexpr float wheelStep = 0.12f;

    // Shows v (clamped) without calling back.
    void setValue(float v);

    // The value paint shows: snapped and clamped when snap is set.
    float shownValue() const;
    // The pointer's angle in radians (0 up, clockwise) for a shown value.
    static float pointerAngle(float shown) noexcept;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;

private:
    void apply(float v);
    float snapped(float v) const;
};

// The base of levers that rest on a fixed number of detents: the detent
// index, a spring-animated position (60 Hz) and wheel stepping. A subclass
// supplies the geometry, the drawing and the dragging, sets detents,
// stiffness and damping, and moves the lever by setting index and target and
// starting the timer.
class DetentLever : public juce::Component, public juce::Timer {
public:
    std::function<void(int)> onChange;
    std::function<void()> onRelease;
    std::function<void(float)> onMove;  // the animated position after each step

    int detents = 1;
    int index = 0;
    bool dragging = false;
    float grabOffset = 0.0f;
    float position = 0.0f;  // in detent units
    float target = 0.0f;
    float velocity = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;

    // Where along the travel a fractional detent position is drawn, and back.
    virtual float pixelOf(float position) const = 0;
    virtual float positionAt(float pixel) const = 0;

    void timerCallback() override;
    // Scrolling down moves to the next detent.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;
};

}  // namespace velomamp::face

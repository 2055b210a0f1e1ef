#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// The faceplate's two linear controls: the plate slider (left to right, with
// an optional row of steps) and the column fader (a slot with a tick scale,
// bottom to top or left to right). Both jump to a press that lands more than
// 16 px from the cap, drag relative to the press and reset on double-click.
// Cap pictures are referenced and must outlive the control. Message thread.
namespace velomamp::face {

class PlateSlider : public juce::Component {
public:
    PlateSlider(const juce::Image& cap, juce::Colour fillFrom, juce::Colour fillTo, int steps);

    float capAngle = juce::MathConstants<float>::halfPi;
    float capSize = 0.0f;  // 0: component height - 4
    juce::Colour pressColour{};
    std::function<void()> onGestureStart;
    std::function<void()> onGestureEnd;
    std::function<void(float)> onChange;  // continuous sliders
    std::function<void(int)> onStep;      // stepped sliders
    std::function<void(bool)> onHover;
    std::function<void()> onPopup;
    float defaultValue = 0.0f;
    const juce::Image* cap;
    juce::Colour fillFrom, fillTo;
    int steps;  // 0 or 1: continuous
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;

    static constexpr float margin = 26.0f;
    static constexpr float jumpDistance = 16.0f;

    // Shows v (clamped; a stepped slider keeps it unsnapped) without calling back.
    void setValue(float v);

    float travel() const;  // max(width - 52, 0)
    float capCentreX() const;
    int stepIndex() const;  // the step the value shows

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

private:
    void userSet(float x);
};

class ColumnFader : public juce::Component {
public:
    explicit ColumnFader(const juce::Image& cap);

    float capSize = 0.0f;    // 0: cross size - 8
    float capSquash = 1.0f;  // below 1 the end margins follow the cap
    float unit = 1.0f;
    juce::Colour pressColour{};
    int ticks = 10;
    int majorTick = 5;
    std::function<void()> onGestureStart;
    std::function<void()> onGestureEnd;
    std::function<void(float)> onChange;
    std::function<void(bool)> onHover;
    std::function<void()> onPopup;
    float defaultValue = 0.5f;
    const juce::Image* cap;
    float value = 0.5f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool horizontal = false;

    void setValue(float v);

    // Geometry along the travel: the end margin m, the low end e = max(A - m,
    // m), the travel R = e - m and where the cap sits.
    struct Geometry {
        float axis, cross, margin, low, travel, capWidth;
    };
    Geometry geometry() const;
    float capPosition() const;

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

private:
    float along(juce::Point<float> p) const;
    void store(float v);
};

}  // namespace velomamp::face

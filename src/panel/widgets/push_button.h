#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// The faceplate's round push button and its indicator lamp. Message thread
// only.
namespace velomamp::face {

// A circular push button, latching (a click toggles `on`) or momentary (a
// click runs onClick). The cap travels down on a stiff spring while pressed
// and rests 0.45 down while latched; the ring glows on a softer one. An owner
// painter replaces the default drawing.
class PushButton : public juce::Component, public juce::Timer {
public:
    explicit PushButton(juce::String text);

    juce::String text;  // kept for the owner; not drawn
    bool latching = true;
    std::function<void(juce::Graphics&, juce::Rectangle<float>, bool lit, float glow)> painter;
    std::function<void(bool)> onToggle;
    std::function<void()> onClick;
    std::function<void()> onPopup;
    std::function<void(bool)> onHover;
    bool on = false;
    bool pressed = false;

    struct Spring {
        float position = 0, target = 0, velocity = 0, stiffness, damping;
    };
    Spring press{0, 0, 0, 1800, 46};  // 0 = up, 1 = fully down
    Spring glow{0, 0, 0, 600, 50};    // 0 = dark, 1 = lit

    static constexpr float latchedTravel = 0.45f;

    // Shows a state without calling onToggle.
    void setOn(bool v);

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void timerCallback() override;

private:
    void restTargets();
    void hoverAgain();
};

// An indicator that polls a level 30 times a second, holds each peak for
// holdMs and fades it out linearly over releaseMs; drawn as the lit art at
// that opacity, or, without art, as a glowing dot of dotSize.
class Lamp : public juce::Component, public juce::Timer {
public:
    Lamp(const juce::Image& art, std::function<float()> level, double holdMs, double releaseMs);

    float dotSize = 0.0f;
    juce::Colour dotColour{};
    const juce::Image* art;
    std::function<float()> level;
    double holdMs;
    double releaseMs;  // at least 1
    float peak = 0.0f;
    float brightness = 0.0f;
    double peakTime = 0.0;

    // One poll at the given millisecond time (the timer passes the
    // high-resolution counter).
    void poll(double nowMs);

    void paint(juce::Graphics& g) override;
    void timerCallback() override;
};

}  // namespace velomamp::face

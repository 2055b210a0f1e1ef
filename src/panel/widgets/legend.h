#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::face {

// The faceplate's text label and small control: a caption and a value in the
// face typeface, optionally engraved and squeezed to fit, followed by an
// optional glowing dot. Clicks, double-clicks, vertical drags (past a 4 px
// threshold) and wheel notches (40 px each) are reported; flash() brightens
// it for 110 ms. Message thread.
class Legend : public juce::Component {
public:
    explicit Legend(float height);

    juce::Colour captionColour{0xffc9b8f5u};
    juce::Colour valueColour{0xffece9f6u};
    juce::Colour shadeColour{};
    juce::Colour highlightColour{};
    float weight = 0.0f;
    bool upperCase = true;
    bool leftAligned = false;
    bool shrinkToFit = false;
    std::function<void()> onClick;
    // When the press of the last click happened, on the high-resolution
    // millisecond counter: the event's own time, however late it was handled
    // (the window system's clock may stand a constant step off).
    double pressedAtMs = 0.0;
    std::function<void()> onDoubleClick;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void(float)> onDrag;  // upward positive, pixels
    std::function<void(bool)> onHover;
    float height;
    juce::String caption;
    juce::String value;
    bool dot = false;
    bool dragging = false;
    int lastDragY = 0;
    double flashUntil = 0.0;

    static constexpr int dragThreshold = 4;
    static constexpr float wheelPixels = 40.0f;

    struct LegendLayout {
        juce::String caption, value;
        juce::Font captionFont, valueFont;
        float captionWidth = 0, valueWidth = 0, gap = 0, total = 0;
    };
    LegendLayout layout() const;

    void flash();

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
};

}  // namespace velomamp::face

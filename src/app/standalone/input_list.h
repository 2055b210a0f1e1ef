#pragma once

// A titled grid of numbered input cells, each with a chosen state, a short
// tag and a live level bar; it knows nothing of devices: its owner answers
// for every cell through four hooks. Message thread.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarnwick::appkit {

struct InputListStyle {
    juce::Colour background{0xff111119};
    juce::Colour title{0xff6f6b86};
    juce::Colour text{0xffa6a2bd};
    juce::Colour chosenText{0xffff8a3d};
    juce::Colour chosenFill{0xff15151f};
    juce::Colour meterBack{0xff050509};
    juce::Colour meter{0xff9778ff};
    juce::Colour meterHot{0xffff8a3d};
    float floorDb = -60.0f;
    float hotDb = -3.0f;
    float fontHeight = 13.0f;
    std::function<juce::Font(float)> font = [](float h) { return juce::Font(h); };
    std::function<void(juce::Graphics&, const juce::String&, juce::Rectangle<float>, const juce::Font&,
                       juce::Justification)>
        drawText = [](juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, const juce::Font& f,
                      juce::Justification j) {
            g.setFont(f);
            g.drawText(s, r, j, false);
        };
    std::function<float(const juce::String&, const juce::Font&)> textWidth = [](const juce::String& s,
                                                                                const juce::Font& f) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(f, s, 0.0f, 0.0f);
        return glyphs.getBoundingBox(0, -1, true).getWidth();
    };
};

class InputList : public juce::Component, private juce::Timer {
public:
    static constexpr int cellWidth = 156;
    static constexpr int cellHeight = 28;
    static constexpr int top = 38;

    struct Hooks {
        std::function<bool(int)> chosen;
        std::function<juce::String(int)> tag;
        std::function<float(int)> level;
        std::function<void(int, juce::ModifierKeys)> clicked;
    };

    // Sizes itself for `count` cells (clamped to 1..64) and starts redrawing.
    InputList(const juce::String& name, int count, InputListStyle style, Hooks hooks);

    int cellCount() const noexcept { return count; }
    int columns() const noexcept { return cols; }
    int rowsPerColumn() const noexcept { return rows; }
    int leftMargin() const noexcept { return xMargin; }
    // The cell under a point of the component, or -1.
    int cellAt(juce::Point<int> p) const noexcept;
    juce::Rectangle<int> cellBounds(int index) const noexcept;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    void timerCallback() override { repaint(); }

    juce::String name;
    int count = 1;
    int cols = 1;
    int rows = 1;
    int xMargin = 0;
    InputListStyle style;
    Hooks hooks;

    JUCE_DECLARE_WEAK_REFERENCEABLE(InputList)
};

}  // namespace tarnwick::appkit

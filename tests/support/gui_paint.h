#pragma once

// Headless painting for the tests of the GUI libraries (only binaries that
// link JUCE include this). Including it starts JUCE's GUI once per test
// binary, so components, timers and fonts work without a display.

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/headless.h"

namespace velo::test {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        stayHeadless();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

inline testing::Environment* const guiEnvironment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A transparent ARGB picture of w x h logical pixels at `scale` physical
// pixels each, painted by `draw` in logical coordinates.
inline juce::Image paintInto(int w, int h, float scale, const std::function<void(juce::Graphics&)>& draw) {
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(w) * scale),
                      juce::roundToInt(static_cast<float>(h) * scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    draw(g);
    return image;
}

// The component painted (with its children) at `scale`.
inline juce::Image paintComponent(juce::Component& c, float scale = 1.0f) {
    return paintInto(c.getWidth(), c.getHeight(), scale,
                     [&](juce::Graphics& g) { c.paintEntireComponent(g, false); });
}

// The box of the pixels that satisfy `lit`, in physical pixels; empty when none.
inline juce::Rectangle<int> litBounds(
    const juce::Image& image,
    const std::function<bool(juce::Colour)>& lit = [](juce::Colour c) { return c.getAlpha() > 0x40; }) {
    int minX = image.getWidth(), minY = image.getHeight(), maxX = -1, maxY = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (lit(image.getPixelAt(x, y))) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return {};
    return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

inline int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& lit) {
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (lit(image.getPixelAt(x, y))) ++n;
    return n;
}

inline bool sameImage(const juce::Image& a, const juce::Image& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

// Mouse events through JUCE's own classes: a source of the desktop's mouse
// kind and events at local positions of a component.
inline juce::MouseInputSource mouseSource() {
    return juce::Desktop::getInstance().getMainMouseSource();
}

inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> local, juce::ModifierKeys mods = {},
                                juce::Point<float> downAt = {}, int clicks = 1, bool dragged = false,
                                juce::Time pressedAt = juce::Time::getCurrentTime()) {
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(mouseSource(), local, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt,
                            pressedAt, clicks, dragged);
}

inline juce::MouseWheelDetails wheel(float deltaY, bool reversed = false) {
    juce::MouseWheelDetails d{};
    d.deltaX = 0;
    d.deltaY = deltaY;
    d.isReversed = reversed;
    d.isSmooth = false;
    d.isInertial = false;
    return d;
}

}  // namespace velo::test

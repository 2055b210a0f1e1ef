#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::face {

// The maker's mark on the faceplate made live: it lies over the plate art,
// takes clicks only inside its outline polygon and, while hovered, fades in a
// lit version of the mark on a spring (220, 30): a plain tint, a glow of
// litColour, or (faceFrom set) a picture with halos, a sheen and a face
// gradient. After changing a colour the owner clears the lit cache and
// repaints. Message thread.
class Emblem : public juce::Component, public juce::Timer {
public:
    Emblem(const std::vector<juce::Point<float>>& outline, juce::Rectangle<float> markArea);

    std::function<void()> onClick;
    juce::Path hitArea;               // parent coordinates
    juce::Rectangle<float> markArea;  // parent coordinates
    float hoverPosition = 0, hoverTarget = 0, hoverVelocity = 0, stiffness = 220, damping = 30;
    juce::Colour litColour{};
    juce::Colour faceFrom{};
    juce::Colour faceTo{};
    juce::Colour innerHaloColour{};
    float innerHaloRadius = 1.5f;
    juce::Colour outerHaloColour{};
    float outerHaloRadius = 4.0f;
    juce::Colour sheenColour{};
    juce::Image litCache;
    float litCacheScale = 0.0f;

    // The lit picture for a physical pixel scale (invalid when there is none).
    juce::Image renderLit(float scale);

    bool hitTest(int x, int y) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    juce::Rectangle<float> litArea() const;
};

// Makes sure the process-wide mask of the mark matches (scale, position,
// size); the mask is a single-channel picture whose coverage is the drawn
// mark's brightness. Message thread.
void renderEmblemMask(float scale, juce::Point<float> position, juce::Point<float> size);
// The current mask (invalid when the mark area is under a physical pixel).
const juce::Image& emblemMask();

// How drawEmbossedMark prints the mark.
struct EmbossStyle {
    juce::Colour top;
    juce::Colour bottom;
    float darkAlpha = 0;
    float edgeAlpha = 0;
    juce::Colour edge;
};

// Prints the mark into the area: a dark offset, a light edge, then a
// vertical gradient.
void drawEmbossedMark(juce::Graphics& g, const EmbossStyle& style, juce::Rectangle<float> area, float scale);

}  // namespace velomamp::face

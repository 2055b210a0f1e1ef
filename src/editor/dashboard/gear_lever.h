#pragma once

// The gear selector of the dashboard: a handle that slides along the slot
// between notches (one per gear), dragged, clicked or wheeled, settled by a
// spring and lit by a glow while the pointer is over it. It tells the editor
// the chosen notch through onChange (notch 0 at the top) and onRelease.
// Message thread only.

#include "editor/setup/setup.h"
#include "panel/widgets/art_knob.h"

namespace velomamp::kestwell {

class GearLever : public face::DetentLever {
public:
    // Takes the first `notches` notch lines of the setup's cabin.
    GearLever(const Setup& setup, int notches);
    ~GearLever() override;

    // The face images "lever" and "lever-glow" (null when missing); the
    // editor sets them from the art folder.
    juce::Image leverImage;
    juce::Image glowImage;

    const Setup* setup;
    std::vector<float> notchYs;  // face units
    float glow = 0.0f;
    float glowTarget = 0.0f;
    float glowVelocity = 0.0f;
    float glowStiffness = 40.0f;
    float glowDamping = 13.0f;

    // The notch line at a fractional position, in face units.
    float notchY(float position) const;
    // The handle at the drawn position, in the lever's own coordinates.
    juce::Rectangle<float> handle() const;

    float pixelOf(float position) const override;
    float positionAt(float pixel) const override;

    // The pointer's part of a press, a drag and a release, in the lever's
    // coordinates (the mouse handlers call these). A release outside the
    // lever also takes the glow away.
    void press(juce::Point<float> point);
    void dragTo(float y);
    void release(float y, bool dragged, bool outside);

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;
};

}  // namespace velomamp::kestwell

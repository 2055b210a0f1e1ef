#pragma once

// The small read-outs of the dashboard's screen and the windscreen glass: the
// navigation header (gear word, channel name and, without a speed display,
// the speed), the glowing speed display and the glass film of haze, specks,
// smudges and scratches. Message thread only; none takes mouse clicks.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::kestwell {

// The header line of the dashboard's screen; polls its speed source (km/h)
// ten times a second.
class NavHeader : public juce::Component, public juce::Timer {
public:
    NavHeader();
    ~NavHeader() override;

    std::function<float()> speedSource;
    bool showSpeed = true;
    juce::String gearWord;
    juce::String entryWord;
    int shownSpeed = -1;

    // Where each text goes for a header of the given bounds; an empty box is
    // not drawn. squeeze < 1 narrows the entry word about its box's top left.
    struct Layout {
        int rows = 1;
        juce::Rectangle<float> gear, entry, speed, unit;
        float squeeze = 1.0f;
        float need = 0.0f;  // the width the texts want on one row
        float room = 0.0f;  // the width there is for them
    };
    Layout layout(juce::Rectangle<float> bounds) const;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;
};

// The speed in large glowing figures over "KM/H"; polls its source ten times
// a second.
class SpeedHud : public juce::Component, public juce::Timer {
public:
    SpeedHud();
    ~SpeedHud() override;

    std::function<float()> speedSource;
    int shownSpeed = -1;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;
};

// A fixed film over the screen, made once per display scale (a new size at
// the same scale stretches the film it has).
class GlassFilm : public juce::Component {
public:
    GlassFilm();
    ~GlassFilm() override;

    juce::Image film;
    float filmScale = 0.0f;

    // The film of a component of size (w, h) at a pixel scale; the same for
    // the same arguments.
    static juce::Image makeFilm(float scale, float w, float h);

    void paint(juce::Graphics& g) override;
};

// Fonts of the header: the face font at these heights with extra kerning 0.04.
inline constexpr float headerBigHeight = 24.492188f;
inline constexpr float headerSmallHeight = 21.226563f;

}  // namespace velomamp::kestwell

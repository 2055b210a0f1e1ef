#pragma once

// The editor family's faceplate picture: the cabin's dashboard image from the
// art folder with the product's mark, the engraved labels, the sockets under
// the device knobs, the frame of the key row and the knobs' sweep curves, all
// drawn once per pixel scale into the console's cached picture; the history
// arrows, the snapshot letters, the key names and the extra labels are drawn
// over it on every paint. Design units of the 1672 x 941 cabin throughout.
// Message thread only.

#include <functional>

#include "editor/setup/setup.h"
#include "panel/console/picture.h"

namespace velomamp::kestwell {

class Dashboard : public face::Picture {
public:
    explicit Dashboard(const Setup& setup);
    ~Dashboard() override;

    const Setup* setup;
    // Whether key i of the key row is lit; unset: no key is.
    std::function<bool(int)> keyLit;

    // The colour of the face's drawn marks: the label colour at least 0.75.
    juce::Colour ink() const override;
    // The label colour with its alpha raised to the larger of the style's
    // minimum and `alpha`.
    juce::Colour labelAtLeast(float alpha) const;

    // The two static layers of the cached picture (drawFace draws both), at
    // the target's pixel scale (the mark painter's): the art with the mark and
    // the labels, then the sockets, the key-row frame and the sweep curves.
    void drawArt(juce::Graphics& g, float scale);
    void drawOverArt(juce::Graphics& g, float scale);
    // The live marks over the cached picture.
    void drawLive(juce::Graphics& g);
    juce::Rectangle<int> historyArea() const override;

protected:
    void drawFace(juce::Graphics& g) override;
    void drawHistory(juce::Graphics& g) override;
};

// The history arrow: an open arc of radius 6 from -140 to 70 degrees, 1.56
// wide, with a head at its end; mirrored for back; centred on `at`.
void drawHistoryArrow(juce::Graphics& g, bool back, juce::Colour colour, juce::Point<float> at);

}  // namespace velomamp::kestwell

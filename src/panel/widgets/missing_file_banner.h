#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::ui {

// The red-edged banner an editor shows while the project names a captured
// device or a cabinet response that is not on this computer. It polls its
// message provider four times a second, shows itself only while the message
// is not empty, and lies where it covers no small control: first in the
// editor's marked rooms (components whose property "missingFileRoom" is
// true), then anywhere, then in a strip at the bottom. It deletes itself with
// its editor. Message thread.
class MissingFileBanner : public juce::Component, public juce::ComponentListener, public juce::Timer {
public:
    // Creates the banner on the editor (which then owns it) and returns it.
    static MissingFileBanner* attach(juce::Component& editor, std::function<juce::String()> provider);

    ~MissingFileBanner() override;

    juce::Component* editor;
    std::function<juce::String()> provider;
    juce::String text;

    static inline const juce::Identifier roomProperty{"missingFileRoom"};

    void refresh();
    void layout();

    // The free area of A among the obstacles (empty when none fits 40 x 24):
    // the banner's rectangle, at most 420 x 150, centred in the best spot.
    static juce::Rectangle<int> freeArea(juce::Rectangle<int> A,
                                         const std::vector<juce::Rectangle<int>>& obstacles);

    void paint(juce::Graphics& g) override;
    void timerCallback() override;
    void componentMovedOrResized(juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged(juce::Component& c) override;
    void componentBeingDeleted(juce::Component& c) override;

private:
    MissingFileBanner(juce::Component& editor, std::function<juce::String()> provider);
    void gatherObstacles(juce::Component& parent, juce::Component& top, int threshold,
                         std::vector<juce::Rectangle<int>>& out) const;
    void gatherRooms(juce::Component& parent, std::vector<juce::Rectangle<int>>& out) const;
    void keepOnTop();
};

// "This project uses “N”, which is not on this computer. Ask whoever sent the
// project for it, or choose another K."
juce::String missingFileMessage(const juce::String& name, const juce::String& kind);

}  // namespace velomamp::ui

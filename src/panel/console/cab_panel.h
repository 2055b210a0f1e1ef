#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "panel/widgets/word_key.h"

namespace velomamp::channels {
class Channels;
}

namespace velomamp::face {

// The panel in which the user picks the selected channel's cabinet from the
// factory responses (in sections by folder) and their own ("Yours"). It acts
// through the callbacks its opener installs and re-reads the channel model
// four times a second, so whatever the callbacks change shows by itself.
// Message thread.
class CabPanel : public juce::Component, private juce::Timer {
public:
    // `room`: the largest size the panel may take.
    CabPanel(channels::Channels& channels, juce::Point<int> room);
    ~CabPanel() override;

    std::function<void(int)> onPick;  // index in the channel's cabinet list
    std::function<void()> onAdd, onSave, onRename, onRemove, onOk, onBypass;

    struct Section {
        juce::String name;
        int first = 0;
        int count = 0;
    };

    // Draws the rows of every section in columns; one per panel.
    class Lists : public juce::Component {
    public:
        explicit Lists(CabPanel& owner) : panel(owner) {}

        CabPanel& panel;
        int rows = 1;
        std::vector<int> columnWidths;  // one per section
        int hover = -1;

        int columnsOf(size_t section) const;
        int sectionLeft(size_t section) const;
        juce::Rectangle<int> cellOf(int entry) const;
        // The entry whose cell holds the point; -1 for none.
        int entryAt(juce::Point<int> point) const;

        void paint(juce::Graphics& g) override;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
    };

    // Re-reads the channel's cabinets and rebuilds what changed.
    void fillLists();

    channels::Channels* channels;
    juce::Point<int> room;
    juce::StringArray names;
    std::vector<Section> sections;
    int factoryCount = 0;
    int selected = -1;
    Lists lists{*this};
    juce::Viewport viewport;
    panel::WordKey addKey{"Add"}, bypassKey{"Bypass"}, saveKey{"Save"}, renameKey{"Rename"},
        removeKey{"Remove"}, okKey{"OK"};
    bool bypassed = false;

private:
    void timerCallback() override { fillLists(); }
    void rebuild();
    size_t sectionOf(int entry) const;
};

}  // namespace velomamp::face

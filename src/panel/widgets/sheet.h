#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velomamp::face {

// An overlay over the whole console: a dimmed veil and one content component
// centred on a dark card. A press outside the card or Escape asks the owner
// to close it (onClose). Owns its content. Message thread.
class Sheet : public juce::Component {
public:
    std::function<void()> onClose;
    std::unique_ptr<juce::Component> content;

    // Takes the content, makes it a visible child and centres it.
    void setContent(std::unique_ptr<juce::Component> c);

    // The card: the content's size plus 24 px each way, centred.
    juce::Rectangle<int> card() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
};

// The small read-out bubble shown above an anchor point; hidden while its
// text is empty.
class NameTag : public juce::Component {
public:
    juce::String text;

    static constexpr float fontHeight = 21.2265625f;
    static constexpr float kerning = 0.06f;

    // Sets the text and, when it is not empty, sizes the tag around the
    // anchor (parent coordinates) and keeps it inside the parent.
    void setText(const juce::String& newText, juce::Point<float> anchor);

    void paint(juce::Graphics& g) override;
};

}  // namespace velomamp::face

#pragma once

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/about/update_source.h"
#include "app/about/version_table.h"

namespace tarnwick::appkit {

// The small two-line label on the console: the running version and the host
// kind, a dot while a newer release is known, and, on a click, the about
// panel in a call-out box (or, through showAbout, centred on a dimmed overlay
// over a host component). Message thread.
class VersionBadge : public juce::Component, public juce::SettableTooltipClient {
public:
    using Config = AboutConfig;
    using VersionRow = appkit::VersionRow;
    using VersionParts = appkit::VersionParts;
    enum class Page { main };
    class Panel;
    class AboutOverlay;

    // `checker` is the processor's (it outlives the badge); `hostKind` is the
    // framework's word for how the processor is hosted ("Standalone").
    VersionBadge(UpdateSource* checker, Config config, juce::String hostKind, juce::Typeface::Ptr typeface);
    ~VersionBadge() override;

    UpdateSource* checker;
    Config config;
    juce::String hostKind;
    juce::Typeface::Ptr typeface;
    std::unique_ptr<juce::Component> about;  // the open overlay

    // How every panel of this badge opens links (the default browser); tests
    // and the console may replace it.
    std::function<bool(const juce::URL&)> launcher;

    void openAbout();
    void showAbout(juce::Component* host, Page page);
    // The update dot's circle while an update is known, else empty.
    juce::Rectangle<float> dotBounds() const;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    std::unique_ptr<Panel> makePanel();
};

// A dimmed layer over a host component with the about panel centred on it.
class VersionBadge::AboutOverlay : public juce::Component, public juce::ComponentListener {
public:
    AboutOverlay(std::unique_ptr<Panel> panel, juce::Component& host);
    ~AboutOverlay() override;

    std::unique_ptr<Panel> panel;
    juce::Component* host;
    std::function<void()> onDismiss;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component*) override;
    void componentMovedOrResized(juce::Component&, bool, bool) override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress& key) override;
};

}  // namespace tarnwick::appkit

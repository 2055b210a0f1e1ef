/*
 * Draws the label from the update source and the config, and shows the about panel in one of two
 * ways, each time with a panel freshly built by makePanel. A click hands the panel to a call-out
 * box, while showAbout wraps it in an overlay that the badge owns through `about`. A press on the
 * overlay's backdrop, Escape and the panel's own close request share one deferred action that
 * destroys the overlay.
 */
#include "app/about/version_badge.h"

#include "app/about/about_panel.h"

namespace tarnwick::appkit {

VersionBadge::VersionBadge(UpdateSource* source, Config cfg, juce::String kind, juce::Typeface::Ptr face)
    : checker(source), config(std::move(cfg)), hostKind(std::move(kind)), typeface(std::move(face)) {}

VersionBadge::~VersionBadge() {
    // Members die in reverse order of declaration, so `launcher` would go before `about`.
    // Resetting here destroys the panel, which was handed this badge, while the badge is still
    // whole.
    about.reset();
}

// The font size and the 0.56 split must match paint. At height 50 the version line spans 0 to 28
// and the dot 11 to 17, both centred on 14.
juce::Rectangle<float> VersionBadge::dotBounds() const {
    if (checker == nullptr || !checker->knowsUpdate()) return {};
    const auto b = getLocalBounds().toFloat();
    const auto text = displayVersion(checker->currentVersion);
    const float end = b.getX() + juce::Font(14.0f).getStringWidthFloat(text);
    return {end + 4, b.getY() + 0.28f * b.getHeight() - 3, 6, 6};
}

void VersionBadge::paint(juce::Graphics& g) {
    const auto b = getLocalBounds().toFloat();
    const bool known = checker != nullptr && checker->knowsUpdate();
    const auto version = displayVersion(checker != nullptr ? checker->currentVersion : juce::String());
    g.setFont(juce::Font(14.0f));
    g.setColour(known ? config.linkColour : juce::Colour(0xff8a8a92u));
    g.drawText(version, b.withHeight(0.56f * b.getHeight()), juce::Justification::centredLeft, false);
    g.setFont(juce::Font(10.0f));
    g.setColour(config.accent.withAlpha(0.9f));
    g.drawText(hostKind, b.withTrimmedTop(0.56f * b.getHeight()), juce::Justification::centredLeft, true);
    if (known) {
        g.setColour(config.highlight);
        g.fillEllipse(dotBounds());
    }
}

void VersionBadge::mouseUp(const juce::MouseEvent& e) {
    // A press that is dragged off the badge before release opens nothing.
    if (getLocalBounds().contains(e.getPosition())) openAbout();
}

std::unique_ptr<VersionBadge::Panel> VersionBadge::makePanel() {
    return std::make_unique<Panel>(*this, config, hostKind, typeface);
}

void VersionBadge::openAbout() {
    auto panel = makePanel();
    auto* top = getTopLevelComponent();
    juce::CallOutBox* box = nullptr;
    // The box takes over the panel. A badge that is itself the top-level component has no parent
    // to hold the box, so that case passes screen coordinates and no parent.
    if (top != nullptr && top != this)
        box = &juce::CallOutBox::launchAsynchronously(std::move(panel),
                                                      top->getLocalArea(this, getLocalBounds()), top);
    else
        box = &juce::CallOutBox::launchAsynchronously(std::move(panel), getScreenBounds(), nullptr);
    box->setLookAndFeel(&getLookAndFeel());
}

void VersionBadge::showAbout(juce::Component* host, Page) {
    if (host == nullptr) host = getTopLevelComponent();
    if (host == nullptr || host == this) {
        openAbout();
        return;
    }
    auto panel = makePanel();
    auto* panelPtr = panel.get();
    auto overlay = std::make_unique<AboutOverlay>(std::move(panel), *host);
    // Replacing `about` destroys an overlay that is still open, so the badge has at most one.
    about = std::move(overlay);
    auto* layer = static_cast<AboutOverlay*>(about.get());
    juce::Component::SafePointer<VersionBadge> self(this);
    // The reset is deferred because the action runs inside a handler of the overlay or its panel,
    // which must not be deleted under its own call. The safe pointer covers a badge that dies
    // before the message arrives.
    auto closeAction = [self] {
        juce::MessageManager::callAsync([self] {
            if (self != nullptr) self->about.reset();
        });
    };
    layer->onDismiss = closeAction;
    panelPtr->onClose = closeAction;
    panelPtr->closable = true;
    panelPtr->resized();
    layer->setLookAndFeel(&getLookAndFeel());
    host->addAndMakeVisible(*layer);
    layer->toFront(true);
    // Focus can only be taken once the layer is on screen, and Escape reaches keyPressed only with
    // focus here or in a child.
    layer->grabKeyboardFocus();
}

VersionBadge::AboutOverlay::AboutOverlay(std::unique_ptr<Panel> p, juce::Component& h)
    : panel(std::move(p)), host(&h) {
    addAndMakeVisible(*panel);
    setWantsKeyboardFocus(true);
    // Setting the bounds triggers resized, which centres the panel, so the panel must be in place
    // first.
    setBounds(host->getLocalBounds());
    host->addComponentListener(this);
}

VersionBadge::AboutOverlay::~AboutOverlay() {
    if (host != nullptr) host->removeComponentListener(this);
    setLookAndFeel(nullptr);
    onDismiss = nullptr;
    panel.reset();
}

void VersionBadge::AboutOverlay::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::black.withAlpha(0.22f));
}

void VersionBadge::AboutOverlay::resized() {
    // Only the position changes: a panel 400 wide in an 800 wide layer lands at x 200, and one
    // wider than the layer gets a negative x.
    if (panel != nullptr)
        panel->setTopLeftPosition((getWidth() - panel->getWidth()) / 2,
                                  (getHeight() - panel->getHeight()) / 2);
}

void VersionBadge::AboutOverlay::childBoundsChanged(juce::Component*) {
    // Recentres a panel that changes its own size. The move calls back here once more, but the
    // position is then unchanged and the recursion ends.
    resized();
}

void VersionBadge::AboutOverlay::componentMovedOrResized(juce::Component&, bool, bool) {
    setBounds(host->getLocalBounds());
}

void VersionBadge::AboutOverlay::mouseDown(const juce::MouseEvent&) {
    if (onDismiss) onDismiss();
}

bool VersionBadge::AboutOverlay::keyPressed(const juce::KeyPress& key) {
    // Returning false lets other keys travel on to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey) return false;
    if (onDismiss) onDismiss();
    return true;
}

}  // namespace tarnwick::appkit

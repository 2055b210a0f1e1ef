#pragma once

#include <array>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/about/brand_mark.h"
#include "app/about/version_badge.h"

namespace tarnwick::appkit {

// The about panel: the brand mark (or a plain title), the version table in a
// monospaced box whose build stamp a click copies, the terms and platform
// lines, the website link, the update-check controls with their status line
// and download link, a note on what the check sends, an optional donation
// section with an animated paw, an optional notice and a hover line showing
// the address under the mouse. It never reaches the network itself: it asks
// the badge's checker. Sized by itself; 24 Hz timer. Message thread.
class VersionBadge::Panel : public juce::Component, public juce::Timer {
public:
    Panel(VersionBadge& badge, VersionBadge::Config config, juce::String format,
          juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    ~Panel() override;

    // A hyperlink that opens through the panel's launcher.
    class Link : public juce::HyperlinkButton {
    public:
        Link(Panel& owner) : panel(owner) {}
        void clicked() override;
        Panel& panel;
    };

    class TitleHit : public juce::Component, public juce::SettableTooltipClient {
    public:
        explicit TitleHit(Panel& owner);
        ~TitleHit() override;
        juce::URL url;
        Panel& panel;
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent& e) override;
    };

    // A button whose face the panel draws.
    class BareButton : public juce::Button {
    public:
        BareButton() : juce::Button({}) {}
        void paintButton(juce::Graphics&, bool, bool) override {}
    };

    struct Row {
        std::unique_ptr<juce::Label> name, version, state, commit, built;
        std::unique_ptr<Link> versionLink, commitLink;
    };

    juce::Component::SafePointer<VersionBadge> badge;
    VersionBadge::Config config;
    UpdateSource source;  // the checker's settings as the panel opened
    juce::String format;
    juce::String releasesPage;
    juce::String latest;
    juce::URL latestUrl;
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    juce::String stamp;
    juce::Rectangle<int> stampBox;
    bool copied = false;
    int copiedTicks = 0;
    float phase = 0.0f;
    juce::Rectangle<int> titleArea, pictureBox, logoBox, markBounds, pawIcon, donationArea, closeArea,
        hoverLine;
    int tableTop = 0;
    float titleHeight = 34.0f;
    std::vector<Row> rows;
    std::array<int, 5> columnX{}, columnWidth{};
    int tableWidth = 0;
    TitleHit titleHit{*this};
    std::unique_ptr<chrome::BrandMark> brandMark;
    juce::Label status, note, terms, platform, donationPrompt, notice;
    Link byline{*this}, download{*this}, donation{*this}, website{*this};
    BareButton paw, close;
    juce::TextButton checkButton;
    juce::ToggleButton autoCheck;
    std::function<void()> onClose;
    bool closable = false;
    bool plainRelease = true;
    juce::URL donationTarget;
    juce::String hoverText;
    juce::Component* hovered = nullptr;
    bool donationShown = false;
    int noticeHeight = 0;
    std::function<bool(const juce::URL&)> launcher = &Panel::launch;
    // Where a copied stamp goes (the system clipboard).
    std::function<void(const juce::String&)> copyText = [](const juce::String& t) {
        juce::SystemClipboard::copyTextToClipboard(t);
    };
    // How the stamp box's menu is shown (asynchronously) and answered.
    std::function<void(juce::PopupMenu, std::function<void(int)>)> showMenu;

    static bool launch(const juce::URL& url) { return openInBrowser(url); }

    void runCheck();
    void showLatest(const juce::String& latestVersion, const juce::URL& url);
    void handleResult(const UpdateResult& result);
    void copyStamp();
    // The service host of maker-service mode, or empty.
    juce::String serviceHost() const;
    juce::String checkerNote(const juce::String& given, const char* defaultText,
                             const char* serviceText) const;

    static void drawDefaultPicture(juce::Graphics& g, float cx, float cy, float size);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    juce::Font titleFont(float height) const;
    void buildTable(const VersionTable& table);
    void setTableFonts(juce::Label& l, juce::Colour c);
};

}  // namespace tarnwick::appkit

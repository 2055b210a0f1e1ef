/*
 * Builds the about panel and runs its behaviour: the version table, links, update check, build
 * stamp and animation. The constructor creates and configures the children, then works out the
 * panel's size, which triggers the layout. An update check goes from runCheck() through the
 * checker's callback to handleResult(), which either sets a status text or calls showLatest();
 * latest and latestUrl carry a known update across later failed checks. Links open through
 * launcher, and the panel listens to its children's mouse events to show their addresses on the
 * hover line.
 */
#include "app/about/about_panel.h"

#include <algorithm>
#include <cmath>

#include "app/about/text_templates.h"
#include "app/face_typeface.h"

namespace tarnwick::appkit {

namespace {

const juce::Colour grey{0xff9a9aa4u};
const juce::Colour dim{0xff6f6f79u};
const juce::Colour noteGrey{0xff60606au};
juce::Font mono(float h = 13.0f) {
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), h, juce::Font::plain);
}
juce::Font sans(float h = 13.0f, bool bold = false) {
    return juce::Font(h, bold ? juce::Font::bold : juce::Font::plain);
}

// A string_view need not end in a null character, so the length is passed along.
juce::String textOf(std::string_view v) {
    return juce::String::fromUTF8(v.data(), static_cast<int>(v.size()));
}

// Replaces the straight apostrophe with the typographic one, U+2019.
juce::String curly(const juce::String& s) {
    return s.replace("'", juce::String::fromUTF8("\xe2\x80\x99"));
}

// A serviceBase "https://" + host of lower-case letters, digits, "-" and ".".
juce::String hostOfBase(const juce::String& base) {
    if (!base.startsWith("https://")) return {};
    const auto host = base.substring(8);
    // A port, a path, a trailing slash or an upper-case letter fails the character test, so the
    // result is either a bare host or empty.
    if (host.isEmpty() || host.length() > 253 ||
        !host.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789-.") || host.startsWithChar('-') ||
        host.startsWithChar('.') || host.endsWithChar('.'))
        return {};
    return host;
}

}  // namespace

// Replaces the button's own way of opening its address; without a launcher a click does nothing.
void VersionBadge::Panel::Link::clicked() {
    if (panel.launcher) panel.launcher(getURL());
}

VersionBadge::Panel::TitleHit::TitleHit(Panel& owner) : panel(owner) {
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}
VersionBadge::Panel::TitleHit::~TitleHit() = default;
// The product name's hover colour is drawn in Panel::paint(), so the panel has to repaint when the
// mouse enters or leaves.
void VersionBadge::Panel::TitleHit::mouseEnter(const juce::MouseEvent&) {
    panel.repaint();
}
void VersionBadge::Panel::TitleHit::mouseExit(const juce::MouseEvent&) {
    panel.repaint();
}
// Acts on release inside the bounds, so dragging off cancels the click. An empty product page
// gives a URL that is not well formed and is ignored.
void VersionBadge::Panel::TitleHit::mouseUp(const juce::MouseEvent& e) {
    if (getLocalBounds().contains(e.getPosition()) && url.isWellFormed() && panel.launcher)
        panel.launcher(url);
}

juce::Font VersionBadge::Panel::titleFont(float height) const {
    if (typeface != nullptr) return juce::Font(typeface).withHeight(height);
    return velomamp::face::faceFont(height);
}

// The zero border makes the text start exactly at its column. Mouse clicks pass through to the
// panel, so that pressing on table text still copies the stamp.
void VersionBadge::Panel::setTableFonts(juce::Label& l, juce::Colour c) {
    l.setFont(mono());
    l.setColour(juce::Label::textColourId, c);
    l.setBorderSize({});
    l.setInterceptsMouseClicks(false, false);
}

juce::String VersionBadge::Panel::serviceHost() const {
    return source.serviceProduct.isEmpty() ? juce::String() : hostOfBase(source.serviceBase);
}

// Text equal to the default goes through templateText(), in a variant naming the host when a
// service product is set; text the product supplied itself is returned unchanged.
juce::String VersionBadge::Panel::checkerNote(const juce::String& given, const char* defaultText,
                                              const char* serviceText) const {
    if (given == defaultText) {
        if (source.serviceProduct.isNotEmpty()) {
            const TemplatePair site{"site", serviceHost()};
            return fillTemplate(templateText(serviceText), &site, 1);
        }
        return templateText(defaultText);
    }
    return given;
}

// Measures all cells first, because a column's position depends on the widest text in the columns
// before it, and then creates one Row for each table row. The parts are read by the same index as
// the rows, so that list must not be shorter.
void VersionBadge::Panel::buildTable(const VersionTable& table) {
    const auto font = mono();
    std::array<float, 5> widest{};
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& p = table.parts[i];
        const juce::String texts[5] = {table.rows[i].name, p.version, p.state, p.commit, p.built};
        for (int c = 0; c < 5; ++c)
            widest[static_cast<size_t>(c)] =
                std::max(widest[static_cast<size_t>(c)],
                         texts[c].isEmpty() ? 0.0f : font.getStringWidthFloat(texts[c]));
    }
    int x = 0, lastGap = 0;
    for (int c = 0; c < 5; ++c) {
        const float w = widest[static_cast<size_t>(c)];
        columnX[static_cast<size_t>(c)] = x;
        // A column with no text gets no width and no gap. For widths 40.2, 0 and 30 with the rest
        // empty, the columns are 51, 0 and 40 wide at 0, 65 and 65.
        columnWidth[static_cast<size_t>(c)] = w > 0 ? static_cast<int>(std::ceil(w)) + 10 : 0;
        if (w > 0) {
            x += columnWidth[static_cast<size_t>(c)] + 14;
            lastGap = 14;
        }
    }
    // Drops the gap after the last filled column: in that example 119 - 14 = 105. A table without
    // text gives 0.
    tableWidth = std::max(0, x - lastGap);

    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        const auto& p = table.parts[i];
        Row r;
        // The returned pointer owns the component, so it must be stored in the Row; dropping it
        // would remove the label from the panel.
        auto label = [&](const juce::String& text, juce::Colour c) {
            auto l = std::make_unique<juce::Label>();
            l->setText(text, juce::dontSendNotification);
            setTableFonts(*l, c);
            addAndMakeVisible(*l);
            return l;
        };
        auto link = [&](const juce::String& text, const juce::String& address, juce::Colour c) {
            auto l = std::make_unique<Link>(*this);
            l->setButtonText(text);
            l->setURL(juce::URL(address));
            l->setFont(mono(), false, juce::Justification::centredLeft);
            l->setColour(juce::HyperlinkButton::textColourId, c);
            addAndMakeVisible(*l);
            return l;
        };
        r.name = label(row.name, i == 0 ? config.titleColour : grey);
        // Exactly one of version and versionLink is set, even for an empty version; resized()
        // relies on this. Commits follow the same pattern.
        if (row.repository.isNotEmpty() && p.version.isNotEmpty())
            r.versionLink = link(p.version, codeHostingWeb + row.repository + "/releases/tag/" + p.version,
                                 config.linkColour);
        else
            r.version = label(p.version, grey);
        r.state = label(p.state, dim);
        if (row.repository.isNotEmpty() && p.commit.isNotEmpty()) {
            // A leading "g" is no hexadecimal digit, so it can be cut without ambiguity: "g1a2b3c"
            // stays as the text, but the link uses "1a2b3c".
            const auto hash = p.commit.startsWithChar('g') ? p.commit.substring(1) : p.commit;
            r.commitLink =
                link(p.commit, codeHostingWeb + row.repository + "/commit/" + hash, dim.brighter(0.35f));
        } else {
            r.commit = label(p.commit, dim);
        }
        r.built = label(p.built, dim);
        rows.push_back(std::move(r));
    }
}

// Creates everything before calling setSize(), since the layout reads the rows, columns, brand
// mark and notice height. cfg has been moved from, so the body must use config.
VersionBadge::Panel::Panel(VersionBadge& owner, VersionBadge::Config cfg, juce::String formatName,
                           juce::ReferenceCountedObjectPtr<juce::Typeface> face)
    : badge(&owner), config(std::move(cfg)), format(std::move(formatName)), typeface(std::move(face)) {
    // Works on its own copy of the badge's checker; without one, source keeps its default values.
    if (owner.checker != nullptr) source = *owner.checker;
    if (owner.launcher) launcher = owner.launcher;
    // Fallback address for an update that brings none of its own. A tag prefix leads to the full
    // release list, no prefix to the latest release; a service product uses its download page or
    // else its base address.
    if (source.serviceProduct.isEmpty())
        releasesPage = codeHostingWeb + source.repository +
                       (source.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
    else
        releasesPage = source.downloadPage.isNotEmpty() ? source.downloadPage : source.serviceBase;

    addAndMakeVisible(titleHit);
    const auto table =
        buildVersionTable(config, source.currentVersion, source.repository, source.serviceProduct);
    plainRelease = table.plainRelease;
    buildTable(table);

    for (auto* l : {&terms, &platform}) {
        setTableFonts(*l, grey);
        addAndMakeVisible(*l);
    }
    terms.setText(config.terms, juce::dontSendNotification);
    platform.setText(platformLine(config, format), juce::dontSendNotification);
    if (config.productPage.isNotEmpty()) {
        website.setButtonText(websiteText(config.productPage));
        website.setURL(juce::URL(config.productPage));
        website.setFont(mono(), false, juce::Justification::centredRight);
        website.setColour(juce::HyperlinkButton::textColourId, config.linkColour);
        addAndMakeVisible(website);
    }
    // Built once here; copyStamp() hands out this same text each time.
    stamp = stampText(table.rows, table.parts, config, format);

    // With product data, the brand mark takes the place of the painted title, the byline and the
    // title's click area.
    if (config.product) {
        brandMark = std::make_unique<chrome::BrandMark>();
        auto& mark = *brandMark;
        mark.makerName = curly(textOf(config.product->maker));
        mark.productName = curly(textOf(config.product->displayName));
        mark.pageUrl = textOf(config.product->webPage);
        // Copied into the lambda, so the callback holds the painter itself and not a reference to
        // config.
        auto painter = config.picture;
        mark.picture = [painter](juce::Graphics& g, juce::Rectangle<float> r, bool) {
            if (painter)
                painter(g, r.getCentreX(), r.getCentreY(), r.getWidth());
            else
                drawDefaultPicture(g, r.getCentreX(), r.getCentreY(), r.getWidth());
        };
        mark.makerColour = config.makerColour;
        mark.productColour = config.productColour;
        mark.makerHoverColour = config.makerColour;
        mark.productHoverColour = config.productHoverColour.value_or(juce::Colour(0xffff8a3du));
        mark.logoColour = juce::Colours::white;
        mark.mode = 0;
        mark.openPage = [this](const juce::URL& url) {
            if (launcher) launcher(url);
        };
        // Comes after the names and picture are set, and before any layout asks for
        // preferredWidth().
        mark.measure();
        addAndMakeVisible(mark);
    } else {
        byline.setButtonText(config.byline);
        byline.setURL(juce::URL(config.makerPage.isNotEmpty() ? config.makerPage : config.productPage));
        byline.setFont(sans(19), false, juce::Justification::centredLeft);
        byline.setColour(juce::HyperlinkButton::textColourId, config.linkColour);
        addAndMakeVisible(byline);
        titleHit.url = juce::URL(config.productPage);
    }

    checkButton.setButtonText(templateText("Check for updates"));
    checkButton.onClick = [this] { runCheck(); };
    addAndMakeVisible(checkButton);

    autoCheck.setButtonText(templateText("Automatically, once a day"));
    bool autoOn = false;
    // A missing setting counts as on, while a missing store shows the box unticked.
    if (auto* store = source.store()) autoOn = store->getIntValue(source.autoCheckKey, 1) != 0;
    // No notification, so that showing the stored state does not count as a change by the user.
    autoCheck.setToggleState(autoOn, juce::dontSendNotification);
    autoCheck.setColour(juce::ToggleButton::textColourId, grey);
    autoCheck.setColour(juce::ToggleButton::tickColourId, config.linkColour);
    autoCheck.setColour(juce::ToggleButton::tickDisabledColourId, grey.withAlpha(0.5f));
    autoCheck.onClick = [this] {
        if (badge == nullptr) return;
        if (auto* store = source.store()) {
            store->setValue(source.autoCheckKey, autoCheck.getToggleState());
            // Writes at once, so the choice is not left waiting for a later save.
            store->saveIfNeeded();
        }
    };
    addAndMakeVisible(autoCheck);

    status.setFont(sans());
    status.setJustificationType(juce::Justification::centredLeft);
    status.setColour(juce::Label::textColourId, grey);
    addAndMakeVisible(status);
    download.setButtonText(templateText("Download"));
    download.setFont(sans(13, true), false, juce::Justification::centredLeft);
    download.setColour(juce::HyperlinkButton::textColourId, config.highlight);
    // Added hidden; showLatest() makes it visible.
    addChildComponent(download);

    donationShown = config.donationLink.isNotEmpty();
    if (donationShown) {
        if (config.donationPrompt.isNotEmpty()) {
            // Only the stock wording is looked up as a template; other prompts are shown as given.
            donationPrompt.setText(config.donationPrompt == "Like the app?" ? templateText("Like the app?")
                                                                            : config.donationPrompt,
                                   juce::dontSendNotification);
            donationPrompt.setFont(sans(18));
            donationPrompt.setJustificationType(juce::Justification::centredLeft);
            donationPrompt.setColour(juce::Label::textColourId, grey);
            addAndMakeVisible(donationPrompt);
        }
        // Kept separately because the link, the paw and the hover line all use this address.
        donationTarget = donationUrl(config, format);
        donation.setButtonText(config.donationLabel);
        donation.setURL(donationTarget);
        donation.setFont(sans(18, true), false, juce::Justification::centredLeft);
        donation.setColour(juce::HyperlinkButton::textColourId, config.highlight);
        addAndMakeVisible(donation);
        paw.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        paw.onClick = [this] {
            if (launcher) launcher(donationTarget);
        };
        addAndMakeVisible(paw);
    }

    close.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    close.setTooltip(templateText("Close"));
    close.onClick = [this] {
        if (onClose) onClose();
    };
    // Added hidden; resized() shows it when the panel is closable.
    addChildComponent(close);

    if (config.notice.isNotEmpty()) {
        notice.setText(config.notice, juce::dontSendNotification);
        notice.setFont(sans());
        notice.setJustificationType(juce::Justification::topLeft);
        notice.setColour(juce::Label::textColourId, dim);
        notice.setBorderSize({});
        // Stops the label from squeezing the text, which would no longer match the height measured
        // below.
        notice.setMinimumHorizontalScale(1.0f);
        addAndMakeVisible(notice);
    }

    note.setText(checkerNote(config.asksNote, asksDefaultText, asksServiceText), juce::dontSendNotification);
    note.setFont(sans());
    note.setColour(juce::Label::textColourId, noteGrey);
    const auto privacy = checkerNote(config.privacyNote, privacyDefaultText, privacyServiceText);
    note.setTooltip(privacy);
    autoCheck.setTooltip(privacy);
    addAndMakeVisible(note);

    // Offers an update found by an earlier check without asking again. No address was stored with
    // it, so the link goes to the releases page. showLatest() already runs resized() here, before
    // the panel has its real size; setSize() lays it out again.
    if (source.knowsUpdate()) {
        const auto* store = source.store();
        showLatest(store != nullptr ? store->getValue(source.lastSeenKey) : juce::String(),
                   juce::URL(releasesPage));
    }
    // Drives both the pulse and the countdown of the "copied" message, whose tick counts assume
    // this rate.
    startTimerHz(24);

    const int contentWidth = std::max(512, tableWidth);
    const int rowCount = static_cast<int>(rows.size());
    // The two constants differ by 72, the height of the donation strip in resized(). Four rows
    // with a donation link give 72 + 346 = 418.
    int height = rowCount * 18 + (donationShown ? 346 : 274);
    if (config.notice.isNotEmpty()) {
        juce::GlyphArrangement laid;
        // Must equal the notice's width in resized(): content 512 makes the panel 560 wide, and
        // 560 - 28 = 532 = 512 + 20.
        laid.addJustifiedText(sans(), config.notice, 0, 0, static_cast<float>(contentWidth + 20),
                              juce::Justification::topLeft);
        // One extra line height leaves room for differences in wrapping, and the final 18 is the
        // gap above the notice.
        noticeHeight =
            static_cast<int>(std::ceil(laid.getBoundingBox(0, -1, true).getBottom() + sans().getHeight())) +
            18;
        height += noticeHeight;
    }
    setSize(contentWidth + 48, height);

    // Runs after all links exist, including those in the table. Addresses appear on the hover
    // line, so the tooltips are cleared, and listening here brings the links' enter and exit
    // events to the panel.
    for (auto* child : getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*>(child)) {
            link->setTooltip({});
            link->addMouseListener(this, false);
        }
    if (brandMark != nullptr)
        brandMark->addMouseListener(this, false);
    else
        titleHit.addMouseListener(this, false);
    if (donationShown) {
        paw.setTooltip({});
        paw.addMouseListener(this, false);
    }
}

VersionBadge::Panel::~Panel() {
    stopTimer();
}

// The button stays disabled until handleResult() enables it, so a second check cannot be started
// from it meanwhile. Without a badge no check begins.
void VersionBadge::Panel::runCheck() {
    checkButton.setEnabled(false);
    if (badge == nullptr) return;
    status.setColour(juce::Label::textColourId, grey);
    status.setText(templateText("Checking for updates"), juce::dontSendNotification);
    status.setVisible(true);
    download.setVisible(false);
    resized();
    // The panel may be closed before the answer arrives; the pointer is then null and the result
    // is dropped.
    juce::Component::SafePointer<Panel> self(this);
    source.check([self](const UpdateResult& result) {
        if (self != nullptr) self->handleResult(result);
    });
}

void VersionBadge::Panel::handleResult(const UpdateResult& result) {
    checkButton.setEnabled(true);
    if (badge != nullptr) badge->repaint();
    if (!result.ok) {
        // A failed check does not discard a known update: runCheck() has hidden the download link,
        // and showLatest() brings it back. The offline text appears only when no update is known.
        if (latest.isEmpty()) {
            status.setColour(juce::Label::textColourId, juce::Colour(0xffb0b0b8u));
            status.setText(templateText("Could not check (offline?)"), juce::dontSendNotification);
            status.setVisible(true);
            resized();
        } else {
            showLatest(latest, latestUrl);
        }
        return;
    }
    if (result.newer) {
        showLatest(result.latest, juce::URL(result.url.isNotEmpty() ? result.url : releasesPage));
        return;
    }
    // Forgets the earlier update, so a later failed check does not offer it again.
    latest.clear();
    status.setColour(juce::Label::textColourId, juce::Colour(0xff7be29au));
    status.setText(templateText("Up to date"), juce::dontSendNotification);
    status.setVisible(true);
    download.setVisible(false);
    resized();
}

// Swaps the status text for the download link and remembers version and address for a later failed
// check. In that case handleResult() passes in these same members, so the assignments below may
// assign a value to itself.
void VersionBadge::Panel::showLatest(const juce::String& latestVersion, const juce::URL& url) {
    status.setVisible(false);
    const TemplatePair version{"version", latestVersion};
    download.setButtonText(fillTemplate(templateText(plainRelease ? "Update available: v{version}, download"
                                                                  : "Latest release: v{version}, download"),
                                        &version, 1));
    latest = latestVersion;
    latestUrl = url;
    download.setURL(url);
    download.setTooltip({});
    download.setVisible(true);
    resized();
}

void VersionBadge::Panel::copyStamp() {
    if (copyText) copyText(stamp);
    copied = true;
    // 27 ticks at 24 per second is about 1.1 seconds; copying again restarts the count.
    copiedTicks = 27;
    repaint();
}

void VersionBadge::Panel::mouseDown(const juce::MouseEvent& e) {
    // Presses on links reach here too (the panel listens to them); only the
    // box itself copies.
    if (e.eventComponent != this || !stampBox.contains(e.getPosition())) return;
    // A plain click copies directly, while a right or Ctrl click opens a menu with the same
    // action.
    if (!e.mods.isRightButtonDown() && !e.mods.isCtrlDown()) {
        copyStamp();
        return;
    }
    juce::PopupMenu menu;
    menu.addItem(1, templateText("Copy build stamp"));
    // The menu answers later, when the panel may already be gone. Dismissing it gives 0, which
    // matches no item.
    juce::Component::SafePointer<Panel> self(this);
    auto chosen = [self](int id) {
        if (id == 1 && self != nullptr) self->copyStamp();
    };
    if (showMenu)
        showMenu(std::move(menu), std::move(chosen));
    else
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this), std::move(chosen));
}

// Receives events from the panel and from the children it listens to. Anything without an address,
// such as the panel itself, leaves the text empty and so clears the line.
void VersionBadge::Panel::mouseEnter(const juce::MouseEvent& e) {
    auto* c = e.eventComponent;
    juce::String text;
    if (auto* link = dynamic_cast<juce::HyperlinkButton*>(c))
        text = link->getURL().toString(true);
    else if (c == &titleHit)
        text = titleHit.url.toString(true);
    else if (brandMark != nullptr && c == brandMark.get())
        text = brandMark->pageUrl;
    else if (c == &paw)
        text = donationTarget.toString(true);
    hovered = c;
    // Repaints just the hover line, and only when its text changes.
    if (text != hoverText) {
        hoverText = text;
        repaint(hoverLine);
    }
}

void VersionBadge::Panel::mouseExit(const juce::MouseEvent& e) {
    // If the mouse has already entered another component, a late exit from the old one must not
    // wipe the new address.
    if (e.eventComponent != hovered) return;
    hovered = nullptr;
    if (hoverText.isNotEmpty()) {
        hoverText.clear();
        repaint(hoverLine);
    }
}

void VersionBadge::Panel::timerCallback() {
    // The first test stops the count at zero, so the repaint happens once, on the tick that ends
    // the message.
    if (copiedTicks > 0 && --copiedTicks == 0) {
        copied = false;
        repaint();
    }
    // A full cycle takes about 45 ticks, just under two seconds. Wrapping by one turn keeps the
    // sine continuous and stops the value from growing while the panel stays open.
    phase += 0.14f;
    if (phase > juce::MathConstants<float>::twoPi) phase -= juce::MathConstants<float>::twoPi;
    if (donation.isVisible()) {
        // Swings between 0.86 and 1, the same range paint() uses for the paw without hover, so
        // link and paw pulse together.
        const float k = (std::sin(phase) * 0.5f + 0.5f) * 0.14f + 0.86f;
        donation.setColour(juce::HyperlinkButton::textColourId,
                           config.highlight.withSaturation(config.highlight.getSaturation() * k));
        // The paw is drawn by the panel and not by its button, so its strip has to be repainted on
        // each tick.
        repaint(donationArea);
    }
}

}  // namespace tarnwick::appkit

/*
 * Checks the about box from its text helpers up to the panel and badge that show their results.
 * Pure functions are compared with literal results, while layout and painting are checked through
 * computed rectangles and rendered pixels. The panel tests share a rig whose update checker holds
 * back its callback until the test answers, so states before, during and after a check can be
 * examined in turn. Browser, clipboard and menu actions are replaced by callbacks where a test
 * triggers them. Actions that JUCE or the badge posts need a short run of the message loop before
 * their effect is visible.
 */
#include <gtest/gtest.h>

#include "app/about/about_config.h"
#include "app/about/about_panel.h"
#include "app/about/brand_mark.h"
#include "app/about/text_templates.h"
#include "app/about/version_badge.h"
#include "app/about/version_table.h"
#include "support/gui_paint.h"

namespace {

using namespace tarnwick::appkit;
using velo::test::mouseAt;

// ---- templates and translations ----

TEST(Templates, TranslatesKnownTextsOnly) {
    // Case, surrounding spaces and the region after a hyphen or underscore must not matter, so
    // that system locale names in either style find their table.
    EXPECT_EQ(normaliseLanguage("de-DE"), "de");
    EXPECT_EQ(normaliseLanguage(" de_AT "), "de");
    EXPECT_EQ(normaliseLanguage("PT-br"), "pt");
    EXPECT_EQ(templateTextIn("de", "Up to date"), "Aktuell");
    // This text is no template source: the next test requires German to change every one of those.
    // Texts without an entry come back as they are.
    EXPECT_EQ(templateTextIn("de", "Freeware"), "Freeware");
    EXPECT_EQ(templateTextIn("ja", "Up to date"), "Up to date");
    EXPECT_EQ(templateTextIn("en", "Up to date"), "Up to date");
    EXPECT_EQ(templateTextIn("de", nullptr), "");
    EXPECT_EQ(templateTextIn("de", "Up to dat"), "Up to dat");  // byte-for-byte, same length
    // The second argument is the length of the code. Length 3 takes in the terminator of "tr" and
    // must not match, so a prefix match is not enough.
    EXPECT_NE(languageTable("tr", 2), nullptr);
    EXPECT_EQ(languageTable("tr", 3), nullptr);
    EXPECT_EQ(languageTable("jp", 2), nullptr);
    // The language of the machine running the test is unknown, so the check is limited to a
    // two-letter code that has a table.
    const auto current = currentLanguage();
    EXPECT_EQ(current.length(), 2);
    EXPECT_NE(languageTable(current.toRawUTF8(), 2), nullptr);
}

TEST(Templates, EveryTableTranslatesEverySourceKeepingPlaceholders) {
    for (const char* code : {"de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr"}) {
        SCOPED_TRACE(code);
        const auto* table = languageTable(code, 2);
        ASSERT_NE(table, nullptr);
        // The count is pinned, so adding or removing a translated text means updating this number
        // as well as the tables.
        EXPECT_EQ(table->count, 17u);
        for (const char* source : templateSources) {
            const auto translated = templateTextIn(code, source);
            EXPECT_NE(translated, juce::String(source)) << source;
            // A placeholder lost or misspelt in translation would leave its value out of the
            // finished sentence, hence the comparison in both directions: present in both texts or
            // absent from both.
            for (const char* placeholder : {"{product}", "{version}", "{format}", "{site}"})
                EXPECT_EQ(juce::String(source).contains(placeholder), translated.contains(placeholder))
                    << source;
        }
    }
    // English has a table with no entries. The lookup finds the language but no translation, and
    // falls back to the source text.
    EXPECT_EQ(languageTable("en", 2)->count, 0u);
}

TEST(Templates, FillTemplateEdgeCases) {
    const TemplatePair version{"version", "1.4.0"};
    EXPECT_EQ(fillTemplate("Update available: v{version}, download", &version, 1),
              "Update available: v1.4.0, download");
    EXPECT_EQ(fillTemplate("Update available: v{version}, download", nullptr, 0),
              "Update available: v{version}, download");
    // An unclosed brace is ordinary text, and so is a name without a pair on the next line, which
    // must not stop later placeholders from being filled.
    EXPECT_EQ(fillTemplate("open {version", &version, 1), "open {version");
    EXPECT_EQ(fillTemplate("{nope} and {version}", &version, 1), "{nope} and 1.4.0");
    // When a name occurs twice, the later pair wins.
    const TemplatePair twice[] = {{"v", "first"}, {"v", "second"}};
    EXPECT_EQ(fillTemplate("{v}", twice, 2), "second");
    // Double braces are no escape: the inner pair is replaced and the outer braces remain.
    EXPECT_EQ(fillTemplate("{{version}}", &version, 1), "{1.4.0}");
    // Both template and value hold multi-byte characters, so mixing up byte and character offsets
    // would cut the text in the wrong place.
    const TemplatePair site{"site", juce::String::fromUTF8("m\xc3\xbcnze.example")};
    EXPECT_EQ(fillTemplate(juce::String::fromUTF8("Fragt {site} \xe2\x80\x94 ok"), &site, 1),
              juce::String::fromUTF8("Fragt m\xc3\xbcnze.example \xe2\x80\x94 ok"));
}

// ---- version table ----

AboutConfig baseConfig() {
    AboutConfig c;
    c.productId = "SorrelbyAmp";
    c.byline = "by Quillfen";
    c.terms = "Freeware";
    c.os = "macOS";
    c.arch = "Universal";
    // The stamp is a decimal number whose digits read year, month, day, hour, minute and second in
    // UTC: 1 December 2026, 15:35:44.
    c.buildStamp = 20261201153544ull;
    c.accent = juce::Colour(0xff9778ffu);
    c.linkColour = juce::Colour(0xffb9a6ffu);
    c.highlight = juce::Colour(0xffff8a3du);
    c.titleColour = juce::Colour(0xffece9f6u);
    c.background = juce::Colour(0xff111119u);
    c.makerColour = juce::Colour(0xffac93ffu);
    c.productColour = juce::Colours::white;
    return c;
}

TEST(VersionTable, SplitsDescribeTexts) {
    // This has the form of git describe output with a local note added. The 4 commits since the
    // tag appear in none of the three parts, and the note comes before the dirty mark in the
    // joined state.
    const auto p = splitVersion("v1.2.3-4-gab12cd3-dirty (local)");
    EXPECT_EQ(p.version, "v1.2.3");
    EXPECT_EQ(p.state, "local+dirty");
    EXPECT_EQ(p.commit, "gab12cd3");
    EXPECT_EQ(splitVersion("v0.70.0").commit, "");
    EXPECT_EQ(splitVersion("v2.0.0-DIRTY").state, "dirty");
    // The prefix is lowered to "v" or added before a bare number, but a word such as "dev" gets
    // none.
    EXPECT_EQ(displayVersion(" V1.2 "), "v1.2");
    EXPECT_EQ(displayVersion("1.0.0"), "v1.0.0");
    EXPECT_EQ(displayVersion("dev"), "dev");
}

TEST(VersionTable, ProductRowFormAndPlainRelease) {
    auto config = baseConfig();
    // A suffix disappears from the shown version but still stops the build from counting as a
    // plain release. The seven-digit component could also pass for an abbreviated commit hash, yet
    // it must stay part of the version.
    struct Case {
        const char* current;
        const char* shown;
        bool plain;
    } cases[] = {{"1.2.3-beta", "v1.2.3", false},
                 {"1.2.3", "v1.2.3", true},
                 {"1.2.1234567", "v1.2.1234567", true},
                 {"v2.0.0+build", "v2.0.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const auto t = buildVersionTable(config, c.current, "quillfen/amp", "");
        EXPECT_EQ(t.parts[0].version, c.shown);
        EXPECT_EQ(t.plainRelease, c.plain);
        EXPECT_EQ(t.rows[0].repository, "quillfen/amp");
    }
    // The commit is given without the "g" that git describe puts before a hash, and the table adds
    // it. A row that already has the prefix must not get a second one.
    config.commit = "1f42f88";
    config.dirty = true;
    config.coreName = "core ";
    config.coreVersion = "v0.70.0";
    config.rows.push_back({"nam", "v0.5.4", "", "g1f42f88", "pin"});
    const auto t = buildVersionTable(config, "1.0.0", "quillfen/amp", "sorrelby-amp");
    // The order is product, core, then the configured rows. The parts use the same indices as the
    // rows, so entry 2 of both describes "nam".
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[0].repository, "");  // maker-service mode: no repository link
    EXPECT_EQ(t.parts[0].state, "dirty");
    EXPECT_EQ(t.parts[0].commit, "g1f42f88");
    EXPECT_EQ(t.rows[1].name, "core");
    EXPECT_EQ(t.parts[2].state, "pin");
    EXPECT_EQ(t.parts[2].commit, "g1f42f88");
    EXPECT_TRUE(t.parts[1].built.isEmpty());
}

TEST(VersionTable, BuildTimeTextZonesAndInvalidDates) {
    // The second argument is the zone's offset in milliseconds. Passing it makes the result
    // independent of the machine's own zone.
    EXPECT_EQ(buildTimeText(20261201153544ull, 0), "2026-12-01 15:35 (UTC)");
    EXPECT_EQ(buildTimeText(20261201153544ull, 3600000), "2026-12-01 16:35 (UTC+1)");
    EXPECT_EQ(buildTimeText(20261201153544ull, -(5 * 3600000 + 30 * 60000)), "2026-12-01 10:05 (UTC-5:30)");
    // Seconds are added before the time is cut to minutes: 15:35:44 plus 30 seconds is 15:36:14.
    // An offset below one minute is still labelled plain UTC.
    EXPECT_EQ(buildTimeText(20261201153544ull, 30000), "2026-12-01 15:36 (UTC)");
    // A stamp that is no real date or time comes back as its digits instead of being rolled over
    // to a valid one. The later cases cover a century year, a number that is too short, and hour
    // 24 with minute 60.
    EXPECT_EQ(buildTimeText(20260230120000ull), "20260230120000");  // 30 February
    EXPECT_EQ(buildTimeText(20240229120000ull, 0), "2024-02-29 12:00 (UTC)");
    EXPECT_EQ(buildTimeText(21000229120000ull), "21000229120000");  // 2100 is no leap year
    EXPECT_EQ(buildTimeText(123), "123");
    EXPECT_EQ(buildTimeText(20261201246000ull), "20261201246000");
    // Without an offset the local zone applies, which can move the time into 2 December, so the
    // prefix stops before the last digit of the day.
    EXPECT_TRUE(buildTimeText(20261201153544ull).startsWith("2026-12-0"));
}

TEST(VersionTable, StampWebsiteAndDonation) {
    auto config = baseConfig();
    const auto bare = buildVersionTable(config, "", "", "");
    std::vector<VersionRow> rows{{"a", "v1", "", "", ""}, {"longer", "v10.0.0", "", "", ""}};
    std::vector<VersionParts> parts{{"v1", "", "", ""}, {"v10.0.0", "", "", ""}};
    // Names are padded to the longest one plus two spaces: "a" gets seven spaces to line up with
    // the six letters of "longer". The product page is still empty here and adds no line.
    const auto stamp = stampText(rows, parts, config, "Standalone");
    EXPECT_EQ(stamp, juce::String("a       v1\nlonger  v10.0.0\nFreeware\nStandalone") +
                         juce::String::fromUTF8(" \xc2\xb7 ") + "macOS Universal");
    (void)bare;
    // The shown address loses its query and trailing slash.
    config.productPage = "https://www.quillfen.com/sorrelby/page/?a=b";
    EXPECT_EQ(websiteText(config.productPage), "https://www.quillfen.com/sorrelby/page");
    EXPECT_TRUE(
        stampText(rows, parts, config, "Standalone").endsWith("\nhttps://www.quillfen.com/sorrelby/page"));

    config.donationLink = "https://www.quillfen.com/feed";
    // The product loses its spaces and punctuation and is lowercased. The format also loses its
    // inner hyphen, unlike the product id in the next case.
    config.productId = "Some Amp!!";
    EXPECT_EQ(donationUrl(config, "Stand-alone 2").toString(true),
              "https://www.quillfen.com/feed?from=someamp&platform=macos&format=standalone2");
    // In a product id, runs of hyphens shrink to one and those at the ends go. An empty format
    // leaves its parameter out altogether.
    config.productId = "--a--b--";
    EXPECT_EQ(donationUrl(config, "").toString(true),
              "https://www.quillfen.com/feed?from=a-b&platform=macos");
}

// ---- brand mark ----

TEST(BrandMark, ScalesTheProductLineWithinItsLimits) {
    // The ink sizes are set by hand instead of measured, so the expected numbers do not depend on
    // installed fonts.
    chrome::BrandMark mark;
    mark.ascentRatio = 0.7f;
    mark.descentRatio = 0.2f;
    mark.makerInk = {400, 70, 0};
    mark.productInk = {200, 70, 20};
    // Equal line widths would need a product size of 400 / 200 = 2 times the maker size, which is
    // cut to the upper limit of 1.6.
    auto l = mark.layout(77);
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.clamp, 2);
    EXPECT_FLOAT_EQ(l.productSize, 1.6f * l.makerSize);  // limited, not 2
    // A height of 77 leaves 66 for the two lines. Here that is 66 / 2.44, so the maker size is
    // about 27.05 and the product size about 43.28.
    EXPECT_FLOAT_EQ(l.makerSize, 66.0f / ((0.7f + 0.2f) * 1.6f + 0.7f + 0.3f));
    // Now 100 / 200 = 0.5 falls below the lower limit of 0.9. The product line comes out at 180
    // parts against 100 for the maker.
    mark.makerInk.width = 100;
    l = mark.layout(77);
    EXPECT_EQ(l.clamp, 1);
    EXPECT_FLOAT_EQ(l.productSize, 0.9f * l.makerSize);  // raised, so the lines differ in width
    EXPECT_GT(l.productWidth, l.makerWidth);
    // 240 / 200 = 1.2 lies between the limits, so the ratio is used as it is and both lines end at
    // the same edge.
    mark.makerInk.width = 240;
    l = mark.layout(77);
    EXPECT_EQ(l.clamp, 0);
    EXPECT_NEAR(l.productWidth, l.makerWidth, 1e-3);  // one justified block
    EXPECT_FLOAT_EQ(l.logo.getX(), 47);
    EXPECT_FLOAT_EQ(l.textX, 47 + 66 + 18);
    EXPECT_FLOAT_EQ(l.picture.getX(), l.textX + l.makerWidth + 18);
}

TEST(BrandMark, TooShortIsInvalidAndModeOneHasNoPicture) {
    chrome::BrandMark mark;
    mark.makerName = "Quillfen";
    mark.productName = "Sorrelby Amp";
    mark.measure();
    EXPECT_GT(mark.ascentRatio, 0.5f);
    EXPECT_GT(mark.descentRatio, 0.0f);
    EXPECT_FALSE(mark.layout(11).valid);
    EXPECT_EQ(mark.preferredWidth(11), 36);
    mark.mode = 1;
    EXPECT_EQ(mark.preferredWidth(8), 10);
    mark.mode = 0;
    EXPECT_TRUE(mark.layout(50).valid);
    int pictures = 0;
    mark.picture = [&](juce::Graphics&, juce::Rectangle<float>, bool) { ++pictures; };
    // The preferred width leaves out the 47 pixels to the left of the logo, so they are added to
    // give the picture its full room.
    mark.setBounds(0, 0, 47 + mark.preferredWidth(50), 50);
    velo::test::paintComponent(mark);
    EXPECT_EQ(pictures, 1);
    mark.mode = 1;
    velo::test::paintComponent(mark);
    EXPECT_EQ(pictures, 1);
    // Mode 1 is still set, so this also shows that the click works without the picture. The
    // callback catches the address in place of a browser.
    juce::URL opened;
    mark.openPage = [&](const juce::URL& u) { opened = u; };
    mark.pageUrl = "https://www.quillfen.com/sorrelby";
    mark.mouseUp(mouseAt(mark, {100, 20}));
    EXPECT_EQ(opened.toString(false), "https://www.quillfen.com/sorrelby");
}

TEST(BrandMark, LogoTintsAreCached) {
    // Equal pointers prove that a repeated colour reuses its drawable. A different colour needs
    // its own, as recolouring a shared one would change the logo wherever it is already in use.
    auto* white = chrome::logoDrawable(juce::Colours::white);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(chrome::logoDrawable(juce::Colours::white), white);
    auto* red = chrome::logoDrawable(juce::Colours::red);
    EXPECT_NE(red, white);
    EXPECT_EQ(chrome::logoDrawable(juce::Colours::red), red);
    const auto image = velo::test::paintInto(100, 100, 1.0f, [&](juce::Graphics& g) {
        red->drawWithin(g, {0, 0, 100, 100}, juce::RectanglePlacement::centred, 1.0f);
    });
    const auto centre = image.getPixelAt(50, 40);  // the nib, white in the base drawing
    // White has full green as well as red, so low green shows that the tint really replaced the
    // white. The margins leave room for rendering differences.
    EXPECT_GT(centre.getRed(), 200);
    EXPECT_LT(centre.getGreen(), 30);
}

// ---- about panel and badge ----

struct FakeChecker {
    // Members are destroyed in reverse order, so the properties file goes before the temporary
    // file it is stored in.
    juce::TemporaryFile storeFile{".settings"};
    std::unique_ptr<juce::PropertiesFile> store;
    UpdateSource source;
    std::function<void(const UpdateResult&)> pending;
    int starts = 0;
    bool withStore = true;

    FakeChecker() {
        juce::PropertiesFile::Options options;
        store = std::make_unique<juce::PropertiesFile>(storeFile.getFile(), options);
        source.repository = "quillfen/sorrelby-amp";
        source.currentVersion = "1.0.0";
        // The callbacks capture this object's address, so it must stay where it was built.
        // Clearing withStore makes the next request for the settings return null.
        source.settingsFile = [this] { return withStore ? store.get() : nullptr; };
        source.startCheck = [this](std::function<void(const UpdateResult&)> cb) {
            ++starts;
            pending = std::move(cb);
        };
        // The one stored version that counts as an update is "1.2.0"; tests that need a known
        // release must store exactly that text.
        source.updateAvailable = [this] { return store->getValue(source.lastSeenKey) == "1.2.0"; };
    }
    void answer(UpdateResult r) {
        // The callback is moved out before it runs, so it may start another check without
        // replacing the function being executed. If no check was started, nothing happens.
        auto cb = std::move(pending);
        if (cb) cb(r);
    }
};

struct AboutRig {
    // The checker and the list of launched addresses come before the badge, which points to both
    // and is therefore destroyed first.
    FakeChecker checker;
    std::vector<juce::URL> launched;
    std::unique_ptr<VersionBadge> badge;
    explicit AboutRig(AboutConfig config = baseConfig()) {
        badge = std::make_unique<VersionBadge>(&checker.source, std::move(config), "Standalone", nullptr);
        badge->launcher = [this](const juce::URL& u) {
            launched.push_back(u);
            return true;
        };
        badge->setBounds(0, 0, 120, 36);
    }
    // Each call builds a new panel on the current badge, so a test can change the store first and
    // see how a newly opened panel reads it. The badge must still exist.
    std::unique_ptr<VersionBadge::Panel> panel() {
        return std::make_unique<VersionBadge::Panel>(*badge, badge->config, "Standalone", nullptr);
    }
};

TEST(AboutPanel, StampBoxCopiesOnClickAndOffersAMenuOnRightClick) {
    AboutRig rig;
    auto panel = rig.panel();
    juce::String copiedText;
    panel->copyText = [&](const juce::String& t) { copiedText = t; };
    juce::String menuItem;
    std::function<void(int)> answer;
    // The menu is not opened: its first item and its completion callback are kept, so the test
    // decides when an item is chosen.
    panel->showMenu = [&](juce::PopupMenu menu, std::function<void(int)> done) {
        juce::PopupMenu::MenuItemIterator it(menu);
        if (it.next()) menuItem = it.getItem().text;
        answer = std::move(done);
    };
    const auto inBox = panel->stampBox.getCentre().toFloat();
    panel->mouseDown(mouseAt(*panel, inBox, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(menuItem, "Copy build stamp");
    EXPECT_TRUE(copiedText.isEmpty());
    // Item 1 is the copy command. The text must still be empty before this answer, which shows
    // that the right click alone copies nothing.
    answer(1);
    EXPECT_EQ(copiedText, panel->stamp);
    EXPECT_TRUE(copiedText.startsWith("SorrelbyAmp  v1.0.0"));
    copiedText.clear();
    panel->copied = false;
    panel->mouseDown(mouseAt(*panel, inBox, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(copiedText, panel->stamp);
    EXPECT_TRUE(panel->copied);
    // The timer is driven by hand. The copied mark survives 26 ticks and goes on the 27th, so
    // changing the timer interval also changes how long it is seen.
    for (int i = 0; i < 26; ++i) panel->timerCallback();
    EXPECT_TRUE(panel->copied);
    panel->timerCallback();
    EXPECT_FALSE(panel->copied);
    panel->mouseDown(mouseAt(*panel, {2, 2}));  // outside the box: nothing
    EXPECT_FALSE(panel->copied);
}

TEST(AboutPanel, CheckResultsAndTheKnownRelease) {
    AboutRig rig;
    auto panel = rig.panel();
    EXPECT_FALSE(panel->download.isVisible());
    panel->runCheck();
    EXPECT_FALSE(panel->checkButton.isEnabled());
    EXPECT_EQ(panel->status.getText(), "Checking for updates");
    // A default-constructed result stands for a failed check.
    rig.checker.answer({});  // failed, nothing shown yet
    EXPECT_TRUE(panel->checkButton.isEnabled());
    EXPECT_EQ(panel->status.getText(), "Could not check (offline?)");
    panel->runCheck();
    rig.checker.answer({true, true, "1.3.0", "https://example.org/dl", "", true});
    EXPECT_TRUE(panel->download.isVisible());
    EXPECT_EQ(panel->download.getButtonText(), "Update available: v1.3.0, download");
    EXPECT_EQ(panel->download.getURL().toString(false), "https://example.org/dl");
    panel->runCheck();
    rig.checker.answer({});  // failed again: the release link stays
    EXPECT_TRUE(panel->download.isVisible());
    EXPECT_FALSE(panel->status.isVisible());
    panel->runCheck();
    // A successful check without an update clears the remembered release, unlike the failure
    // before it.
    rig.checker.answer({true, false, "1.0.0", "", "", true});
    EXPECT_EQ(panel->status.getText(), "Up to date");
    EXPECT_TRUE(panel->latest.isEmpty());

    // Clicking the link goes through the launcher, never a browser.
    panel->runCheck();
    // With no download address in the result, the link falls back to the latest release page of
    // the source's repository.
    rig.checker.answer({true, true, "1.3.0", "", "", true});
    EXPECT_EQ(panel->download.getURL().toString(false),
              "https://github.com/quillfen/sorrelby-amp/releases/latest");
    panel->download.triggerClick();
    // JUCE posts the triggered click as a message, so the loop must run before the launcher sees
    // it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    ASSERT_EQ(rig.launched.size(), 1u);
}

TEST(AboutPanel, ClosingBeforeTheAnswerAndALostBadge) {
    AboutRig rig;
    auto panel = rig.panel();
    // The check is still pending when its panel is destroyed. The late answer must not reach the
    // dead panel.
    panel->runCheck();
    panel.reset();
    rig.checker.answer({true, true, "2.0.0", "", "", true});  // ignored
    auto second = rig.panel();
    // The second panel outlives its badge. Its check must not start a request through the lost
    // badge, so the count stays at the one from the first panel.
    rig.badge.reset();
    second->runCheck();
    EXPECT_FALSE(second->checkButton.isEnabled());
    EXPECT_EQ(rig.checker.starts, 1);
}

TEST(AboutPanel, StoredNewerReleaseShowsAtOnceAndTheToggleWritesTheStore) {
    AboutRig rig;
    // No check runs in this test: the release link comes from the stored version alone, while the
    // panel is being built.
    rig.checker.store->setValue("updateLastSeenLatest", "1.2.0");
    rig.checker.store->setValue("updateAutoCheck", 0);
    auto panel = rig.panel();
    EXPECT_TRUE(panel->download.isVisible());
    EXPECT_EQ(panel->download.getButtonText(), "Update available: v1.2.0, download");
    EXPECT_FALSE(panel->autoCheck.getToggleState());
    panel->autoCheck.setToggleState(true, juce::dontSendNotification);
    // The state was changed without notification, so the click handler is called by hand to write
    // the setting.
    panel->autoCheck.onClick();
    EXPECT_TRUE(rig.checker.store->getBoolValue("updateAutoCheck"));
    // The store now says true, but the new panel cannot reach it and shows the toggle as off.
    rig.checker.withStore = false;
    auto storeless = rig.panel();
    EXPECT_FALSE(storeless->autoCheck.getToggleState());
}

TEST(AboutPanel, HoverLineShowsTheLinkAddress) {
    auto config = baseConfig();
    config.rows.push_back({"JUCE", "v7.0.5", "juce-framework/JUCE", "", ""});
    AboutRig rig(config);
    auto panel = rig.panel();
    // The base configuration names no core, so the rows are the product and JUCE.
    ASSERT_EQ(panel->rows.size(), 2u);
    auto* link = panel->rows[1].versionLink.get();
    ASSERT_NE(link, nullptr);
    // JUCE gives a hyperlink button its address as a tooltip by default. It must be cleared here
    // because the panel shows the address in its own line.
    EXPECT_TRUE(link->getTooltip().isEmpty());
    // The event names the link as its component, as if it had been passed on from the child. The
    // address is built from the row's repository and version.
    panel->mouseEnter(juce::MouseEvent(velo::test::mouseSource(), {}, {}, 0, 0, 0, 0, 0, link, link,
                                       juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                       false));
    EXPECT_EQ(panel->hoverText, "https://github.com/juce-framework/JUCE/releases/tag/v7.0.5");
    panel->mouseExit(juce::MouseEvent(velo::test::mouseSource(), {}, {}, 0, 0, 0, 0, 0, link, link,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                                      false));
    EXPECT_TRUE(panel->hoverText.isEmpty());
}

TEST(AboutPanel, LayoutSpansAndTheBrandMark) {
    auto config = baseConfig();
    config.product = *velomamp::findProduct("SorrelbyAmp");
    AboutRig rig(config);
    for (int width : {560, 760}) {
        auto panel = rig.panel();
        panel->setSize(width, panel->getHeight());
        // The flag is set after the size, so the layout is run again by hand to make room for the
        // close area.
        panel->closable = true;
        panel->resized();
        SCOPED_TRACE(width);
        EXPECT_EQ(panel->stampBox.getX(), 8);
        EXPECT_EQ(panel->stampBox.getRight(), width - 8);
        ASSERT_NE(panel->brandMark, nullptr);
        // The 47 pixels left of the logo are not part of the preferred width and must be counted
        // before comparing with the close area.
        EXPECT_LE(
            panel->brandMark->getX() + 47 + panel->brandMark->preferredWidth(panel->brandMark->getHeight()),
            panel->closeArea.getX());
        for (float scale : {1.0f, 2.0f}) EXPECT_TRUE(velo::test::paintComponent(*panel, scale).isValid());
    }
    auto narrow = rig.panel();
    narrow->setSize(100, narrow->getHeight());
    narrow->resized();
    // This confirms the precondition: at width 100 just 46 pixels remain, less than the mark wants
    // at height 25. The layout then has to settle for a height of 24.
    ASSERT_GT(narrow->brandMark->preferredWidth(25), 100 - 28 - 26);
    EXPECT_EQ(narrow->brandMark->getHeight(), 24);
}

TEST(VersionBadge, DotOnlyWithAKnownUpdate) {
    AboutRig rig;
    for (float scale : {1.0f, 2.0f}) {
        const auto image = velo::test::paintComponent(*rig.badge, scale);
        EXPECT_TRUE(rig.badge->dotBounds().isEmpty());
        // The strip is 20 logical pixels high, so it is scaled with the image. Some ink must
        // appear there even without the dot.
        const auto ink = velo::test::litBounds(
            image.getClippedImage({0, 0, image.getWidth(), juce::roundToInt(20 * scale)}));
        ASSERT_FALSE(ink.isEmpty());
        const auto grey =
            velo::test::countPixels(image, [](juce::Colour c) { return c == juce::Colour(0xff8a8a92u); });
        EXPECT_GT(grey, 0);
    }
    // The same badge is asked again after the store changes, so the known update must be looked up
    // anew and not remembered from construction.
    rig.checker.store->setValue("updateLastSeenLatest", "1.2.0");
    const auto dot = rig.badge->dotBounds();
    ASSERT_FALSE(dot.isEmpty());
    const auto image = velo::test::paintComponent(*rig.badge, 2.0f);
    // The dot's bounds are in logical pixels and the image is painted at scale 2, hence the
    // doubling. The expected colour is the configured highlight, and the grey of the idle badge
    // must be gone.
    EXPECT_EQ(
        image.getPixelAt(juce::roundToInt(dot.getCentreX() * 2), juce::roundToInt(dot.getCentreY() * 2)),
        juce::Colour(0xffff8a3du));
    EXPECT_EQ(velo::test::countPixels(image, [](juce::Colour c) { return c == juce::Colour(0xff8a8a92u); }),
              0);
}

TEST(VersionBadge, OverlayClosesOnEscapeStaysSingleAndFollowsItsHost) {
    AboutRig rig;
    juce::Component console;
    console.setBounds(0, 0, 1000, 700);
    console.addAndMakeVisible(*rig.badge);
    // The badge is 120 pixels wide, so x = 200 lies outside it.
    rig.badge->mouseUp(mouseAt(*rig.badge, {200, 10}));  // released outside: nothing opens
    EXPECT_EQ(console.getNumChildComponents(), 1);
    rig.badge->showAbout(&console, VersionBadge::Page::main);
    rig.badge->showAbout(&console, VersionBadge::Page::main);
    // The two children are the badge and a single overlay; the second request must not stack
    // another one.
    EXPECT_EQ(console.getNumChildComponents(), 2);  // one overlay
    auto* overlay = dynamic_cast<VersionBadge::AboutOverlay*>(rig.badge->about.get());
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->panel->closable);
    EXPECT_TRUE(overlay->panel->close.isVisible());
    // Resizing the host must stretch the overlay over it and centre the panel again, without
    // reopening.
    console.setSize(1200, 800);
    EXPECT_EQ(overlay->getBounds(), console.getLocalBounds());
    EXPECT_EQ(overlay->panel->getX(), (1200 - overlay->panel->getWidth()) / 2);
    EXPECT_EQ(overlay->panel->getY(), (800 - overlay->panel->getHeight()) / 2);
    // Other keys are reported as not handled, so they can travel on to the host.
    EXPECT_FALSE(overlay->keyPressed(juce::KeyPress('x')));
    EXPECT_TRUE(overlay->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_NE(rig.badge->about, nullptr);  // closed by a posted call, never inside its own handler
    // Running the loop delivers the posted close, which empties the pointer and removes the
    // overlay from the host.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(rig.badge->about, nullptr);
    EXPECT_EQ(console.getNumChildComponents(), 1);
}

}  // namespace

namespace {

// The product's about configuration keeps what it is given and paints the
// shared maker's logo fitted into the square it is asked for.
TEST(AboutConfigOfTheProduct, KeepsItsTextsAndPaintsTheLogoInsideItsSquare) {
    const auto config = velomamp::aboutConfig("SorrelbyAmp", "by Quillfen", "https://example.invalid/amp/?a=b");
    EXPECT_EQ(config.productId, "SorrelbyAmp");
    EXPECT_EQ(config.byline, "by Quillfen");
    // The configuration keeps the query and slash; trimming belongs to the displayed website text.
    EXPECT_EQ(config.productPage, "https://example.invalid/amp/?a=b");
    ASSERT_TRUE(static_cast<bool>(config.logo));

    const auto image = velo::test::paintInto(100, 100, 1.0f, [&](juce::Graphics& g) { config.logo(g, 30, 60, 40); });
    // The limits start inverted, so an empty image leaves right at -1 and left at 100 and fails
    // the first check below.
    int left = 100, right = -1, top = 100, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "nothing painted";
    // The square covers x from 10 to 50 and y from 40 to 80. The lower bounds allow one extra
    // pixel for soft edges.
    EXPECT_GE(left, 9);  // inside the 40-pixel square centred at (30, 60)
    EXPECT_LE(right, 50);
    EXPECT_GE(top, 39);
    EXPECT_LE(bottom, 80);
    // A logo that is not square fills just one direction, so the longer side is measured, with a
    // few pixels of tolerance below 40.
    EXPECT_GE(std::max(right - left, bottom - top), 36);  // fitted: its longer side fills the square
}

}  // namespace

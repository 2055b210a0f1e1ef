/*
 * Drives the panel's widgets without a running message loop: the tests call mouse handlers,
 * timerCallback and tick by hand, then read the widgets' fields or paint them into an image and
 * look at its pixels. The tuner face and the monitor read plain structs through pointers, so a
 * test sets the signal by writing those structs. For the monitor the full path is also covered:
 * the render fills its feeds, the bridge's pull copies them into the monitor's feed, and a tick
 * calls that pull through refreshFeed before it uses the data. Monitor time is the millisecond
 * value handed to tick, which makes fades and decays exact.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <gtest/gtest.h>

#include "app/face_typeface.h"
#include "constants/palette_brand.h"
#include "panel/widgets/emblem.h"
#include "panel/widgets/midi_panel.h"
#include "panel/widgets/missing_file_banner.h"
#include "panel/widgets/monitor.h"
#include "panel/widgets/monitor_bridge.h"
#include "panel/widgets/sheet.h"
#include "panel/widgets/tuner_face.h"
#include "support/gui_paint.h"

namespace {

using namespace velomamp::face;
using velo::test::mouseAt;
using velo::test::paintComponent;

// ---- emblem ----

TEST(Emblem, ClicksOnlyInsideItsOutline) {
    juce::Component plate;
    plate.setBounds(0, 0, 300, 200);
    // getComponentAt skips invisible components, the one it is called on included, so the last
    // check needs the plate itself visible.
    plate.setVisible(true);
    // The outline and the mark are given in the parent's coordinates, while hitTest takes local
    // ones. With the emblem at (100, 50), local (50, 10) is (150, 60), inside the triangle; local
    // (5, 90) is (105, 140), where the triangle only spans x from 145 to 155.
    Emblem emblem({{100, 50}, {200, 50}, {150, 150}}, {110, 60, 80, 50});
    plate.addAndMakeVisible(emblem);
    emblem.setBounds(100, 50, 100, 100);
    int clicks = 0;
    emblem.onClick = [&] { ++clicks; };
    EXPECT_TRUE(emblem.hitTest(50, 10));
    EXPECT_FALSE(emblem.hitTest(5, 90));  // inside the box, outside the triangle
    emblem.mouseUp(mouseAt(emblem, {5, 90}));
    EXPECT_EQ(clicks, 0);
    emblem.mouseUp(mouseAt(emblem, {50, 10}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(plate.getComponentAt(105, 140), &plate);  // passes to what lies below
}

TEST(Emblem, HoverFadesInTheTintedMark) {
    juce::Component plate;
    plate.setBounds(0, 0, 300, 200);
    Emblem emblem({{0, 0}, {300, 0}, {300, 200}, {0, 200}}, {50, 40, 200, 120});
    plate.addAndMakeVisible(emblem);
    emblem.setBounds(0, 0, 300, 200);
    EXPECT_TRUE(velo::test::litBounds(paintComponent(emblem)).isEmpty());
    emblem.mouseEnter(mouseAt(emblem, {150, 100}));
    int steps = 0;
    // The animation is stepped by hand until it stops its own timer. The cap of 600 turns a spring
    // that never settles into a failed check instead of a test that hangs.
    while (emblem.isTimerRunning() && steps < 600) {
        emblem.timerCallback();
        ++steps;
    }
    EXPECT_FLOAT_EQ(emblem.hoverPosition, 1.0f);
    EXPECT_GT(steps, 30);  // 220 / 30: critically damped, settled in about a second
    EXPECT_LT(steps, 90);
    // The mark spans x from 50 to 250, so its ink must lie within 50 to 250 pixels at scale 1 and
    // 100 to 500 at scale 2, give or take one pixel for antialiased edges.
    for (float scale : {1.0f, 2.0f}) {
        const auto image = paintComponent(emblem, scale);
        const auto ink = velo::test::litBounds(image, [](juce::Colour c) { return c.getAlpha() > 100; });
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.getX(), juce::roundToInt(50 * scale) - 1);
        EXPECT_LE(ink.getRight(), juce::roundToInt(250 * scale) + 1);
        int strongest = 0;
        for (int y = ink.getY(); y < ink.getBottom(); ++y)
            for (int x = ink.getX(); x < ink.getRight(); ++x)
                strongest = std::max(strongest, (int)image.getPixelAt(x, y).getAlpha());
        EXPECT_NEAR(strongest, 128, 3);  // 0xff4a36a2 at half alpha
    }
    emblem.mouseExit(mouseAt(emblem, {400, 100}));
    while (emblem.isTimerRunning()) emblem.timerCallback();
    EXPECT_TRUE(velo::test::litBounds(paintComponent(emblem)).isEmpty());
}

// The mask is one shared image, not one per emblem: renderEmblemMask refreshes it and emblemMask
// returns it. Comparing the pixel data pointer tells a reused mask from a newly rendered one that
// merely looks the same.
TEST(Emblem, MaskIsReusedWithinAThousandthOfScale) {
    renderEmblemMask(2.0f, {10, 10}, {60, 36});
    const auto* first = emblemMask().getPixelData();
    // The mark's 60 units at scale 2 make 120 pixels. Only coverage is stored, hence the single
    // channel.
    EXPECT_EQ(emblemMask().getWidth(), 120);
    EXPECT_EQ(emblemMask().getFormat(), juce::Image::SingleChannel);
    renderEmblemMask(2.0005f, {10, 10}, {60, 36});
    EXPECT_EQ(emblemMask().getPixelData(), first);
    renderEmblemMask(2.01f, {10, 10}, {60, 36});
    EXPECT_NE(emblemMask().getPixelData(), first);
    // A width of 0.4 at scale 1 rounds to no pixels at all, and the result is an invalid image,
    // which callers have to expect.
    renderEmblemMask(1.0f, {0, 0}, {0.4f, 30});
    EXPECT_FALSE(emblemMask().isValid());
}

TEST(Emblem, LitCacheKeepsItsPictureUntilTheScaleChanges) {
    Emblem emblem({{0, 0}, {100, 0}, {100, 100}}, {10, 10, 80, 50});
    emblem.litColour = juce::Colours::red;
    // Holding this image keeps its pixel data alive, so a fresh render cannot land at the same
    // address and pass for the cached one in the pointer comparisons below.
    const auto lit = emblem.renderLit(1.0f);
    ASSERT_TRUE(lit.isValid());
    EXPECT_EQ(lit.getWidth(), 80 + 10);  // mask plus a 5 px pad each side
    // Scale is the only key of the cache; a new colour alone does not refresh the picture.
    emblem.litColour = juce::Colours::blue;
    EXPECT_EQ(emblem.renderLit(1.0f).getPixelData(), lit.getPixelData());
    EXPECT_NE(emblem.renderLit(2.0f).getPixelData(), lit.getPixelData());
    emblem.faceFrom = juce::Colours::white;
    emblem.faceTo = juce::Colours::grey;
    emblem.sheenColour = juce::Colours::white.withAlpha(0.3f);
    // The face and sheen colours are not part of the key either, so the cache has to be emptied by
    // hand for them to show.
    emblem.litCache = {};
    const auto rich = emblem.renderLit(1.0f);
    // The padded mark runs from x = 5 to 95 and the outline from 0 to 100. A filled face needs the
    // whole outline, so the union is 100 wide rather than 90.
    EXPECT_EQ(rich.getWidth(), 100);  // the union with the outline's bounds
}

// ---- missing-file banner ----

class Editor : public juce::Component {
public:
    Editor() { setBounds(0, 0, 1000, 600); }
};

juce::Component* addControl(juce::Component& parent, juce::Rectangle<int> r, bool room = false) {
    auto* c = new juce::Component();
    c->setBounds(r);
    if (room) c->getProperties().set("missingFileRoom", true);
    parent.addAndMakeVisible(c);
    return c;
}

TEST(MissingFileBanner, ShowsOnlyWithAMessageAndNamesIt) {
    Editor editor;
    juce::String message;
    // The banner asks this callback for its text on each timerCallback and an empty string hides
    // it, so a new message shows only after the next callback.
    auto* banner = velomamp::ui::MissingFileBanner::attach(editor, [&] { return message; });
    EXPECT_FALSE(banner->isVisible());
    message = velomamp::ui::missingFileMessage("v4-copper", "channel");
    banner->timerCallback();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text,
              juce::String::fromUTF8("This project uses \u201cv4-copper\u201d, which is not on this "
                                     "computer. Ask whoever sent the project for it, or choose another "
                                     "channel."));
    message.clear();
    banner->timerCallback();
    EXPECT_FALSE(banner->isVisible());
    editor.deleteAllChildren();  // the banner goes with its editor's children here
}

TEST(MissingFileBanner, PrefersRoomsThenFreeAreaThenTheStrip) {
    Editor editor;
    // Declared after the editor, the controls are destroyed before it, and a JUCE component takes
    // itself out of its parent when it is destroyed.
    std::vector<std::unique_ptr<juce::Component>> owned;
    auto control = [&](juce::Rectangle<int> r, bool room = false) {
        owned.emplace_back(new juce::Component());
        owned.back()->setBounds(r);
        if (room) owned.back()->getProperties().set("missingFileRoom", true);
        editor.addAndMakeVisible(*owned.back());
        return owned.back().get();
    };
    control({100, 100, 500, 200}, true);
    auto* banner = velomamp::ui::MissingFileBanner::attach(editor, [] { return juce::String("missing"); });
    // Centred in the room at its full 420 x 150: x = 100 + (500 - 420) / 2 = 140 and y = 100 +
    // (200 - 150) / 2 = 125.
    EXPECT_EQ(banner->getBounds(), juce::Rectangle<int>(140, 125, 420, 150));

    // A room only 140 wide is passed over for the best free area of the editor.
    owned.front()->setBounds(100, 100, 140, 300);
    banner->layout();
    EXPECT_EQ(banner->getWidth(), 420);
    EXPECT_EQ(banner->getHeight(), 150);

    // Small clickable controls everywhere: the strip at the bottom.
    owned.clear();
    // Controls of 30 px on a 40 px grid leave gaps of only 10 px, too thin for the banner, and
    // with the first control gone there is no room to prefer either.
    for (int y = 0; y < 600; y += 40)
        for (int x = 0; x < 1000; x += 40) control({x, y, 30, 30});
    editor.resized();
    banner->layout();
    EXPECT_EQ(banner->getBounds(), juce::Rectangle<int>(6, 600 - 6 - 64, 1000 - 12, 64));
    // The last child is the one painted on top. The grid was added after the banner, so the banner
    // must have moved itself back to the front.
    EXPECT_EQ(editor.getChildComponent(editor.getNumChildComponents() - 1), banner);
    owned.clear();
    delete banner;
}

// The container covers the whole editor. Were it an obstacle, no free area would be left; the
// width of 420 shows that the banner found one and did not fall back to the strip. Only the knob
// inside the container has to stay clear, with a margin of 2 px.
TEST(MissingFileBanner, BigContainersDoNotBlockTheirSmallControlsDo) {
    Editor editor;
    juce::Component container;
    container.setBounds(0, 0, 1000, 600);
    editor.addAndMakeVisible(container);
    juce::Component knob;
    knob.setBounds(450, 250, 100, 100);
    container.addAndMakeVisible(knob);
    auto* banner = velomamp::ui::MissingFileBanner::attach(editor, [] { return juce::String("missing"); });
    EXPECT_FALSE(banner->getBounds().intersects(knob.getBounds().expanded(2)));
    EXPECT_EQ(banner->getWidth(), 420);
    // Resizing moves it; a new child keeps it on top.
    editor.setSize(600, 400);
    EXPECT_TRUE(editor.getLocalBounds().contains(banner->getBounds()));
    juce::Component late;
    editor.addAndMakeVisible(late);
    EXPECT_EQ(editor.getChildComponent(editor.getNumChildComponents() - 1), banner);
    // The container, the knob and the late child live on the stack, so deleteAllChildren must not
    // be used here. A JUCE component does not delete its children, which leaves the banner to be
    // deleted by name.
    delete banner;
}

TEST(MissingFileBanner, FreeAreaScoresAndRules) {
    using velomamp::ui::MissingFileBanner;
    // 39 px is too narrow to be used, and an empty rectangle says so. An area smaller than the
    // full 420 x 150 but still usable is filled edge to edge, as the 100 x 30 one shows.
    EXPECT_TRUE(MissingFileBanner::freeArea({0, 0, 39, 100}, {}).isEmpty());
    EXPECT_EQ(MissingFileBanner::freeArea({0, 0, 100, 30}, {}), juce::Rectangle<int>(0, 0, 100, 30));
    // An obstacle across the middle: the taller of the two bands wins.
    const auto spot = MissingFileBanner::freeArea({0, 0, 500, 400}, {{0, 100, 500, 20}});
    // Each obstacle grows by 2 px, leaving 98 px above it and 278 below, from y = 122. The banner
    // is centred in the lower band: x = (500 - 420) / 2 = 40 and y = 122 + 64 = 186.
    EXPECT_EQ(spot, juce::Rectangle<int>(40, 122 + (278 - 150) / 2, 420, 150));
}

// ---- tuner face ----

struct TunerRig {
    velomamp::tuner::PitchReading pitch;
    velomamp::tuner::StrobeReading strobe;
    velomamp::tuner::StringsReading strings;
    TunerFace face{&pitch, &strobe, &strings};
};

// A face in the placed layout: the art's window with its pivot at (200, 260)
// of a 400 x 400 parent, a 150 px needle and a read-out box below the pivot.
struct PlacedTuner {
    // Declared before the rig, so that the face leaves its parent before the parent is destroyed.
    juce::Component parent;
    TunerRig rig;
    explicit PlacedTuner(juce::Rectangle<int> bounds) {
        parent.setBounds(0, 0, 400, 400);
        parent.addAndMakeVisible(rig.face);
        rig.face.setBounds(bounds);
        // Pivot and read-out are in the parent's coordinates, whatever the bounds of the face.
        // With the face at (50, 50) the pivot is painted at (150, 210) of its own image.
        rig.face.pivot = {200, 260};
        rig.face.needleLength = 150;
        // The needle's angle in radians at 50 cents, to either side of upright.
        rig.face.sweep = 0.9f;
        rig.face.readout = {170, 300, 60, 30};
        rig.pitch.frequency = 110;
    }
};

TEST(TunerFace, NotesAndAngles) {
    EXPECT_EQ(TunerFace::noteName(40) + juce::String(TunerFace::octaveOf(40)), "E2");
    EXPECT_EQ(TunerFace::noteName(69) + juce::String(TunerFace::octaveOf(69)), "A4");
    // The note below 0 must wrap round to the end of the octave; a bare remainder of a negative
    // number would give a negative index.
    EXPECT_EQ(TunerFace::noteName(-1), "B");
    TunerRig rig;
    rig.pitch.frequency = 82.41f;
    EXPECT_EQ(rig.face.displayedNote(), 40);
    // An active strobe decides the note, even though the pitch reading still holds a frequency for
    // 40.
    rig.strobe.active = true;
    rig.strobe.note = 45;
    EXPECT_EQ(rig.face.displayedNote(), 45);
    rig.face.sweep = 0.8f;
    rig.pitch.cents = 25;
    // 25 of 50 cents is half of the 0.8 sweep.
    EXPECT_FLOAT_EQ(rig.face.needleAngle(), 0.4f);
    rig.pitch.cents = -70;
    EXPECT_FLOAT_EQ(rig.face.needleAngle(), -0.8f);  // pinned at the end
    rig.face.on = false;
    EXPECT_EQ(rig.face.title(), "OFF");
    rig.face.on = true;
    rig.face.mute = true;
    EXPECT_EQ(rig.face.title(), "MUTE");
}

TEST(TunerFace, PlacedNeedlePointsAtTheCents) {
    PlacedTuner placed({50, 50, 300, 300});
    auto& rig = placed.rig;
    for (float cents : {-30.0f, 0.0f, 1.0f, 40.0f}) {
        rig.pitch.cents = cents;
        // Both scales catch a needle drawn in the wrong coordinate system. At -30 cents the angle
        // is -30 x 0.9 / 50 = -0.54, which puts the sampled point, 140 px along the needle of 150,
        // near (78, 90), and at twice that in the image of scale 2.
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << cents << " at " << scale);
            const auto image = paintComponent(rig.face, scale);
            const float a = std::clamp(cents, -50.0f, 50.0f) * 0.9f / 50;
            // Near the tip, in face coordinates (pivot at 150, 210).
            const float tx = 150 + 140 * std::sin(a), ty = 210 - 140 * std::cos(a);
            // The strongest pixel around the tip (the needle is 1.2 px wide there).
            juce::Colour tip;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto c = image.getPixelAt(juce::roundToInt(tx * scale) + dx,
                                                    juce::roundToInt(ty * scale) + dy);
                    if (c.getAlpha() > tip.getAlpha()) tip = c;
                }
            EXPECT_GT(tip.getAlpha(), 150);
            EXPECT_GT(tip.getGreen(), tip.getBlue());  // green to amber, never the lilac accents
            // Near the centre the mirrored point lies too close to the needle to say anything: at
            // 1 cent the two are only about 5 px apart.
            if (std::abs(a) > 0.1f) {
                const float ox = 150 - 140 * std::sin(a);  // mirrored: no needle there
                EXPECT_LT(
                    image.getPixelAt(juce::roundToInt(ox * scale), juce::roundToInt(ty * scale)).getAlpha(),
                    40);
            }
        }
    }
}

TEST(TunerFace, OffShowsTheDashAndNoNeedleReferenceLabelOnlyOff440) {
    PlacedTuner placed({0, 0, 400, 400});
    auto& rig = placed.rig;
    rig.face.on = false;
    auto image = paintComponent(rig.face);
    // This point is 130 px straight above the pivot, where a needle at 0 cents would pass.
    EXPECT_LT(image.getPixelAt(200, 130).getAlpha(), 40);  // no needle
    const auto dashPixel = image.getPixelAt(200, 315);
    EXPECT_GT(dashPixel.getAlpha(), 40);  // the placeholder dash in the read-out
    // With a needle length of 150 the label sits about 67 px above the pivot, near y = 192, inside
    // the strip from 182 to 212 that is counted here.
    auto labelInk = [&](const juce::Image& im) {
        return velo::test::countPixels(im.getClippedImage({140, 182, 120, 30}),
                                       [](juce::Colour c) { return c.getAlpha() > 100; });
    };
    EXPECT_EQ(labelInk(image), 0);
    rig.pitch.referenceA = 442;
    image = paintComponent(rig.face);
    EXPECT_GT(labelInk(image), 10);  // "A 442" 0.45 R above the pivot
}

TEST(TunerFace, StringModeRowsAndPluckAlone) {
    TunerRig rig;
    rig.face.setBounds(0, 0, 500, 160);
    rig.strings.active = true;
    rig.strings.stringCount = 9;  // more than six: six shown
    for (int i = 0; i < 6; ++i) rig.strings.notes[i] = 40 + 5 * i;
    rig.strings.resultCount = 6;
    // State 2 with its cents set must paint no amber at the bottom, so the prompt checked below
    // can only come from state 1 on the fifth string.
    rig.strings.state[2] = 2;
    rig.strings.cents[2] = 1.0f;
    const auto plain = paintComponent(rig.face);
    // Counts pixels of the prompt's amber by colour range rather than by exact value, as
    // antialiased text has blended edges.
    auto amberIn = [](const juce::Image& im, juce::Rectangle<int> r) {
        return velo::test::countPixels(im.getClippedImage(r), [](juce::Colour c) {
            return c.getRed() > 200 && c.getGreen() > 100 && c.getGreen() < 160 && c.getBlue() < 100 &&
                   c.getAlpha() > 200;
        });
    };
    const juce::Rectangle<int> bottomCentre{150, 126, 200, 24};
    EXPECT_EQ(amberIn(plain, bottomCentre), 0);
    rig.strings.state[4] = 1;
    const auto pluck = paintComponent(rig.face);
    EXPECT_GT(amberIn(pluck, bottomCentre), 20);  // "DAMP · PLUCK ALONE"
    rig.strings.stringCount = 0;
    const auto empty = paintComponent(rig.face);
    // Only the upper 100 px are checked for being blank, which leaves out the strip at the bottom
    // where the prompt appears.
    EXPECT_EQ(velo::test::countPixels(empty.getClippedImage({0, 0, 500, 100}),
                                      [](juce::Colour c) { return c.getAlpha() > 60; }),
              0);
}

TEST(TunerFace, CompactScaleMarkerFollowsCents) {
    TunerRig rig;
    rig.face.setBounds(0, 0, 400, 30);
    rig.face.compact = true;
    rig.pitch.frequency = 110;
    rig.pitch.cents = 10;
    const auto image = paintComponent(rig.face, 2.0f);
    // Scale from x = 74 + 54 + 6 = 134 to 400: the marker at 60 % of it.
    const float x = 134 + 0.6f * 266;
    const auto at = image.getPixelAt(juce::roundToInt(x * 2), 30);
    EXPECT_GT(at.getAlpha(), 200);
    EXPECT_GT(at.getRed(), 120);  // a green-to-amber blend: 10 cents is out of tune
}

// ---- MIDI panel ----

TEST(MidiPanel, LaysOutTheCommandText) {
    const juce::String text =
        "Channels\nCC 20\tChannel\nCC 21\tPair\nCC 22\tDrive\n\nValues above 63 switch on.\n";
    MidiPanel panel("SorrelbyAmp", text);
    // Each line becomes one item: a heading (kind 1), three tabbed rows (3), the blank line (0)
    // and plain text (2). The newline at the end adds none.
    ASSERT_EQ(panel.items.size(), 6u);
    EXPECT_EQ(panel.items[0].kind, 1);
    EXPECT_EQ(panel.items[0].height, 22);
    // Three rows: two in the first column, one in the second.
    EXPECT_EQ(panel.items[1].kind, 3);
    EXPECT_EQ(panel.items[1].left, "CC 20");
    EXPECT_EQ(panel.items[1].right, "Channel");
    // A run fills the first column from top to bottom before the second, with the odd row in the
    // first. Three rows of 20 px thus take 40 px below the 22 px heading, and the blank line adds
    // 10.
    EXPECT_EQ(panel.items[2].x, 0);
    EXPECT_EQ(panel.items[2].y, 22 + 20);
    EXPECT_EQ(panel.items[3].x, 184);
    EXPECT_EQ(panel.items[3].y, 22);
    EXPECT_EQ(panel.items[4].kind, 0);
    EXPECT_EQ(panel.items[4].y, 22 + 40);
    EXPECT_EQ(panel.items[5].kind, 2);
    EXPECT_EQ(panel.listHeight, 22 + 40 + 10 + panel.items[5].height);
    // Without a standalone host: the list alone, 400 wide, keys at the right.
    EXPECT_EQ(panel.getWidth(), 400);
    EXPECT_EQ(panel.getHeight(), panel.listHeight + 58);
    // The keys are placed from the right and bottom edges: 298 + 86 leaves 16 px beside the save
    // key, and it ends 10 px above the bottom.
    EXPECT_EQ(panel.saveKey.getBounds(), juce::Rectangle<int>(298, panel.getHeight() - 38, 86, 28));
    EXPECT_EQ(panel.copyKey.getX(), 202);
}

TEST(MidiPanel, WithAHostListsDevicesOrNoneFound) {
    juce::AudioDeviceManager devices;
    int saves = 0;
    MidiPanel panel("SorrelbyAmp", "A\tB", {&devices, [&] { ++saves; }, {}});
    EXPECT_EQ(panel.getWidth(), 720);
    // The inputs differ from one machine to the next, so the panel is compared with the same JUCE
    // query, and exact heights are checked only where there are none. One row of 30 px is then
    // still kept for the notice, though rowAt must not report it as a device.
    EXPECT_EQ(panel.devices.size(), juce::MidiInput::getAvailableDevices().size());
    if (panel.devices.empty()) {
        EXPECT_EQ(panel.getHeight(), std::max(30 + 44, panel.listHeight + 58));
        EXPECT_EQ(panel.rowAt({100, 40}), -1);
    }
    // 102 px from the right edge, as in the narrow panel: 720 - 618 = 400 - 298.
    EXPECT_EQ(panel.saveKey.getX(), 618);
}

// The product's own command text: each row's two texts fit their cells, the
// cells of a row and of neighbouring rows never overlap, and the cells of one
// run line up as a table.
TEST(MidiPanel, CommandRowsAreATableWhoseTextsFitTheirCells) {
    const juce::String text = "Control change\nCC 20\tTurbo\nCC 21\tCab low cut\nCC 22\tCab high cut\n"
                              "CC 23\tGain\nCC 24\tBass\nCC 25\tMiddle\nCC 26\tTreble\n"
                              "Long\nPC 127\tAn action longer than half holds\nPC 0\tClean\n";
    const auto font = faceFont(13).withExtraKerningFactor(0.08f);
    const auto widthOf = [&](const juce::String& t) { return font.getStringWidthFloat(t.toUpperCase()); };
    // The list must have the same table with and without the device column; the extra width of the
    // standalone panel does not widen it.
    for (const bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "standalone" : "plug-in");
        juce::AudioDeviceManager devices;
        MidiPanel panel("SorrelbyAmp", text, standalone ? MidiHost{&devices, {}, {}} : MidiHost{});
        std::vector<juce::Rectangle<int>> cells;
        for (const auto& item : panel.items) {
            if (item.kind != 3) continue;
            SCOPED_TRACE(item.left + " | " + item.right);
            const juce::Rectangle<int> key(item.x, item.y, item.keyWidth, item.height);
            const juce::Rectangle<int> value(item.x + item.keyWidth, item.y, item.width - item.keyWidth,
                                             item.height);
            EXPECT_LE(widthOf(item.left), static_cast<float>(key.getWidth()));
            EXPECT_LE(widthOf(item.right), static_cast<float>(value.getWidth()));
            EXPECT_LE(value.getRight(), 368);  // inside the list's column
            for (const auto& other : cells) {
                EXPECT_FALSE(other.intersects(key)) << other.toString() << " and " << key.toString();
                EXPECT_FALSE(other.intersects(value)) << other.toString() << " and " << value.toString();
            }
            // A row's cells join the list only after both have been compared with the earlier
            // ones. Between themselves they cannot overlap, since the value starts where the key
            // ends.
            cells.push_back(key);
            cells.push_back(value);
        }
        // Seven controller rows and two program rows, two cells each. The headings are items 0 and
        // 8, which is why the runs start at items 1 and 9.
        ASSERT_EQ(cells.size(), 2u * 9u);
        // The seven controllers: four and three in two columns, their keys
        // one width, so the actions start on one line per column.
        EXPECT_EQ(panel.items[1].x, 0);
        EXPECT_EQ(panel.items[5].x, 184);
        for (int i = 2; i <= 7; ++i) EXPECT_EQ(panel.items[i].keyWidth, panel.items[1].keyWidth);
        // A run whose action does not fit half the list takes the whole width.
        EXPECT_EQ(panel.items[9].x, 0);
        EXPECT_EQ(panel.items[10].x, 0);
        EXPECT_EQ(panel.items[10].y, panel.items[9].y + 20);
    }
}

// The standalone app's own JACK port is listed and lit, first; a click on it
// switches nothing.
TEST(MidiPanel, ListsTheInputsTheAppReadsTheJackPortAmongThem) {
    juce::AudioDeviceManager devices;
    int saves = 0;
    juce::StringArray always{"JUCEJack:midi_in"};
    // The third host member is asked for names that are always read. It captures the list by
    // reference, so clearing the list later stands for the port going away.
    MidiPanel panel("SorrelbyAmp", "A\tB", {&devices, [&] { ++saves; }, [&] { return always; }});
    const auto others = juce::MidiInput::getAvailableDevices().size();
    ASSERT_EQ(panel.devices.size(), static_cast<size_t>(others) + 1);
    EXPECT_EQ(panel.devices[0].name, "JUCEJack:midi_in");
    EXPECT_TRUE(panel.devices[0].fixed);
    EXPECT_EQ(panel.enabled[0], 1);
    EXPECT_EQ(panel.getHeight(), std::max(30 * static_cast<int>(others + 1) + 44, panel.listHeight + 58));
    // The fixed port is a real row that rowAt reports, unlike the notice for no devices; it is the
    // click handler that has to leave it alone. Neither the lit state nor the saved settings may
    // change.
    EXPECT_EQ(panel.rowAt({100, 40}), 0);
    panel.mouseDown(mouseAt(panel, {100, 40}));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(panel.enabled[0], 1);

    // The port going away shows within the panel's next read.
    always.clear();
    panel.timerCallback();
    EXPECT_EQ(panel.devices.size(), static_cast<size_t>(others));
}

// Escape and the close key each ask the sheet that shows the panel to close.
TEST(MidiPanel, EscapeAndTheCloseKeyCloseItsSheet) {
    Sheet sheet;
    int closes = 0;
    // The callback only counts and leaves the sheet's content in place, so the same panel can be
    // asked to close a second time by its key.
    sheet.onClose = [&] { ++closes; };
    sheet.setContent(std::make_unique<MidiPanel>("SorrelbyAmp", "A\tB"));
    auto& panel = *dynamic_cast<MidiPanel*>(sheet.content.get());
    // Escape counts only without modifiers. With Shift the key is reported as not handled, which
    // lets it go on to other listeners.
    EXPECT_FALSE(panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(panel.closeKey.isVisible());
    EXPECT_TRUE(panel.getLocalBounds().contains(panel.closeKey.getBounds()));
    EXPECT_FALSE(panel.closeKey.getBounds().intersects(panel.copyKey.getBounds()));
    // Calling an empty std::function throws, so the handler is checked before it is called.
    ASSERT_TRUE(panel.closeKey.onClick);
    panel.closeKey.onClick();
    EXPECT_EQ(closes, 2);
}

TEST(MidiPanel, SavesPlainUtf8AndFlashesTheOutcome) {
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // c of "ck" would become part of \xbc.
    MidiPanel panel("SorrelbyAmp", juce::String::fromUTF8("Dr\xc3\xbc"
                                                          "ck\r\nCC 1\tGain"));
    juce::TemporaryFile temp(".txt");
    // The carriage return in the text must not reach the file; lines end in a bare newline on each
    // platform.
    EXPECT_TRUE(panel.writeCommands(temp.getFile()));
    juce::MemoryBlock bytes;
    temp.getFile().loadFileAsData(bytes);
    EXPECT_EQ(bytes.toString(), juce::String::fromUTF8("Dr\xc3\xbc"
                                                       "ck\nCC 1\tGain"));
    EXPECT_EQ(static_cast<const unsigned char*>(bytes.getData())[0], 'D');  // no byte-order mark
    EXPECT_EQ(panel.saveKey.flash, "Saved");
    // A path that cannot be created makes the write return false, and the key's flash has to
    // replace the earlier "Saved".
    EXPECT_FALSE(panel.writeCommands(juce::File("/proc/none/x.txt")));
    EXPECT_EQ(panel.saveKey.flash, "Not saved");
}

// ---- monitor ----

TEST(Monitor, ASineLandsInItsBinAtItsLevel) {
    velomamp::MonitorFeed feed;
    feed.sampleRate = 48000;
    Monitor monitor(&feed);
    monitor.setMode(Monitor::Spectrum);
    EXPECT_TRUE(monitor.isVisible());
    auto& frame = feed.frames[1];
    // Exactly 43 cycles fit the 2048 samples, so the sine sits on the centre of bin 43 and its
    // level is not shared between two bins. An amplitude of 0.5 should read 20 log10(0.5), about
    // -6 dB.
    for (int i = 0; i < 2048; ++i)
        frame.samples[i] = 0.5f * std::sin(2 * juce::MathConstants<float>::pi * 43 * i / 2048.0f);
    frame.count = 2048;
    // The order is the power of two of the length: 2 to the 11th is 2048.
    frame.order = 11;
    frame.ready = 1;
    monitor.tick(1000);
    // The tick takes the frame and clears ready, which hands the buffer back for the next one.
    // Frame 1 drives curve B alone, so curve A stays at the floor of -200 dB.
    EXPECT_EQ(frame.ready.load(), 0);
    const auto& held = monitor.spectrumB.held;
    EXPECT_NEAR(held[43], 20 * std::log10(0.5f), 0.1);
    EXPECT_LT(held[60], -60);
    EXPECT_FLOAT_EQ(monitor.spectrumA.held[43], -200.0f);
    // Silence: the held curve falls 0.8 dB a tick, the smoothed one holds for 15 idle ticks.
    const float smoothed = monitor.spectrumB.smoothed[43];
    for (int i = 0; i < 15; ++i) monitor.tick(1000 + 33 * (i + 1));
    EXPECT_NEAR(monitor.spectrumB.held[43], 20 * std::log10(0.5f) - 12, 0.1);
    EXPECT_FLOAT_EQ(monitor.spectrumB.smoothed[43], smoothed);
    // The sixteenth idle tick is the first on which the smoothed curve moves, by 5 % of its
    // distance to -200 dB: from -10 it would go to -19.5.
    monitor.tick(2000);
    EXPECT_NEAR(monitor.spectrumB.smoothed[43], smoothed + (-200 - smoothed) * 0.05f, 1e-3);
}

// The render's feeds, filled the way its amplifier stage fills them, with
// an output twice the input and a sine on bin 43 of a 2048-point frame.
struct RenderedFeeds {
    velomamp::engine::MonitorFeeds feeds;
    std::vector<float> in, out;
    // Counts samples over all calls, so the sine runs on without a jump between blocks and a test
    // can work out any past sample from its index.
    int written = 0;
    RenderedFeeds() { feeds.prepare(48000.0, 512); }
    static float input(int t) {
        return 0.4f * std::sin(2 * juce::MathConstants<float>::pi * 43 * t / 2048.0f);
    }
    void render(int blocks) {
        for (int b = 0; b < blocks; ++b, written += 512) {
            in.resize(512);
            out.resize(512);
            for (int i = 0; i < 512; ++i) {
                in[static_cast<size_t>(i)] = input(written + i);
                out[static_cast<size_t>(i)] = 2 * in[static_cast<size_t>(i)];
            }
            // The input goes in first: the scope step is handed only the output, yet it has to
            // pair the two.
            feeds.copyInput(in.data(), 512, false);
            feeds.feedScopeAndColumns(out.data(), 512, false);
            feeds.spectrumAmp.feed(out.data(), 512, 11, 48000.0);
            feeds.spectrumEq.feed(in.data(), 512, 11, 48000.0);
        }
    }
};

TEST(MonitorBridge, TheMonitorShowsWhatTheRenderPublished) {
    RenderedFeeds rendered;
    velomamp::MonitorFeed feed;
    MonitorBridge bridge(rendered.feeds, feed);
    Monitor monitor(&feed);
    monitor.refreshFeed = [&] { bridge.pull(44100.0); };
    monitor.setBounds(0, 0, 300, 120);
    // Five blocks are 2560 samples, enough for one full frame of 2048 for each spectrum and for a
    // full scope.
    rendered.render(5);

    // Spectrum: both snapshots analysed, the render's hand-over freed.
    monitor.setMode(Monitor::Spectrum);
    monitor.tick(1000);
    // The rate comes from the pull, not from the 48000 the render was prepared with; the two
    // differ here to tell them apart.
    EXPECT_DOUBLE_EQ(feed.sampleRate.load(), 44100.0);
    EXPECT_NEAR(monitor.spectrumA.held[43], 20 * std::log10(0.8f), 0.1);
    EXPECT_NEAR(monitor.spectrumB.held[43], 20 * std::log10(0.4f), 0.1);
    EXPECT_FALSE(rendered.feeds.spectrumAmp.busy.load());
    EXPECT_FALSE(rendered.feeds.spectrumEq.busy.load());

    // Scope: the newest 2048 input samples, oldest first, the output at the input's level.
    monitor.setMode(Monitor::Shape);
    monitor.tick(1016);
    paintComponent(monitor, 1.0f);
    for (int i : {0, 1, 700, 2047}) {
        SCOPED_TRACE(i);
        // With 2560 samples written, scope index 0 is sample 512 and index 2047 is sample 2559,
        // the newest.
        EXPECT_FLOAT_EQ(monitor.scope[0][static_cast<size_t>(i)],
                        RenderedFeeds::input(rendered.written - 2048 + i));
        EXPECT_NEAR(monitor.scope[1][static_cast<size_t>(i)], monitor.scope[0][static_cast<size_t>(i)], 1e-5);
    }
    // A copy torn by a write in progress does not reach the monitor.
    const int counter = feed.ringCounter.load();
    // One step of the sequence marks a write that has begun, the next its end. In between, the
    // bridge must drop its copy and leave the counter as it was, so the monitor keeps the last
    // whole picture.
    rendered.feeds.scopeSequence.fetch_add(1);
    monitor.tick(1032);
    EXPECT_EQ(feed.ringCounter.load(), counter);
    rendered.feeds.scopeSequence.fetch_add(1);
    monitor.tick(1048);
    EXPECT_GT(feed.ringCounter.load(), counter);

    // Wave: the monitor's column count reaches the render, whose columns come back.
    monitor.setMode(Monitor::Wave);
    paintComponent(monitor, 1.0f);  // asks for 300 columns
    monitor.tick(1064);
    EXPECT_FALSE(feed.historyReady.load());  // not yet taken by the render
    rendered.render(2);                      // 300 columns of 480 samples: two columns complete
    monitor.tick(1080);
    // Two blocks are 1024 samples: two columns of 480, with 64 samples left for the third.
    ASSERT_TRUE(feed.historyReady.load());
    EXPECT_EQ(rendered.feeds.columnCount.load(), 300);
    // The history is a ring of 300 columns, so the write position is the running column count
    // modulo 300.
    EXPECT_EQ(feed.historyWrite.load(), rendered.feeds.columnsPublished.load() % 300);
    // A column of 480 samples holds about ten cycles of the sine, so its peak comes close to the
    // full 0.4. Column 10 has not been reached and must still be zero.
    EXPECT_NEAR(feed.history[0][1], 0.4f, 0.01f);
    EXPECT_NEAR(feed.history[0][3], 0.4f, 0.05f);  // the output drawn at the input's level
    EXPECT_FLOAT_EQ(feed.history[10][1], 0.0f);
}

// A stalled device leaves the last signal in the render's scope and columns;
// the monitor is shown silence in their place, and the signal again once
// blocks come back.
TEST(MonitorBridge, AStoppedInputShowsSilence) {
    RenderedFeeds rendered;
    velomamp::MonitorFeed feed;
    MonitorBridge bridge(rendered.feeds, feed);
    Monitor monitor(&feed);
    bool stopped = false;
    monitor.refreshFeed = [&] { bridge.pull(48000.0, stopped); };
    monitor.setBounds(0, 0, 300, 120);
    monitor.setMode(Monitor::Wave);
    paintComponent(monitor, 1.0f);  // asks for 300 columns
    monitor.tick(1000);
    rendered.render(8);
    // The largest magnitude in the feed itself, before any drawing. Signal peaks near 0.4 and
    // silence at 0, so the limit of 0.3 tells them apart.
    auto peaks = [&] {
        float ring = 0.0f, columns = 0.0f;
        for (const auto& r : feed.rings)
            for (float v : r) ring = std::max(ring, std::abs(v));
        for (const auto& c : feed.history)
            for (float v : c) columns = std::max(columns, std::abs(v));
        return std::pair{ring, columns};
    };
    // Playing, stopped, playing: the last pass proves that silence was only shown in place of the
    // signal. No block is rendered while stopped, so the render's own buffers still hold the sine
    // then.
    for (const bool stop : {false, true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "playing");
        stopped = stop;
        if (!stop) rendered.render(1);
        monitor.tick(1100);
        const auto [ring, columns] = peaks();
        EXPECT_EQ(ring > 0.3f, !stop);
        EXPECT_EQ(columns > 0.3f, !stop);
        monitor.setMode(Monitor::Shape);
        // Painting Shape refreshes scopePeak from the feed, so the check comes after it.
        paintComponent(monitor, 1.0f);
        EXPECT_EQ(monitor.scopePeak > 0.3f, !stop);
        monitor.setMode(Monitor::Wave);
    }
}

TEST(Monitor, ShapeFadesAfter100MsOver200Ms) {
    velomamp::MonitorFeed feed;
    Monitor monitor(&feed);
    monitor.fade = true;
    monitor.setMode(Monitor::Shape);
    monitor.scopePeak = 0.5f;
    monitor.tick(0);
    // Set by hand, so the fall starts from full whatever the first tick did. Nothing is painted in
    // this test, which lets the peaks written here stand as the signal.
    monitor.fadeLevel = 1;
    monitor.scopePeak = 0;  // the signal stops
    double t = 0;
    while (t < 100) monitor.tick(t += 10);
    EXPECT_FLOAT_EQ(monitor.fadeLevel, 1.0f);
    // The last signal was at 0 ms and the loop ended at 100, the end of the hold. At 200 ms half
    // of the 200 ms fall has passed, and at 300 ms all of it.
    monitor.tick(t += 100);  // 100 ms of falling: half way
    EXPECT_NEAR(monitor.fadeLevel, 0.5f, 0.06f);
    monitor.tick(t += 100);
    EXPECT_FLOAT_EQ(monitor.fadeLevel, 0.0f);
    monitor.scopePeak = 0.1f;  // back: in within 30 ms
    monitor.tick(t += 15);
    EXPECT_NEAR(monitor.fadeLevel, 0.5f, 1e-5);
    monitor.tick(t += 15);
    EXPECT_FLOAT_EQ(monitor.fadeLevel, 1.0f);
}

TEST(Monitor, PlotAreaAndViewsPaint) {
    velomamp::MonitorFeed feed;
    Monitor monitor(&feed);
    monitor.setBounds(0, 0, 300, 120);
    EXPECT_EQ(monitor.plot(), juce::Rectangle<float>(0, 0, 300, 120));  // zero-width area: whole component
    monitor.plotArea = {10, 10, 200, 100};
    EXPECT_EQ(monitor.plot(), juce::Rectangle<float>(10, 10, 200, 100));
    for (int i = 0; i < 2048; ++i) {
        feed.rings[0][i] = 0.3f * std::sin(i * 0.05f);
        feed.rings[1][i] = std::tanh(3 * feed.rings[0][i]);
    }
    // The counter moves along with the samples, as it does when the bridge publishes a new copy.
    feed.ringCounter = 2;
    for (int mode : {Monitor::Spectrum, Monitor::Shape, Monitor::Envelope, Monitor::Transfer}) {
        SCOPED_TRACE(mode);
        monitor.setMode(mode);
        for (float scale : {1.0f, 2.0f}) {
            const auto ink = velo::test::litBounds(paintComponent(monitor, scale));
            if (mode == Monitor::Spectrum) continue;  // nothing analysed yet: the curves lie below the clip
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.getX(), juce::roundToInt(10 * scale) - 1);
            EXPECT_LE(ink.getBottom(), juce::roundToInt(110 * scale) + 1);
        }
    }
    monitor.setMode(Monitor::None);
    EXPECT_FALSE(monitor.isVisible());
    // Hidden, the monitor must also stop its timer, or it would go on ticking with nothing to
    // show.
    EXPECT_FALSE(monitor.isTimerRunning());
}

TEST(Monitor, DescribeTrace) {
    const auto trace = describeTrace(0x80ff8a3du, "output", 1.4f);
    // The alpha byte moves from the front of the ARGB value to the end of the text: 80 ff8a3d
    // becomes #ff8a3d80.
    EXPECT_EQ(trace["colour"].toString(), "#ff8a3d80");
    EXPECT_FLOAT_EQ(static_cast<float>(trace["width"]), 1.4f);
    EXPECT_EQ(trace["tap"].toString(), "output");
}

}  // namespace

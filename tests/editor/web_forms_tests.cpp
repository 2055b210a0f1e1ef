/*
 * Checks the values the web page receives: the juce::var objects, arrays and images that the web
 * functions build from a cabin layout, the setup and a drive. The helpers turn a var into a
 * StringArray, so one comparison covers which members it has, their text and their order. Numbers
 * are cast back to double or int before comparing, and sizes are asserted before the elements
 * behind them are read. Where a test needs other input it changes its own copy of the cabin or
 * setup, so the shared ones stay as they are.
 */
#include <gtest/gtest.h>

#include "editor/recording_drive.h"
#include "editor/setup/setup.h"
#include "editor/web/web_forms.h"
#include "support/gui_paint.h"

namespace {

namespace web = velomamp::kestwell::web;
using velomamp::kestwell::Cabin;
using velomamp::kestwell::roverLayout;
using velomamp::kestwell::setup;

const juce::StringArray gearNames{"CLEAN", "CRUNCH", "HI-GAIN"};

// Gives the member names in the order the object holds them, which for a DynamicObject is the
// order they were set in. A var that is no object gives an empty list, so a missing member shows
// up as a failed comparison and not as a crash.
juce::StringArray keysOf(const juce::var& v) {
    juce::StringArray names;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties()) names.add(p.name.toString());
    return names;
}

// The var must hold an array: getArray() returns null for anything else, and it is dereferenced
// here without a check.
juce::StringArray strings(const juce::var& v) {
    juce::StringArray out;
    for (const auto& item : *v.getArray()) out.add(item.toString());
    return out;
}

// Names are taken from the end of the list, so the top gear gets the last name. Five gears with
// three names start two places before the list, at -2, -1, 0, 1, 2; clamping to 0 repeats CLEAN
// three times.
TEST(WebForms, LeverNamesAreTheLastOnesClampedAtTheStart) {
    struct Case {
        int gears;
        juce::StringArray expected;
    };
    const Case cases[] = {
        {3, {"CLEAN", "CRUNCH", "HI-GAIN"}},
        {2, {"CRUNCH", "HI-GAIN"}},
        {1, {"HI-GAIN"}},
        {5, {"CLEAN", "CLEAN", "CLEAN", "CRUNCH", "HI-GAIN"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gears);
        EXPECT_EQ(web::leverNames(gearNames, c.gears), c.expected);
    }
    // With no names at all there is nothing to repeat, so the result is empty and not three blank
    // strings.
    EXPECT_TRUE(web::leverNames({}, 3).isEmpty());
}

TEST(WebForms, RoverObjectOfThisProduct) {
    const Cabin& cabin = roverLayout;
    const auto rover = web::roverObject(cabin, 3, gearNames);
    EXPECT_EQ(keysOf(rover), juce::StringArray({"windscreen", "windscreenCorners", "lever", "turbo",
                                                "wiperKeys", "wiperKeySize", "gears"}));
    EXPECT_EQ(static_cast<double>(rover["windscreen"]["h"]), 418.0);
    ASSERT_EQ(rover["windscreenCorners"].size(), 6);
    EXPECT_EQ(static_cast<double>(rover["windscreenCorners"][4]["x"]), 836.0);
    const auto lever = rover["lever"];
    EXPECT_EQ(keysOf(lever), juce::StringArray({"slot", "slotX", "notchX", "notches", "names", "leverWidth",
                                                "collarSink", "gripBar", "leverBox", "plate", "glowPad"}));
    ASSERT_EQ(lever["notches"].size(), 3);  // the first "gears" of the cabin's four
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<double>(lever["notches"][i]),
                  static_cast<double>(cabin.notches[static_cast<size_t>(i)]));
    EXPECT_EQ(strings(lever["names"]), gearNames);
    // 0.85f widened to double is not the double 0.85, so the expected value has to pass through
    // float as well for an exact match.
    EXPECT_EQ(static_cast<double>(lever["gripBar"]), static_cast<double>(0.85f));
    // isInt() looks at the type held by the var, so a double with the same whole value would fail
    // here.
    EXPECT_TRUE(lever["glowPad"].isInt());
    EXPECT_EQ(static_cast<double>(lever["slotX"]), 894.5);
    EXPECT_EQ(keysOf(rover["turbo"]), juce::StringArray({"centre", "size", "name", "kind"}));
    EXPECT_EQ(static_cast<double>(rover["turbo"]["centre"]["y"]), static_cast<double>(643.3f));
    EXPECT_EQ(rover["turbo"]["kind"].toString(), "pair");
    ASSERT_EQ(rover["wiperKeys"].size(), 4);
    EXPECT_EQ(static_cast<double>(rover["wiperKeys"][3]["x"]), 268.0);
    EXPECT_EQ(static_cast<double>(rover["wiperKeySize"]), 42.0);
    EXPECT_TRUE(rover["gears"].isInt());
    EXPECT_EQ(static_cast<int>(rover["gears"]), 3);

    // No wiper keys: a null list, the size kept.
    Cabin bare = cabin;
    // A key size of zero is enough to mark a cabin without wiper keys; the other fields of the
    // copy are left alone.
    bare.wiperKeySize = 0.0f;
    const auto without = web::roverObject(bare, 2, gearNames);
    // Void is not the same as an empty array: the page sees null here, whereas claimedKeysArray
    // below gives an empty list when it has nothing.
    EXPECT_TRUE(without["wiperKeys"].isVoid());
    EXPECT_EQ(static_cast<double>(without["wiperKeySize"]), 0.0);
    EXPECT_EQ(without["lever"]["notches"].size(), 2);
}

TEST(WebForms, KnobRingsNamesAndClaimedKeys) {
    const auto& s = setup();
    const Cabin& cabin = roverLayout;
    const auto ring = web::knobRingObject(s, cabin);
    EXPECT_EQ(keysOf(ring), juce::StringArray({"drive", "tone", "from", "sweep", "light", "rest", "litAlpha",
                                               "litAlphaHand", "glowAlpha", "glowAlphaHand", "glowRadius",
                                               "glowRadiusHand", "rimOfKnob", "rimAlpha"}));
    EXPECT_EQ(keysOf(ring["drive"]), juce::StringArray({"centre", "radius", "width", "knob"}));
    EXPECT_EQ(static_cast<double>(ring["drive"]["radius"]), static_cast<double>(90.8f));
    EXPECT_EQ(static_cast<double>(ring["tone"]["centre"]["x"]), static_cast<double>(1217.1f));
    // Colours are written as red, green, blue and then alpha, unlike the ARGB order of
    // juce::Colour, so the last two digits ff mean opaque. The b2 of the shadow below is 178 of
    // 255, about 70 percent.
    EXPECT_EQ(ring["light"].toString(), "#f2f6ffff");
    EXPECT_EQ(ring["rest"].toString(), "#5f6368ff");

    const auto names = web::knobNamesObject(s, cabin);
    EXPECT_EQ(names["drive"].toString(), "GAIN");
    // 19.59375 is 19 + 19/32, which binary floating point holds exactly, so no tolerance is
    // needed.
    EXPECT_EQ(static_cast<double>(names["px"]), 19.59375);
    EXPECT_EQ(names["shadow"].toString(), "#000000b2");

    const auto claimed = web::claimedKeysArray(cabin);
    ASSERT_EQ(claimed.size(), 2);
    EXPECT_EQ(keysOf(claimed[0]), juce::StringArray({"key", "name", "does", "latching", "sign"}));
    EXPECT_EQ(static_cast<int>(claimed[0]["key"]), cabin.searchlightLeftKey);
    EXPECT_EQ(static_cast<int>(claimed[1]["key"]), cabin.searchlightRightKey);
    EXPECT_EQ(claimed[1]["sign"].toString(), "lamp-right");
    Cabin none = cabin;
    // Taking away the left key alone empties the whole list although the right key is still set:
    // the two searchlights are claimed together or not at all.
    none.searchlightLeftKey = -1;
    EXPECT_EQ(web::claimedKeysArray(none).size(), 0);
    EXPECT_TRUE(web::claimedKeysArray(none).isArray());
}

TEST(WebForms, LooksOfTheSpeedDisplayMonitorAndHeader) {
    const auto hud = web::speedHudLook();
    // The fill and the glow share their first six digits, 9dffc8, and differ in the alpha at the
    // end.
    EXPECT_EQ(hud["fill"].toString(), "#9dffc8d1");
    EXPECT_EQ(hud["glow"]["colour"].toString(), "#9dffc88c");
    EXPECT_EQ(keysOf(hud["number"]),
              juce::StringArray({"text", "sizeOfHeight", "kerning", "centreYOfHeight"}));
    EXPECT_EQ(hud["unit"]["text"].toString(), "KM/H");

    const auto shape = web::shapeObject({121, 529, 158, 96}, true);
    EXPECT_EQ(keysOf(shape["dry"]), juce::StringArray({"colour", "width", "tap"}));
    EXPECT_EQ(shape["dry"]["colour"].toString(), "#b9a6ffbf");
    EXPECT_EQ(shape["wet"]["colour"].toString(), "#ff8a3dff");
    // The rectangle is given as x, y, width, height, so its third number comes back as the band's
    // w.
    EXPECT_EQ(static_cast<double>(shape["band"]["w"]), 158.0);
    EXPECT_TRUE(static_cast<bool>(shape["silence"]["fades"]));
    EXPECT_EQ(static_cast<int>(shape["tapSamples"]), 2048);

    const auto type = web::typeObject();
    EXPECT_EQ(type["unitColour"].toString(), "#c9b8f5cc");
    EXPECT_EQ(type["wordsColour"].toString(), "#ece9f6ff");
}

TEST(WebForms, FilterSignsFollowTheKeyImagesShape) {
    // Without a key image the sign fills the box of the whole square: 0.52 x 50
    // = 26 units, 52 pixels, centred.
    const auto plain = web::filterSign(true, {}, 50.0f, juce::Colours::white);
    // The image has two pixels per unit, so a side of 50 units gives 100 pixels.
    ASSERT_EQ(plain.getWidth(), 100);
    ASSERT_EQ(plain.getHeight(), 100);
    const auto wide = velo::test::litBounds(plain);
    EXPECT_NEAR(wide.getWidth(), 52, 4);
    EXPECT_NEAR(wide.getCentreX(), 50, 2);
    EXPECT_NEAR(wide.getCentreY(), 50, 2);

    // A key twice as wide as high: its box is 50 x 25, the sign 0.52 x 25 wide.
    juce::Image key(juce::Image::ARGB, 80, 40, true);
    // The opaque 60 x 30 part scales to 50 x 25 units in the square. 0.52 x 25 = 13 units, or 26
    // pixels, half the width of the sign without a key image.
    key.clear({10, 5, 60, 30}, juce::Colours::red);  // opaque part 2:1
    const auto narrow = velo::test::litBounds(web::filterSign(true, key, 50.0f, juce::Colours::white));
    EXPECT_NEAR(narrow.getWidth(), 26, 4);

    // High-pass rises to the right, low-pass falls: the lit pixels of the
    // left edge sit low for high-pass and high for low-pass.
    const auto low = web::filterSign(false, {}, 50.0f, juce::Colours::white);
    // Finds the topmost clearly lit row near the left end of the sign. It looks one column inside
    // the bounds and skips pixels of alpha 0x40 or less, so that a faint edge does not count; -1
    // means that the column has no such pixel.
    const auto leftInk = [](const juce::Image& image) {
        const auto b = velo::test::litBounds(image);
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(b.getX() + 1, y).getAlpha() > 0x40) return y;
        return -1;
    };
    // Rows count downwards from the top, so the greater number is the lower pixel: the high-pass
    // sign starts lower on the left than the low-pass one.
    EXPECT_GT(leftInk(plain), leftInk(low));
    // At two pixels per unit 0.2 is less than half a pixel, and the result is an invalid image
    // that callers must expect.
    EXPECT_FALSE(web::filterSign(true, {}, 0.2f, juce::Colours::white).isValid());
}

TEST(WebForms, CopyMembersSharesNestedObjects) {
    const auto rover = web::roverObject(roverLayout, 3, gearNames);
    // This object lives on the stack although its class is reference counted, so no var may be
    // made to hold it: the last var to let go would try to delete it.
    juce::DynamicObject world;
    world.setProperty("first", 1);
    web::copyMembers(rover, world);
    EXPECT_EQ(world.getProperties().getName(0).toString(), "first");
    EXPECT_EQ(world.getProperties().size(), 1 + rover.getDynamicObject()->getProperties().size());
    // Compares the pointers, not the contents. Both objects hold the same lever, so a later change
    // to it through one is seen through the other.
    EXPECT_EQ(world.getProperty("lever").getDynamicObject(), rover["lever"].getDynamicObject());
}

TEST(WebForms, SpeedsFromTheScenesGears) {
    velo::test::RecordingDrive drive;  // g m/s, twice that with turbo; tau 0.5
    const auto speeds = web::speedsObject(drive, 5);
    EXPECT_EQ(keysOf(speeds), juce::StringArray({"kmh", "turboKmh", "ease"}));
    ASSERT_EQ(speeds["kmh"].size(), 5);
    // Gears count from 1 and the arrays from 0, hence g - 1. The factor 3.6 turns m/s into km/h:
    // gear 3 with turbo runs at 6 m/s and gives 21.6.
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_DOUBLE_EQ(static_cast<double>(speeds["kmh"][g - 1]), drive.speedFor(g, false) * 3.6);
        EXPECT_DOUBLE_EQ(static_cast<double>(speeds["turboKmh"][g - 1]), drive.speedFor(g, true) * 3.6);
    }
    const auto ease = speeds["ease"];
    EXPECT_EQ(keysOf(ease), juce::StringArray({"gpu", "view1993", "still"}));
    EXPECT_EQ(static_cast<double>(ease["gpu"]["tau"]), drive.speedTau());
    const auto texels = ease["view1993"]["texelsPerSecond"];
    std::vector<double> got;
    for (const auto& t : *texels.getArray()) got.push_back(t);
    EXPECT_EQ(got, (std::vector<double>{2, 5, 10, 16, 16}));  // gear 5 takes the last
    EXPECT_EQ(static_cast<double>(ease["still"]["tau"]), 0.0);
}

TEST(WebForms, HeaderLinesPerChannelAndTheShownChanges) {
    velo::test::RecordingDrive drive;  // turbo gear 3: 6 m/s = 21.6 km/h -> 22
    std::vector<std::tuple<juce::String, juce::String, int>> asked;
    // Stands in for the text measuring that navLines asks for. Its results are computed from the
    // speed, so each can be traced: 22 km/h wants 122 of the 138 units of room and takes two rows.
    const web::HeaderLayout layout = [&](const juce::String& gear, const juce::String& text, int kmh) {
        asked.emplace_back(gear, text, kmh);
        web::HeaderLine line;
        line.wanted = 100.0 + kmh;
        line.room = 138.0;
        line.lines = kmh >= 10 ? 2 : 1;
        line.shown = gear + (kmh >= 10 ? " | " : " ") + juce::String(kmh);
        // Below 10 the shown text leaves the speed out, so 0 to 9 all read alike and make a single
        // entry in shownByKmh. From 10 on the number is part of the text and each speed makes its
        // own.
        if (kmh < 10) line.shown = gear;  // one row: the speed is shown elsewhere
        return line;
    };
    // A copy, because packOnScreen is changed further down.
    auto s = setup();
    const auto lines = web::navLines(s, drive, 3, gearNames, layout);
    const auto& spec = *s.device;
    ASSERT_EQ(lines.size(), static_cast<int>(spec.channels.size()));
    for (int c = 0; c < lines.size(); ++c) {
        SCOPED_TRACE(c);
        const auto line = lines[c];
        EXPECT_EQ(keysOf(line), juce::StringArray({"place", "channel", "turbo", "gear", "text", "kmh",
                                                   "wanted", "room", "lines", "shown", "shownByKmh"}));
        // Channels come in pairs, one pair per place: the even one is without turbo and the odd
        // one with it. Channel 5 is therefore place 2, gear 3 with turbo.
        EXPECT_EQ(static_cast<int>(line["place"]), c / 2);
        EXPECT_EQ(static_cast<bool>(line["turbo"]), c % 2 == 1);
        // Holds the index at the last of the three names, should the device have more than three
        // pairs of channels.
        EXPECT_EQ(line["gear"].toString(), gearNames[juce::jmin(2, c / 2)]);
        EXPECT_EQ(line["text"].toString(), "");  // this product shows no pack name
        const int kmh = static_cast<int>(std::nearbyint(drive.speedFor(c / 2 + 1, c % 2 == 1) * 3.6));
        EXPECT_EQ(static_cast<int>(line["kmh"]), kmh);
        EXPECT_EQ(static_cast<double>(line["wanted"]), 100.0 + kmh);
        // m runs 0 .. 22 (the fastest turbo speed rounded): [0, gear], then
        // the first speed that shows differently, then every change.
        const auto shown = line["shownByKmh"];
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(static_cast<int>(shown[0][0]), 0);
        EXPECT_EQ(shown[0][1].toString(), line["gear"].toString());
        EXPECT_EQ(static_cast<int>(shown[1][0]), 10);
        EXPECT_EQ(static_cast<int>(shown[shown.size() - 1][0]), 22);
        EXPECT_EQ(shown.size(), 1 + 13);  // 10 .. 22 each differ
    }

    // With the flag set the text is no longer empty but holds the channel's own name in capitals.
    s.packOnScreen = true;
    const auto named = web::navLines(s, drive, 3, gearNames, layout);
    EXPECT_EQ(named[1]["text"].toString(), juce::String(spec.channels[1].name).toUpperCase());
}

}  // namespace

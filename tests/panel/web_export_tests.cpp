/*
 * Exercises the web export's builders one at a time by calling them with small hand-made inputs
 * and reading the returned juce::var objects back. Key lists are compared through keysOf, order
 * included, because the exported text is meant to have a fixed key order. The WebValues tests
 * cover plain values, text and files, WebSprites and WebSweeps cover pictures, and WebFace covers
 * the knobs and keys of a face. The WebLineup tests need a running host and engine, which Lineup
 * builds from a record that each test may alter first. Expected values are either literals worked
 * out from the inputs or read from the same record the builder used.
 */
#include <map>

#include <gtest/gtest.h>

#include "app/var_json.h"
#include "constants/choice_lists.h"
#include "editor/setup/channel_hooks.h"
#include "panel/channel_rig.h"
#include "panel/console/web_export.h"
#include "panel/widgets/emblem.h"
#include "panel/widgets/webp_sprites.h"
#include "support/gui_paint.h"

namespace {

namespace web = velomamp::face::web;
using velomamp::face::FaceLayout;
using velomamp::face::KeyRecord;

juce::File tempFolder(const velotest::TempDir& temp) {
    return juce::File(temp.path().string());
}

// Text that does not parse becomes a void var, so later lookups give void values and fail their
// expectations instead of dereferencing an empty result.
juce::var parsed(const juce::String& text) {
    auto v = tarnwick::appkit::fromJsonText(text.toStdString());
    return v ? *v : juce::var();
}

// Names come out in the order the properties were set, which is what lets the tests pin key order.
// A var that is not an object gives an empty list, so a void result fails the comparison without a
// crash.
juce::StringArray keysOf(const juce::var& v) {
    juce::StringArray names;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties()) names.add(p.name.toString());
    return names;
}

TEST(WebValues, EncodingsKeepKeyOrderAndWidenFloatsUnchanged) {
    const auto r = web::rect({0.04f, 1.5f, 1672.0f, 941.0f});
    EXPECT_EQ(keysOf(r), juce::StringArray({"x", "y", "w", "h"}));
    // 0.04f is not exactly 0.04; widened to double it is about 0.0399999991. The expected side is
    // therefore widened the same way, and the next check would fail if the builder rounded or went
    // through short decimal text.
    EXPECT_EQ(static_cast<double>(r["x"]), static_cast<double>(0.04f));
    EXPECT_NE(static_cast<double>(r["x"]), 0.04);
    EXPECT_EQ(keysOf(web::namedRect({1, 2, 3, 4}, "nav")), juce::StringArray({"x", "y", "w", "h", "name"}));
    EXPECT_EQ(keysOf(web::point({3, 4})), juce::StringArray({"x", "y"}));
    EXPECT_EQ(keysOf(web::ring(0.3f, 0.66f, 0.06f)), juce::StringArray({"inner", "outer", "width"}));
    EXPECT_EQ(static_cast<double>(web::ring(0.3f, 0.66f, 0.06f)["outer"]), static_cast<double>(0.66f));

    // The document's own example, and alpha last.
    EXPECT_EQ(web::colourText(juce::Colour(0xffd9c8ffu)), "#d9c8ffff");
    // A juce::Colour is written alpha first, the text alpha last: the leading 59 of 0x59b9a6ff
    // moves to the end and gives "#b9a6ff59".
    EXPECT_EQ(web::colourText(juce::Colour(0x59b9a6ffu)), "#b9a6ff59");
    // Each channel keeps two digits, so small values must be padded: 01, 02 and 03, not 1, 2 and
    // 3.
    EXPECT_EQ(web::colourText(juce::Colour(0x00010203u)), "#01020300");

    // The JSON writer writes a widened float with all its digits.
    juce::var holder(new juce::DynamicObject());
    holder.getDynamicObject()->setProperty("keyTracking", static_cast<double>(0.04f));
    EXPECT_TRUE(juce::JSON::toString(holder, true, 15).contains("0.03999999910593033"));
}

TEST(WebValues, ParameterCarriesItsRangeOnlyWhenTheProcessorKnowsIt) {
    chantest::TestHost host;
    auto& apvts = host.parameters();
    auto* gain = apvts.getParameter("preamp_gain");
    // Fatal, because the range checks below dereference the pointer.
    ASSERT_NE(gain, nullptr);
    const auto known = web::parameter(apvts, "preamp_gain", 0.25f);
    EXPECT_EQ(keysOf(known), juce::StringArray({"param", "value", "min", "max"}));
    EXPECT_EQ(known["param"].toString(), "preamp_gain");
    EXPECT_EQ(static_cast<double>(known["value"]), 0.25);
    EXPECT_EQ(static_cast<double>(known["min"]), static_cast<double>(gain->getNormalisableRange().start));
    EXPECT_EQ(static_cast<double>(known["max"]), static_cast<double>(gain->getNormalisableRange().end));
    // An id the processor does not have is no error: the value still goes out, just without its
    // limits.
    EXPECT_EQ(keysOf(web::parameter(apvts, "no_such_id", 1.0f)), juce::StringArray({"param", "value"}));
}

TEST(WebValues, BoostLevelReadsTheParameterDefaultOrFallsBackToThree) {
    chantest::TestHost host;
    auto& apvts = host.parameters();
    const auto boost = web::boostLevel(apvts);
    EXPECT_EQ(keysOf(boost), juce::StringArray({"param", "levels", "default"}));
    // The list is pinned by its length and its two ends, -3 and 9.
    EXPECT_EQ(boost["levels"].size(), 5);
    EXPECT_EQ(static_cast<int>(boost["levels"][0]), -3);
    EXPECT_EQ(static_cast<int>(boost["levels"][4]), 9);
    auto* p = apvts.getParameter("out_boost");
    ASSERT_NE(p, nullptr);
    // A parameter keeps its default normalised to 0..1, so it has to be converted back to the
    // parameter's own units before it can match the exported number.
    EXPECT_EQ(static_cast<double>(boost["default"]),
              static_cast<double>(p->convertFrom0to1(p->getDefaultValue())));

    // A processor with an empty layout has no "out_boost", which forces the fallback path. The
    // fallback is the integer 3, and isInt tells it from a default read out of a parameter.
    chantest::TestProcessor bare(juce::AudioProcessorValueTreeState::ParameterLayout{});
    const auto fallback = web::boostLevel(bare.apvts);
    EXPECT_TRUE(fallback["default"].isInt());
    EXPECT_EQ(static_cast<int>(fallback["default"]), 3);
}

TEST(WebValues, SettlingTimeOfTheLightSpring) {
    // The light's own spring rises to 0.95 well inside a second; a stiffer one
    // sooner; one that never gets there stops at about five seconds.
    const float usual = web::settleSeconds(220.0f, 30.0f);
    EXPECT_GT(usual, 0.1f);
    EXPECT_LT(usual, 1.0f);
    EXPECT_LT(web::settleSeconds(900.0f, 60.0f), usual);
    // With stiffness 0 nothing pulls the light towards its target, so only the time limit can end
    // the search.
    for (float stiffness : {0.0f, 0.5f}) {
        SCOPED_TRACE(stiffness);
        const float never = web::settleSeconds(stiffness, 30.0f);
        // The limit is reached in steps of 1/60 second, so the result may pass 5 seconds by less
        // than one step. The 1e-4 below it allows for float error.
        EXPECT_GE(never, 5.0f - 1e-4f);
        EXPECT_LT(never, 5.0f + 1.0f / 60.0f);
    }
    // The result is a whole number of steps.
    EXPECT_NEAR(usual * 60.0f, std::round(usual * 60.0f), 1e-3);
}

TEST(WebValues, EmblemLightBoxAndSpringKeys) {
    // The outline spans x 10..140 and y 10..90, and the mark area inside it is 50 by 30 at (40,
    // 30). The box checks below follow from these two.
    std::vector<juce::Point<float>> outline{{10, 10}, {140, 12}, {130, 90}, {12, 80}};
    velomamp::face::Emblem emblem(outline, {40, 30, 50, 30});
    std::vector<juce::String> written;
    // Stands in for the real sprite output: it notes the name, checks the picture and returns a
    // path without touching the disk. It holds references to locals, so it must not outlive this
    // test.
    const web::SpriteWriter writer = [&](const juce::String& name, const juce::Image& image) {
        written.push_back(name);
        EXPECT_TRUE(image.isValid());
        return juce::var("sprites/" + name + ".webp");
    };

    // No light colour: no light image, no object.
    EXPECT_TRUE(web::emblemLight(emblem, writer).isVoid());
    EXPECT_TRUE(written.empty());

    emblem.litColour = juce::Colour(0xffff8a3du);
    const auto simple = web::emblemLight(emblem, writer);
    // A void result here can also mean that the picture could not be drawn on this machine. Since
    // a colour is now set, the test is skipped rather than failed.
    if (simple.isVoid()) GTEST_SKIP() << "the mark's picture cannot be drawn here";
    EXPECT_EQ(keysOf(simple), juce::StringArray({"sprite", "box", "lamp", "lights", "stiffness", "damping",
                                                 "riseSeconds", "fallSeconds", "how"}));
    EXPECT_EQ(written, std::vector<juce::String>{"emblem-lit"});
    EXPECT_EQ(simple["sprite"].toString(), "sprites/emblem-lit.webp");
    EXPECT_EQ(simple["lamp"].toString(), "#ff8a3dff");
    EXPECT_EQ(static_cast<double>(simple["riseSeconds"]), static_cast<double>(simple["fallSeconds"]));
    // One light colour transparent: the mark area grown by 5.
    EXPECT_EQ(static_cast<double>(simple["box"]["x"]), 35.0);
    EXPECT_EQ(static_cast<double>(simple["box"]["w"]), 60.0);
    EXPECT_EQ(static_cast<double>(simple["box"]["h"]), 40.0);

    // The emblem holds on to its lit picture and the scale it belongs to. Both are cleared before
    // asking again, so that the new colours are drawn and the earlier picture is not handed back.
    const auto relit = [&] {
        emblem.litCache = {};
        emblem.litCacheScale = 0;
        return web::emblemLight(emblem, writer);
    };
    emblem.faceFrom = juce::Colour(0xffffffffu);
    emblem.faceTo = juce::Colour(0xff9778ffu);
    const auto faceOnly = relit();
    ASSERT_FALSE(faceOnly.isVoid());
    // Setting the two face colours without a sheen is not enough to widen the box; it stays at the
    // grown mark area.
    EXPECT_EQ(static_cast<double>(faceOnly["box"]["w"]), 60.0);

    // Both opaque: the outline's bounds join in.
    emblem.sheenColour = juce::Colour(0x80ffffffu);
    // The union of the outline's bounds, 10..140 by 10..90, with the grown mark area, 35..95 by
    // 25..65, is just the outline's bounds. That gives 130 by 80 at (10, 10).
    const auto rich = relit();
    ASSERT_FALSE(rich.isVoid());
    EXPECT_EQ(static_cast<double>(rich["box"]["x"]), 10.0);
    EXPECT_EQ(static_cast<double>(rich["box"]["y"]), 10.0);
    EXPECT_EQ(static_cast<double>(rich["box"]["w"]), 130.0);
    EXPECT_EQ(static_cast<double>(rich["box"]["h"]), 80.0);

    // A sprite that was not written leaves "sprite" null.
    const auto unwritten =
        web::emblemLight(emblem, [](const juce::String&, const juce::Image&) { return juce::var(); });
    // A failed write loses only the picture's path; the object itself still comes back.
    ASSERT_FALSE(unwritten.isVoid());
    EXPECT_TRUE(unwritten["sprite"].isVoid());
}

TEST(WebValues, LookObjectKeysAndColours) {
    // Each pointer is given as inner radius, outer radius and width, the order web::ring takes
    // them in.
    const float drive[3] = {0.3f, 0.66f, 0.06f};
    const float tone[3] = {0.3f, 0.64f, 0.07f};
    // Filled by position, so the order of the members matters: the first colour comes back as
    // "labelLilac" and the fifth as the ink's "shade". Swapping two colours here would still
    // compile.
    web::Ink ink{juce::Colour(0xffc9b8f5u),
                 juce::Colour(0xffece9f6u),
                 juce::Colour(0xffff8a3du),
                 juce::Colour(0x40ffffffu),
                 juce::Colour(0xb2000000u),
                 0.4f,
                 0.85f};
    // Only the glow colour is passed in. The pointer's own colour, "#d9c8ffff", is not among the
    // arguments, so the check below pins a constant of the builder.
    const auto look = web::lookObject(drive, tone, juce::Colour(0xff9778ffu), ink);
    EXPECT_EQ(keysOf(look),
              juce::StringArray({"drivePointer", "tonePointer", "pointerColour", "pointerGlow", "handLight",
                                 "ink", "labelLilac", "labelPx", "keyTracking", "tuner"}));
    EXPECT_EQ(static_cast<double>(look["tonePointer"]["width"]), static_cast<double>(0.07f));
    EXPECT_EQ(look["pointerColour"].toString(), "#d9c8ffff");
    EXPECT_EQ(look["pointerGlow"].toString(), "#9778ffff");
    EXPECT_EQ(keysOf(look["ink"]), juce::StringArray({"words", "values", "state", "edge", "shade", "weight",
                                                      "leastAlpha", "edgeDrop"}));
    EXPECT_EQ(look["ink"]["shade"].toString(), "#000000b2");
    EXPECT_EQ(static_cast<int>(look["ink"]["edgeDrop"]), 1);
    EXPECT_EQ(look["labelLilac"].toString(), "#c9b8f5ff");
    // This is one float step above 26.125, so the exact comparison pins the result of float
    // arithmetic widened to double. Doing the same sum in double would change the last digits and
    // fail here.
    EXPECT_EQ(static_cast<double>(look["labelPx"]["px16"]), 26.125001907348633);
    EXPECT_EQ(static_cast<double>(look["keyTracking"]), 0.03999999910593033);
    const auto tuner = look["tuner"];
    // The three lilac tuner colours share b9a6ff and differ only in alpha: 59, cc and 99.
    EXPECT_EQ(tuner["idle"].toString(), "#b9a6ff59");
    EXPECT_EQ(tuner["quiet"].toString(), "#b9a6ffcc");
    EXPECT_EQ(tuner["numbers"].toString(), "#b9a6ff99");
    EXPECT_EQ(tuner["inTune"].toString(), "#5fc97aff");
    EXPECT_EQ(static_cast<double>(tuner["majorTickAlpha"]), 0.8999999761581421);
    EXPECT_EQ(static_cast<double>(tuner["minorTickAlpha"]), 0.4000000059604645);
}

TEST(WebValues, PosterWindowSentences) {
    const juce::String live = "the first frame";
    const juce::String still = "still: the still the app ships, as its STILL mode shows it";
    struct Case {
        int live, shot;
        juce::String expected;
    };
    // No live frames gives the still's sentence alone, as many live frames as shots gives the live
    // one alone, and anything between joins both. The {0, 0} row matters because there live equals
    // shot as well: the test for zero has to win.
    const Case cases[] = {
        {0, 3, still},
        {0, 0, still},
        {4, 4, "live: the first frame"},
        {2, 4,
         "live: the first frame; where a place's frame could not be had, the still (the still the app ships, "
         "as "
         "its STILL mode shows it)"},
    };
    // The expected sentence serves as the trace, so a failure shows which row it came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(web::posterWindowText(c.live, c.shot, live), c.expected);
    }
}

TEST(WebValues, PosterFilesNameTheLiveOrTheStillFiles) {
    const auto live = web::posterFiles("poster-2", true);
    EXPECT_EQ(keysOf(live), juce::StringArray({"poster", "poster1x", "posterHalf", "still", "hole"}));
    EXPECT_EQ(live["poster"].toString(), "poster-2.webp");
    EXPECT_EQ(live["poster1x"].toString(), "poster-2@1x.webp");
    EXPECT_EQ(live["posterHalf"].toString(), "poster-2@half.webp");
    EXPECT_EQ(live["still"]["poster"].toString(), "poster-2-still.webp");
    EXPECT_EQ(live["hole"]["posterHalf"].toString(), "poster-2-hole@half.webp");
    // Without a live frame the main names point at the still files, the same ones "still" lists. A
    // reader can load "poster" without knowing whether a live frame was had.
    const auto timedOut = web::posterFiles("poster", false);
    EXPECT_EQ(timedOut["poster"].toString(), "poster-still.webp");
    EXPECT_EQ(timedOut["posterHalf"].toString(), "poster-still@half.webp");
    EXPECT_EQ(timedOut["still"]["poster1x"].toString(), "poster-still@1x.webp");
}

TEST(WebValues, DocumentFileIsCrLfUtf8WithoutMarkAndReplacesTheOldOne) {
    velotest::TempDir temp;
    const auto file = tempFolder(temp).getChildFile("places.json");
    // 16000 bytes of old text, far longer than the new document. If the file were overwritten in
    // place and not cut short, the tail would remain and the search for "old" below would find it.
    file.replaceWithText(juce::String::repeatedString("old ", 4000));
    juce::var doc(new juce::DynamicObject());
    auto* o = doc.getDynamicObject();
    o->setProperty("format", "velomamp-web-face");
    // The literal is split because a hex escape takes every hex digit that follows: "\xa9a" would
    // swallow the "a" of "ampli".
    o->setProperty("name", juce::String::fromUTF8("Pr\xc3\xa9"
                                                  "ampli"));
    o->setProperty("nested", web::rect({0.04f, 1, 2, 3}));
    // A void property must survive as a null in the text and come back void, not be dropped or
    // turned into an empty string.
    o->setProperty("none", juce::var());
    ASSERT_TRUE(web::writeJsonFile(file, doc));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    // Makes sure there are three bytes to look at before the check for the UTF-8 byte order mark,
    // EF BB BF.
    ASSERT_GT(bytes.getSize(), 3u);
    EXPECT_FALSE(b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf);
    int lf = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (b[i] == '\n') {
            ++lf;
            // Fatal, since a line feed as the very first byte would make the next line read before
            // the buffer.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(b[i - 1], '\r') << "at byte " << i;
        }
    // Shows that the document really was spread over lines; with no line feeds the loop above
    // would have checked nothing.
    EXPECT_GT(lf, 5);
    const auto text = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), (int)bytes.getSize());
    EXPECT_FALSE(text.contains("old"));
    const auto back = parsed(text);
    EXPECT_EQ(back["name"].toString(), juce::String::fromUTF8("Pr\xc3\xa9"
                                                              "ampli"));
    EXPECT_EQ(static_cast<double>(back["nested"]["x"]), static_cast<double>(0.04f));
    EXPECT_TRUE(back["none"].isVoid());

    // Plain text the same way, with no line end added.
    const auto done = tempFolder(temp).getChildFile("done.txt");
    ASSERT_TRUE(web::writeTextFile(done, "done"));
    // Four bytes for four letters: neither a line end nor a byte order mark was added.
    EXPECT_EQ(done.getSize(), 4);
    // Missing folders are not created on the way; the write reports failure.
    EXPECT_FALSE(web::writeTextFile(tempFolder(temp).getChildFile("no/such/folder/x.txt"), "x"));
}

TEST(WebSprites, TheEncoderRunsItsSlowestMethodUnlessATestLowersIt) {
    // The method is one setting for the whole process, so this expects that no earlier test has
    // left it changed.
    EXPECT_EQ(velomamp::face::webPMethod(), 6);
    // Values are clamped to 0..6: 9 becomes 6, and -1 below becomes 0.
    velomamp::face::setWebPMethod(9);
    EXPECT_EQ(velomamp::face::webPMethod(), 6);
    velomamp::face::setWebPMethod(-1);
    EXPECT_EQ(velomamp::face::webPMethod(), 0);
    // Puts the slowest method back, or the later tests in this process would encode with method 0.
    velomamp::face::setWebPMethod(6);
}

TEST(WebSprites, NamesThatWouldLeaveTheFolderWriteNothing) {
    velotest::TempDir temp;
    const auto folder = tempFolder(temp).getChildFile("export");
    juce::Image image(juce::Image::ARGB, 8, 8, true);
    image.clear(image.getBounds(), juce::Colours::red);
    // The name that must work. The returned path is relative to the export folder and uses a
    // forward slash, as the document needs it.
    EXPECT_EQ(velomamp::face::spriteFile(folder, "knob-drive", image).toString(), "sprites/knob-drive.webp");
    // The last name begins like an ordinary subfolder and climbs out only later, so looking at the
    // start of a name is not enough. Seen from "sprites", "a/../../b" ends up one level above it.
    for (const char* name : {"../../escape", "../outside", "a/../../b"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(velomamp::face::spriteFile(folder, name, image).isVoid());
    }
    // juce::File::getChildFile given an absolute path returns that path and ignores the folder, so
    // an absolute name would escape without any "..".
    const auto absolute = tempFolder(temp).getChildFile("beside");
    for (const juce::String& name :
         {juce::String("../escape"), juce::String("a/../../b"), absolute.getFullPathName()}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(velomamp::face::spriteVariant(folder, name, image, "k", 80).isVoid());
    }
    // Only the one good sprite, inside the folder; nothing beside it.
    EXPECT_EQ(tempFolder(temp).findChildFiles(juce::File::findFiles, true).size(), 1);
    // Comes after the file count above because a good variant writes files of its own, which would
    // upset the count of one.
    EXPECT_FALSE(velomamp::face::spriteVariant(folder, "cabin", image, "cabin", 80).isVoid());
    EXPECT_TRUE(folder.getChildFile("cabin@half.webp").existsAsFile());
}

TEST(WebSweeps, ControlsWithFewerThanTwoValuesDrawAFlatLineAtHalfHeight) {
    FaceLayout::Knob knob;
    // The picture has the size of the label box at two pixels to the unit, so 80 by 28 gives 160
    // by 56.
    knob.labelBounds = {100, 200, 80, 28};
    for (const auto& values : {std::vector<float>{}, std::vector<float>{0.9f}}) {
        knob.curve = values;
        const auto image = web::sweepImage(knob, 16.0f, juce::Colours::white);
        ASSERT_EQ(image.getWidth(), 160);
        ASSERT_EQ(image.getHeight(), 56);
        const auto ink = velo::test::litBounds(image);
        // The edges of an empty box mean nothing, so the test stops here if no pixel was drawn.
        ASSERT_FALSE(ink.isEmpty());
        // min(80, 52) = 52 units wide, centred: x 14..66, so 28..132 pixels.
        EXPECT_NEAR(ink.getX(), 28, 3);
        EXPECT_NEAR(ink.getRight(), 132, 3);
        // Half of the 56 pixel height. Together with the height limit below this tells a flat line
        // from a curve.
        EXPECT_NEAR(ink.getCentreY(), 28, 1);
        EXPECT_LE(ink.getHeight(), 6);
    }
    // A rising curve fills the curve's height, bottom to top.
    knob.curve = {0.0f, 0.5f, 1.0f};
    const auto rising = velo::test::litBounds(web::sweepImage(knob, 16.0f, juce::Colours::white));
    // The curve is 16 units high about the middle of the 28 unit box: 14 - 8 = 6 and 14 + 8 = 22
    // units, so pixels 12 to 44.
    EXPECT_NEAR(rising.getY(), 2 * (14 - 8), 3);
    EXPECT_NEAR(rising.getBottom(), 2 * (14 + 8), 3);
    // A curve box of no size gives no picture.
    knob.labelBounds = {0, 0, 0, 28};
    EXPECT_FALSE(web::sweepImage(knob, 16.0f, juce::Colours::white).isValid());
}

TEST(WebFace, KeysBoundToSwitchesOwnKeysAndDarkKeys) {
    FaceLayout layout;
    layout.knobScale = 0.75f;
    layout.keyScale = 0.9f;
    FaceLayout::Knob knob;
    knob.knobBounds = {1, 2, 3, 4};
    knob.labelBounds = {5, 6, 7, 8};
    knob.caption = "BASS";
    knob.index = 0;
    knob.paramId = "preamp_meas1";
    // Two copies of one knob; the second gets its own index and parameter below, so the tones can
    // be told apart.
    layout.knobs = {knob, knob};
    layout.knobs[1].index = 1;
    layout.knobs[1].paramId = "preamp_meas2";
    for (int i = 0; i < 6; ++i) {
        FaceLayout::Caption caption;
        caption.keyBounds = {10.0f * static_cast<float>(i), 0, 10, 10};
        caption.text = "key" + juce::String(i);
        layout.captions.push_back(caption);
    }
    // The first two captions belong to no key. Key i takes caption i + 2, so the six captions
    // serve exactly the four key records below.
    layout.firstKeyCaption = 2;

    std::vector<KeyRecord> keys(4);
    // Switches count from 0 here but from 1 in the parameter ids: control 1 is exported as
    // "preamp_sel2" and control 0 as "preamp_sel1".
    keys[0].control = 1;  // a radio key of switch 1
    keys[0].controlName = "Voice";
    keys[0].onIndex = 2;
    keys[1].control = 0;  // an on/off key of switch 0
    keys[1].controlName = "Boost";
    keys[1].onIndex = 1;
    keys[1].offIndex = 0;
    keys[2].label = "Bright";  // the product's own key
    keys[3].label = "Fat";     // a switch this device lacks
    keys[3].absent = true;

    // Counts the calls for a knob's icon, which must be one per knob. The second knob gets a void
    // icon and must still be listed.
    int icons = 0;
    const auto face = web::faceObject(layout, keys, "", [&](const FaceLayout::Knob& k) {
        ++icons;
        return k.index == 0 ? juce::var("sprites/tone-0-0.webp") : juce::var();
    });
    EXPECT_EQ(keysOf(face), juce::StringArray({"tones", "toneScale", "keys", "keyScale", "frame"}));
    EXPECT_EQ(icons, 2);
    ASSERT_EQ(face["tones"].size(), 2);
    EXPECT_EQ(keysOf(face["tones"][0]), juce::StringArray({"box", "label", "icon", "text", "tone", "param"}));
    EXPECT_EQ(face["tones"][0]["icon"].toString(), "sprites/tone-0-0.webp");
    EXPECT_TRUE(face["tones"][1]["icon"].isVoid());
    EXPECT_EQ(static_cast<int>(face["tones"][1]["tone"]), 1);
    EXPECT_EQ(static_cast<double>(face["toneScale"]), 0.75);

    const auto list = face["keys"];
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(static_cast<double>(list[0]["box"]["x"]), 20.0);  // starts at the first framed key
    EXPECT_EQ(keysOf(list[0]), juce::StringArray({"box", "label", "text", "control", "param", "lit"}));
    EXPECT_EQ(list[0]["param"].toString(), "preamp_sel2");
    EXPECT_EQ(static_cast<int>(list[0]["lit"]), 2);
    // "off" appears only for the key that was given an offIndex; a radio key has no value to go
    // back to.
    EXPECT_EQ(keysOf(list[1]), juce::StringArray({"box", "label", "text", "control", "param", "lit", "off"}));
    EXPECT_EQ(list[1]["param"].toString(), "preamp_sel1");
    EXPECT_EQ(static_cast<int>(list[1]["off"]), 0);
    EXPECT_EQ(keysOf(list[2]), juce::StringArray({"box", "label", "text", "own"}));
    // An absent key is still listed, so it keeps its place and its text, but it carries "dark" and
    // "says" in place of a switch to drive.
    EXPECT_EQ(keysOf(list[3]), juce::StringArray({"box", "label", "text", "dark", "says"}));
    EXPECT_EQ(list[3]["says"].toString(), "FAT  ");  // an empty suffix still leaves the two spaces
    EXPECT_TRUE(face["frame"].isVoid());

    // Until now the layout had no key plate, which gave the void "frame" above. The same face is
    // built again with one, and with a suffix for the absent key.
    layout.keyPlate = {100, 600, 400, 80};
    const auto framed =
        web::faceObject(layout, keys, "(not on this amp)", [](const auto&) { return juce::var(); });
    EXPECT_EQ(static_cast<double>(framed["frame"]["w"]), 400.0);
    EXPECT_EQ(framed["keys"][3]["says"].toString(), "FAT  (not on this amp)");
}

// The line-up over this product's real channel record and the channel model.
struct Lineup {
    // The order of these members matters. They are destroyed last to first: the engine goes before
    // the host it was built on, and the host before the spec whose address it was given.
    velomamp::kestwell::RoverSpec spec;
    std::unique_ptr<chantest::TestHost> host;
    std::unique_ptr<velomamp::channels::Engine> engine;

    explicit Lineup(velomamp::kestwell::RoverSpec s) : spec(std::move(s)) {
        // The host gets the address of the member, not of the parameter s, which has been moved
        // from and ends with the constructor.
        host = std::make_unique<chantest::TestHost>(chantest::productDevices(), &spec);
        engine = velomamp::kestwell::buildChannels(*host);
    }
    velomamp::channels::Channels& channels() { return engine->channels; }
    juce::var channel(int c) {
        // The face is passed through as a plain string, so a test can see that it lands in the
        // object unchanged.
        return web::channelObject(channels(), host->parameters(), c, juce::var("face"));
    }
};

// Copies the record out while the probe host and the temporary engine are still alive; both are
// gone once this returns. Callers can then alter their copy freely.
velomamp::kestwell::RoverSpec productSpec() {
    chantest::TestHost probe;
    return *velomamp::kestwell::buildChannels(probe)->channels.spec;
}

TEST(WebLineup, ChannelObjectsFollowTheRecord) {
    Lineup rig(productSpec());
    auto& ch = rig.channels();
    ASSERT_GE(ch.count(), 2);
    for (int c = 0; c < ch.count(); ++c) {
        SCOPED_TRACE(c);
        const auto o = rig.channel(c);
        EXPECT_EQ(keysOf(o), juce::StringArray({"name", "pack", "held", "pair", "hot", "reverb", "reverbMix",
                                                "delayMix", "drive", "tones", "face", "switches"}));
        const auto& e = ch.entry(c);
        EXPECT_EQ(o["name"].toString(), juce::String(e.name));
        EXPECT_EQ(o["pack"].toString(), juce::String(e.device));
        EXPECT_EQ(static_cast<bool>(o["hot"]), e.highGain);
        if (rig.spec.channelsFixed) {
            // Flipping the lowest bit pairs neighbours: 0 with 1, 2 with 3, and back.
            EXPECT_EQ(static_cast<int>(o["pair"]), c ^ 1);
        } else {
            EXPECT_TRUE(o["pair"].isVoid());
        }
        // "held" has a single property named after the setting itself, or none when the channel
        // holds no setting.
        EXPECT_EQ(keysOf(o["held"]).size(), e.settingName != nullptr ? 1 : 0);
        if (e.settingName != nullptr) {
            EXPECT_EQ(o["held"][e.settingName].toString(), juce::String(e.settingValue));
        }
        EXPECT_EQ(o["drive"]["param"].toString(), "preamp_gain");
        EXPECT_EQ(static_cast<double>(o["drive"]["value"]),
                  static_cast<double>(ch.channelDefault(c, "preamp_gain")));
        // The default is a number that indexes the list of reverb names, so it is cast before the
        // lookup.
        EXPECT_EQ(o["reverb"].toString(),
                  velomamp::ChoiceLists::reverbTypes[static_cast<int>(ch.channelDefault(c, "reverb_type"))]);
        const auto names = ch.measLabels(c);
        ASSERT_EQ(o["tones"].size(), names.size());
        for (int k = 0; k < names.size(); ++k) {
            EXPECT_EQ(o["tones"][k]["name"].toString(), names[k]);
            EXPECT_EQ(o["tones"][k]["param"].toString(), ch.measEq(c, k));
            // The limits are written only for parameters the processor knows, so this also shows
            // that the tone's id is a real one.
            EXPECT_TRUE(o["tones"][k].hasProperty("min"));
        }
        const auto selectors = ch.selectors(c);
        ASSERT_EQ(o["switches"].size(), static_cast<int>(selectors.size()));
        for (size_t s = 0; s < selectors.size(); ++s) {
            const auto sw = o["switches"][static_cast<int>(s)];
            EXPECT_EQ(keysOf(sw), juce::StringArray({"name", "values", "opening", "held"}));
            EXPECT_EQ(sw["values"].size(), selectors[s].options.size());
            EXPECT_EQ(static_cast<int>(sw["opening"]), selectors[s].defaultIndex);
        }
        EXPECT_EQ(o["face"].toString(), "face");
    }
}

TEST(WebLineup, PairsAndStagesThatAreSwitchedOff) {
    auto paired = productSpec();
    paired.channelsFixed = true;
    while (paired.channels.size() < 6) paired.channels.push_back(paired.channels.back());
    // Padding above and cutting here leave exactly six channels whatever the product has, so the
    // list of pairs below can be written out.
    paired.channels.resize(6);
    paired.stageDefaults = {{"reverb_present", 0.0f}};
    paired.channels[0].reverbMix = 0.4f;
    paired.channels[0].delayMix = 0.3f;
    Lineup rig(paired);
    std::vector<int> pairs;
    for (int c = 0; c < 6; ++c) {
        const auto o = rig.channel(c);
        pairs.push_back(static_cast<int>(o["pair"]));
        // A stage that is switched off gives the integer 0. On channel 0 this overrides the 0.4
        // set above.
        EXPECT_TRUE(o["reverbMix"].isInt());
        EXPECT_EQ(static_cast<int>(o["reverbMix"]), 0);
    }
    EXPECT_EQ(pairs, (std::vector<int>{1, 0, 3, 2, 5, 4}));
    // The record says nothing about the delay stage, so it counts as present and the channel's own
    // 0.3 stays.
    EXPECT_EQ(static_cast<double>(rig.channel(0)["delayMix"]), static_cast<double>(0.3f));

    auto unpaired = productSpec();
    unpaired.channelsFixed = false;
    // The delay value sits right on the boundary: 0.5 counts as off and 1.0 as on, so the delay
    // mix below is 0 in spite of the 0.3.
    unpaired.stageDefaults = {{"reverb_present", 1.0f}, {"delay_present", 0.5f}};
    unpaired.channels[0].reverbMix = 0.4f;
    unpaired.channels[0].delayMix = 0.3f;
    Lineup open(unpaired);
    EXPECT_TRUE(open.channel(0)["pair"].isVoid());
    EXPECT_TRUE(open.channel(1)["pair"].isVoid());
    EXPECT_EQ(static_cast<double>(open.channel(0)["reverbMix"]), static_cast<double>(0.4f));
    EXPECT_EQ(static_cast<int>(open.channel(0)["delayMix"]), 0);
    EXPECT_TRUE(web::stagePresent(open.channels(), "reverb_present"));
    EXPECT_FALSE(web::stagePresent(open.channels(), "delay_present"));
    // A stage the record does not list counts as present.
    EXPECT_TRUE(web::stagePresent(open.channels(), "other_present"));
}

TEST(WebLineup, FixedCabinetSlotsAndTheDefaultCabinet) {
    auto spec = productSpec();
    spec.fixedCabs = true;
    ASSERT_GE(spec.cabSlots.size(), 2u);
    Lineup rig(spec);
    const auto cabs = web::cabinetObjects(rig.channels(), rig.host->dataFolder().getChildFile("IRs"));
    ASSERT_EQ(cabs.size(), static_cast<int>(spec.cabSlots.size()));
    for (int i = 0; i < cabs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keysOf(cabs[i]), juce::StringArray({"file", "name", "folder"}));
        const char* preset = spec.cabSlots[static_cast<size_t>(i)].preset;
        // A slot may have no preset. It is still exported, with an empty file name and the name
        // the channels give that slot.
        EXPECT_EQ(cabs[i]["file"].toString(), preset != nullptr ? juce::String(preset) : juce::String());
        EXPECT_EQ(cabs[i]["name"].toString(), rig.channels().cabSlotName(i));
        EXPECT_EQ(cabs[i]["folder"].toString(), "");
    }

    // The default channel names a slot with a name: that name; no slot named
    // (slot 0): the first slot's name.
    auto named = spec;
    // Gives each slot a preset before the two that matter are renamed, so no slot is left unnamed
    // to affect the choice.
    for (auto& slot : named.cabSlots) slot.preset = "Slot Cabinet";
    named.cabSlots[0].preset = "First Cabinet";
    named.cabSlots[1].preset = "Second Cabinet";
    named.channels[static_cast<size_t>(named.defaultChannel)].cabSlot = 1;
    // The temporary Lineup lives until the end of the full expression, so the reference from
    // channels() stays valid throughout the call.
    EXPECT_EQ(web::defaultCabinet(Lineup(named).channels()), "Second Cabinet");
    named.channels[static_cast<size_t>(named.defaultChannel)].cabSlot = 0;
    EXPECT_EQ(web::defaultCabinet(Lineup(named).channels()), "First Cabinet");
    // Slot 99 lies beyond the slots, which leaves the record's own default cabinet as the answer.
    named.channels[static_cast<size_t>(named.defaultChannel)].cabSlot = 99;
    named.defaultCab = "fallback";
    EXPECT_EQ(web::defaultCabinet(Lineup(named).channels()), "fallback");
}

TEST(WebLineup, UserCabinetsWithCleanedNamesAndFolders) {
    Lineup rig(chantest::fileCabinetSpec());
    const auto irs = rig.host->dataFolder().getChildFile("IRs");
    // Three shapes of leading number: digits with an underscore, digits with a spaced dash inside
    // a subfolder, and digits alone. The first two lose their number; the last would have nothing
    // left.
    for (const char* name : {"07_Deep-Box_4x12.wav", "sub/dir/12 - Bright.wav", "2024.wav"}) {
        const auto f = irs.getChildFile(name);
        // "sub/dir" does not exist yet, and the file cannot be written without it.
        f.getParentDirectory().createDirectory();
        // 64 zero bytes are no real recording, but they are enough here, since the listing is
        // checked by names and folders only.
        juce::MemoryBlock data(64, true);
        f.replaceWithData(data.getData(), data.getSize());
    }
    rig.channels().userIrFolder();
    const auto cabs = web::cabinetObjects(rig.channels(), irs);
    // Keyed by file name so that the checks do not depend on the order in which the folder is
    // listed.
    std::map<juce::String, std::pair<juce::String, juce::String>> byFile;
    for (int i = 0; i < cabs.size(); ++i)
        byFile[cabs[i]["file"].toString()] = {cabs[i]["name"].toString(), cabs[i]["folder"].toString()};
    EXPECT_EQ(cabs.size(), rig.channels().irFiles.size());
    // Checked first and fatally, because operator[] on the map would quietly insert an empty pair
    // for a missing name.
    ASSERT_EQ(byFile.count("Deep-Box_4x12"), 1u);
    // The file name loses its number but keeps its dash and underscore; only the shown name has
    // them turned into spaces.
    EXPECT_EQ(byFile["Deep-Box_4x12"].first, "Deep Box 4x12");
    EXPECT_EQ(byFile["Deep-Box_4x12"].second, "");
    ASSERT_EQ(byFile.count("Bright"), 1u);
    // The folder is given relative to the IRs folder, with forward slashes, and is empty for a
    // file at the top.
    EXPECT_EQ(byFile["Bright"].second, "sub/dir");
    ASSERT_EQ(byFile.count("2024"), 1u);  // nothing follows the digits: kept whole
    EXPECT_EQ(web::defaultCabinet(rig.channels()), juce::String(rig.spec.defaultCab));

    const auto delay = web::delayObject(rig.channels());
    EXPECT_EQ(keysOf(delay), juce::StringArray({"division", "bpm"}));
    // The parameter holds a float, so it is rounded to the nearest whole number before it can
    // index the list of divisions.
    const int div = static_cast<int>(std::nearbyint(rig.channels().channelDefault(0, "delay_div")));
    EXPECT_EQ(delay["division"].toString(), velomamp::ChoiceLists::delayDivisions[div]);
}

}  // namespace

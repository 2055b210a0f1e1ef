// The web export over a real console and processor, headless: started by the
// environment variable, the document's structure, the files it writes (and
// nothing outside its folder), the poster sequence with live, late and
// missing frames, and a console that goes away in the middle.

#include <cstdlib>

#include <gtest/gtest.h>

#include "panel/channel_rig.h"
#include "panel/console/console.h"
#include "panel/console_rig.h"
#include "panel/widgets/webp_sprites.h"
#include "processor/amp_processor.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using velomamp::AmpProcessor;
using velomamp::face::Console;

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

constexpr const char* exportVariable = "VELOMAMP_WEB_EXPORT";

// A picture that leaves the scene's window (the top 300 units) open but for
// a green square in its corner, and is dark grey below it.
class SquarePicture : public velomamp::face::Picture {
protected:
    void drawFace(juce::Graphics& g) override {
        g.setColour(juce::Colour(0xff202020u));
        g.fillRect(0, 300, 1672, 641);
        g.setColour(juce::Colours::lime);
        g.fillRect(0, 0, 100, 100);
    }
};

// The console tests' layout, with everything at the top moved below the
// window the posters show the scene through (0, 0, 1672, 300).
Console::Places webPlaces() {
    Console::Places p = consoletest::testPlaces();
    p.undoCentre = {100, 400};
    p.redoCentre = {160, 400};
    p.redoBounds = {};
    p.registerCentres = {{{240, 400}, {300, 400}, {360, 400}, {420, 400}}};
    p.inputMeter = {20, 320, 20, 150};
    p.inputFader = {50, 320, 40, 150};
    p.outputMeter = {1600, 320, 20, 150};
    p.outputFader = {1540, 320, 40, 150};
    p.meterDots = 8;
    p.meterDotSize = 9;
    p.tuner = {700, 320, 260, 120};
    p.tunerPivot = {830, 420};
    p.tunerNeedleLength = 90;
    p.tunerSweep = 1.012f;
    p.tunerReadout = {800, 430, 60, 20};
    p.versionLegend = {1400, 880, 100, 24};
    p.loadLegend = {1200, 880, 100, 24};
    p.memoryLegend = {1300, 880, 100, 24};
    p.presetLegend = {1000, 880, 160, 24};
    p.missingSwitchNote = "(not here)";
    return p;
}

juce::Image solid(int w, int h, juce::Colour c) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), c);
    return image;
}

// A console on a processor whose three channel devices are installed, in a
// user data folder of its own; `out` is where the export goes.
struct WebRig {
    // These tests check what is written, not how small: the encoder's
    // quickest method keeps pictures of the whole face fast.
    struct Quick {
        Quick() { velomamp::face::setWebPMethod(0); }
        ~Quick() { velomamp::face::setWebPMethod(6); }
    } quick;
    velotest::TempDir dir;
    juce::File root{juce::String(dir.path().string())};
    juce::File out = root.getChildFile("export/deeper/face");
    velomamp::Product product = consoletest::consoleProduct();
    velomamp::device::FolderRoots roots;
    std::unique_ptr<AmpProcessor> processor;
    juce::Image drive = solid(64, 64, juce::Colours::red), tone = solid(32, 32, juce::Colours::blue);
    juce::Image sliderCap = solid(20, 10, juce::Colours::white),
                faderCap = solid(10, 20, juce::Colours::grey);
    juce::Image lamp = solid(12, 12, juce::Colours::orange);
    Console::Look look;

    WebRig() {
        roots.userData = root.getChildFile("user");
        chantest::installChannelDevices(roots);
        processor = std::make_unique<AmpProcessor>(product, roots);
        look.driveKnobArt = &drive;
        look.knobArt = &tone;
        look.sliderCapArt = &sliderCap;
        look.faderCapArt = &faderCap;
        look.lampArt = {&lamp, nullptr, &lamp, nullptr};
        look.emblem.lit = juce::Colour(0xffff8a3du);
    }

    template <typename C = Console>
    std::unique_ptr<C> console() {
        return std::make_unique<C>(*processor, std::make_unique<SquarePicture>(), webPlaces(), look);
    }

    // Runs the message loop until "done.txt" appears (at most `ms`).
    bool waitForDone(int ms = 3000) const {
        for (int waited = 0; waited < ms && !out.getChildFile("done.txt").existsAsFile(); waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return out.getChildFile("done.txt").existsAsFile();
    }

    // The document as written, its keys in the file's order.
    juce::var document() const { return juce::JSON::parse(out.getChildFile("places.json")); }
};

// Sets the variable for one scope.
struct ScopedVariable {
    ScopedVariable(const juce::String& value) { setenv(exportVariable, value.toRawUTF8(), 1); }
    ~ScopedVariable() { unsetenv(exportVariable); }
};

juce::StringArray keysOf(const juce::var& v) {
    juce::StringArray names;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties()) names.add(p.name.toString());
    return names;
}

juce::StringArray everyFile(const juce::File& folder) {
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
        names.add(f.getRelativePathFrom(folder).replaceCharacter('\\', '/'));
    names.sort(false);
    return names;
}

TEST(WebExportConsole, TheVariableStartsOneExportIntoItsFolder) {
    WebRig rig;
    ScopedVariable variable(rig.out.getFullPathName());
    auto console = rig.console();
    // Posted: nothing happens inside the constructor.
    EXPECT_FALSE(rig.out.exists());
    ASSERT_TRUE(rig.waitForDone());
    EXPECT_EQ(rig.out.getChildFile("done.txt").loadFileAsString(), "done");

    const auto doc = rig.document();
    ASSERT_TRUE(doc.isObject());
    const auto keys = keysOf(doc);
    const juce::StringArray head{"format",    "schema",      "stage",   "cabin",      "cabin1x",
                                 "cabinHalf", "cabinScale",  "drive",   "keys",       "keySize",
                                 "holes",     "holeKeySize", "sliders", "sliderNames"};
    for (int i = 0; i < head.size(); ++i) EXPECT_EQ(keys[i], head[i]) << i;
    const juce::StringArray tail{"lineup",  "boostLevel",    "look",        "world",
                                 "posters", "posterPatches", "spriteBounds"};
    ASSERT_GE(keys.size(), tail.size());
    for (int i = 0; i < tail.size(); ++i) EXPECT_EQ(keys[keys.size() - tail.size() + i], tail[i]) << tail[i];
    EXPECT_EQ(doc["format"].toString(), "velomamp-web-face");
    EXPECT_EQ(static_cast<int>(doc["schema"]), 4);
    EXPECT_EQ(static_cast<double>(doc["stage"]["w"]), 1672.0);
    EXPECT_EQ(doc["cabin1x"].toString(), "cabin@1x.webp");
    EXPECT_EQ(doc["emblemLit"]["sprite"].toString(), "sprites/emblem-lit.webp");
    EXPECT_EQ(doc["emblemLit"]["lamp"].toString(), "#ff8a3dff");
    EXPECT_TRUE(doc["spriteBounds"].hasProperty("emblem-lit"));
    EXPECT_EQ(doc["keys"].size(), 2);
    EXPECT_EQ(doc["holes"].size(), 6);
    EXPECT_EQ(doc["lamps"].size(), 4);
    EXPECT_EQ(static_cast<int>(doc["meterDots"]["count"]), 8);
    EXPECT_EQ(static_cast<double>(doc["tunerDial"]["reach"]), 90.0);
    EXPECT_NEAR(static_cast<double>(doc["tunerDial"]["sweep"]), static_cast<double>(1.012f), 1e-12);
    // No poster window: no poster keys, and an empty list of posters.
    for (const char* key : {"poster", "poster1x", "posterHalf", "posterStill", "posterHole", "posterWindow"})
        EXPECT_FALSE(doc.hasProperty(key)) << key;
    EXPECT_EQ(doc["posters"].size(), 0);
    EXPECT_TRUE(doc["world"].isObject());
    EXPECT_EQ(keysOf(doc["world"]).size(), 0);

    // The line-up: one channel per entry of the record, each with its face.
    const auto& channels = console->channels;
    const auto lineup = doc["lineup"];
    int tones = 0;
    for (int c = 0; c < channels.count(); ++c) tones += lineup["channels"][c]["face"]["tones"].size();
    EXPECT_GT(tones, 0) << "the channels' devices give the face its tone controls";
    ASSERT_EQ(lineup["channels"].size(), channels.count());
    EXPECT_GE(static_cast<int>(lineup["cabSteps"]), 2);
    EXPECT_EQ(static_cast<int>(lineup["cabSteps"]), juce::jmax(2, lineup["cabinets"].size()));
    for (int c = 0; c < channels.count(); ++c) {
        SCOPED_TRACE(c);
        const auto channel = lineup["channels"][c];
        EXPECT_EQ(channel["name"].toString(), juce::String(channels.entry(c).name));
        const auto face = channel["face"];
        EXPECT_EQ(keysOf(face), juce::StringArray({"tones", "toneScale", "keys", "keyScale", "frame"}));
        // Every control's sweep sprite is written and named in spriteBounds.
        for (const auto& tone : *face["tones"].getArray()) {
            const juce::String name = "tone-" + juce::String(c) + "-" + tone["tone"].toString();
            EXPECT_EQ(tone["icon"].toString(), "sprites/" + name + ".webp");
            EXPECT_TRUE(rig.out.getChildFile("sprites/" + name + ".webp").existsAsFile()) << name;
            EXPECT_TRUE(doc["spriteBounds"].hasProperty(name)) << name;
        }
    }

    // Files: the cabin in three sizes, the sprites of the Look (lamps only
    // where the Look has one), the document and the marker.
    const auto cabin = velomamp::face::readWebP(rig.out.getChildFile("cabin.webp"));
    ASSERT_TRUE(cabin.isValid());
    EXPECT_EQ(cabin.getWidth(), 3344);
    EXPECT_EQ(cabin.getHeight(), 1882);
    EXPECT_GT(cabin.getPixelAt(100, 100).getGreen(), 200);  // the picture's square at scale 2
    EXPECT_LT(cabin.getPixelAt(300, 300).getAlpha(), 10);
    EXPECT_EQ(velomamp::face::readWebP(rig.out.getChildFile("cabin@1x.webp")).getWidth(), 1672);
    EXPECT_EQ(velomamp::face::readWebP(rig.out.getChildFile("cabin@half.webp")).getHeight(), 470);
    for (const char* sprite : {"knob-drive", "knob-tone", "slider-cap", "fader-cap", "lamp-0", "lamp-2"}) {
        EXPECT_TRUE(rig.out.getChildFile(juce::String("sprites/") + sprite + ".webp").existsAsFile())
            << sprite;
        EXPECT_TRUE(doc["spriteBounds"].hasProperty(sprite)) << sprite;
    }
    EXPECT_FALSE(rig.out.getChildFile("sprites/lamp-1.webp").exists());
    EXPECT_EQ(static_cast<double>(doc["spriteBounds"]["knob-drive"]["w"]), 64.0);

    // Patches: "history" first, then the console's widgets that are shown.
    const auto patches = doc["posterPatches"];
    ASSERT_GE(patches.size(), 1);
    EXPECT_EQ(patches[0]["name"].toString(), "history");
    EXPECT_EQ(keysOf(patches[0]), juce::StringArray({"x", "y", "w", "h", "name"}));

    // Nothing is written outside the folder: the rig's root holds the user
    // data and the export only.
    for (const auto& f : rig.root.findChildFiles(juce::File::findFiles, true))
        EXPECT_TRUE(f.isAChildOf(rig.out) || f.isAChildOf(rig.roots.userData)) << f.getFullPathName();
    // The document ends each line with CR LF.
    const auto text = rig.out.getChildFile("places.json").loadFileAsString();
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1);
    // Floats are written widened, with every digit of the double.
    EXPECT_TRUE(text.contains("\"sweep\": " + juce::JSON::toString(static_cast<double>(1.012f))));
}

TEST(WebExportConsole, AnEmptyOrMissingVariableExportsNothing) {
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        SCOPED_TRACE(value == nullptr ? "unset" : "empty");
        WebRig rig;
        if (value != nullptr)
            setenv(exportVariable, value, 1);
        else
            unsetenv(exportVariable);
        auto console = rig.console();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_TRUE(console->webDocument.isVoid());
        EXPECT_TRUE(console->spriteBounds.empty());
        EXPECT_FALSE(rig.out.exists());
        unsetenv(exportVariable);
    }
}

TEST(WebExportConsole, AnUnwritableFolderWritesNothingAndLeavesTheSpritesNull) {
    WebRig rig;
    rig.root.getChildFile("plain-file").replaceWithText("x");
    const auto blocked = rig.root.getChildFile("plain-file/export");
    auto console = rig.console();
    console->exportForWeb(blocked);
    ASSERT_TRUE(console->webDocument.isObject());
    EXPECT_TRUE(console->spriteBounds.empty());
    EXPECT_EQ(keysOf(console->webDocument["spriteBounds"]).size(), 0);
    EXPECT_EQ(console->webDocument["cabin"].toString(), "cabin.webp");  // the names stay
    for (const auto& channel : *console->webDocument["lineup"]["channels"].getArray())
        for (const auto& tone : *channel["face"]["tones"].getArray()) EXPECT_TRUE(tone["icon"].isVoid());
    ASSERT_TRUE(console->webDocument["emblemLit"].isObject());
    EXPECT_TRUE(console->webDocument["emblemLit"]["sprite"].isVoid());
    EXPECT_FALSE(blocked.exists());
}

// A product editor's hook that shows a scene through the face: a red live
// frame, a blue still, a window at the top and one place. The main poster's
// frame never comes in time; the place's comes back inside grab itself.
class SceneConsole : public Console {
public:
    using Console::Console;

    juce::Component shown, alreadyHidden;
    std::vector<int> posed;
    std::vector<int> grabbed;
    std::vector<bool> visibleDuringShot;
    std::function<void(juce::Image)> lateFrame;
    bool holeMode = false;

    void webExtras(const juce::File&, juce::DynamicObject& root, juce::DynamicObject& world) override {
        root.setProperty("own", "mine");
        world.setProperty("scene", "test");
        layer.addAndMakeVisible(shown);
        shown.setBounds(1200, 10, 50, 50);
        layer.addChildComponent(alreadyHidden);
        alreadyHidden.setBounds(1300, 10, 50, 50);
        posterPlan.placeCount = 1;
        posterPlan.mainPlace = 1;
        posterPlan.window = {0, 0, 1672, 300};
        posterPlan.liveText = "the test scene";
        posterPlan.pose = [this](int i) { posed.push_back(i); };
        posterPlan.still = [](int) { return solid(40, 20, juce::Colours::blue); };
        posterPlan.grab = [this](int i, std::function<void(juce::Image)> deliver) {
            grabbed.push_back(i);
            if (grabbed.size() == 1)
                lateFrame = deliver;
            else
                deliver(solid(40, 20, juce::Colours::red));
        };
        posterPlan.hidden = {&shown, &alreadyHidden};
        posterPlan.hole = [this](bool on) {
            holeMode = on;
            if (on) visibleDuringShot = {shown.isVisible(), alreadyHidden.isVisible()};
        };
        notePatch("extra", {&shown});
    }
};

TEST(WebExportConsole, PostersFromLiveFramesStillsAndTimeOuts) {
    WebRig rig;
    auto console = rig.console<SceneConsole>();
    console->posterPoseMs = 20;
    console->posterFrameWaitMs = 150;
    console->exportForWeb(rig.out);
    // The main poster waits for its frame; the document waits for the posters.
    EXPECT_EQ(console->grabbed, std::vector<int>{1});
    EXPECT_FALSE(rig.out.getChildFile("poster-still.webp").exists());
    EXPECT_FALSE(rig.out.getChildFile("places.json").exists());
    ASSERT_TRUE(rig.waitForDone(3000));

    EXPECT_EQ(console->posed, std::vector<int>{0});
    EXPECT_EQ(console->grabbed, (std::vector<int>{1, 0}));
    EXPECT_EQ(console->visibleDuringShot, (std::vector<bool>{false, false}));
    EXPECT_FALSE(console->holeMode);
    EXPECT_TRUE(console->shown.isVisible());
    EXPECT_FALSE(console->alreadyHidden.isVisible());
    EXPECT_EQ(console->liveFrames, (std::map<juce::String, bool>{{"poster", false}, {"poster-0", true}}));

    const auto files = everyFile(rig.out);
    for (const char* base : {"poster-still", "poster-hole", "poster-0", "poster-0-still", "poster-0-hole"})
        for (const char* size : {".webp", "@1x.webp", "@half.webp"})
            EXPECT_TRUE(files.contains(juce::String(base) + size)) << base << size;
    EXPECT_FALSE(files.contains("poster.webp"));  // its frame never came

    const auto doc = rig.document();
    EXPECT_EQ(doc["own"].toString(), "mine");
    EXPECT_EQ(doc["world"]["scene"].toString(), "test");
    EXPECT_EQ(keysOf(doc).indexOf("own"), keysOf(doc).indexOf("look") + 1);
    EXPECT_EQ(doc["poster"].toString(), "poster-still.webp");
    EXPECT_EQ(doc["posterHalf"].toString(), "poster-still@half.webp");
    EXPECT_EQ(doc["posterStill"]["poster"].toString(), "poster-still.webp");
    EXPECT_EQ(doc["posterHole"]["posterHalf"].toString(), "poster-hole@half.webp");
    EXPECT_EQ(
        doc["posterWindow"].toString(),
        "live: the test scene; where a place's frame could not be had, the still (the still the app ships, "
        "as its STILL mode shows it)");
    ASSERT_EQ(doc["posters"].size(), 1);
    EXPECT_EQ(doc["posters"][0]["poster"].toString(), "poster-0.webp");
    EXPECT_EQ(doc["posters"][0]["still"]["poster1x"].toString(), "poster-0-still@1x.webp");
    EXPECT_EQ(doc["posterPatches"][doc["posterPatches"].size() - 1]["name"].toString(), "extra");

    // The versions: the live frame (red) and the still (blue) in the window
    // under the face, and the hole version open there.
    const auto live = velomamp::face::readWebP(rig.out.getChildFile("poster-0.webp"));
    const auto still = velomamp::face::readWebP(rig.out.getChildFile("poster-0-still.webp"));
    const auto hole = velomamp::face::readWebP(rig.out.getChildFile("poster-0-hole.webp"));
    ASSERT_TRUE(live.isValid() && still.isValid() && hole.isValid());
    EXPECT_EQ(live.getWidth(), 3344);
    EXPECT_EQ(hole.getHeight(), 1882);
    EXPECT_GT(live.getPixelAt(1600, 300).getRed(), 200);
    EXPECT_GT(still.getPixelAt(1600, 300).getBlue(), 200);
    EXPECT_LT(hole.getPixelAt(1600, 300).getAlpha(), 10);
    EXPECT_LT(live.getPixelAt(1600, 1500).getRed(), 40);  // the face's grey below the window
    EXPECT_GT(live.getPixelAt(50, 50).getGreen(), 200);   // the face over the frame

    // The main poster's frame, coming after its time-out, changes nothing.
    ASSERT_TRUE(static_cast<bool>(console->lateFrame));
    const auto before = rig.out.getChildFile("places.json").getLastModificationTime();
    console->lateFrame(solid(4, 4, juce::Colours::red));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_FALSE(rig.out.getChildFile("poster.webp").exists());
    EXPECT_FALSE(console->liveFrames["poster"]);
    EXPECT_EQ(rig.out.getChildFile("places.json").getLastModificationTime(), before);
}

TEST(WebExportConsole, AConsoleGoneMidSequenceWritesNothingMore) {
    WebRig rig;
    auto console = rig.console<SceneConsole>();
    console->posterPoseMs = 30;
    console->posterFrameWaitMs = 60;
    console->exportForWeb(rig.out);
    console.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_FALSE(rig.out.getChildFile("places.json").exists());
    EXPECT_FALSE(rig.out.getChildFile("done.txt").exists());
    EXPECT_FALSE(rig.out.getChildFile("poster-still.webp").exists());
    EXPECT_FALSE(rig.out.getChildFile("poster-0-still.webp").exists());
}

TEST(WebExportConsole, ALaterExportStartsOver) {
    WebRig rig;
    auto console = rig.console();
    console->exportForWeb(rig.out);
    const auto first = console->spriteBounds.size();
    ASSERT_GT(first, 0u);
    console->exportForWeb(rig.root.getChildFile("again"));
    EXPECT_EQ(console->spriteBounds.size(), first);
    EXPECT_TRUE(rig.root.getChildFile("again/done.txt").existsAsFile());
}

TEST(WebExportConsole, PatchesUniteVisibleWidgetsAndSpritesNoteTheirOpaqueBounds) {
    WebRig rig;
    auto console = rig.console();
    juce::Component a, b, hidden, empty;
    for (auto* c : {&a, &b, &empty}) console->layer.addAndMakeVisible(*c);
    console->layer.addChildComponent(hidden);
    a.setBounds(100, 100, 50, 20);
    b.setBounds(300, 50, 10, 10);
    hidden.setBounds(0, 0, 1000, 900);
    empty.setBounds(900, 900, 0, 0);
    console->posterPatches.clear();
    console->notePatch("both", {&a, nullptr, &hidden, &empty, &b});
    console->notePatch("nothing", {&hidden, &empty});
    ASSERT_EQ(console->posterPatches.size(), 1u);
    EXPECT_EQ(console->posterPatches[0].first, "both");
    EXPECT_EQ(console->posterPatches[0].second, juce::Rectangle<float>(100, 50, 210, 70));

    // A sprite's bounds are those of its pixels above half alpha.
    juce::Image sprite(juce::Image::ARGB, 40, 30, true);
    sprite.clear({5, 6, 10, 12}, juce::Colours::white);
    sprite.clear({20, 0, 10, 10}, juce::Colour(0x40ffffffu));  // too faint to count
    console->spriteBounds.clear();
    EXPECT_EQ(console->writeSprite(rig.out, "probe", sprite).toString(), "sprites/probe.webp");
    ASSERT_EQ(console->spriteBounds.size(), 1u);
    EXPECT_EQ(console->spriteBounds[0].second, juce::Rectangle<float>(5, 6, 10, 12));
    EXPECT_TRUE(console->writeSprite(rig.out, "../probe", sprite).isVoid());
    EXPECT_TRUE(console->writeSprite(rig.out, "none", {}).isVoid());
    EXPECT_EQ(console->spriteBounds.size(), 1u);
}

}  // namespace

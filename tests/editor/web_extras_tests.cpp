// The editor's part of the web export over a real editor and processor,
// headless (no GL: every poster comes from the still): its files, the world
// object and "rover.json", the face's members, the poster plan posing each
// gear, and the grab that hands a null frame when there is no GL.

#include <cstdlib>

#include <gtest/gtest.h>

#include "editor/art/face_images.h"
#include "editor/kestwell/kestwell_editor.h"
#include "editor_product.h"
#include "panel/channel_rig.h"
#include "panel/widgets/webp_sprites.h"
#include "processor/amp_processor.h"
#include "recording_drive.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using velo::test::RecordingDrive;
using velomamp::AmpProcessor;
using velomamp::kestwell::KestwellEditor;

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

// This product's setup with the tests' recording scene.
const velomamp::kestwell::Setup& sceneSetup() {
    static const velomamp::kestwell::Setup s = [] {
        velomamp::kestwell::Setup copy = velomamp::kestwell::setup();
        copy.scene = [] { return std::make_unique<RecordingDrive>(); };
        return copy;
    }();
    return s;
}

juce::StringArray keysOf(const juce::var& v) {
    juce::StringArray names;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties()) names.add(p.name.toString());
    return names;
}

// The same with a cabin that has no wiper keys and no speed display, and a
// mark on a drawn plate.
const velomamp::kestwell::Setup& bareSetup() {
    static const velomamp::kestwell::Cabin cabin = [] {
        velomamp::kestwell::Cabin c = velomamp::kestwell::roverLayout;
        c.wiperKeySize = 0.0f;
        c.speedHud = {1050, 58, 0, 56};
        return c;
    }();
    static const velomamp::kestwell::Setup s = [] {
        velomamp::kestwell::Setup copy = sceneSetup();
        copy.cabin = &cabin;
        copy.drawnPlate = true;
        return copy;
    }();
    return s;
}

struct ExtrasRig {
    struct Quick {  // what is written matters here, not how small
        Quick() { velomamp::face::setWebPMethod(0); }
        ~Quick() { velomamp::face::setWebPMethod(6); }
    } quick;
    velotest::TempDir dir;
    juce::File root{juce::String(dir.path().string())};
    juce::File art = root.getChildFile("art");
    juce::File out = root.getChildFile("web");
    velomamp::Product product;
    velomamp::device::FolderRoots roots;
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<KestwellEditor> editor;

    explicit ExtrasRig(const velomamp::kestwell::Setup& setup = sceneSetup())
        : product(velo::test::editorProduct(setup)) {
        // The art folder holds the still the posters and "still.webp" use.
        art.createDirectory();
        juce::Image still(juce::Image::RGB, 64, 16, true);
        still.clear(still.getBounds(), juce::Colours::blue);
        juce::FileOutputStream stream(art.getChildFile("still.jpg"));
        juce::JPEGImageFormat().writeImageToStream(still, stream);
        stream.flush();
        setenv(sceneSetup().artEnv, art.getFullPathName().toRawUTF8(), 1);
        roots.userData = root.getChildFile("user");
        chantest::installChannelDevices(roots);
        processor = std::make_unique<AmpProcessor>(product, roots);
        editor = std::make_unique<KestwellEditor>(*processor);
        editor->posterPoseMs = 10;
        editor->posterFrameWaitMs = 200;
    }
    ~ExtrasRig() {
        editor.reset();
        processor.reset();
        unsetenv(sceneSetup().artEnv);
    }
    bool waitForDone(int ms = 5000) const {
        for (int waited = 0; waited < ms && !out.getChildFile("done.txt").existsAsFile(); waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return out.getChildFile("done.txt").existsAsFile();
    }
};

TEST(WebExtras, TheEditorsFilesWorldAndPosters) {
    ExtrasRig rig;
    auto& e = *rig.editor;
    rig.editor->exportForWeb(rig.out);
    ASSERT_TRUE(rig.waitForDone());
    const auto doc = juce::JSON::parse(rig.out.getChildFile("places.json"));
    ASSERT_TRUE(doc.isObject());

    // The face's two members follow the look.
    const auto keys = keysOf(doc);
    EXPECT_EQ(keys.indexOf("window"), keys.indexOf("look") + 1);
    EXPECT_EQ(keys.indexOf("stills"), keys.indexOf("window") + 1);
    EXPECT_EQ(static_cast<double>(doc["window"]["h"]), 418.0);
    EXPECT_EQ(doc["stills"][0].toString(), "still.webp");
    EXPECT_TRUE(rig.out.getChildFile("still.webp").existsAsFile());
    EXPECT_TRUE(rig.out.getChildFile("nav-glass.webp").existsAsFile());

    // The world: the rover's members first, then the rest in order.
    const auto world = doc["world"];
    const juce::StringArray order{"windscreen", "windscreenCorners", "lever",     "turbo",
                                  "wiperKeys",  "wiperKeySize",      "gears",     "keys",
                                  "rows",       "knobRing",          "knobNames", "filterSigns",
                                  "keyNames",   "claimedKeys",       "wipers",    "speeds",
                                  "nav"};
    EXPECT_EQ(keysOf(world), order);
    EXPECT_EQ(static_cast<int>(world["gears"]), e.gearLever.detents);
    EXPECT_EQ(static_cast<double>(world["rows"]["cell"]), 57.5);
    EXPECT_EQ(world["nav"]["firstScreen"].toString(), "Shape");
    EXPECT_EQ(world["nav"]["lines"].size(), static_cast<int>(sceneSetup().device->channels.size()));
    EXPECT_EQ(world["nav"]["glass"]["sprite"].toString(), "nav-glass.webp");
    EXPECT_EQ(keysOf(world["nav"]).indexOf("speedHudLook"), keysOf(world["nav"]).indexOf("speedHud") + 1);
    RecordingDrive drive;
    EXPECT_DOUBLE_EQ(static_cast<double>(world["speeds"]["turboKmh"][1]), drive.speedFor(2, true) * 3.6);

    // "rover.json" holds the same numbers, CR LF throughout.
    const auto roverText = rig.out.getChildFile("rover.json").loadFileAsString();
    EXPECT_EQ(roverText.replace("\r\n", "").indexOfChar('\n'), -1);
    const auto rover = juce::JSON::parse(roverText);
    ASSERT_TRUE(rover.isObject());
    for (const auto& key : keysOf(rover))
        EXPECT_EQ(juce::JSON::toString(rover[key.toRawUTF8()]), juce::JSON::toString(world[key.toRawUTF8()]))
            << key;

    // Sprites: each valid face image written, and named where the world
    // refers to it; the filter signs always.
    const auto& art = velomamp::kestwell::faceImage(sceneSetup());
    const std::pair<const char*, const juce::Image*> images[] = {{"lever", &art.lever},
                                                                 {"socket", &art.socket},
                                                                 {"key-up", &art.key[0]},
                                                                 {"toggle-down", &art.toggle[1]}};
    for (const auto& [name, image] : images) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rig.out.getChildFile(juce::String("sprites/") + name + ".webp").existsAsFile(),
                  image->isValid());
    }
    EXPECT_EQ(world["keys"]["up"].isVoid(), !art.key[0].isValid());
    for (const char* sign : {"hpf-off", "hpf-on", "lpf-off", "lpf-on"})
        EXPECT_TRUE(rig.out.getChildFile(juce::String("sprites/") + sign + ".webp").existsAsFile()) << sign;
    EXPECT_EQ(world["filterSigns"]["lpf"]["on"].toString(), "sprites/lpf-on.webp");

    // Posters: the main one and one per gear, all from the still (no GL).
    ASSERT_EQ(doc["posters"].size(), e.gearLever.detents);
    EXPECT_EQ(doc["posters"][2]["poster"].toString(), "poster-2-still.webp");
    EXPECT_EQ(doc["poster"].toString(), "poster-still.webp");
    EXPECT_EQ(doc["posterWindow"].toString(), "still: the still the app ships, as its STILL mode shows it");
    const auto patches = doc["posterPatches"];
    juce::StringArray patchNames;
    for (const auto& p : *patches.getArray()) patchNames.add(p["name"].toString());
    for (const char* name : {"gateFader", "limiterFader", "nav", "learn", "wipers"})
        EXPECT_TRUE(patchNames.contains(name)) << name;
    EXPECT_LT(patchNames.indexOf("memory"), patchNames.indexOf("gateFader"));
    // The poster's window shows the still: blue under the open glass.
    const auto still = velomamp::face::readWebP(rig.out.getChildFile("poster-1-still.webp"));
    ASSERT_TRUE(still.isValid());
    EXPECT_GT(still.getPixelAt(1672, 300).getBlue(), 150);
    // The last place posed: the lever at the last gear, its pair's channel.
    EXPECT_EQ(e.gearLever.index, e.gearLever.detents - 1);
    EXPECT_EQ(e.channels.selected() / 2, e.gearLever.detents - 1);
    EXPECT_TRUE(e.windscreen->isVisible());
}

TEST(WebExtras, PosingAPlaceMovesTheLeverAtOnceAndGrabbingWithoutGlGivesNull) {
    ExtrasRig rig;
    auto& e = *rig.editor;
    e.posePlace(1);
    EXPECT_EQ(e.gearLever.index, 1);
    EXPECT_EQ(e.gearLever.position, 1.0f);
    EXPECT_EQ(e.gearLever.target, 1.0f);
    EXPECT_EQ(e.gearLever.velocity, 0.0f);
    EXPECT_EQ(e.channels.selected() / 2, 1);
    e.posePlace(-3);
    EXPECT_EQ(e.gearLever.index, 0);
    e.posePlace(99);
    EXPECT_EQ(e.gearLever.index, e.gearLever.detents - 1);

    int calls = 0;
    bool valid = true;
    e.grabFirstFrame(0, [&](juce::Image frame) {
        ++calls;
        valid = frame.isValid();
    });
    EXPECT_EQ(calls, 0);  // never inside the call
    for (int i = 0; i < 20 && calls == 0; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(e.stillForPlace(2).isValid());
}

TEST(WebExtras, NoWiperKeysNoSpeedDisplayAndADrawnPlate) {
    ExtrasRig rig(bareSetup());
    auto& e = *rig.editor;
    EXPECT_TRUE(e.wiperKeys.empty());
    juce::DynamicObject root, world;
    e.webExtras(rig.out, root, world);
    EXPECT_FALSE(world.hasProperty("wipers"));
    EXPECT_TRUE(world.getProperty("wiperKeys").isVoid());
    EXPECT_EQ(static_cast<double>(world.getProperty("wiperKeySize")), 0.0);
    const auto nav = world.getProperty("nav");
    EXPECT_TRUE(nav["speedHud"].isVoid());
    EXPECT_FALSE(nav.hasProperty("speedHudLook"));
    // A mark on a drawn plate: no emblem sprite, whatever the art holds.
    EXPECT_FALSE(rig.out.getChildFile("sprites/emblem.webp").exists());
    // No wiper keys, no "wipers" patch.
    for (const auto& [name, r] : e.posterPatches) EXPECT_NE(name, "wipers");
    // Lines carry no pack names for this product.
    for (const auto& line : *nav["lines"].getArray()) EXPECT_EQ(line["text"].toString(), "");
}

}  // namespace

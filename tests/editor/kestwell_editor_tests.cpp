// The product editor over a real processor, headless: the face fit and the
// scene viewport, the lever, TURBO and keys per channel, the faders, the
// searchlight and wiper keys, what the scene hears, the speed read-out, the
// WINDOW and SCREEN menus, and the factory's choice between the full editor
// and the missing-data one.

#include "editor/kestwell/kestwell_editor.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "app/settings_store.h"
#include "editor/factory/editor_factory.h"
#include "editor/factory/missing_editor.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "editor_product.h"
#include "panel/channel_rig.h"
#include "processor/amp_processor.h"
#include "recording_drive.h"
#include "support/fixtures.h"
#include "support/gui_paint.h"

namespace {

using velo::test::RecordingDrive;
using velomamp::AmpProcessor;
using velomamp::kestwell::KestwellEditor;

[[maybe_unused]] const auto* const gui = velo::test::guiEnvironment;

// Settings and data go to a folder of the test binary's own.
struct PrivateConfig : testing::Environment {
    // Lives as long as the environment object, which googletest owns and deletes after the run.
    // One folder therefore serves the whole binary, and a setting stored by one test can still be
    // there in the next.
    velotest::TempDir dir;
    // googletest calls this before the first test, so the variable is in place before an editor
    // rig is built. The last argument replaces a value inherited from the shell, which keeps the
    // user's own folder out of the tests.
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1); }
};
// Registered during static initialisation, ahead of the test run. googletest takes ownership, so
// the plain new needs no matching delete here.
[[maybe_unused]] testing::Environment* const config = testing::AddGlobalTestEnvironment(new PrivateConfig);

// This product's setup with a scene of the tests' own.
const velomamp::kestwell::Setup& testSetup() {
    // Built once on first use; later callers share the same object, so the reference returned
    // stays good for the whole run.
    static const velomamp::kestwell::Setup s = [] {
        velomamp::kestwell::Setup copy = velomamp::kestwell::setup();
        // Changes the copy and leaves the product's own setup as it was. Each call of this factory
        // makes a new RecordingDrive, and EditorRig::drive() relies on that type for its cast.
        copy.scene = [] { return std::make_unique<RecordingDrive>(); };
        return copy;
    }();
    return s;
}

velomamp::Product editorProduct() {
    return velo::test::editorProduct(testSetup());
}

// A processor with an editor on it, over a temporary folder. The members are declared in order of
// dependence: the folder and product come before the processor, and the processor before the
// editor that refers to it.
struct EditorRig {
    velotest::TempDir dir;
    velomamp::Product product = editorProduct();
    velomamp::device::FolderRoots roots;
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<KestwellEditor> editor;

    // The roots must be complete before the processor is made from them: first the user folder,
    // then the channel devices installed through those roots.
    EditorRig() {
        roots.userData = juce::File(dir.path().string());
        chantest::installChannelDevices(roots);
        processor = std::make_unique<AmpProcessor>(product, roots);
        editor = std::make_unique<KestwellEditor>(*processor);
    }
    // The editor holds on to the processor, so it has to go first. Keep this order if more parts
    // are added.
    ~EditorRig() {
        editor.reset();
        processor.reset();
    }
    juce::RangedAudioParameter& param(const char* id) { return *processor->parameters().getParameter(id); }
    // Takes a value in the parameter's own units, such as -55 for the gate threshold, and turns it
    // into the 0..1 form the host call wants. Listeners are notified, so the editor's controls can
    // follow.
    void setPlain(const char* id, float value) {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
    // Lets the message loop run for 30 ms, because parameter changes reach the controls through
    // it. Checking a fader straight after setPlain, without this, could still see the old value.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
    // Reads the settings store and not the editor, so a test sees what was really stored. A key
    // that is absent gives a void var.
    juce::var setting(const char* key) {
        return tarnwick::appkit::SettingsStore::forProduct("SorrelbyAmp")->get(key, juce::var());
    }
    // Channels count from 0 in pairs: the number halved is the lever position, and an odd number
    // means TURBO is on. Channel 5 is lever position 2 with TURBO.
    int channel() { return editor->channels.selected(); }
    // The unchecked cast holds because the rig's product comes from testSetup(), whose scene
    // factory makes a RecordingDrive.
    RecordingDrive& drive() { return static_cast<RecordingDrive&>(*editor->windscreen->drive); }
};

TEST(EditorFit, TheWindscreenViewportFollowsTheFaceFit) {
    struct Case {
        int w, h;
        float scale;
        int x, y;
        juce::Rectangle<int> viewport;
    };
    const juce::Rectangle<float> glass{0, 0, 1672, 418};
    // The smaller of width / 1672 and height / 941 sets the scale, and the spare room is split
    // evenly. At 3344 x 2000 the scale is 2, the face is 1882 high and half of the remaining 118
    // gives y = 59. At 1000 x 400 the height decides: the face is about 710.7 wide, which leaves
    // about 144.6 on the left, rounded to 145.
    for (const Case& c :
         {Case{1672, 941, 1.0f, 0, 0, {0, 0, 1672, 418}}, Case{3344, 2000, 2.0f, 0, 59, {0, 59, 3344, 836}},
          Case{1000, 400, 400.0f / 941.0f, 145, 0, {145, 0, 711, 178}}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto fit = velomamp::kestwell::fitWindscreen(c.w, c.h, glass);
        EXPECT_FLOAT_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.x, c.x);
        EXPECT_EQ(fit.y, c.y);
        EXPECT_EQ(fit.viewport, c.viewport);
    }
    EXPECT_EQ(velomamp::kestwell::faderBounds({57, 839, 93, 21}, 7.0f / 3.0f, 44.0f * 7.0f / 9.0f),
              juce::Rectangle<int>(59, 832, 88, 34));
    // A track taller than wide makes an upright fader, so the inset of 5 now shortens the height
    // from 100 to 90 and the thickness of 10 is centred across the width.
    EXPECT_EQ(velomamp::kestwell::faderBounds({10, 10, 20, 100}, 5.0f, 10.0f),
              juce::Rectangle<int>(15, 15, 10, 90));
}

TEST(Editor, BuildsItsPartsWhereTheCabinPutsThem) {
    EditorRig rig;
    auto& e = *rig.editor;
    EXPECT_EQ(e.gearLever.getBounds(), juce::Rectangle<int>(812, 510, 166, 226));
    EXPECT_EQ(e.gearLever.detents, 3);
    // Equal to the first case of the fit test, so a new editor opens at scale 1 and the face's own
    // coordinates hold for the other bounds checked here.
    EXPECT_EQ(e.windscreen->getBounds(), juce::Rectangle<int>(0, 0, 1672, 418));
    EXPECT_EQ(e.windscreen->getParentComponent(), &e.layer);
    // The same rectangle as the first faderBounds check above, now reached through the editor's
    // own layout.
    EXPECT_EQ(e.gateFader.getBounds(), juce::Rectangle<int>(59, 832, 88, 34));
    EXPECT_TRUE(e.gateFader.horizontal);
    EXPECT_EQ(e.turboKey.getBounds(), juce::Rectangle<int>(1000, 612, 62, 62));
    EXPECT_EQ(e.wiperKeys.size(), 4u);
    EXPECT_TRUE(e.monitor.getProperties()["missingFileRoom"]);
    EXPECT_EQ(e.monitor.mode, 3);  // the product's first screen
    EXPECT_TRUE(e.windscreen->label.startsWith("Sorrelby Amp  ")) << e.windscreen->label;
    EXPECT_EQ(e.windscreen->sharedContext, &e.glContext);
    EXPECT_FALSE(e.windscreen->isOpaque());
    EXPECT_EQ(e.windscreen->landscapeMode, 0);
    EXPECT_EQ(e.windscreen->landscapeFps, 60);
    EXPECT_FALSE(e.navHeader.showSpeed);  // the cabin has a speed display
    // The rings: the drive's and one per tone knob.
    EXPECT_EQ(e.rings.size(), 7u);
}

TEST(Editor, TheChannelShowsOnTheLeverTurboHeaderAndScene) {
    EditorRig rig;
    auto& e = *rig.editor;
    // Channel 5 splits into lever position 2 and TURBO on. The scene counts its gears from 1, so
    // it gets 3 where the lever has 2.
    e.channelShown(5);
    EXPECT_EQ(e.gearLever.index, 2);
    EXPECT_TRUE(e.turboKey.on);
    EXPECT_EQ(e.navHeader.gearWord, "HI-GAIN");
    EXPECT_EQ(e.windscreen->gear.load(), 3);
    EXPECT_TRUE(e.windscreen->turbo.load());
    e.channelShown(0);
    EXPECT_EQ(e.gearLever.index, 0);
    EXPECT_FALSE(e.turboKey.on);
    EXPECT_EQ(e.navHeader.gearWord, "CLEAN");
    EXPECT_EQ(e.windscreen->gear.load(), 1);
}

TEST(Editor, KeysTurboAndPairSides) {
    EditorRig rig;
    auto& e = *rig.editor;
    // The lever has three detents, so '4' names no position. The false result tells the caller
    // that the key was not used.
    EXPECT_FALSE(e.productKeyPressed(juce::KeyPress('4')));
    EXPECT_TRUE(e.productKeyPressed(juce::KeyPress('3')));
    EXPECT_EQ(rig.channel() / 2, 2);
    EXPECT_EQ(e.gearLever.index, 2);
    // While the lever is held by the mouse, a number key is still taken as handled but must not
    // move the channel away from under the drag.
    e.gearLever.dragging = true;
    const int before = rig.channel();
    EXPECT_TRUE(e.productKeyPressed(juce::KeyPress('2')));
    EXPECT_EQ(rig.channel(), before);
    e.gearLever.dragging = false;

    // TURBO swaps the two sides of a pair and leaves the lever where it is: 2 becomes 3 and then 2
    // again. Both cases of the letter work.
    e.selectChannel(2);
    EXPECT_TRUE(e.productKeyPressed(juce::KeyPress('t')));
    EXPECT_EQ(rig.channel(), 3);
    EXPECT_TRUE(e.productKeyPressed(juce::KeyPress('T')));
    EXPECT_EQ(rig.channel(), 2);
    // The key on the panel follows the same rule as the letter: 4 goes to 5 and back, not on to
    // the next pair.
    e.selectChannel(4);
    e.turboKey.onClick();
    EXPECT_EQ(rig.channel(), 5);
    e.turboKey.onClick();
    EXPECT_EQ(rig.channel(), 4);
    EXPECT_FALSE(e.productKeyPressed(juce::KeyPress('x')));
}

TEST(Editor, RingsFollowThePlacedControls) {
    EditorRig rig;
    auto& e = *rig.editor;
    // Two tone knobs are placed although there are rings for six. Ring 0 belongs to the drive, so
    // rings 1 and 2 take the two rectangles and the rest must hide.
    e.faceBuilt({{100, 100, 76, 76}, {300, 100, 76, 76}});
    for (size_t i = 1; i < e.rings.size(); ++i) EXPECT_EQ(e.rings[i]->isVisible(), i <= 2) << i;
    const auto& ring = *e.rings[1];
    const float k = e.faceLayout.knobScale;
    EXPECT_FLOAT_EQ(ring.radius, k * 44.2f);
    // The component has to hold the ring's radius, its thickness and a margin of 8 on both sides
    // of the centre. The tolerance leaves room for rounding to whole pixels.
    const float side = (ring.radius + ring.thickness + 8.0f) * 2.0f;
    EXPECT_NEAR(ring.getWidth(), side, 2.0f);
    // The first knob starts at 100 and is 76 wide, so its centre is at 138.
    EXPECT_NEAR(ring.getBounds().getCentreX(), 138, 1);
}

TEST(Editor, FadersFollowTheirParametersAndSwitches) {
    EditorRig rig;
    auto& e = *rig.editor;
    // The threshold runs from -70 to -40, and the fader shows the place within that range: -55 is
    // 15 of 30 steps up, hence 0.5.
    for (const auto& [value, position] : {std::pair{-70.0f, 0.0f}, {-55.0f, 0.5f}, {-40.0f, 1.0f}}) {
        rig.setPlain("gate_threshold", value);
        EditorRig::settle();
        EXPECT_NEAR(e.gateFader.value, position, 1e-3) << value;
    }
    rig.setPlain("limiter_ceiling", -0.1f);
    EditorRig::settle();
    EXPECT_NEAR(e.limiterFader.value, 1.0f, 1e-3);
    // Switching the gate off dims its fader to 0.6 and leaves it in view; switching it on again
    // must bring back full strength.
    rig.setPlain("gate_on", 0.0f);
    EditorRig::settle();
    EXPECT_FLOAT_EQ(e.gateFader.getAlpha(), 0.6f);
    rig.setPlain("gate_on", 1.0f);
    EditorRig::settle();
    EXPECT_FLOAT_EQ(e.gateFader.getAlpha(), 1.0f);

    // The callbacks run in the order of a real drag. Position 0.3 of the range of 30 is 9 above
    // -70, so the parameter must read -61.
    e.gateFader.onGestureStart();
    e.gateFader.onChange(0.3f);
    e.gateFader.onGestureEnd();
    auto& p = rig.param("gate_threshold");
    EXPECT_NEAR(p.convertFrom0to1(p.getValue()), -61.0f, 0.01f);
}

// A name tag stands in front of what it names: the editor's own faders are
// added after the console's tag, and the tag must still cover them.
TEST(Editor, NameTagsStandInFrontOfTheFadersTheyName) {
    EditorRig rig;
    auto& e = *rig.editor;
    auto* layer = e.nameTag.getParentComponent();
    ASSERT_NE(layer, nullptr);
    // Child indexes can be compared only under one parent, so the test stops here if the fader and
    // the tag are in different places.
    ASSERT_EQ(e.gateFader.getParentComponent(), layer);
    // JUCE paints children in index order, so the child with the last index is in front of its
    // siblings.
    const auto frontmost = [layer](const juce::Component& c) {
        return layer->getIndexOfChildComponent(&c) == layer->getNumChildComponents() - 1;
    };
    e.toggleGate();
    EXPECT_TRUE(e.nameTag.isVisible());
    EXPECT_TRUE(frontmost(e.nameTag)) << e.nameTag.text;
    // Calling an empty std::function throws, so a callback that was not set ends the test here
    // with a clear failure.
    ASSERT_TRUE(e.gateFader.onGestureStart && e.gateFader.onChange && e.gateFader.onGestureEnd);
    e.gateFader.onGestureStart();
    e.gateFader.onChange(0.4f);
    EXPECT_TRUE(frontmost(e.nameTag)) << e.nameTag.text;
    e.gateFader.onGestureEnd();
}

TEST(Editor, SearchlightAndWiperKeysStoreTheirChoice) {
    EditorRig rig;
    auto& e = *rig.editor;
    auto& left = *e.keys[4];
    auto& right = *e.keys[5];
    EXPECT_TRUE(e.fixedKeys[4]);
    EXPECT_EQ(e.keyLabels[5], "SEARCHLIGHT RIGHT");
    // Both keys are set before the left one reports its toggle, so the stored value has to be
    // built from the state of both: left counts 1 and right 2, together 3.
    left.setOn(true);
    right.setOn(true);
    left.onToggle(true);
    EXPECT_EQ(static_cast<int>(rig.setting("searchlights")), 3);
    EXPECT_EQ(e.windscreen->lights.load(), 3);
    EXPECT_TRUE(e.dashboard->keyLit(4));  // the dashboard names it bright
    // With the right key off, only the left key's 1 remains in the stored value and in the scene.
    right.setOn(false);
    right.onToggle(false);
    EXPECT_FALSE(e.dashboard->keyLit(5));
    EXPECT_FALSE(e.dashboard->keyLit(8));
    EXPECT_EQ(static_cast<int>(rig.setting("searchlights")), 1);
    EXPECT_EQ(e.windscreen->lights.load(), 1);

    // The key's index is the wiper choice itself, and one click has to reach three places: the
    // editor's field, the settings and the scene.
    e.wiperKeys[3]->onClick();
    EXPECT_EQ(e.chosenWiper, 3);
    EXPECT_EQ(static_cast<int>(rig.setting("wipers")), 3);
    EXPECT_EQ(e.windscreen->wipers.load(), 3);

    // A new editor reads the choices back.
    rig.editor.reset();
    // The old editor is destroyed first on purpose. Assigning alone would build the new one while
    // the old one was still attached to the processor.
    rig.editor = std::make_unique<KestwellEditor>(*rig.processor);
    EXPECT_EQ(rig.editor->chosenWiper, 3);
    EXPECT_EQ(rig.editor->windscreen->wipers.load(), 3);
    EXPECT_EQ(rig.editor->windscreen->lights.load(), 1);
    EXPECT_TRUE(rig.editor->keys[4]->on);
    EXPECT_FALSE(rig.editor->keys[5]->on);
}

// A hand-edited settings file: the editor reads each value through the same
// rule the settings tests check, so numbers far out of range keep their side.
TEST(Editor, HandEditedViewSettingsComeBackInRange) {
    // The first five fields are what the file holds; the want fields are what the editor must make
    // of them.
    struct Case {
        double screen, wipers, fps;
        int lights;
        const char* landscape;
        int wantScreen, wantWiper, wantFps, wantLights, wantLandscape;
    };
    // Screen, wipers and frame rate go to the nearer end of their range, so 1e12 gives 5, 3 and 60
    // and its negative gives 1, 0 and 30. The searchlights keep their two low bits: 7 becomes 3
    // and -2 becomes 2. An unknown landscape name falls back to 0.
    for (const Case& c : {Case{1e12, 1e12, 1e12, 7, "still", 5, 3, 60, 3, 2},
                          Case{-1e12, -1e12, -1e12, -2, "1993", 1, 0, 30, 2, 1},
                          Case{2, 2, 30, 1, "nowhere", 2, 2, 30, 1, 0}}) {
        SCOPED_TRACE(c.screen);
        EditorRig rig;
        auto* store = tarnwick::appkit::SettingsStore::forProduct("SorrelbyAmp");
        ASSERT_TRUE(store->set("screen", c.screen));
        ASSERT_TRUE(store->set("wipers", c.wipers));
        ASSERT_TRUE(store->set("landscape_fps", c.fps));
        ASSERT_TRUE(store->set("searchlights", c.lights));
        ASSERT_TRUE(store->set("landscape", c.landscape));
        // The editor picks these settings up when it is built, so the values written above need a
        // new editor to show.
        rig.editor.reset();
        rig.editor = std::make_unique<KestwellEditor>(*rig.processor);
        EXPECT_EQ(rig.editor->monitor.mode, c.wantScreen);
        EXPECT_EQ(rig.editor->chosenWiper, c.wantWiper);
        EXPECT_EQ(rig.editor->windscreen->wipers.load(), c.wantWiper);
        EXPECT_EQ(rig.editor->windscreen->landscapeFps, c.wantFps);
        EXPECT_EQ(rig.editor->windscreen->lights.load(), c.wantLights);
        EXPECT_EQ(rig.editor->windscreen->landscapeMode, c.wantLandscape);
        // A void value clears the key, so neither the following case nor a later test starts from
        // these numbers.
        for (const char* key : {"screen", "wipers", "landscape_fps", "searchlights", "landscape"})
            store->set(key, juce::var());
    }
}

TEST(Editor, TheSceneHearsTheOutputLevelWhenNothingNewCame) {
    EditorRig rig;
    auto& meters = rig.processor->engine().meters;
    // A negative peak or ratio means that nothing new was published. heard() then falls back to
    // the output level: -12 dB is 10^(-12/20), about 0.2512, with a neutral onset of 1.
    meters.learnPeak = -1.0f;
    meters.learnRatio = -1.0f;
    meters.outputLevelDb = -12.0f;
    auto h = rig.editor->heard();
    EXPECT_NEAR(h.level, 0.2512f, 1e-4);
    EXPECT_FLOAT_EQ(h.onset, 1.0f);
    meters.learnPeak = 0.5f;
    meters.learnRatio = 3.0f;
    // Published values win over the output level. Reading them puts the -1 mark back, so one peak
    // is not heard twice.
    h = rig.editor->heard();
    EXPECT_FLOAT_EQ(h.level, 0.5f);
    EXPECT_FLOAT_EQ(h.onset, 3.0f);
    EXPECT_FLOAT_EQ(meters.learnPeak.load(), -1.0f);  // taken
    // The peak has been taken, so the output level counts again. -90 dB is treated as silence and
    // gives exactly 0, not the small gain that the conversion alone would yield.
    meters.outputLevelDb = -90.0f;
    EXPECT_FLOAT_EQ(rig.editor->heard().level, 0.0f);
}

// A device that stops calling the processor leaves the last block's output
// level and scope in place; neither the scene nor the monitor may go on with
// them, nor give them up sooner than a playing device's longest gap.
TEST(Editor, TheSceneAndTheMonitorRestOnceBlocksStopComing) {
    EditorRig rig;
    auto& p = *rig.processor;
    auto& e = *rig.editor;
    std::uint32_t now = 50000;
    // The clock reads the local variable by reference, so assigning to now moves the processor's
    // time without any waiting.
    p.passClock = [&now] { return now; };
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(p.getTotalNumInputChannels(), 512);
    block.clear();
    juce::MidiBuffer midi;
    auto& meters = p.engine().meters;
    auto& feeds = p.engine().monitor;
    // What a loud last block leaves: its output level and its scope.
    auto playLoud = [&] {
        // The real block comes first: it shows that the device is still calling, and it writes
        // levels of its own. The loud values set after it would otherwise be overwritten by those
        // of a silent block.
        p.processBlock(block, midi);
        // Marks the peak as not published, so heard() has to use the output level, which is the
        // value that could go stale.
        meters.learnPeak = -1.0f;
        meters.outputLevelDb = -12.0f;
        std::vector<float> loud(512, 0.5f);
        feeds.copyInput(loud.data(), 512, false);
        feeds.feedScopeAndColumns(loud.data(), 512, false);
    };
    e.chooseScreen(3);
    // Ticks the monitor once, then finds the sample of largest magnitude in the first scope ring,
    // so a negative swing counts as much as a positive one.
    auto scopePeak = [&] {
        e.monitor.tick(1000);
        const auto& ring = e.monitor.feed->rings[0];
        return std::abs(*std::max_element(std::begin(ring), std::end(ring),
                                          [](float a, float b) { return std::abs(a) < std::abs(b); }));
    };
    playLoud();
    // These gaps lie below the rest limit, up to close under it, so the level and the scope must
    // both survive them.
    for (const std::uint32_t gap : {0u, 150u, 290u}) {
        now = 50000 + gap;
        // Called by hand so that the check for missing blocks runs at the faked time and not when
        // a real timer happens to fire.
        p.timerCallback();
        EXPECT_NEAR(e.heard().level, 0.2512f, 1e-4) << gap << " ms";
        EXPECT_FLOAT_EQ(scopePeak(), 0.5f) << gap << " ms";
    }
    // The limit itself already counts as rest: the level drops to 0, the onset to its neutral 1,
    // and the scope goes flat.
    now = 50000 + velomamp::BlockWatch::restAfterMs;
    p.timerCallback();
    const auto h = e.heard();
    EXPECT_FLOAT_EQ(h.level, 0.0f);
    EXPECT_FLOAT_EQ(h.onset, 1.0f);
    EXPECT_FLOAT_EQ(scopePeak(), 0.0f);
    // The next block is heard and shown at once.
    playLoud();
    // The clock has not moved since the new block, so the gap is 0 again and this check must not
    // put the scene back to rest.
    p.timerCallback();
    EXPECT_NEAR(e.heard().level, 0.2512f, 1e-4);
    EXPECT_FLOAT_EQ(scopePeak(), 0.5f);
    p.releaseResources();
}

// The processor renders a guitar-like block; the scene's heard source gets
// the block's peak and onset while the light follows the guitar, and the
// output level otherwise.
TEST(Editor, TheSceneHearsTheGuitarOnlyWhileItsLightFollowsIt) {
    EditorRig rig;
    auto& p = *rig.processor;
    p.prepareToPlay(48000.0, 512);
    auto& meters = p.engine().meters;
    const float peak = 0.3f;
    std::atomic<bool>* lit = p.litByGuitar();
    const bool before = lit->load();
    // The second true shows that following the guitar can be switched back on, not just off.
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on ? "lit by the guitar" : "not lit by the guitar");
        rig.editor->setLitByGuitar(on);
        // Clears what an earlier pass may have left, so a value found below can come only from
        // this pass's block.
        meters.learnPeak = -1.0f;
        meters.learnRatio = -1.0f;
        juce::AudioBuffer<float> block(p.getTotalNumInputChannels(), 512);
        block.clear();
        // The first 128 samples stay silent so that the tone has an onset. The 384 samples after
        // them hold about 1.76 periods of 220 Hz, enough to reach the full peak of 0.3.
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 128; i < 512; ++i)
                block.setSample(
                    c, i, peak * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * i / 48000.0f));
        juce::MidiBuffer midi;
        p.processBlock(block, midi);
        // Asks through the scene's own callback and not heard() directly, so the connection
        // between the two is tested as well.
        const auto h = rig.editor->windscreen->heardSource();
        if (on) {
            EXPECT_NEAR(h.level, peak, 0.01f);
            EXPECT_GT(h.onset, 1.0f);  // sound out of silence
        } else {
            const float db = meters.outputLevelDb.load();
            // The same floor as in heard(): at -90 dB or below the level is exactly 0, otherwise
            // it is the plain gain.
            EXPECT_FLOAT_EQ(h.level, db <= -90.0f ? 0.0f : juce::Decibels::decibelsToGain(db));
            EXPECT_FLOAT_EQ(h.onset, 1.0f);
        }
        EXPECT_FLOAT_EQ(meters.learnPeak.load(), -1.0f);  // taken or never published
    }
    // Puts back the flag found at the start, since setLitByGuitar also stores it in the settings
    // that other tests share.
    rig.editor->setLitByGuitar(before);
    p.releaseResources();
}

// The editor's monitor shows what the processor's render publishes.
TEST(Editor, TheMonitorReceivesTheProcessorsSamples) {
    EditorRig rig;
    auto& feeds = rig.processor->engine().monitor;
    feeds.prepare(48000.0, 512);
    std::vector<float> in(512), out(512);
    // Five blocks make 2560 samples, more than the 2048 the ring holds, so its write position has
    // to wrap. Counting with b * 512 + i keeps the sine continuous across blocks.
    for (int b = 0; b < 5; ++b) {
        for (int i = 0; i < 512; ++i) {
            in[static_cast<size_t>(i)] = 0.25f * std::sin(0.01f * static_cast<float>(b * 512 + i));
            out[static_cast<size_t>(i)] = std::tanh(3.0f * in[static_cast<size_t>(i)]);
        }
        feeds.copyInput(in.data(), 512, false);
        feeds.feedScopeAndColumns(out.data(), 512, false);
        feeds.spectrumEq.feed(out.data(), 512, 11, 48000.0);
    }
    auto& e = *rig.editor;
    e.chooseScreen(3);
    e.monitor.tick(1000);
    ASSERT_NE(e.monitor.feed, nullptr);
    EXPECT_NE(e.monitor.feed->ringCounter.load(), 0);
    // The write position is the next slot to fill, so the newest sample sits one before it. Adding
    // 2047 instead of subtracting 1 keeps the result in range: 512 gives 511, and 0 gives 2047.
    const int newest = (e.monitor.feed->ringWrite.load() + 2047) % 2048;
    EXPECT_FLOAT_EQ(e.monitor.feed->rings[0][newest], in.back());
    EXPECT_FLOAT_EQ(e.monitor.feed->rings[1][newest], out.back());
    EXPECT_EQ(e.monitor.feed->frames[1].ready.load(), 1);  // the spectrum snapshot handed over
    // The tick must also release the snapshot, or the feeding side would still find it in use.
    EXPECT_FALSE(feeds.spectrumEq.busy.load());
}

TEST(Editor, TheSpeedReadOutPerLandscape) {
    EditorRig rig;
    auto& e = *rig.editor;
    auto& w = *e.windscreen;
    w.gear = 2;
    w.turbo = true;
    w.landscapeMode = 2;
    // The still picture has no motion to measure, so the drive's speed for the gear and TURBO is
    // used; 3.6 turns metres a second into kilometres an hour.
    EXPECT_FLOAT_EQ(e.speedReadout(), 3.6f * rig.drive().speedFor(2, true));
    w.landscapeMode = 0;
    // Landscape 0 reports the scene's own current speed: 10 m/s reads as 36.
    w.speed = 10.0f;
    EXPECT_FLOAT_EQ(e.speedReadout(), 36.0f);
    w.landscapeMode = 1;
    w.landscapeSpeed = 2.5;
    // Landscape 1 scales the gear's speed by its own pace over 5, here by half. The expected value
    // takes the speed without TURBO although TURBO is on.
    EXPECT_NEAR(e.speedReadout(), rig.drive().speedFor(2, false) * 2.5 / 5.0 * 3.6, 1e-4);
    w.gear = 0;  // counts as 1
    w.landscapeMode = 2;
    EXPECT_FLOAT_EQ(e.speedReadout(), 3.6f * rig.drive().speedFor(1, true));
}

// The still picture does not move: no speed is drawn over it, also when the
// editor opens on it.
TEST(Editor, TheSpeedShowsOverTheMovingLandscapesOnly) {
    EditorRig rig;
    ASSERT_NE(rig.editor->speedHud.getParentComponent(), nullptr);
    // The still picture comes last so that it is the stored choice when the editor is built again
    // below.
    for (const int mode : {0, 2, 1, 2}) {
        rig.editor->chooseLandscape(mode);
        EXPECT_EQ(rig.editor->speedHud.isVisible(), mode != 2) << mode;
    }
    rig.editor.reset();
    rig.editor = std::make_unique<KestwellEditor>(*rig.processor);
    EXPECT_EQ(rig.editor->windscreen->landscapeMode, 2);
    EXPECT_FALSE(rig.editor->speedHud.isVisible());
    rig.editor->chooseLandscape(0);
    EXPECT_TRUE(rig.editor->speedHud.isVisible());
}

// The menu's items in order: header or text, ticked, enabled.
struct Item {
    juce::String text;
    bool header, ticked, enabled;
};
// Lists the top level of the menu in order; the iterator does not enter submenus unless asked to.
std::vector<Item> itemsOf(const juce::PopupMenu& menu) {
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& i = it.getItem();
        out.push_back({i.text, i.isSectionHeader, i.isTicked, i.isEnabled});
    }
    return out;
}

TEST(Editor, TheWindowSectionOutsideTheStandaloneApp) {
    EditorRig rig;
    auto& e = *rig.editor;
    {
        juce::PopupMenu menu;
        e.addWindowSections(menu);
        const auto items = itemsOf(menu);
        // One header, three landscapes, two frame rates and the light switch. A landscape's item
        // is its mode plus 1, which the index checks below rely on.
        ASSERT_EQ(items.size(), 7u);
        EXPECT_TRUE(items[0].header);
        EXPECT_EQ(items[0].text, "LANDSCAPE");
        EXPECT_EQ(items[1].text, "Titan (GPU)");
        EXPECT_TRUE(items[1].ticked);
        EXPECT_TRUE(items[1].enabled);
        EXPECT_EQ(items[4].text, "60 frames a second");
        EXPECT_TRUE(items[4].ticked);
        EXPECT_EQ(items[5].text, "30 frames a second");
        EXPECT_EQ(items[6].text, "Lit by the guitar");
    }
    // After the GPU view failed and fell back by itself.
    e.windscreen->glFailed = true;
    // Set directly and not through chooseLandscape, because a fallback is not the user's choice
    // and nothing should be stored for it.
    e.windscreen->landscapeMode = 1;
    {
        juce::PopupMenu menu;
        e.addWindowSections(menu);
        const auto items = itemsOf(menu);
        // The GPU landscape can no longer be picked, and the tick has moved to the landscape now
        // in use.
        EXPECT_FALSE(items[1].enabled);
        EXPECT_TRUE(items[2].ticked);
    }
    e.chooseLandscape(2);
    EXPECT_EQ(rig.setting("landscape").toString(), "still");
    {
        juce::PopupMenu menu;
        e.addWindowSections(menu);
        const auto items = itemsOf(menu);
        // A picture that does not move has no use for a frame rate, so both rates are greyed out;
        // the tick still shows the rate kept for later.
        EXPECT_FALSE(items[4].enabled);
        EXPECT_FALSE(items[5].enabled);
        EXPECT_TRUE(items[4].ticked);
    }
    e.chooseFrameRate(30);
    EXPECT_EQ(e.windscreen->landscapeFps, 30);
    EXPECT_EQ(static_cast<int>(rig.setting("landscape_fps")), 30);
    std::atomic<bool>* lit = rig.processor->litByGuitar();
    const bool before = lit->load();
    // The switch must reach both the flag the processor reads and the stored setting. Using the
    // opposite of the current value makes the check work from either start.
    e.setLitByGuitar(!before);
    EXPECT_EQ(lit->load(), !before);
    EXPECT_EQ(static_cast<bool>(rig.setting("view_lit_by_guitar")), !before);
    e.setLitByGuitar(before);
}

TEST(Editor, TheScreenMenuOpensOnTheScreenOnlyAndSetsTheMonitor) {
    EditorRig rig;
    auto& e = *rig.editor;
    // The screen covers x 123 to 276 and y 531 to 621, both ends included. The points refused
    // below lie just past each edge and past the bottom right corner.
    EXPECT_TRUE(e.onScreen({123, 531}));  // the top left corner
    EXPECT_TRUE(e.onScreen({276, 621}));
    for (const juce::Point<int> p :
         {juce::Point<int>{277, 622}, {277, 540}, {200, 622}, {122, 600}, {200, 530}}) {
        EXPECT_FALSE(e.onScreen(p)) << p.toString();
        EXPECT_FALSE(e.productPopup(p));  // the console goes on with its own handling
    }
    e.monitor.setMode(4);
    const auto items = itemsOf(e.screenMenu());
    ASSERT_EQ(items.size(), 6u);
    EXPECT_TRUE(items[0].header);
    EXPECT_EQ(items[0].text, "SCREEN");
    for (int n = 1; n <= 5; ++n) {
        // The names are indexed by screen number, which starts at 1, so item n of the menu belongs
        // to screen n and item 0 is the header.
        EXPECT_EQ(items[size_t(n)].text, velomamp::kestwell::screenNames()[n]);
        EXPECT_EQ(items[size_t(n)].ticked, n == 4);
        EXPECT_TRUE(items[size_t(n)].enabled);
    }
    e.chooseScreen(1);
    EXPECT_EQ(static_cast<int>(rig.setting("screen")), 1);
    EXPECT_EQ(e.monitor.mode, 1);
    // Screen 1 refreshes 30 times a second and screen 2 60 times. Whole-number division makes the
    // intervals 33 and 16 ms.
    EXPECT_EQ(e.monitor.getTimerInterval(), 1000 / 30);
    e.chooseScreen(2);
    EXPECT_EQ(e.monitor.getTimerInterval(), 1000 / 60);
    EXPECT_TRUE(e.monitor.isVisible());
}

TEST(EditorFactory, TheFullEditorWhenTheCabinPictureResolvesElseTheMissingDataOne) {
    velotest::TempDir art;
    velomamp::Product product = editorProduct();
    velomamp::device::FolderRoots roots;
    // The user data gets a subfolder of its own, so the art folder itself has no picture until the
    // test writes one.
    roots.userData = juce::File(art.path().string()).getChildFile("user");
    AmpProcessor processor(product, roots);
    const auto& factory = velomamp::kestwell::productWiring().createEditor;
    ::setenv(testSetup().artEnv, juce::File(art.path().string()).getFullPathName().toRawUTF8(), 1);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(factory(processor));
        // Art found elsewhere on the machine would bring up the full editor even with an empty
        // folder, so the missing-data half cannot be tested there.
        if (velomamp::kestwell::artFound(testSetup())) GTEST_SKIP() << "the factory art is installed here";
        ASSERT_NE(dynamic_cast<velomamp::ui::FactoryMissingEditor*>(editor.get()), nullptr);
        EXPECT_EQ(editor->getWidth(), 720);
        EXPECT_EQ(editor->getHeight(), 420);
    }
    uint8_t* out = nullptr;
    const uint8_t pixel[4] = {10, 20, 30, 255};
    // A single pixel, with a stride of 4 bytes, makes a small but valid WebP file. libwebp
    // allocates the output, which is why WebPFree has to release it.
    const size_t size = WebPEncodeLosslessBGRA(pixel, 1, 1, 4, &out);
    juce::File(art.path().string()).getChildFile("dashboard.webp").replaceWithData(out, size);
    WebPFree(out);
    {
        // The same factory and processor as before: the choice is made anew at each call, so the
        // picture counts as soon as it is there.
        std::unique_ptr<juce::AudioProcessorEditor> editor(factory(processor));
        EXPECT_NE(dynamic_cast<KestwellEditor*>(editor.get()), nullptr);
    }
    ::unsetenv(testSetup().artEnv);
}

}  // namespace

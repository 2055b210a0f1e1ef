// The product editor in a real window with its one GL context: the scene
// draws into the windscreen's part of the editor's framebuffer, the menus
// switch landscapes and screens, and a scene whose GL build fails is logged
// and replaced by the software landscape.

#include <atomic>

#include <gtest/gtest.h>

#include "editor/editor_product.h"
#include "editor/kestwell/kestwell_editor.h"
#include "editor/setup/channel_hooks.h"
#include "editor/setup/setup.h"
#include "gl_drive.h"
#include "panel/channel_rig.h"
#include "processor/amp_processor.h"
#include "support/display_environment.h"

namespace {

using velo::test::GlFacts;
using velo::test::RecordingDrive;
using velomamp::AmpProcessor;
using velomamp::kestwell::KestwellEditor;

// What the next editor's scene is made of.
struct NextScene {
    std::shared_ptr<GlFacts> facts;
    std::shared_ptr<RecordingDrive::Log> log;
    bool fails = false;
};
NextScene& nextScene() {
    static NextScene next;
    return next;
}

const velomamp::kestwell::Setup& testSetup() {
    static const velomamp::kestwell::Setup s = [] {
        velomamp::kestwell::Setup copy = velomamp::kestwell::setup();
        copy.scene = []() -> std::unique_ptr<velomamp::kestwell::Drive> {
            auto& next = nextScene();
            auto drive = velo::test::glDrive(next.facts);
            if (next.fails) {
                drive->glBuild = nullptr;
                drive->buildOk = false;
                drive->error = "the sea program did not link";
            }
            next.log = drive->log;
            return drive;
        };
        return copy;
    }();
    return s;
}

// Runs the action of the menu item with this text; false when there is none.
bool choose(const juce::PopupMenu& menu, const juce::String& text) {
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().action) {
            it.getItem().action();
            return true;
        }
    return false;
}

juce::PopupMenu windowSection(KestwellEditor& editor) {
    juce::PopupMenu menu;
    editor.addWindowSections(menu);
    return menu;
}

struct EditorWindow {
    velotest::TempDir dir;
    velomamp::Product product = velo::test::editorProduct(testSetup());
    velomamp::device::FolderRoots roots;
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<KestwellEditor> editor;

    explicit EditorWindow(bool fails) {
        ::setenv("XDG_CONFIG_HOME",
                 juce::File(dir.path().string()).getChildFile("config").getFullPathName().toRawUTF8(), 1);
        roots.userData = juce::File(dir.path().string());
        chantest::installChannelDevices(roots);
        processor = std::make_unique<AmpProcessor>(product, roots);
        nextScene() = {std::make_shared<GlFacts>(), nullptr, fails};
        editor = std::make_unique<KestwellEditor>(*processor);
        editor->setSize(836, 470);  // half the design: the windscreen is 836 x 209 at the top
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
    }
    ~EditorWindow() {
        editor.reset();
        processor.reset();
    }
    velomamp::kestwell::Windscreen& ws() { return *editor->windscreen; }
    long renders() const {
        const auto& calls = nextScene().log->calls;
        return std::count(calls.begin(), calls.end(), "render");
    }
    juce::String gpuLog() const {
        return juce::File(dir.path().string())
            .getChildFile("config/Quillfen/Amps/Sorrelby Amp/gpu.log")
            .loadFileAsString();
    }
};

TEST(EditorOnADisplay, TheSceneDrawsIntoTheWindscreensPartAndTheMenusSwitchLandscapesAndScreens) {
    VELO_NEED_DISPLAY();
    EditorWindow w(false);
    velo::test::pumpUntil(w.ws(), [&] { return w.renders() >= 5 || w.ws().glFailed; });
    if (w.ws().glFailed) GTEST_SKIP() << "no 3.2 core context here";
    EXPECT_TRUE(nextScene().facts->core.load());
    EXPECT_GE(w.renders(), 5);
    const auto& log = *nextScene().log;
    // The viewport in GL's bottom-up pixels of the editor's framebuffer.
    EXPECT_EQ(log.renderX, 0);
    EXPECT_EQ(log.renderW, 836);
    EXPECT_EQ(log.renderH, 209);
    EXPECT_EQ(log.renderY, 470 - 209);
    EXPECT_EQ(w.editor->sceneViewport.height.load(), 209);
    EXPECT_TRUE(w.gpuLog().isEmpty());

    // The software landscape takes over the glass and draws on the message thread.
    ASSERT_TRUE(choose(windowSection(*w.editor), "1993 (CPU)"));
    EXPECT_EQ(w.ws().landscapeMode, 1);
    EXPECT_FALSE(w.ws().attached.load());
    const long before = w.renders();
    velo::test::pumpUntil(
        w.ws(), [&] { return w.ws().landscapeFrames >= 3; }, 3000);
    EXPECT_GE(w.ws().landscapeFrames, 3);
    EXPECT_EQ(w.renders(), before);  // no GL frames meanwhile
    const juce::Image glass = w.ws().createComponentSnapshot(w.ws().getLocalBounds());
    EXPECT_NE(glass.getPixelAt(10, 10), glass.getPixelAt(10, glass.getHeight() - 10));

    ASSERT_TRUE(choose(w.editor->screenMenu(), "Wave"));
    EXPECT_EQ(w.editor->monitor.mode, 2);
    EXPECT_TRUE(w.editor->monitor.isVisible());

    ASSERT_TRUE(choose(windowSection(*w.editor), "Titan (GPU)"));
    velo::test::pumpUntil(
        w.ws(), [&] { return w.renders() >= before + 3; }, 5000);
    EXPECT_GE(w.renders(), before + 3);
}

TEST(EditorOnADisplay, AFailedSceneBuildIsLoggedWithTheEditorsCaptionAndTheSoftwareLandscapeShows) {
    VELO_NEED_DISPLAY();
    EditorWindow w(true);
    ASSERT_TRUE(velo::test::pumpUntil(
        w.ws(), [&] { return w.ws().landscapeMode == 1; }, 5000));
    EXPECT_TRUE(w.ws().glFailed.load());
    const juce::String line = w.gpuLog();
    EXPECT_TRUE(line.contains("  Sorrelby Amp  ")) << line;  // the editor's caption names the product
    EXPECT_TRUE(line.contains("  |  Testscape: the sea program did not link\n")) << line;
    EXPECT_EQ(w.renders(), 0);
    // The WINDOW section shows the GPU landscape disabled.
    juce::PopupMenu menu;
    w.editor->addWindowSections(menu);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Titan (GPU)") EXPECT_FALSE(it.getItem().isEnabled);
    velo::test::pumpUntil(
        w.ws(), [&] { return w.ws().landscapeFrames >= 2; }, 3000);
    EXPECT_TRUE(w.ws().landscapeImage.isValid());
}

}  // namespace

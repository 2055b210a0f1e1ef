// The windscreen in a real window with a real GL context (Mesa's software
// renderer under Xvfb): the context it asks for, live frames, stills read
// back, the editor's shared context, and a scene whose GL build fails.

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include "editor/recording_drive.h"
#include "editor/windscreen/windscreen.h"
#include "gl_drive.h"
#include "panel/widgets/gpu_log.h"
#include "support/display_environment.h"

namespace velomamp::kestwell {
namespace {

using namespace juce::gl;
using velo::test::bluish;
using velo::test::glDrive;
using velo::test::GlFacts;
using velo::test::GpuLogFolder;
using velo::test::pumpUntil;
using velo::test::RecordingDrive;
using velo::test::reddish;

// A top-level window holding the windscreen.
struct Window {
    // Declared before ws, so the parent component outlives its child.
    juce::Component host;
    std::unique_ptr<Windscreen> ws;
    explicit Window(std::unique_ptr<Drive> drive, int w = 420, int h = 210) {
        ws = std::make_unique<Windscreen>(std::move(drive));
        // The log lines carry this label, and the tests look for it there.
        ws->label = "Sorrelby Amp  GL test";
        host.setSize(w, h);
        host.addAndMakeVisible(*ws);
        ws->setBounds(host.getLocalBounds());
        host.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        host.setVisible(true);
    }
    ~Window() { ws.reset(); }
};

TEST(WindscreenOnADisplay, AsksForACoreContextAndTheStillShowsTheSceneUpright) {
    VELO_NEED_DISPLAY();
    GpuLogFolder gpuLog;
    auto facts = std::make_shared<GlFacts>();
    auto drive = glDrive(facts);
    // A second hold on the log, since the drive itself is moved into the window on the next line.
    auto log = drive->log;
    Window window(std::move(drive));
    window.ws->setLandscape(2);  // no picture of its own: one settled GL frame
    // Waits for either outcome, so a GL without the needed context ends the wait at once instead
    // of running into the timeout.
    ASSERT_TRUE(
        pumpUntil(*window.ws, [&] { return window.ws->stillImage.isValid() || window.ws->glFailed; }));

    if (window.ws->glFailed) {
        // This GL gives no core 3.2 context: the fallback and its log line.
        EXPECT_TRUE(gpuLog.text().contains("Sorrelby Amp  GL test  |  GL: ")) << gpuLog.text();
        // Even without GL a still has to appear, so the fallback is checked before the test skips.
        EXPECT_TRUE(pumpUntil(*window.ws, [&] { return window.ws->stillImage.isValid(); }));
        GTEST_SKIP() << "no 3.2 core context here; the fallback was checked";
    }
    EXPECT_TRUE(facts->core.load());
    // Joins major and minor into one number: 3.2 gives 32 and 4.5 gives 45, so a higher major
    // version passes with a minor of 0.
    EXPECT_GE(facts->major * 10 + facts->minor, 32);
    EXPECT_TRUE(facts->built.load());
    const juce::Image& still = window.ws->stillImage;
    EXPECT_EQ(still.getWidth(), 420);
    EXPECT_EQ(still.getHeight(), 210);
    // Image rows count from the top and GL rows from the bottom. Of 210 rows, 20 lies in the upper
    // half and 190 in the lower, so a still that was not flipped would swap the two colours and
    // fail both checks.
    EXPECT_TRUE(bluish(still.getPixelAt(210, 20)));    // the upper half
    EXPECT_TRUE(reddish(still.getPixelAt(210, 190)));  // the lower half
    EXPECT_FALSE(window.ws->attached.load());          // a still keeps no GL running
    // The still's frame settled instead of stepping (the framework may render
    // more frames before the context is let go).
    const auto read = std::find(log->calls.begin(), log->calls.end(), "readStill");
    // Both searches end at the first readStill, so frames logged after it do not matter; getting
    // read back means the call was not found before it.
    EXPECT_NE(std::find(log->calls.begin(), read, "settle"), read);
    EXPECT_EQ(std::find(log->calls.begin(), read, "step"), read);
    EXPECT_TRUE(gpuLog.text().isEmpty());
}

TEST(WindscreenOnADisplay, PlainsRenderLiveFramesAndFirstFrameReadsAFreshScene) {
    VELO_NEED_DISPLAY();
    auto facts = std::make_shared<GlFacts>();
    auto drive = glDrive(facts);
    auto log = drive->log;
    Window window(std::move(drive));
    window.ws->setLandscape(0);
    // Counts afresh on each call, so the same lambda serves the wait and the check after it.
    const auto renders = [&] { return std::count(log->calls.begin(), log->calls.end(), "render"); };
    pumpUntil(
        *window.ws, [&] { return renders() >= 10 || window.ws->glFailed; }, 8000);
    if (window.ws->glFailed) GTEST_SKIP() << "no 3.2 core context here";
    EXPECT_GE(renders(), 10);
    EXPECT_EQ(log->renderW, 420);

    auto freshFacts = std::make_shared<GlFacts>();
    juce::Image got;
    // Kept apart from got, so a callback that delivers an invalid image is told from one that
    // never comes.
    bool called = false;
    // The size differs from the window's 420 by 210, so an image taken from the live scene would
    // fail the size checks below.
    window.ws->firstFrame(glDrive(freshFacts), 200, 100, [&](juce::Image image) {
        got = image;
        called = true;
    });
    ASSERT_TRUE(pumpUntil(*window.ws, [&] { return called; }));
    ASSERT_TRUE(got.isValid());
    EXPECT_EQ(got.getWidth(), 200);
    EXPECT_EQ(got.getHeight(), 100);
    EXPECT_TRUE(bluish(got.getPixelAt(100, 10)));
    EXPECT_TRUE(reddish(got.getPixelAt(100, 90)));
    EXPECT_TRUE(freshFacts->built.load());
}

TEST(WindscreenOnADisplay, AFailedSceneBuildIsLoggedAndTheSoftwareLandscapeTakesOver) {
    VELO_NEED_DISPLAY();
    GpuLogFolder gpuLog;
    // A plain RecordingDrive without glDrive's functions: buildOk and error decide how its build
    // ends.
    auto drive = std::make_unique<RecordingDrive>();
    drive->buildOk = false;
    drive->error = "the sky program did not link";
    auto log = drive->log;
    Window window(std::move(drive));
    window.ws->setLandscape(0);
    // The test chose landscape 0, so a mode of 1 can only come from the windscreen's own switch to
    // the software view.
    ASSERT_TRUE(pumpUntil(
        *window.ws, [&] { return window.ws->landscapeMode == 1; }, 5000));
    EXPECT_TRUE(window.ws->glFailed.load());
    EXPECT_FALSE(window.ws->attached.load());
    const juce::String line = gpuLog.text();
    EXPECT_TRUE(line.contains("  Sorrelby Amp  GL test  |  GL: ")) << line;
    EXPECT_TRUE(line.contains("  |  Testscape: the sky program did not link\n")) << line;
    EXPECT_FALSE(line.contains("GL: no context")) << line;  // the description of the context that was made
    EXPECT_EQ(line.indexOf("\n"), line.length() - 1);       // one line
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "render"), 0);

    // Never a black or frozen window: the software view moves.
    const double y0 = window.ws->landscapeY;
    pumpUntil(
        *window.ws, [&] { return window.ws->landscapeFrames > 3; }, 3000);
    EXPECT_NE(window.ws->landscapeY, y0);
    const juce::Image shown = window.ws->createComponentSnapshot(window.ws->getLocalBounds());
    const juce::Colour corner = shown.getPixelAt(0, 0);
    int differ = 0;
    // Samples a 7 pixel grid, 60 by 30 or 1800 points for a 420 by 210 window, and wants more than
    // 100 to differ from the corner, which a plain fill cannot give.
    for (int y = 0; y < shown.getHeight(); y += 7)
        for (int x = 0; x < shown.getWidth(); x += 7) differ += shown.getPixelAt(x, y) != corner ? 1 : 0;
    EXPECT_GT(differ, 100);
}

// The editor's way: one context on the editor, the windscreen drawing into
// its part of the editor's framebuffer.
struct SharingEditor : juce::Component, juce::OpenGLRenderer {
    juce::OpenGLContext context;
    // Borrowed, and used by the GL callbacks without a null check, so it must be set before the
    // context is attached and stay alive until it is detached.
    Windscreen* ws = nullptr;
    // In component units from the top left; renderOpenGL scales it to framebuffer pixels.
    juce::Rectangle<int> area;
    // Guards pixels, width and height, which the GL thread writes and at() reads on the test's
    // thread.
    juce::CriticalSection lock;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    std::atomic<bool> read{false};

    void newOpenGLContextCreated() override { ws->newOpenGLContextCreated(); }
    void renderOpenGL() override {
        const double r = context.getRenderingScale();
        const int w = juce::roundToInt(getWidth() * r), h = juce::roundToInt(getHeight() * r);
        // Clears the whole framebuffer to black, so a pixel outside the windscreen's area shows
        // whether the scene spilled over.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ws->renderInto((area.toDouble() * r).toNearestInt(), w, h);
        const juce::ScopedLock held(lock);
        pixels.resize(static_cast<std::size_t>(w * h * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        width = w;
        height = h;
        // Set after the copy is complete, so a test that sees it true finds a whole frame; the
        // test sets it back to false to wait for another.
        read = true;
    }
    void openGLContextClosing() override { ws->openGLContextClosing(); }
    // Needs a frame read first and a point inside it. glReadPixels stores the bottom row first, so
    // in a 400 by 300 frame row 10 from the top is stored row 289, and x = 200 there starts at
    // byte (289 * 400 + 200) * 4 = 463200.
    juce::Colour at(int x, int yFromTop) {
        const juce::ScopedLock held(lock);
        const std::uint8_t* p =
            pixels.data() + (static_cast<std::size_t>(height - 1 - yFromTop) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

TEST(WindscreenOnADisplay, InASharedContextItDrawsOnlyIntoItsAreaTheRightWayUp) {
    VELO_NEED_DISPLAY();
    auto facts = std::make_shared<GlFacts>();
    SharingEditor editor;
    editor.setSize(400, 300);
    Windscreen ws(glDrive(facts));
    editor.ws = &ws;
    editor.addAndMakeVisible(ws);
    editor.area = {0, 0, 400, 100};
    ws.setBounds(editor.area);
    ws.useContext(editor.context);
    ws.setOpaque(false);
    ws.setLandscape(0);
    // The version, the renderer and the painting mode have to be set before attachTo, which starts
    // the context with them.
    editor.context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    editor.context.setRenderer(&editor);
    // Keeps the framework from painting components over the frame, so the pixels read back are
    // GL's alone.
    editor.context.setComponentPaintingEnabled(false);
    editor.context.setContinuousRepainting(false);
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible(true);
    editor.context.attachTo(editor);
    pumpUntil(ws, [&] { return (editor.read && facts->built) || ws.glFailed; });
    // The frame that ended the first wait may have been read before the scene was built, so its
    // pixels are not used.
    editor.read = false;
    pumpUntil(ws, [&] { return editor.read.load() || ws.glFailed; });  // a frame after the build
    const bool failed = ws.glFailed;
    if (!failed) {
        EXPECT_TRUE(bluish(editor.at(200, 10)));
        EXPECT_TRUE(reddish(editor.at(200, 90)));
        EXPECT_EQ(editor.at(200, 200), juce::Colour(0, 0, 0));  // below the windscreen: the editor's clear
    }
    // Stops the GL callbacks while ws still exists, since they reach it through a raw pointer. It
    // comes before the skip, so both outcomes pass through it.
    editor.context.detach();
    if (failed) GTEST_SKIP() << "no 3.2 core context here";
}

}  // namespace
}  // namespace velomamp::kestwell

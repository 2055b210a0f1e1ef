// The Titan driver on a real GL 3.2 core context (Mesa under Xvfb when no
// display is set): every program compiles and links, the frame draws a
// picture that is not blank and changes with the world, stills read back at
// the render-scaled size, the copy lands only in its rectangle of the target,
// and a frame time is measured. Pixel statistics, not golden images.

#include <gtest/gtest.h>

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gl_window.h"
#include "scene/drive/titan_drive.h"
#include "scene/gl/titan_programs.h"
#include "support/alloc_trap.h"

using namespace velomamp::sorrelby;
using namespace juce::gl;
using velo::test::GlWindow;

namespace {

// One picture read back from the driver: four bytes per pixel, rows from the bottom up.
struct Still {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
};

struct Stats {
    double mean = 0.0;    // mean of r, g and b over the picture
    double spread = 0.0;  // their standard deviation
    int opaque = 0;       // pixels with alpha 255
};

// Covers the rows from fromRow up to but not including toRow; a negative toRow means the full
// height. The range must hold at least one pixel, since the sums are divided by the sample count.
Stats statsOf(const Still& s, int fromRow = 0, int toRow = -1) {
    if (toRow < 0) toRow = s.height;
    Stats st;
    double sum = 0.0, sum2 = 0.0;
    int n = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::uint8_t* p = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                sum += p[c];
                sum2 += double(p[c]) * p[c];
                ++n;
            }
            st.opaque += p[3] == 255 ? 1 : 0;
        }
    st.mean = sum / n;
    // Rounding can push the variance of a flat picture slightly below zero, and the square root
    // would then be NaN; hence the clamp.
    st.spread = std::sqrt(std::max(sum2 / n - st.mean * st.mean, 0.0));
    return st;
}

// Pixels whose colour moved by more than `by` levels in some channel.
int changedPixels(const Still& a, const Still& b, int by = 6) {
    // Pictures of different size give -1, which fails both the "more than" checks and the "exactly
    // 0" check of the callers.
    if (a.width != b.width || a.height != b.height) return -1;
    int changed = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > by) {
                // Leaving the channel loop here counts a pixel once, however many of its channels
                // moved.
                ++changed;
                break;
            }
    return changed;
}

// The tests share the process's one window and context, while each makes its own TitanDrive. GL
// calls go through onGl, because the context is current only on the render thread; results are
// copied to locals there and mostly judged afterwards on the test's thread.
class TitanGl : public testing::Test {
protected:
    // Runs once after the last test of the suite, so the tests in between reuse one context.
    static void TearDownTestSuite() { GlWindow::close(); }

    // A skip or fatal failure raised in SetUp keeps the test body from running, so the bodies can
    // use GlWindow::get() without a null check.
    void SetUp() override { VELO_REQUIRE_GL(); }

    // Runs `work` on the render thread with the context current.
    void onGl(const std::function<void()>& work) {
        // A fatal failure leaves only the function it is in: this helper here, or the lambda when
        // it is raised inside the work. The test body then goes on, so it must not assume that its
        // results were filled.
        ASSERT_TRUE(GlWindow::get()->run(work)) << "the render thread did not run the work in time";
    }

    // Draws one frame at the origin of framebuffer 0 and reads the picture back, so s takes the
    // render-scaled size. It uses EXPECT because the ASSERT macros need a function that returns
    // void.
    static Still frame(TitanDrive& drive, int width, int height, float scale = 1.0f) {
        drive.render(width, height, 0, 0, 0, scale);
        Still s;
        EXPECT_TRUE(drive.readStill(s.rgba, s.width, s.height));
        return s;
    }
};

TEST_F(TitanGl, EveryProgramCompilesAndLinks) {
    TitanWorld world(3);
    world.build();
    const std::vector<ProgramText> programs = programTexts(world);
    onGl([&] {
        for (const ProgramText& p : programs) {
            // Traces belong to the thread that opens them, so this one is opened inside the work
            // and not around onGl.
            SCOPED_TRACE(p.name);
            std::string error;
            const unsigned program = linkProgram(p.name, p.vertex, p.fragment, error);
            EXPECT_NE(program, 0u) << error;
            EXPECT_TRUE(error.empty()) << error;
            // The caller owns a linked program and must delete it while the context is current.
            if (program != 0) glDeleteProgram(program);
        }
    });
}

TEST_F(TitanGl, BuildMakesEveryObjectAndReleaseDeletesThemAll) {
    TitanDrive drive(3);
    // A failed build first: the next build starts with an empty error text.
    ASSERT_FALSE(drive.buildGl());
    // The failed attempt above ran outside onGl; from here on the context is current.
    onGl([&] {
        ASSERT_TRUE(drive.buildGl()) << drive.glError();
        EXPECT_EQ(drive.glError(), "");
        // A reference to the driver's live record: after releaseGl the same fields must read zero.
        const TitanDrive::Gl& gl = drive.glRecord();
        for (const unsigned program : {gl.profileProgram, gl.sceneProgram, gl.buoyProgram, gl.sprayProgram,
                                       gl.drizzleProgram, gl.glassProgram, gl.dropProgram, gl.trailProgram})
            EXPECT_EQ(glIsProgram(program), GL_TRUE);
        // GL reports a name as a texture only once it has been bound, so this proves more than
        // that a name was reserved. The same holds for the framebuffer and the vertex arrays.
        for (const unsigned texture : {gl.noiseTexture, gl.rippleTexture, gl.profileTexture})
            EXPECT_EQ(glIsTexture(texture), GL_TRUE);
        EXPECT_EQ(glIsFramebuffer(gl.profileFramebuffer), GL_TRUE);
        for (const unsigned vao : {gl.fullScreenVao, gl.dropVao, gl.trailVao})
            EXPECT_EQ(glIsVertexArray(vao), GL_TRUE);
        // Room for the full lists: 180 drops of 30 floats make 5400, and 900 trails of 36 floats
        // make 32400.
        EXPECT_EQ(gl.dropVertices.size(), 5400u);
        EXPECT_EQ(gl.trailVertices.size(), 32400u);
        if (gl.timerQueries)
            for (const unsigned q : gl.queries) EXPECT_NE(q, 0u);
        else
            for (const unsigned q : gl.queries) EXPECT_EQ(q, 0u);
        EXPECT_TRUE(drive.titanWorld().built);

        // The scene's texture and framebuffer come with a drawn frame, not with the build, so one
        // frame is needed before their release can be checked.
        drive.render(64, 36, 0, 0, 0, 1.0f);
        // The names are copied first because the release clears them in the record.
        const unsigned programs[] = {gl.profileProgram, gl.sceneProgram, gl.glassProgram, gl.trailProgram};
        const unsigned texture = gl.noiseTexture, scene = gl.sceneTexture;
        drive.releaseGl();
        // GL keeps a deleted program alive while it is in use, so GL_FALSE also shows that none
        // was left current.
        for (const unsigned program : programs) EXPECT_EQ(glIsProgram(program), GL_FALSE);
        EXPECT_EQ(glIsTexture(texture), GL_FALSE);
        EXPECT_EQ(glIsTexture(scene), GL_FALSE);
        for (const unsigned name :
             {gl.profileProgram, gl.sceneProgram,  gl.buoyProgram,      gl.sprayProgram,
              gl.drizzleProgram, gl.glassProgram,  gl.dropProgram,      gl.trailProgram,
              gl.noiseTexture,   gl.rippleTexture, gl.profileTexture,   gl.profileFramebuffer,
              gl.fullScreenVao,  gl.zeroBuffer,    gl.dropVao,          gl.dropBuffer,
              gl.trailVao,       gl.trailBuffer,   gl.sceneFramebuffer, gl.sceneTexture,
              gl.queries[0]})
            EXPECT_EQ(name, 0u);
        EXPECT_EQ(drive.frameWidth(), 0);
        EXPECT_FALSE(gl.timerQueries);
        // After a release a frame draws nothing and a new build works again.
        drive.render(64, 36, 0, 0, 0, 1.0f);
        EXPECT_EQ(gl.sceneFramebuffer, 0u);
        EXPECT_TRUE(drive.buildGl()) << drive.glError();
        drive.releaseGl();
    });
}

TEST_F(TitanGl, BrokenShadersReportTheProgramAndTheDriversLog) {
    TitanWorld world(3);
    world.build();
    // The second entry is taken as the scene's text. The name in the expected messages comes from
    // the argument given to linkProgram below, not from this entry.
    const ProgramText scene = programTexts(world)[1];
    struct Case {
        const char* what;
        std::string vertex, fragment;
        const char* prefix;
    };
    // Each of these two shaders compiles alone; vX is a vec2 on the way out and a vec3 on the way
    // in, so the mismatch comes up only at the link.
    const std::string linkVertex =
        "#version 150\nout vec2 vX;\nvoid main() { vX = vec2(0); gl_Position = vec4(0); }\n";
    const std::string linkFragment =
        "#version 150\nin vec3 vX;\nout vec4 c;\nvoid main() { c = vec4(vX, 1); }\n";
    const Case cases[] = {
        {"fragment syntax", scene.vertex, scene.fragment + "\nthis is not GLSL;\n",
         "the scene shader did not build \u2014 fragment: "},
        {"vertex syntax", scene.vertex + "\n}}\n", scene.fragment,
         "the scene shader did not build \u2014 vertex: "},
        {"link", linkVertex, linkFragment, "the scene shader did not build \u2014 link: "},
    };
    onGl([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string error;
            EXPECT_EQ(linkProgram("scene", c.vertex, c.fragment, error), 0u);
            // Searching backwards from position 0 can match only at the start, so this tests for
            // the prefix.
            EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
            // The log's wording differs between drivers, so only its presence is checked.
            EXPECT_GT(error.size(), std::string(c.prefix).size()) << "the driver's log is missing";
        }
    });
}

TEST_F(TitanGl, AFrameIsAPictureThatMovesWithTheWorld) {
    TitanDrive drive(3);
    Still first, later, otherTime, parked, wiping, calm, flash, dark, lit;
    Stats upper, lower;
    onGl([&] {
        ASSERT_TRUE(drive.buildGl()) << drive.glError();
        drive.settle(1, false);
        drive.setWipers(0);
        first = frame(drive, 320, 180);

        // Sixty steps of 1/30 second make two seconds of flight.
        for (int i = 0; i < 60; ++i) drive.step(1.0 / 30.0);
        later = frame(drive, 320, 180);

        // A reference to the driver's own world: the edits below show in the next frame without a
        // step, so each pair of stills differs only in what was set between them.
        TitanWorld& w = drive.titanWorld();
        // The odometer keeps its value, so the clock alone must account for the difference.
        drive.setClock(w.clock + 5000.0, w.odometer);
        otherTime = frame(drive, 320, 180);

        // The same moment with the wipers parked and then half-way through a stroke.
        w.wipeStart = -1e9;
        parked = frame(drive, 320, 180);
        // Starting half a sweep before the current clock puts the blades in the middle of their
        // stroke; the -1e9 above puts the stroke far in the past.
        w.wipeStart = w.clock - 0.5 * w.wipeSweep;
        wiping = frame(drive, 320, 180);
        w.wipeStart = -1e9;

        // Facing the storm, a flash of the guitar's lightning lights it up.
        const double heading = w.heading;
        // Position and clock stay the same for both stills, so calm and flash differ only by the
        // flash time. The saved heading is restored afterwards for the searchlight pair.
        drive.place(w.x, w.y, -0.576);
        w.lastFlashTime = -1e9;
        calm = frame(drive, 320, 180);
        w.lastFlashTime = w.clock - 0.03;
        flash = frame(drive, 320, 180);
        w.lastFlashTime = -1e9;
        drive.place(w.x, w.y, heading);

        // The searchlights light the sea in front.
        w.lampLevels = {0.0, 0.0};
        dark = frame(drive, 320, 180);
        w.lampLevels = {1.0, 1.0};
        lit = frame(drive, 320, 180);
        // The GL objects must go while the context is current, so the release belongs inside the
        // work.
        drive.releaseGl();
    });
    // These checks stop the test before statsOf, which would divide by zero on a still that was
    // never filled.
    ASSERT_EQ(first.width, 320);
    ASSERT_EQ(first.height, 180);
    ASSERT_EQ(first.rgba.size(), 320u * 180u * 4u);

    const Stats whole = statsOf(first);
    EXPECT_EQ(whole.opaque, 320 * 180) << "the scene's alpha stays 1 under every layer";
    // The limits are wide on purpose: they catch blank or flat pictures while leaving room for
    // differences between drivers.
    EXPECT_GT(whole.mean, 8.0) << "a black picture";
    EXPECT_LT(whole.mean, 245.0) << "a white picture";
    EXPECT_GT(whole.spread, 4.0) << "a flat picture";
    // Rows are bottom-up: the sea below the horizon is darker than the haze above.
    lower = statsOf(first, 0, 40);
    upper = statsOf(first, 140, 180);
    EXPECT_LT(lower.mean, upper.mean);

    // 320 * 180 / 50 is 1152 pixels, two percent of the picture.
    EXPECT_GT(changedPixels(first, later), 320 * 180 / 50) << "two seconds of flight changed nothing";
    EXPECT_GT(changedPixels(later, otherTime), 100) << "another time of the world looks the same";
    EXPECT_GT(changedPixels(parked, wiping), 100) << "the moving blades are not drawn";
    EXPECT_GT(statsOf(flash).mean, statsOf(calm).mean + 2.0) << "the lightning lights nothing";
    // Only the bottom 60 of the 180 rows are compared, where the sea in front lies.
    EXPECT_GT(statsOf(lit, 0, 60).mean, statsOf(dark, 0, 60).mean + 2.0) << "the searchlights light nothing";
}

TEST_F(TitanGl, BuoysShowAheadNotBehindAndFullListsStayInTheirBuffers) {
    TitanDrive drive(3);
    Still none, behind, ahead, overfull;
    GLenum error = GL_NO_ERROR;
    onGl([&] {
        ASSERT_TRUE(drive.buildGl()) << drive.glError();
        drive.settle(1, false);
        TitanWorld& w = drive.titanWorld();
        // The unit vector along the heading, in the world's x and y; (fy, -fx) is perpendicular to
        // it and spreads the buoys sideways.
        const double fx = std::sin(w.heading), fy = -std::cos(w.heading);
        // Sets a row across the line of flight with 3 m gaps; a negative distance puts it behind
        // the eye. With 8 buoys, k - count / 2 runs from -4 to 3, so they stand from -12 m to 9 m
        // sideways.
        const auto placeBuoys = [&](double distance, int count) {
            w.buoys.clear();
            for (int k = 0; k < count; ++k)
                w.buoys.push_back({w.x + fx * distance + (k - count / 2) * 3.0 * fy,
                                   w.y + fy * distance - (k - count / 2) * 3.0 * fx, k % 3, 0.1 * k});
        };
        // Glass drops and trails would cover part of the picture; without them, and with no step
        // in between, only the buoys differ between the next stills.
        w.drops.clear();
        w.streaks.clear();
        none = frame(drive, 320, 180);
        placeBuoys(-40.0, 8);
        behind = frame(drive, 320, 180);
        placeBuoys(40.0, 8);
        ahead = frame(drive, 320, 180);

        // More than the passes take: 20 buoys, 400 drops, 1500 trails.
        placeBuoys(40.0, 20);
        // The drops run diagonally over the glass, x from -0.5 to 0.4975. Equal radii and an age
        // of 1.0 make them fully visible.
        for (int k = 0; k < 400; ++k) {
            TitanWorld::Drop d;
            d.x = -0.5 + 0.0025 * k;
            d.y = 0.1 + 0.0012 * k;
            d.radius = d.baseRadius = 0.004;
            d.age = 1.0;
            w.drops.push_back(d);
        }
        // Upright lines side by side from x = -0.6 to about 0.6, stamped with the current clock so
        // that none has begun to fade.
        for (int k = 0; k < 1500; ++k)
            w.streaks.push_back({-0.6 + 0.0008 * k, 0.1, -0.6 + 0.0008 * k, 0.3, 0.002, w.clock});
        // Each call returns and clears one recorded error, so the loop drains older ones and the
        // check after the frame speaks for that frame alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        overfull = frame(drive, 320, 180);
        error = glGetError();
        drive.releaseGl();
    });
    // With a tolerance of 0 a single level in one channel counts, so the two pictures must match
    // byte for byte.
    EXPECT_EQ(changedPixels(none, behind, 0), 0) << "a buoy behind the eye was drawn";
    EXPECT_GT(changedPixels(none, ahead), 20) << "buoys 40 m ahead were not drawn";
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(changedPixels(ahead, overfull), 320 * 180 / 20) << "the drops and trails were not drawn";
}

TEST_F(TitanGl, StillsHaveTheRenderScaledSizeAndTheCopyStaysInItsRectangle) {
    TitanDrive drive(3);
    struct Case {
        int width, height;
        float scale;
        int w, h;
    };
    // The expected sizes follow offscreenSize: 301 * 0.75 = 225.75 gives 226, 99 * 0.75 = 74.25
    // gives 74, and the tiny scale ends at the minimum of 2 x 2.
    const Case cases[] = {{320, 180, 1.0f, 320, 180},
                          {320, 180, 0.5f, 160, 90},
                          {301, 99, 0.75f, 226, 74},
                          {320, 180, 0.001f, 2, 2}};
    std::vector<std::uint8_t> target(640 * 360 * 4);
    onGl([&] {
        std::vector<std::uint8_t> rgba;
        // The -1 marks both as unset; it is still there after the failed reads, so a failed read
        // leaves the width alone.
        int w = -1, h = -1;
        EXPECT_FALSE(drive.readStill(rgba, w, h)) << "no frame yet";
        ASSERT_TRUE(drive.buildGl()) << drive.glError();
        EXPECT_FALSE(drive.readStill(rgba, w, h)) << "built, still no frame";
        EXPECT_EQ(w, -1);
        drive.settle(2, false);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.scale);
            drive.render(c.width, c.height, 0, 0, 0, c.scale);
            EXPECT_EQ(drive.frameWidth(), c.w);
            EXPECT_EQ(drive.frameHeight(), c.h);
            ASSERT_TRUE(drive.readStill(rgba, w, h));
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(rgba.size(), static_cast<std::size_t>(c.w * c.h * 4));
        }

        // The same size again re-creates nothing; a new size keeps the names.
        const unsigned texture = drive.glRecord().sceneTexture, fb = drive.glRecord().sceneFramebuffer;
        // The last case left a 2 x 2 picture, so this call resizes, the next repeats the size and
        // the third resizes again; both names must survive all three.
        drive.render(320, 180, 0, 0, 0, 1.0f);
        drive.render(320, 180, 0, 0, 0, 1.0f);
        drive.render(200, 100, 0, 0, 0, 1.0f);
        EXPECT_EQ(drive.glRecord().sceneTexture, texture);
        EXPECT_EQ(drive.glRecord().sceneFramebuffer, fb);

        // Into the window's framebuffer, cleared to magenta: only the rectangle changes.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
        // glClear obeys the scissor test, so a box left over from the frame would keep part of the
        // window from turning magenta.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drive.render(0, 100, 0, 10, 10, 1.0f);  // a size below 1 leaves the target alone
        drive.render(200, 100, 0, 40, 30, 1.0f);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 640, 360, GL_RGBA, GL_UNSIGNED_BYTE, target.data());
        drive.releaseGl();
    });
    // Alpha is left out, because the window's framebuffer need not store it.
    const auto magenta = [&](int x, int y) {
        const std::uint8_t* p = &target[(static_cast<std::size_t>(y) * 640 + x) * 4];
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    int inside = 0, outside = 0, outsideMagenta = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            // GL counts rows from the bottom and so does the buffer read back, so the rectangle at
            // (40, 30) covers x from 40 to 239 and y from 30 to 129 without a flip.
            const bool in = x >= 40 && x < 240 && y >= 30 && y < 130;
            if (in)
                inside += magenta(x, y) ? 0 : 1;
            else {
                ++outside;
                outsideMagenta += magenta(x, y) ? 1 : 0;
            }
        }
    EXPECT_EQ(inside, 200 * 100) << "the frame did not cover its rectangle";
    EXPECT_EQ(outsideMagenta, outside) << "the frame spilled out of its rectangle";
}

TEST_F(TitanGl, AFrameTimeIsMeasuredAndAFrameAllocatesNothing) {
    TitanDrive drive(3);
    float measured = -1.0f;
    bool queries = false;
    std::size_t allocations = 0;
    onGl([&] {
        ASSERT_TRUE(drive.buildGl()) << drive.glError();
        queries = drive.glRecord().timerQueries;
        drive.settle(3, true);
        drive.setWipers(3);
        // gpuMs stays negative until a first measurement is in. A timer query can deliver its
        // result after its own frame, so up to 40 frames are allowed.
        for (int i = 0; i < 40 && drive.gpuMs() < 0.0f; ++i) {
            drive.step(1.0 / 60.0);
            drive.render(160, 90, 0, 0, 0, 1.0f);
            // Waits until the GPU is done, so that a later frame can find the query's result
            // ready.
            glFinish();
        }
        measured = drive.gpuMs();
        // Warm: the driver has seen every state of the passes.
        for (int i = 0; i < 5; ++i) {
            drive.step(1.0 / 60.0);
            drive.render(160, 90, 0, 0, 0, 1.0f);
        }
        {
            // The trap encloses just the render call, and its count is copied out before the test
            // macros, which may allocate, come into play.
            velotest::AllocationTrap trap;
            drive.render(160, 90, 0, 0, 0, 1.0f);
            allocations = trap.count();
        }
        drive.releaseGl();
    });
    EXPECT_GE(measured, 0.0f) << (queries ? "timer queries" : "the CPU fallback") << " measured no frame";
    EXPECT_EQ(allocations, 0u);
}

}  // namespace

// A context that offers neither timer queries nor anisotropic filtering, made
// through Mesa's extension override. Mesa reads the override once per process,
// before its first context, so the test needs a process of its own, which
// ctest gives every test.
TEST(TitanGlWithoutExtensions, TheBuildWorksAndTheCpuTimesEverySixtiethFrame) {
    if (GlWindow::anyMade()) GTEST_SKIP() << "needs a process of its own (ctest runs each test in one)";
    setenv("MESA_EXTENSION_OVERRIDE",
           "-GL_ARB_timer_query -GL_EXT_timer_query -GL_EXT_disjoint_timer_query "
           "-GL_EXT_texture_filter_anisotropic -GL_ARB_texture_filter_anisotropic",
           1);
    // Uses make and not get, so the window belongs to this test; the override must already be set
    // when the context comes up and can be removed afterwards.
    std::unique_ptr<GlWindow> window = GlWindow::make();
    unsetenv("MESA_EXTENSION_OVERRIDE");
    // VELO_REQUIRE_GL would ask for the shared window, so its rule is repeated here: fail when CI
    // is exactly "true", otherwise skip.
    if (window == nullptr) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "no GL context: " << GlWindow::unavailable();
        GTEST_SKIP() << "no GL context: " << GlWindow::unavailable();
    }
    TitanDrive drive(3);
    // The starting values of built, queries and names are the opposite of what is expected, so a
    // build that never ran cannot pass.
    bool overridden = true, built = false, queries = true;
    std::array<unsigned, 4> names{1, 1, 1, 1};
    std::vector<float> times;
    ASSERT_TRUE(window->run([&] {
        // A core context has no single extension string; the names must be counted and fetched one
        // by one.
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const std::string name =
                reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (name == "GL_ARB_timer_query" || name == "GL_EXT_texture_filter_anisotropic")
                overridden = false;
        }
        if (!overridden) return;
        built = drive.buildGl();
        queries = drive.glRecord().timerQueries;
        names = drive.glRecord().queries;
        drive.settle(1, false);
        // Sixty-one frames, numbered 0 to 60, so that both the first timed frame and the next one
        // due fall inside the run.
        for (int frame = 0; frame <= 60; ++frame) {
            drive.render(96, 54, 0, 0, 0, 1.0f);
            times.push_back(drive.gpuMs());
        }
        drive.releaseGl();
    }));
    // The window goes before close, which shuts down the JUCE GUI that the window depends on.
    window.reset();
    GlWindow::close();
    if (!overridden) GTEST_SKIP() << "the GL here is not Mesa's: its extensions cannot be taken away";
    EXPECT_TRUE(built) << drive.glError();
    EXPECT_FALSE(queries);
    EXPECT_EQ(names, (std::array<unsigned, 4>{0, 0, 0, 0}));
    ASSERT_EQ(times.size(), 61u);
    EXPECT_GE(times[0], 0.0f) << "the first frame is timed on the CPU";
    // A frame that is not timed keeps the last reading, so frames 1 to 59 must repeat the value of
    // frame 0 exactly.
    for (int frame = 1; frame < 60; ++frame)
        EXPECT_EQ(times[frame], times[0]) << "frame " << frame << " was timed";
    EXPECT_NE(times[60], times[0]) << "the sixtieth frame after the first was not timed";
}

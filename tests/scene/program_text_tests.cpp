// The Titan programs' texts as the GL build receives them: every file found,
// every include expanded, the generated blocks in place, and the driver's
// answers that need no GL.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "built_world.h"
#include "editor/shaders/shader_library.h"
#include "scene/drive/titan_drive.h"
#include "scene/drive/titan_frame.h"
#include "scene/gl/titan_programs.h"
#include "scene/gl/titan_snippets.h"
#include "scene/registration/titan_scene.h"

using namespace velomamp::sorrelby;
using velotest::builtWorld;

namespace {

// Looks up the Titan shader files, has them assembled into complete vertex and fragment texts, and
// checks those texts by exact substring search, so a changed space or digit inside a block counts
// as a miss. The assembly tests share the world from builtWorld, whose measured ripple slope feeds
// one of the blocks. The drive tests each make their own TitanDrive and call it with no GL context
// current, following what controls, clamps and a refused build leave behind. The last test enters
// through the factory and reaches the same driver by its public interface.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(TitanPrograms, EveryFileOfTheSceneIsInTheLibrary) {
    const char* const files[] = {"titan/buoy.frag",        "titan/buoy.vert",       "titan/capsule.frag",
                                 "titan/capsule.glsl",     "titan/drizzle.vert",    "titan/full.vert",
                                 "titan/glass-drop.frag",  "titan/glass-drop.vert", "titan/glass-trail.frag",
                                 "titan/glass-trail.vert", "titan/glass.frag",      "titan/hash.glsl",
                                 "titan/profile.frag",     "titan/scene.frag",      "titan/spray.vert",
                                 "titan/topx.glsl",        "titan/util.glsl"};
    for (const char* path : files) {
        SCOPED_TRACE(path);
        const auto [bytes, size] = velomamp::shaders::file(path);
        // Fatal, because the last check reads through this pointer.
        ASSERT_NE(bytes, nullptr);
        EXPECT_GT(size, 0u);
        EXPECT_EQ(bytes[size - 1], '\n') << "a file must end its last line";
    }
}

TEST(TitanPrograms, EightProgramsInBuildOrderWithEveryIncludeExpanded) {
    const std::vector<ProgramText> programs = programTexts(builtWorld());
    const char* const names[] = {"profile", "scene", "buoy",       "spray",
                                 "drizzle", "glass", "glass drop", "glass trail"};
    // Fatal, because the loop below indexes names by the program's position and a longer list
    // would run past its end.
    ASSERT_EQ(programs.size(), std::size(names));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(programs[i].name, names[i]);
        for (const std::string* text : {&programs[i].vertex, &programs[i].fragment}) {
            // An assembly failure would leave the version line alone.
            ASSERT_GT(text->size(), std::string("#version 150\n").size());
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // starts-with test. GLSL accepts nothing but blanks and comments ahead of the version
            // directive.
            EXPECT_EQ(text->rfind("#version 150\n", 0), 0u);
            EXPECT_FALSE(contains(*text, "#include")) << "an include was left unexpanded";
            EXPECT_TRUE(contains(*text, "void main()"));
        }
    }
}

TEST(TitanPrograms, GeneratedBlocksLandInTheProgramsThatNameThem) {
    const TitanWorld& world = builtWorld();
    const std::vector<ProgramText> programs = programTexts(world);
    // Finds a program by name, so the table below doesn't depend on build order. It returns a
    // reference into programs, which must stay alive and unchanged meanwhile. An unknown name
    // throws and fails the test, as there would be nothing to refer to.
    const auto program = [&](const char* name) -> const ProgramText& {
        for (const ProgramText& p : programs)
            if (std::string(p.name) == name) return p;
        throw std::runtime_error(name);
    };
    // One expectation: vertex picks the stage whose text is searched, and present says whether the
    // block must be there or must be absent.
    struct Case {
        const char* program;
        bool vertex;
        std::string block;
        bool present;
    };
    const Case cases[] = {
        {"profile", false, worldBlock(), true},
        {"profile", false, profileBlock(), true},
        {"scene", false, worldBlock(), true},
        {"scene", false, sceneBlock(), true},
        {"scene", false, ripplesBlock(world.rippleSlope), true},
        {"buoy", false, worldBlock(), true},
        {"spray", false, worldBlock(), true},
        {"drizzle", true, drizzleBlock(), true},
        {"drizzle", false, worldBlock(), true},
        {"glass", false, glassBlock(), true},
        // Blocks stay out of programs that do not ask for them.
        {"glass", false, worldBlock(), false},
        {"glass drop", false, worldBlock(), false},
        {"spray", true, drizzleBlock(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.vertex ? " vertex" : " fragment"));
        const ProgramText& p = program(c.program);
        // The whole generated block has to appear unbroken. A block that was split or reformatted
        // on insertion would fail here even with the right numbers.
        EXPECT_EQ(contains(c.vertex ? p.vertex : p.fragment, c.block), c.present);
    }
    // The scene's ripple weights follow the slope this world measured.
    EXPECT_FALSE(contains(program("scene").fragment, ripplesBlock(2.0 * world.rippleSlope)));
}

TEST(TitanPrograms, AttributeFreeVertexShadersKeepAttributeZeroInUse) {
    for (const char* path :
         {"titan/full.vert", "titan/buoy.vert", "titan/spray.vert", "titan/drizzle.vert"}) {
        SCOPED_TRACE(path);
        // The drizzle block is supplied on every pass so that drizzle.vert can be assembled in the
        // same loop as the others.
        const std::string text = titanSource(path, {{"drizzle", drizzleBlock()}});
        EXPECT_TRUE(contains(text, "in float aZero;"));
        // Adding the input to the position makes it count as used. GLSL linkers may drop an input
        // that is declared but has no effect, and then no attribute would remain active.
        EXPECT_TRUE(contains(text, "gl_Position.x += aZero;"));
        EXPECT_TRUE(contains(text, "void body()"));
    }
    // The two glass shaders read real vertex data, so they are checked for their own inputs
    // instead of aZero. They are assembled with an empty block list.
    const std::string drop = titanSource("titan/glass-drop.vert", {});
    EXPECT_TRUE(contains(drop, "in vec4 aDrop;") && contains(drop, "in float aDropA;"));
    const std::string trail = titanSource("titan/glass-trail.vert", {});
    EXPECT_TRUE(contains(trail, "in vec4 aSeg;") && contains(trail, "in vec2 aW;"));
}

TEST(TitanPrograms, GlassAndCapsuleFragmentsAreTheirFilesWithTheirBlocks) {
    // Both sides go through the same assembly, so equality alone would also hold if both came out
    // without the block. The last check in this test rules that out for the glass.
    EXPECT_EQ(glassFragment(), titanSource("titan/glass.frag", {{"glass", glassBlock()}}));
    EXPECT_EQ(capsuleFragment(), titanSource("titan/capsule.frag", {{"world", worldBlock()}}));
    EXPECT_TRUE(contains(glassFragment(), glassBlock()));
}

TEST(TitanDriveHeadless, BuildWithoutAContextFailsWithItsSentenceAndBuildsNothing) {
    TitanDrive drive(3);
    EXPECT_FALSE(drive.buildGl());
    EXPECT_EQ(drive.glError(), "no GL context was current to build it in");
    // Zero is the name GL reserves for no object, so these two show that no program or texture was
    // recorded.
    EXPECT_EQ(drive.glRecord().sceneProgram, 0u);
    EXPECT_EQ(drive.glRecord().noiseTexture, 0u);
    EXPECT_FALSE(drive.titanWorld().built) << "the world's maps wait for a context";
    // Nothing built: a frame draws nothing, a still reads nothing, release is safe.
    drive.render(640, 360, 0, 0, 0, 1.0f);
    // Marker values: readStill must return false and leave the pixels and both sizes exactly as
    // the caller passed them, so a caller can keep its previous still.
    std::vector<std::uint8_t> pixels{1, 2, 3};
    int w = 7, h = 9;
    EXPECT_FALSE(drive.readStill(pixels, w, h));
    EXPECT_EQ(pixels, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    // Release is called after a build that failed, so it has to cope with having no objects to
    // free. Afterwards the width is 0 and the GPU time negative, the same values a new driver
    // reports.
    drive.releaseGl();
    EXPECT_EQ(drive.frameWidth(), 0);
    EXPECT_LT(drive.gpuMs(), 0.0f);
}

TEST(TitanDriveHeadless, ControlsReachTheWorld) {
    TitanDrive drive(3);
    drive.settle(2, true);
    EXPECT_TRUE(drive.titanWorld().built) << "settle builds the world first";
    EXPECT_FLOAT_EQ(drive.speed(), drive.speedFor(2, true));
    // Turbo doubles the gear's speed. The next two checks show the gear being clamped to 1 to 3
    // for this three-gear drive: 9 counts as 3 and -1 as 1.
    EXPECT_FLOAT_EQ(drive.speedFor(2, true), 2.0f * drive.speedFor(2, false));
    EXPECT_FLOAT_EQ(drive.speedFor(9, false), drive.speedFor(3, false));
    EXPECT_FLOAT_EQ(drive.speedFor(-1, false), drive.speedFor(1, false));

    drive.setWipers(3);
    drive.setLights(true, false);
    drive.setTurbo(false);
    // A reference to the drive's own world, so the later hear, place and setClock calls show
    // through w without fetching it again.
    const TitanWorld& w = drive.titanWorld();
    EXPECT_EQ(w.wiperMode, 3);
    EXPECT_TRUE(w.lamps[0]);
    EXPECT_FALSE(w.lamps[1]);
    EXPECT_FALSE(w.turbo);

    // Two calls with no step between them. The first value keeps the larger magnitude, |-0.5| over
    // 0.3, and the second keeps 0.4 although 0.2 came later, so a weaker block doesn't wipe out a
    // stronger one before the world has used it.
    drive.hear({0.3f, 0.4f});
    drive.hear({-0.5f, 0.2f});
    EXPECT_FLOAT_EQ(w.ear.peakIn, 0.5f);
    EXPECT_FLOAT_EQ(w.ear.ratioIn, 0.4f);

    drive.place(1234.0, -567.0, 0.25);
    EXPECT_DOUBLE_EQ(w.x, 1234.0);
    EXPECT_DOUBLE_EQ(w.y, -567.0);
    EXPECT_DOUBLE_EQ(w.heading, 0.25);
    drive.setClock(300.0, 50.0);
    EXPECT_DOUBLE_EQ(w.clock, 300.0);
    EXPECT_EQ(drive.describe(1e9), describeWorld(w, 1e9));
}

TEST(TitanDriveHeadless, RepeatIsClamped) {
    struct Case {
        int asked, kept;
    };
    TitanDrive drive(3);
    // The kept range is 1 to 16 with both ends included: 0 and -5 rise to 1, 40 falls to 16, and
    // 1, 7 and 16 pass unchanged.
    for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{7, 7}, Case{16, 16}, Case{40, 16}}) {
        SCOPED_TRACE(c.asked);
        drive.setRepeat(c.asked);
        EXPECT_EQ(drive.glRecord().repeat, c.kept);
    }
}

TEST(TitanScene, FactoryMakesANewUnbuiltDriverWithAGearPerChannelPair) {
    struct Case {
        std::size_t channels;
        int gears;
    };
    // Gears are half the channels, rounded down, with at least one: 7 channels give 3, and a
    // single channel still gives 1.
    for (const Case c : {Case{6, 3}, Case{7, 3}, Case{1, 1}, Case{2, 1}, Case{8, 4}}) {
        SCOPED_TRACE(c.channels);
        velomamp::kestwell::RoverSpec spec;
        spec.channels.resize(c.channels);
        const auto a = velomamp::kestwell::titan(spec);
        // A second call with the same spec must give a separate object, since each driver carries
        // its own world.
        const auto b = velomamp::kestwell::titan(spec);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->gears(), c.gears);
        EXPECT_STREQ(a->name(), "Titan");
        EXPECT_EQ(a->footLevels(), 0);
        EXPECT_EQ(a->landscapeLook(), 2);
        EXPECT_DOUBLE_EQ(a->speedTau(), 0.45);
        EXPECT_TRUE(a->hitTest(0.0f, 1.0f));
        EXPECT_FALSE(a->frameFlag());
        EXPECT_LT(a->gpuMs(), 0.0f);
        EXPECT_EQ(a->frameWidth(), 0);
        // The world and the GL record belong to TitanDrive and not to the interface the factory
        // returns. The cast borrows the pointer; a still owns the driver.
        auto* titan = dynamic_cast<TitanDrive*>(a.get());
        ASSERT_NE(titan, nullptr);
        EXPECT_FALSE(titan->titanWorld().built);
        // The record points at the driver's own world rather than at a copy, so the pointer is
        // good for as long as the driver lives.
        EXPECT_EQ(titan->glRecord().world, &titan->titanWorld());
    }
}

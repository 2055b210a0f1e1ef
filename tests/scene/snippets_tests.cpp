// The generated GLSL constant blocks, checked as exact texts (the expected
// numbers were worked out apart from the program).

#include <gtest/gtest.h>

#include <string>

#include "scene/gl/titan_snippets.h"

using namespace velomamp::sorrelby;

// Compares generated GLSL constants with literal texts character by character, so spacing,
// comments and the six-decimal number format are part of what is fixed. Most blocks take no input;
// ripplesBlock takes the measured slope and is checked at two values. The last test reads the
// palette that is turned into shader colours by glslVec3. A deliberate change to a constant has to
// be made here as well.
TEST(TitanSnippets, WorldBlock) {
    // Five distance bands that join without gaps: each BMAX entry equals the next BMIN entry,
    // running from 2000 to 40000. An edge must be changed in both arrays.
    EXPECT_EQ(
        worldBlock(),
        "const float TAN_MIN = -0.030000, TAN_MAX = 0.170000;\n"
        "const float PROF_X0 = -1.300000, PROF_X1 = 1.300000;\n"
        "const float BMIN[5] = float[5](2000.000000, 3600.000000, 6000.000000, 10500.000000, 18000.000000);\n"
        "const float BMAX[5] = float[5](3600.000000, 6000.000000, 10500.000000, 18000.000000, "
        "40000.000000);\n"
        "const float HAZE_L = 7000.000000, LAND_HAZE_L = 12000.000000;\n");
}

TEST(TitanSnippets, ProfileBlock) {
    // NEAR0 and NEAR1 repeat the first band of the world block, 2000 to 3600. DUNE_N has unit
    // length, and BAND_STEPS is written as an integer and again as a float, so the two must agree.
    EXPECT_EQ(profileBlock(),
              "const float LA = 46000.000000, LB = 13000.000000, LC = 5200.000000, DUNE_P = 1700.000000;\n"
              "const float C0 = 0.555000, C1 = 0.610000, NEAR0 = 2000.000000, NEAR1 = 3600.000000;\n"
              "const vec2 DUNE_N = vec2(0.169182, 0.985585);\n"
              "const float R_T = 2574700.000000;\n"
              "const int BAND_STEPS = 16; const float BAND_STEPS_F = 16.000000, COLS_F = 1024.000000;\n");
}

TEST(TitanSnippets, SceneBlock) {
    // The first line keeps its short numbers, 0.0036 and 1.1, while the others have six decimals.
    // The square root of 0.0036 is 0.06 radians, the 3.4 degrees its comment gives.
    EXPECT_EQ(
        sceneBlock(),
        "const float CORE_W2 = 0.0036, CORE_AMP = 1.1;               // the sun's core in the haze: sigma "
        "~3.4 deg\n"
        "const float MIST_L = 900.000000, MIST_DENS = 0.003400, MIST_HS = 6.000000;\n"
        "const float CLOUD_L = 42000.000000, CLOUD_H = 12000.000000, CLOUD_AMP = 0.100000;\n"
        "const float OIL_L = 60.000000;\n"
        "const float MAGIC_CELL = 1500.000000, MAGIC_P = 0.220000, MAGIC_T = 110.000000;\n");
}

TEST(TitanSnippets, RipplesBlockScalesTheWeightsByTheMeasuredSlope) {
    // The part of the block that doesn't depend on the slope, kept apart so both calls below can
    // be held to the same text.
    const std::string tail =
        "const float SAT_RAD = 0.049783, SAT_TC = 0.974370, SAT_TS = 0.224951, RING_OPEN = 0.075000;\n"
        "const vec3 FOAM = vec3(0.680020, 0.560499, 0.499505), FOAM_SH = vec3(0.190463, 0.139022, 0.267358), "
        "VAP_LIT = vec3(0.680020, 0.612066, 0.708298), VAP_SH = vec3(0.163641, 0.121986, 0.234895);\n"
        "const vec3 STORM_D = vec3(0.041452, 0.030257, 0.065754), STORM_L = vec3(0.204710, 0.157281, "
        "0.204710), "
        "FLASH = vec3(0.766744, 0.680020, 1.000000);\n";
    // Each weight is a target slope divided by the measured one: 0.03 / 0.5 = 0.06 for the first
    // layer. RIP_C and RIP_S are the cosine and sine of one angle, so their squares add up to 1.
    EXPECT_EQ(
        ripplesBlock(0.5),
        "const float RIP_L0 = 0.830000, RIP_C0 = 0.939373, RIP_S0 = 0.342898, RIP_W0 = 0.060000;   // layer "
        "weight = target RMS slope\n"
        "const float RIP_L1 = 2.900000, RIP_C1 = 0.975897, RIP_S1 = -0.218230, RIP_W1 = 0.052000;   // layer "
        "weight = target RMS slope\n"
        "const float RIP_L2 = 9.700000, RIP_C2 = 0.813878, RIP_S2 = 0.581035, RIP_W2 = 0.028000;   // layer "
        "weight = target RMS slope\n" +
            tail);
    // Twice the slope, half the weights.
    const std::string twice = ripplesBlock(1.0);
    // At slope 1.0 the same target gives 0.03 / 1.0 = 0.03. The semicolon in the search text pins
    // the end of the number.
    EXPECT_NE(twice.find("RIP_W0 = 0.030000;"), std::string::npos);
    EXPECT_NE(twice.find("RIP_W1 = 0.026000;"), std::string::npos);
    EXPECT_NE(twice.find("RIP_W2 = 0.014000;"), std::string::npos);
    EXPECT_EQ(twice.substr(twice.size() - tail.size()), tail);
}

TEST(TitanSnippets, DrizzleBlock) {
    EXPECT_EQ(drizzleBlock(), "const float B = 64.000000, HB = 11.000000;\n");
}

TEST(TitanSnippets, GlassBlockCarriesTheWorldsBlades) {
    // WM holds a and b for the left side, then for the right. The middle pane runs from 348 + 0.4y
    // to 1322 - 0.4y, which is 388 to 1282 at y = 100. The outer panes share those lines, and plus
    // or minus 1e9 leaves their far side open. SB and CB are a sine and cosine pair.
    EXPECT_EQ(
        glassBlock(),
        "const vec3 HUB = vec3(0.000000, 1.250000, 0.350000); const float ROT_R = 6.800000;\n"
        "const float WW = 1.200000;\n"
        "// the wipers: pivot; stroke start, end, blade in, out; their pane's sides (x = a + b*y in the "
        "cabin's pixels)\n"
        "const int NW = 3;\n"
        "const vec2 WP[NW] = vec2[NW](vec2(0.000000, 0.020749), vec2(-0.527062, -0.013480), vec2(0.527062, "
        "-0.013480));\n"
        "const vec4 WA[NW] = vec4[NW](vec4(0.001793, 3.139799, 0.070593, 0.551910), vec4(3.139206, 2.097891, "
        "0.079553, 0.621961), vec4(0.002387, 1.043701, 0.079553, 0.621961));\n"
        "const vec4 WM[NW] = vec4[NW](vec4(348.000000, 0.400000, 1322.000000, -0.400000), "
        "vec4(-1000000000.000000, 0.000000, 348.000000, 0.400000), vec4(1322.000000, -0.400000, "
        "1000000000.000000, 0.000000));\n"
        "const vec2 CAB_PX = vec2(1672.000000, 418.000000);\n"
        "const float SB = 0.529919, CB = 0.848048, YB = -0.275723, ZB = 0.700000, SHR = 0.100000;\n"
        "const float FLAKE_RATE = 0.020000, FILM_RATE = 0.003333, CELL = 0.008500, FINE = 0.003300;\n");
}

TEST(TitanSnippets, PaletteIsLinearLight) {
    const ScenePalette& p = scenePalette();
    EXPECT_EQ(glslVec3(p.horizon), "vec3(0.625345, 0.259027, 0.047776)");
    EXPECT_EQ(glslVec3(p.body), "vec3(0.000805, 0.000262, 0.001433)");
    // Repeated calls must return the same object, so a reference to the palette can be held.
    EXPECT_EQ(&scenePalette(), &p);
}

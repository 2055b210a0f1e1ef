/*
 * Writes the GLSL constants that programTexts inserts into the shader texts. The blocks return
 * plain declarations, with numbers going through num so that they read as floats. Most values are
 * fixed here, while the ripple layers, palette and wiper blades come from the tables the rest of
 * the scene uses. Many lengths are repeated in frameUniforms, and a mismatch would make patterns
 * slide against the ground as the craft moves.
 */
#include "scene/gl/titan_snippets.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "scene/world/titan_world.h"

namespace velomamp::sorrelby {

namespace {

// Six decimals guarantee a decimal point, so 2000 becomes 2000.000000, a float literal in GLSL.
// Finer digits are rounded away: 0.0033333333 is written as 0.003333.
std::string num(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// Joins with commas and no trailing one: 2000 and 3600 give "2000.000000, 3600.000000".
std::string list(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
        if (!out.empty()) out += ", ";
        out += num(v);
    }
    return out;
}

}  // namespace

std::string glslVec3(const Rgb& c) {
    return "vec3(" + list({c[0], c[1], c[2]}) + ")";
}

std::string worldBlock() {
    std::string s;
    s += "const float TAN_MIN = " + num(-0.03) + ", TAN_MAX = " + num(0.17) + ";\n";
    s += "const float PROF_X0 = " + num(-1.3) + ", PROF_X1 = " + num(1.3) + ";\n";
    // Five distance bands, where BMAX of one equals BMIN of the next. Edit the two lists together
    // to avoid a gap or an overlap.
    s += "const float BMIN[5] = float[5](" + list({2000, 3600, 6000, 10500, 18000}) + ");\n";
    s += "const float BMAX[5] = float[5](" + list({3600, 6000, 10500, 18000, 40000}) + ");\n";
    s += "const float HAZE_L = " + num(7000) + ", LAND_HAZE_L = " + num(12000) + ";\n";
    return s;
}

std::string profileBlock() {
    std::string s;
    // LA, LB and LC are the divisors of land0, land1 and land2 in frameUniforms; DUNE_P and DUNE_N
    // belong to duneOff.
    s += "const float LA = " + num(46000) + ", LB = " + num(13000) + ", LC = " + num(5200) +
         ", DUNE_P = " + num(1700) + ";\n";
    s += "const float C0 = " + num(0.555) + ", C1 = " + num(0.61) + ", NEAR0 = " + num(2000) +
         ", NEAR1 = " + num(3600) + ";\n";
    s += "const vec2 DUNE_N = vec2(" + list({0.16918234906699603, 0.9855847669095608}) + ");\n";
    s += "const float R_T = " + num(2574700) + ";\n";
    // The same count as an int and as a float, so change both.
    s += "const int BAND_STEPS = " + std::to_string(16) + "; const float BAND_STEPS_F = " + num(16) +
         ", COLS_F = " + num(1024) + ";\n";
    return s;
}

std::string sceneBlock() {
    std::string s;
    // The GLSL comment inside the string runs to the newline, which must stay or the next
    // declaration would be swallowed.
    s += "const float CORE_W2 = 0.0036, CORE_AMP = 1.1;               // the sun's core in the haze: sigma "
         "~3.4 "
         "deg\n";
    // MIST_L, CLOUD_L, OIL_L and MAGIC_CELL match the divisors of fog, cloud, oil and the magic
    // cells in frameUniforms.
    s +=
        "const float MIST_L = " + num(900) + ", MIST_DENS = " + num(0.0034) + ", MIST_HS = " + num(6) + ";\n";
    s += "const float CLOUD_L = " + num(42000) + ", CLOUD_H = " + num(12000) + ", CLOUD_AMP = " + num(0.1) +
         ";\n";
    s += "const float OIL_L = " + num(60) + ";\n";
    s += "const float MAGIC_CELL = " + num(1500) + ", MAGIC_P = " + num(0.22) + ", MAGIC_T = " + num(110) +
         ";\n";
    return s;
}

// The slope must not be zero, as it divides the weights: a weight of 0.1 over a measured slope of
// 0.5 gives 0.2.
std::string ripplesBlock(double rippleSlope) {
    std::string s;
    for (int i = 0; i < 3; ++i) {
        const RippleLayer& layer = rippleLayers[i];
        const std::string n = std::to_string(i);
        s += "const float RIP_L" + n + " = " + num(layer.length) + ", RIP_C" + n + " = " +
             num(std::cos(layer.angle)) + ", RIP_S" + n + " = " + num(std::sin(layer.angle)) + ", RIP_W" + n +
             " = " + num(layer.weight / rippleSlope) + ";   // layer weight = target RMS slope\n";
    }
    // The squares of SAT_TC and SAT_TS add up to 1, so the two change as a pair.
    s += "const float SAT_RAD = " + num(std::tan(0.04974188368183839)) +
         ", SAT_TC = " + num(0.9743700647852352) + ", SAT_TS = " + num(0.224951054343865) +
         ", RING_OPEN = " + num(0.075) + ";\n";
    const ScenePalette& p = scenePalette();
    s += "const vec3 FOAM = " + glslVec3(p.foam) + ", FOAM_SH = " + glslVec3(p.foamShade) +
         ", VAP_LIT = " + glslVec3(p.vapourLit) + ", VAP_SH = " + glslVec3(p.vapourShade) + ";\n";
    s += "const vec3 STORM_D = " + glslVec3(p.stormDark) + ", STORM_L = " + glslVec3(p.stormLit) +
         ", FLASH = " + glslVec3(p.flash) + ";\n";
    return s;
}

// B is the length mod64 wraps boxBase by.
std::string drizzleBlock() {
    return "const float B = " + num(64) + ", HB = " + num(11) + ";\n";
}

// The blade list must not be empty, since NW sizes the arrays and GLSL has no arrays of length
// zero.
std::string glassBlock() {
    const auto& blades = TitanWorld::wipers();
    std::string s;
    s += "const vec3 HUB = vec3(" + list({0, 1.25, 0.35}) + "); const float ROT_R = " + num(6.8) + ";\n";
    s += "const float WW = " + num(1.2) + ";\n";
    s += "// the wipers: pivot; stroke start, end, blade in, out; their pane's sides (x = a + b*y in the "
         "cabin's "
         "pixels)\n";
    s += "const int NW = " + std::to_string(blades.size()) + ";\n";
    std::string wp, wa, wm;
    for (const TitanWorld::WiperBlade& b : blades) {
        // Taken before wp grows, so one test serves all three lists and index k means the same
        // blade in each.
        const std::string sep = wp.empty() ? "" : ", ";
        wp += sep + "vec2(" + list({b.pivotX, b.pivotY}) + ")";
        wa += sep + "vec4(" + list({b.angle0, b.angle1, b.inner, b.outer}) + ")";
        wm += sep + "vec4(" + list({b.lowOffset, b.lowSlope, b.highOffset, b.highSlope}) + ")";
    }
    s += "const vec2 WP[NW] = vec2[NW](" + wp + ");\n";
    s += "const vec4 WA[NW] = vec4[NW](" + wa + ");\n";
    s += "const vec4 WM[NW] = vec4[NW](" + wm + ");\n";
    s += "const vec2 CAB_PX = vec2(" + list({1672, 418}) + ");\n";
    // SB and CB are also a pair whose squares add up to 1.
    s += "const float SB = " + num(0.5299192642332049) + ", CB = " + num(0.848048096156426) +
         ", YB = " + num(-0.275722582544244) + ", ZB = " + num(0.7) + ", SHR = " + num(0.1) + ";\n";
    s += "const float FLAKE_RATE = " + num(0.02) + ", FILM_RATE = " + num(0.0033333333333333335) +
         ", CELL = " + num(0.0085) + ", FINE = " + num(0.0033) + ";\n";
    return s;
}

}  // namespace velomamp::sorrelby

#pragma once

// The Titan scene's GLSL programs: their texts, assembled from the scene's
// shader files with the generated constant blocks, and their compiling and
// linking. The texts are pure (any thread); compileShader and linkProgram
// need a current GL context (the windscreen's render thread).

#include <string>
#include <string_view>
#include <vector>

#include "editor/shaders/shader_library.h"
#include "scene/world/titan_world.h"

namespace velomamp::sorrelby {

// "#version 150\n" and the library's expansion of the file with the snippets.
std::string titanSource(std::string_view path, const std::vector<shaders::Written>& snippets);

// "titan/glass.frag" with the glass block, "titan/capsule.frag" with the
// world block.
std::string glassFragment();
std::string capsuleFragment();

// One program of the scene: its name in error texts and its two texts.
struct ProgramText {
    const char* name;
    std::string vertex, fragment;
};

// The eight programs in build order (profile, scene, buoy, spray, drizzle,
// glass, glass drop, glass trail); the ripple block comes from the world's
// measured ripple slope, so the world's maps must be built first.
std::vector<ProgramText> programTexts(const TitanWorld& world);

// Compiles `text` as a shader of `type` and attaches it to `program`; on
// failure `detail` gets "vertex: " or "fragment: " and the driver's log.
bool compileShader(unsigned program, unsigned type, const std::string& text, std::string& detail);

// A linked program of the two texts, or 0 with `error` set to
// "the <name> shader did not build — <detail>".
unsigned linkProgram(const char* name, const std::string& vertex, const std::string& fragment,
                     std::string& error);

// Clears the bound framebuffer to transparent black and puts back the clear
// colour, clear depth, write masks and scissor test, so that the caller's
// context is as it was.
void clearKeepingState();

}  // namespace velomamp::sorrelby

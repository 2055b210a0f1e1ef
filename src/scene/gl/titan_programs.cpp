/*
 * Builds and frees the GL objects the Titan scene draws with. buildPrograms prepares the world's
 * maps, compiles and links the programs from their assembled texts, then makes the textures, the
 * profile framebuffer, the vertex arrays and the timer queries, keeping their names in the drive's
 * gl member. The order matters: the ripple text needs the measured slope, and the glass geometry
 * looks up its attributes in linked programs. releaseGl deletes the objects and zeroes their
 * names, and also clears up after a program that did not build. Both run with the GL context
 * current.
 */
#include "scene/gl/titan_programs.h"

#include <juce_opengl/juce_opengl.h>

#include "scene/drive/titan_drive.h"
#include "scene/drive/titan_frame.h"
#include "scene/gl/titan_snippets.h"
#include "scene/gl/titan_tables.h"

namespace velomamp::sorrelby {

using namespace juce::gl;

namespace {

// The most a driver's log can fill, its closing zero included; longer logs are cut.
constexpr int logBytes = 2048;
constexpr GLsizei mapSide = 256;
// The column count is repeated as COLS_F in profileBlock, so change both.
constexpr GLsizei profileColumns = 1024, profileRows = 6;
// Room for 65536 vertices of one float.
constexpr GLsizeiptr zeroBytes = 262144;

// Empties GL's error flags so that a later glGetError reports on the calls in between. The limit
// of 64 ends the loop when a lost context keeps returning an error.
void drainErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

void clearKeepingState() {
    // The initial values are GL's own defaults, and they stand if a query writes nothing.
    GLfloat colour[4] = {};
    GLfloat depth = 1.0f;
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor box and the write masks also limit glClear, so both are opened first; otherwise
    // part of the image or some channels would keep their old contents.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // Depth contents stay as they are, since the colour bit is the one passed.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClearDepth(depth);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    glDepthMask(depthMask);
    if (scissor == GL_TRUE) glEnable(GL_SCISSOR_TEST);
}

namespace {

// The map must hold 256 * 256 * 4 = 262144 bytes, because GL reads that many without knowing the
// vector's size. The texture is left bound, which buildPrograms relies on when it sets the
// anisotropy.
void uploadMap(unsigned& texture, const std::vector<std::uint8_t>& map) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, mapSide, mapSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, map.data());
    // The smaller levels are computed from level 0, so this has to follow the upload.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// One vertex input: its name in the shader, how many floats it has and its byte offset within a
// vertex.
struct Attribute {
    const char* name;
    GLint floats;
    std::size_t offset;
};

// A vertex array over a dynamic buffer with room for `vertices`, its
// attributes located in `program` (a missing one is left unset).
void makeGlassGeometry(unsigned program, unsigned& vao, unsigned& buffer, std::vector<float>& vertices,
                       std::size_t floats, GLsizei stride, std::initializer_list<Attribute> attributes) {
    // The CPU copy gets its full size here, which lets packDrops and packTrails fill it without
    // allocating.
    vertices.assign(floats, 0.0f);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Reserves storage without filling it; the contents are undefined until vertices are uploaded.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), nullptr,
                 GL_DYNAMIC_DRAW);
    for (const Attribute& a : attributes) {
        const GLint location = glGetAttribLocation(program, a.name);
        if (location < 0) continue;
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        // The call records whichever buffer is bound to GL_ARRAY_BUFFER, so the buffer must be
        // bound before this loop.
        glVertexAttribPointer(static_cast<GLuint>(location), a.floats, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(a.offset));
    }
}

// Zero means no object. Resetting the name makes a second call do nothing.
template <typename Name>
void deleteWith(unsigned& name, Name erase) {
    if (name == 0) return;
    erase(1, &name);
    name = 0;
}

}  // namespace

// GLSL wants the version line ahead of all other code, so it goes in front of the expanded text.
std::string titanSource(std::string_view path, const std::vector<shaders::Written>& snippets) {
    return "#version 150\n" + shaders::source(path, snippets);
}

std::string glassFragment() {
    return titanSource("titan/glass.frag", {{"glass", glassBlock()}});
}

std::string capsuleFragment() {
    return titanSource("titan/capsule.frag", {{"world", worldBlock()}});
}

// buildPrograms pairs these entries with its member list by index, so a program added, removed or
// moved here needs the same change there. Spray and drizzle share the capsule fragment text and
// differ in their vertex shaders.
std::vector<ProgramText> programTexts(const TitanWorld& world) {
    const std::string fullScreen = titanSource("titan/full.vert", {});
    // The palette is ready before the scene's blocks are written (the same
    // once-only table the frame uses).
    scenePalette();
    std::vector<ProgramText> programs;
    programs.push_back(
        {"profile", fullScreen,
         titanSource("titan/profile.frag", {{"world", worldBlock()}, {"profile", profileBlock()}})});
    programs.push_back({"scene", fullScreen,
                        titanSource("titan/scene.frag", {{"world", worldBlock()},
                                                         {"scene", sceneBlock()},
                                                         {"ripples", ripplesBlock(world.rippleSlope)}})});
    programs.push_back({"buoy", titanSource("titan/buoy.vert", {}),
                        titanSource("titan/buoy.frag", {{"world", worldBlock()}})});
    programs.push_back({"spray", titanSource("titan/spray.vert", {}), capsuleFragment()});
    programs.push_back(
        {"drizzle", titanSource("titan/drizzle.vert", {{"drizzle", drizzleBlock()}}), capsuleFragment()});
    programs.push_back({"glass", fullScreen, glassFragment()});
    programs.push_back(
        {"glass drop", titanSource("titan/glass-drop.vert", {}), titanSource("titan/glass-drop.frag", {})});
    programs.push_back({"glass trail", titanSource("titan/glass-trail.vert", {}),
                        titanSource("titan/glass-trail.frag", {})});
    return programs;
}

bool compileShader(unsigned program, unsigned type, const std::string& text, std::string& detail) {
    const GLuint shader = glCreateShader(type);
    const GLchar* chars = text.data();
    const GLint length = static_cast<GLint>(text.size());
    // The explicit length means GL does not look for a closing zero.
    glShaderSource(shader, 1, &chars, &length);
    glCompileShader(shader);
    // Starting at GL_FALSE makes a shader that could not be created count as a failure, as the
    // query then leaves the status alone.
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        glAttachShader(program, shader);
    } else {
        char log[logBytes] = {};
        GLsizei written = 0;
        glGetShaderInfoLog(shader, logBytes, &written, log);
        detail =
            (type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + std::string(log, std::max(written, 0));
    }
    // An attached shader is merely marked here and lives on until its program lets go of it; a
    // failed one is freed at once.
    glDeleteShader(shader);
    return status == GL_TRUE;
}

unsigned linkProgram(const char* name, const std::string& vertex, const std::string& fragment,
                     std::string& error) {
    const GLuint program = glCreateProgram();
    std::string detail;
    // The fragment shader is compiled only after the vertex shader succeeds, so detail describes
    // the first failure.
    if (compileShader(program, GL_VERTEX_SHADER, vertex, detail) &&
        compileShader(program, GL_FRAGMENT_SHADER, fragment, detail)) {
        // Bindings take effect at the next link, so they come before it. Both names map to
        // location 0, the one the full-screen vertex array feeds; a name the program lacks is
        // ignored.
        glBindAttribLocation(program, 0, "aPos");
        glBindAttribLocation(program, 0, "aZero");
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE && program != 0) return program;
        if (linked != GL_TRUE) {
            char log[logBytes] = {};
            GLsizei written = 0;
            glGetProgramInfoLog(program, logBytes, &written, log);
            detail = "link: " + std::string(log, std::max(written, 0));
        }
    }
    if (program != 0) glDeleteProgram(program);
    error = std::string("the ") + name + " shader did not build \u2014 " + detail;
    return 0;
}

// The gl state points at this object's own world, so the pointer holds only while the drive stays
// where it is.
TitanDrive::TitanDrive(int gearCount) : world(gearCount) {
    gl.world = &world;
}

// Returns false with gl.error set when there is no context or a program fails. Names are
// overwritten without being deleted, so call releaseGl before building again.
bool TitanDrive::buildPrograms() {
    gl.error.clear();
    if (juce::OpenGLContext::getCurrentContext() == nullptr) {
        gl.error = "no GL context was current to build it in";
        return false;
    }
    // Comes before programTexts, which divides the ripple weights by the measured slope, and
    // before the map uploads.
    world.build();

    // The order must match programTexts entry for entry.
    unsigned* const members[] = {&gl.profileProgram, &gl.sceneProgram, &gl.buoyProgram, &gl.sprayProgram,
                                 &gl.drizzleProgram, &gl.glassProgram, &gl.dropProgram, &gl.trailProgram};
    const std::vector<ProgramText> texts = programTexts(world);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        *members[i] = linkProgram(texts[i].name, texts[i].vertex, texts[i].fragment, gl.error);
        if (*members[i] == 0) {
            // Deletes the programs linked so far; gl.error keeps its message for the caller.
            releaseGl();
            return false;
        }
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uploadMap(gl.noiseTexture, world.terrain);
    uploadMap(gl.rippleTexture, world.ripples);
    // Clears older errors, so the check below reflects the anisotropy query alone. Without the
    // extension the query fails and the setting is skipped.
    drainErrors();
    GLfloat anisotropy = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // Applies to the ripple texture, the last one uploadMap bound. A driver limit of 16 becomes 4,
    // while a limit of 2 stays 2.
    if (glGetError() == GL_NO_ERROR && anisotropy >= 1.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(anisotropy, 4.0f));
    drainErrors();

    glGenTextures(1, &gl.profileTexture);
    glBindTexture(GL_TEXTURE_2D, gl.profileTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, profileColumns, profileRows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    // The texture has a single level, so the filter must not use mipmaps; GL's default would leave
    // it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &gl.profileFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.profileFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.profileTexture, 0);
    // New texture storage has undefined contents, so it is cleared before anything can sample it.
    // Clearing an incomplete framebuffer would raise a GL error.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) clearKeepingState();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glGenVertexArrays(1, &gl.fullScreenVao);
    glBindVertexArray(gl.fullScreenVao);
    glGenBuffers(1, &gl.zeroBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gl.zeroBuffer);
    {
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(zeroBytes), 0);
        glBufferData(GL_ARRAY_BUFFER, zeroBytes, zeros.data(), GL_STATIC_DRAW);
    }
    // One float per vertex at location 0, every one of them zero.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // A drop has 30 floats over six vertices, so five floats or 20 bytes a vertex: four for aDrop,
    // then aDropA at byte 16.
    makeGlassGeometry(gl.dropProgram, gl.dropVao, gl.dropBuffer, gl.dropVertices,
                      static_cast<std::size_t>(maxDrops) * floatsPerDrop, 20,
                      {{"aDrop", 4, 0}, {"aDropA", 1, 16}});
    // A trail has 36 floats over six vertices, so six floats or 24 bytes a vertex, with aW's two
    // starting at byte 16.
    makeGlassGeometry(gl.trailProgram, gl.trailVao, gl.trailBuffer, gl.trailVertices,
                      static_cast<std::size_t>(maxTrails) * floatsPerTrail, 24,
                      {{"aSeg", 4, 0}, {"aW", 2, 16}});
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    drainErrors();

    // Null pointers mean the driver lacks the calls. An empty query then tests whether timing
    // works; if not, the build still succeeds without timers.
    if (glGenQueries != nullptr && glGetQueryObjectui64v != nullptr) {
        glGenQueries(4, gl.queries.data());
        glBeginQuery(GL_TIME_ELAPSED, gl.queries[0]);
        glEndQuery(GL_TIME_ELAPSED);
        gl.timerQueries = glGetError() == GL_NO_ERROR;
        if (!gl.timerQueries) {
            glDeleteQueries(4, gl.queries.data());
            gl.queries = {};
        } else {
            GLuint64 discarded = 0;
            // Asking for the result waits until it is ready, so the test query is finished before
            // its name is used again.
            glGetQueryObjectui64v(gl.queries[0], GL_QUERY_RESULT, &discarded);
        }
    }
    drainErrors();
    return true;
}

// Names that are zero are skipped, so this works after a partial build and when called twice.
void TitanDrive::releaseGl() {
    const auto buffers = [](GLsizei n, const GLuint* names) { glDeleteBuffers(n, names); };
    const auto arrays = [](GLsizei n, const GLuint* names) { glDeleteVertexArrays(n, names); };
    const auto textures = [](GLsizei n, const GLuint* names) { glDeleteTextures(n, names); };
    const auto framebuffers = [](GLsizei n, const GLuint* names) { glDeleteFramebuffers(n, names); };
    deleteWith(gl.dropBuffer, buffers);
    deleteWith(gl.trailBuffer, buffers);
    deleteWith(gl.fullScreenVao, arrays);
    deleteWith(gl.zeroBuffer, buffers);
    deleteWith(gl.dropVao, arrays);
    deleteWith(gl.trailVao, arrays);
    deleteWith(gl.noiseTexture, textures);
    deleteWith(gl.rippleTexture, textures);
    deleteWith(gl.profileTexture, textures);
    deleteWith(gl.profileFramebuffer, framebuffers);
    deleteWith(gl.sceneTexture, textures);
    deleteWith(gl.sceneFramebuffer, framebuffers);
    // The size goes with the deleted image, so no old size outlives it.
    gl.sceneWidth = gl.sceneHeight = 0;
    // The four names are made and cleared together, so the first one stands for them all.
    if (gl.queries[0] != 0) glDeleteQueries(4, gl.queries.data());
    gl.timerQueries = false;
    gl.queries = {};
    gl.queryHead = gl.queriesPending = 0;
    for (unsigned* program : {&gl.profileProgram, &gl.sceneProgram, &gl.buoyProgram, &gl.sprayProgram,
                              &gl.drizzleProgram, &gl.glassProgram, &gl.dropProgram, &gl.trailProgram}) {
        if (*program != 0) glDeleteProgram(*program);
        *program = 0;
    }
}

}  // namespace velomamp::sorrelby

/*
 * Draws each frame into an offscreen image and stretches it into the caller's framebuffer. The
 * control methods pass their values to the world, and render derives one set of frame values from
 * it for all the passes. A small horizon profile is drawn first because the sky pass reads it; the
 * remaining layers are then blended over the sky in a fixed order. Timing brackets the scene
 * drawing but not the final stretch, and its smoothed result is kept in the GL record. The drawing
 * methods need the GL context current.
 */
#include "scene/drive/titan_drive.h"

#include <algorithm>
#include <chrono>

#include <juce_opengl/juce_opengl.h>

#include "scene/drive/titan_frame.h"
#include "scene/drive/titan_uniforms.h"
#include "scene/gl/titan_programs.h"
#include "scene/gl/titan_tables.h"

namespace velomamp::sorrelby {

using namespace juce::gl;

namespace {

constexpr int profileColumns = 1024, profileRows = 6;
// GL_TRIANGLES takes vertices in threes, so these give 2800 and 5200 triangles.
constexpr GLsizei sprayVertices = 8400, drizzleVertices = 15600;

// Uniform setters of the program in use; a name the program lacks (the
// compiler dropped it) has location -1, which GL ignores.
struct Uniforms {
    // The glUniform calls write to whichever program is current, so a setter is valid until the
    // next call of use.
    GLuint program;

    GLint at(const char* name) const { return glGetUniformLocation(program, name); }
    void i(const char* name, int v) const { glUniform1i(at(name), v); }
    void f(const char* name, double v) const { glUniform1f(at(name), static_cast<float>(v)); }
    void v2(const char* name, const Vec2& v) const {
        glUniform2f(at(name), static_cast<float>(v[0]), static_cast<float>(v[1]));
    }
    void v2(const char* name, double a, double b) const { v2(name, Vec2{a, b}); }
    void v3(const char* name, const std::array<double, 3>& v) const {
        glUniform3f(at(name), static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
    }
    void v4(const char* name, const Vec4& v) const {
        glUniform4f(at(name), static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                    static_cast<float>(v[3]));
    }
    template <std::size_t N>
    void v4s(const char* name, const std::array<Vec4, N>& values) const {
        // GL wants tightly packed floats while the values are doubles. Component 1 of element 2
        // lands at index 2 * 4 + 1 = 9.
        float packed[N * 4];
        for (std::size_t k = 0; k < N; ++k)
            for (std::size_t c = 0; c < 4; ++c) packed[k * 4 + c] = static_cast<float>(values[k][c]);
        glUniform4fv(at(name), static_cast<GLsizei>(N), packed);
    }
};

Uniforms use(GLuint program) {
    glUseProgram(program);
    return Uniforms{program};
}

// The values every pass that projects points of the scene shares.
void setView(const Uniforms& u, const FrameUniforms& f, const TitanWorld& w, int width, int height) {
    u.v3("uCamR", f.camera.right);
    u.v3("uCamU", f.camera.up);
    u.v3("uCamF", f.camera.forward);
    u.v3("uHR", f.camera.levelRight);
    u.v3("uHF", f.camera.levelForward);
    u.v2("uTan", f.tx, f.t);
    u.v2("uRes", width, height);
    u.f("uShear", 0.1);
    u.f("uCamY", w.eyeHeight);
    u.f("uTime", w.clock);
    u.f("uExposure", 1.0);
}

void bindTexture(int unit, GLuint texture) {
    // The chosen unit stays active afterwards, so a later plain glBindTexture would act on it.
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// The first `floats` of the client copy into the start of the buffer the
// vertex array draws from (allocated once at build).
void upload(GLuint vao, GLuint buffer, const std::vector<float>& vertices, int floats) {
    // The vertex array stays bound for the draw that follows. The byte range must fit both the
    // client vector and the allocated buffer, as glBufferSubData cannot grow it.
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0,
                    static_cast<GLsizeiptr>(floats) * static_cast<GLsizeiptr>(sizeof(float)),
                    vertices.data());
}

double steadyMs() {
    // A steady clock never steps back when the system time is adjusted, so differences stay
    // meaningful.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void average(float& gpuMs, double ms) {
    // A negative value means no sample yet, so the first one is taken whole. After that each moves
    // the average a tenth of the way: 10 ms followed by 20 ms gives 11 ms.
    gpuMs = gpuMs < 0.0f ? static_cast<float>(ms) : gpuMs + 0.1f * (static_cast<float>(ms) - gpuMs);
}

}  // namespace

void TitanDrive::hear(worlds::Ear::Heard heard) {
    hearInto(world, heard.level, heard.onset);
}

void TitanDrive::settle(int gear, bool turbo) {
    world.build();
    world.settle(gear, turbo);
}

void TitanDrive::place(double x, double y, double heading) {
    world.build();
    // The world's present gear and turbo are passed back in, since the caller supplies just a
    // position and a heading.
    world.place(x, y, heading, world.gear, world.turbo);
}

void TitanDrive::setClock(double clock, double odometer) {
    world.build();
    world.setClock(clock, odometer);
}

std::string TitanDrive::describe(double radius) const {
    return describeWorld(world, radius);
}

void TitanDrive::setRepeat(int count) {
    // At least one draw always remains: 0 becomes 1, and 40 becomes 16. The repeats share one
    // timing, so the reported milliseconds cover all of them together.
    gl.repeat = std::clamp(count, 1, 16);
}

bool TitanDrive::readStill(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    // There is no image until the first render has made the framebuffer.
    if (gl.sceneFramebuffer == 0) return false;
    rgba.resize(static_cast<std::size_t>(gl.sceneWidth) * static_cast<std::size_t>(gl.sceneHeight) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.sceneFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Waits for the GPU to finish the image. GL returns the bottom row first, at four bytes a
    // pixel, so 640 by 360 fills 921600 bytes.
    glReadPixels(0, 0, gl.sceneWidth, gl.sceneHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    width = gl.sceneWidth;
    height = gl.sceneHeight;
    return true;
}

void TitanDrive::ensureOffscreen(int w, int h) {
    // The GL names are made once and kept; a change of size replaces just the texture's storage.
    if (gl.sceneFramebuffer == 0) {
        glGenFramebuffers(1, &gl.sceneFramebuffer);
        glGenTextures(1, &gl.sceneTexture);
    } else if (w == gl.sceneWidth && h == gl.sceneHeight) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, gl.sceneTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL's default minifying filter expects mipmaps, and this texture has a single level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.sceneFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.sceneTexture, 0);
    // Storage allocated from a null pointer has undefined contents, hence the clear; clearing an
    // incomplete framebuffer would be a GL error.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) clearKeepingState();
    gl.sceneWidth = w;
    gl.sceneHeight = h;
}

// Returns true exactly when a timer query was opened, and the caller must hand that result to
// endTiming so that the query is closed. Without timer queries it falls back to the CPU clock on
// frames 0, 60, 120 and so on, because each such measurement stalls the pipeline.
bool TitanDrive::beginTiming() {
    const std::int32_t before = gl.frameCount++;
    if (!gl.timerQueries) {
        // A negative start tells endTiming that this frame is not measured.
        gl.timingStartMs = -1.0;
        if (before % 60 != 0) return false;
        // Drains earlier GPU work so that it is not counted in this frame's time.
        glFinish();
        gl.timingStartMs = steadyMs();
        return false;
    }
    while (gl.queriesPending > 0) {
        // The oldest pending query in a ring of four. With the head at 1 and three pending, (1 - 3
        // + 4) % 4 = 2, so the results are read in the order 2, 3, 0.
        const GLuint query = gl.queries[static_cast<std::size_t>((gl.queryHead - gl.queriesPending + 4) % 4)];
        GLint available = 0;
        glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) {
            // With all four pending there is no free query, so this frame goes untimed rather than
            // waiting. Otherwise a new query can start while the older ones finish.
            if (gl.queriesPending == 4) return false;
            break;
        }
        GLuint64 ns = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
        // The query counts nanoseconds; 4000000 becomes 4 ms.
        average(gl.gpuMs, static_cast<double>(ns) * 1e-6);
        --gl.queriesPending;
    }
    glBeginQuery(GL_TIME_ELAPSED, gl.queries[static_cast<std::size_t>(gl.queryHead)]);
    gl.queryHead = (gl.queryHead + 1) % 4;
    ++gl.queriesPending;
    return true;
}

void TitanDrive::endTiming(bool queryBegun) {
    if (queryBegun) {
        glEndQuery(GL_TIME_ELAPSED);
    } else if (!gl.timerQueries && gl.timingStartMs >= 0.0) {
        // The draw calls merely queue work, so the clock is read after the GPU has completed it.
        glFinish();
        average(gl.gpuMs, steadyMs() - gl.timingStartMs);
    }
}

void TitanDrive::render(int width, int height, unsigned target, int x, int y, float scale) {
    if (width < 1 || height < 1 || gl.sceneProgram == 0) return;
    const auto [w, h] = offscreenSize(width, height, scale);
    // Must come before the drawing, which relies on the framebuffer existing at this size.
    ensureOffscreen(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.sceneFramebuffer);
    const bool queryBegun = beginTiming();
    for (int k = 0; k < gl.repeat; ++k) drawScene(w, h);
    endTiming(queryBegun);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.sceneFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // A linear filter smooths the change of size. At scale 0.5, a 1280 by 720 target is stretched
    // from a 640 by 360 image.
    glBlitFramebuffer(0, 0, w, h, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Binds both the read and the draw side to the caller's framebuffer again.
    glBindFramebuffer(GL_FRAMEBUFFER, target);
}

void TitanDrive::drawScene(int w, int h) {
    // Computed once, so that all passes of the frame agree on the camera and the moving parts.
    const FrameUniforms f = frameUniforms(world, w, h);
    const SkyDirections& sky = skyDirections();
    const ScenePalette& palette = scenePalette();
    const double t = world.clock;

    // Without a depth test the order of the passes alone decides what covers what.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // Stays bound up to the trails, for the passes that upload no vertices. A core profile context
    // cannot draw without a vertex array.
    glBindVertexArray(gl.fullScreenVao);

    // The horizon profile: one column per screen direction.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.profileFramebuffer);
    glViewport(0, 0, profileColumns, profileRows);
    {
        const Uniforms u = use(gl.profileProgram);
        // Unit 2 may still hold the profile texture from the previous frame's sky pass. Sampling a
        // texture while drawing into it is undefined in GL, so it is unbound first.
        bindTexture(2, 0);
        bindTexture(0, gl.noiseTexture);
        u.i("uNoise", 0);
        u.v3("uHR", f.camera.levelRight);
        u.v3("uHF", f.camera.levelForward);
        u.f("uTh", f.tx);
        u.f("uCamY", world.eyeHeight);
        u.v2("uLand0", f.land0);
        u.v2("uLand1", f.land1);
        u.v2("uLand2", f.land2);
        u.f("uDuneOff", f.duneOff);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // Sky, sea, shore and weather.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.sceneFramebuffer);
    // The profile pass left its own small viewport, so the full image size has to be set again.
    glViewport(0, 0, w, h);
    {
        const Uniforms u = use(gl.sceneProgram);
        bindTexture(0, gl.noiseTexture);
        bindTexture(1, gl.rippleTexture);
        bindTexture(2, gl.profileTexture);
        u.i("uNoise", 0);
        u.i("uRipple", 1);
        u.i("uProfile", 2);
        setView(u, f, world, w, h);
        u.v2("uRip0", f.ripples[0]);
        u.v2("uRip1", f.ripples[1]);
        u.v2("uRip2", f.ripples[2]);
        u.v2("uMotion", f.motion);
        u.v2("uFog", f.fog);
        u.v2("uCloud", f.cloud);
        u.v2("uOil", f.oil);
        u.v4("uOilN", f.oilN);
        u.v3("uSun", sky.sun);
        u.v3("uSunR", sky.sunRight);
        u.v3("uSunU", sky.sunUp);
        u.v3("uHorizon", palette.horizon);
        u.v3("uZenith", palette.zenith);
        u.v3("uGlow", palette.glow);
        u.v3("uMist", palette.mist);
        u.v3("uLand", palette.land);
        u.v3("uBody", palette.body);
        // Integers keep a large base exact, where a float starts to round whole numbers above
        // 2^24.
        glUniform2i(u.at("uMagicBase"), f.magicBase[0], f.magicBase[1]);
        u.v2("uMagicFrac", f.magicFrac);
        u.v3("uSat", sky.saturn);
        u.v3("uSatR", sky.saturnRight);
        u.v3("uSatU", sky.saturnUp);
        u.v3("uSatL", sky.saturnLight);
        u.f("uSatVis", f.saturnVisibility);
        // This pair and the storm pair below are fixed level unit vectors at right angles: the
        // products of each pair cancel to a dot product of 0. A change to one vector needs the
        // matching change to its partner.
        u.v3("uVolcF", {0.6156615, 0.0, -0.7880108});
        u.v3("uVolcR", {0.7880108, 0.0, 0.6156615});
        u.f("uVolcTop", f.volcanoTop);
        u.f("uErupt", f.eruption);
        u.v3("uStormF", {-0.54463905, 0.0, -0.83867055});
        u.v3("uStormR", {0.83867055, 0.0, -0.54463905});
        u.f("uFlash", f.flash.intensity);
        // The third component carries the bolt flag as 1 or 0.
        u.v3("uFlashP", {f.flash.x, f.flash.y, f.flash.bolt ? 1.0 : 0.0});
        u.v4s("uField", f.fields);
        u.v2("uFieldSeed", f.fieldSeed);
        u.f("uWhite", f.white);
        u.f("uDown", f.down);
        u.f("uDash", f.dash);
        u.i("uFlags", 59);
        u.v2("uLamp", f.lamps);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // Premultiplied colour over the scene; the image's alpha stays 1.
    glEnable(GL_BLEND);
    // The result is source + destination * (1 - alpha). A source of 0.3 with alpha 0.25 over 0.8
    // gives 0.3 + 0.6 = 0.9. The shaders must therefore output colour already multiplied by alpha.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);

    if (!world.buoys.empty()) {
        const Uniforms u = use(gl.buoyProgram);
        setView(u, f, world, w, h);
        u.v3("uAmb", palette.ambient);
        u.v3("uHaze", palette.horizon);
        u.v4s("uBuoy", f.buoys);
        u.i("uBuoyN", f.buoyCount);
        u.f("uPlay", f.play);
        // Each buoy takes 18 vertices, so three buoys draw 54.
        glDrawArrays(GL_TRIANGLES, 0, 18 * f.buoyCount);
    }

    if (f.spray) {
        const Uniforms u = use(gl.sprayProgram);
        setView(u, f, world, w, h);
        u.f("uSpeed", world.speed);
        u.f("uDown", world.downLevel);
        u.f("uFoam", world.fieldLevel);
        u.f("uBoost", world.turboLevel);
        u.v3("uAmb", palette.ambient);
        u.v3("uFoamC", palette.foam);
        glDrawArrays(GL_TRIANGLES, 0, sprayVertices);
    }

    {
        const Uniforms u = use(gl.drizzleProgram);
        setView(u, f, world, w, h);
        u.v3("uCamRp", f.cameraBefore.right);
        u.v3("uCamUp", f.cameraBefore.up);
        u.v3("uCamFp", f.cameraBefore.forward);
        u.f("uExpo", 0.014285714);
        u.v2("uBoxBase", f.boxBase);
        u.v2("uBoxCen", f.boxCentre);
        u.v2("uWind", 0.45, 0.18);
        u.v3("uVel", f.velocity);
        u.v3("uAmb", palette.ambient);
        u.f("uDown", world.downLevel);
        glDrawArrays(GL_TRIANGLES, 0, drizzleVertices);
    }

    {
        // Drawn after the outside layers so that it lies over them, and before the trails, whose
        // upload binds a different vertex array.
        const Uniforms u = use(gl.glassProgram);
        bindTexture(0, gl.noiseTexture);
        u.i("uNoise", 0);
        u.v2("uRes", w, h);
        u.f("uAspect", static_cast<double>(w) / h);
        u.f("uTime", t);
        u.v2("uTan", f.tx, f.t);
        u.v4("uWipe", f.wipe);
        u.v4("uStroke", f.stroke);
        u.v4("uRotor", f.rotor);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    if (!world.streaks.empty()) {
        // The count comes back capped, so the upload and the draw must use it rather than the
        // number of streaks.
        const int n = packTrails(world, f.tx, gl.trailVertices);
        const Uniforms u = use(gl.trailProgram);
        upload(gl.trailVao, gl.trailBuffer, gl.trailVertices, n * floatsPerTrail);
        u.v2("uRes", w, h);
        u.f("uAspect", static_cast<double>(w) / h);
        glDrawArrays(GL_TRIANGLES, 0, 6 * n);
    }
    // Drops come after the trails and so cover them where they meet.
    if (!world.drops.empty()) {
        const int n = packDrops(world, f.tx, gl.dropVertices);
        const Uniforms u = use(gl.dropProgram);
        upload(gl.dropVao, gl.dropBuffer, gl.dropVertices, n * floatsPerDrop);
        u.v2("uRes", w, h);
        u.f("uHorizonV", f.horizonV);
        u.v3("uSkyLo", dropColours.skyLow);
        u.v3("uSkyHi", dropColours.skyHigh);
        u.v3("uSeaFar", dropColours.seaFar);
        u.v3("uSeaNear", dropColours.seaNear);
        u.v3("uMistC", dropColours.mist);
        glDrawArrays(GL_TRIANGLES, 0, 6 * n);
    }
    // Undoes the blending and bindings so that they do not leak into whatever draws next in this
    // context.
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);  // as the framework's own drawing expects it
}

}  // namespace velomamp::sorrelby

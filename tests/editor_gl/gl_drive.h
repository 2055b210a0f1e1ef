/*
 * Gives the window tests a scene whose picture can be judged by colour and whose GL setup can be
 * checked afterwards. glDrive puts three functions into a RecordingDrive: the build fills GlFacts,
 * the render clears two bands, and the read takes its rectangle and framebuffer from the drive's
 * log, so a still needs a rendered frame first. Tests wait in pumpUntil and judge pixels with
 * reddish and bluish. GpuLogFolder sends the GPU log to a temporary folder while it lives.
 */
#pragma once

// A scene for the GL tests that really draws: its build compiles and links a
// GLSL 150 program (which only a core context of 3.2 or later takes), its
// frame fills the lower half of its area red and the upper half blue, its
// still reads the area back.

#include <atomic>
#include <memory>
#include <string>

#include <juce_opengl/juce_opengl.h>

#include "editor/recording_drive.h"
#include "editor/windscreen/windscreen.h"
#include "panel/widgets/gpu_log.h"

namespace velo::test {

using namespace juce::gl;

// What the scene's GL build found, written on the GL thread.
struct GlFacts {
    // Atomic because the GL thread stores them while the tests poll them from the message thread.
    std::atomic<bool> built{false}, core{false};
    std::atomic<int> major{0}, minor{0};
    // Guards renderer, which is a string and so cannot be an atomic like the fields above.
    juce::CriticalSection lock;
    std::string renderer;
};

// GL never gives a shader the name 0, so 0 can stand for a failed compile; otherwise the caller
// owns the shader and must delete it.
inline GLuint compile(GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

inline std::unique_ptr<RecordingDrive> glDrive(std::shared_ptr<GlFacts> facts) {
    auto d = std::make_unique<RecordingDrive>();
    auto* log = d->log.get();
    d->glBuild = [facts] {
        GLint major = 0, minor = 0, mask = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // A context too old to know this query leaves mask at its initial 0, which then reads as
        // "not core".
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        facts->major = major;
        facts->minor = minor;
        facts->core = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
        {
            const juce::ScopedLock held(facts->lock);
            facts->renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        }
        const GLuint vs = compile(
            GL_VERTEX_SHADER, "#version 150\nin vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n");
        const GLuint fs = compile(GL_FRAGMENT_SHADER,
                                  "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
        if (vs == 0 || fs == 0) return false;
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // The program can go as soon as its link status is read, because glRender draws with
        // clears alone.
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        facts->built = linked != 0;
        return linked != 0;
    };
    d->glRender = [](int w, int h, unsigned fb, int x, int y) {
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glEnable(GL_SCISSOR_TEST);
        // glClear ignores the viewport but obeys the scissor, so each band is a scissored clear.
        // GL counts y from the bottom: with h = 209 the red band takes rows 0 to 103 and the blue
        // one the 105 rows above, leaving no gap.
        glScissor(x, y, w, h / 2);
        glClearColor(0.8f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(x, y + h / 2, w, h - h / 2);
        glClearColor(0.1f, 0.2f, 0.9f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Left on, the scissor would crop the next clear of the whole framebuffer to the blue
        // band.
        glDisable(GL_SCISSOR_TEST);
    };
    d->glRead = [log](std::vector<std::uint8_t>& rgba, int& w, int& h) {
        if (log->renderW < 1 || log->renderH < 1) return false;
        w = log->renderW;
        h = log->renderH;
        rgba.resize(static_cast<std::size_t>(w * h * 4));
        glBindFramebuffer(GL_FRAMEBUFFER, log->framebuffer);
        // Keeps rows at exactly w * 4 bytes, the size rgba was given; a larger alignment set
        // elsewhere could pad them.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(log->renderX, log->renderY, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return true;
    };
    return d;
}

// The red band is about (204, 26, 26) and the blue one about (26, 51, 230), so these thresholds
// leave room for rounding while black and white fail both tests.
inline bool reddish(juce::Colour c) {
    return c.getRed() > 150 && c.getBlue() < 80;
}
inline bool bluish(juce::Colour c) {
    return c.getBlue() > 150 && c.getRed() < 80;
}

// Pumps the message loop (and the windscreen's pulse, which the display's
// refresh also runs) until `done` or the time is up.
inline bool pumpUntil(velomamp::kestwell::Windscreen& ws, const std::function<bool()>& done, int ms = 10000) {
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done() && juce::Time::getMillisecondCounter() < until) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(15);
        ws.pulseTick();
    }
    // Asked once more, so a condition met during the last slice still counts; done must therefore
    // bear repeated calls.
    return done();
}

struct GpuLogFolder {
    juce::TemporaryFile folder;
    GpuLogFolder() {
        folder.getFile().createDirectory();
        ::setenv("XDG_CONFIG_HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
        velomamp::face::gpuLogHook() =
            static_cast<void (*)(const std::string&, const std::string&, const std::string&)>(
                velomamp::face::appendGpuLog);
    }
    ~GpuLogFolder() {
        // The hook goes first, so no line is sent through it while the folder is being deleted.
        velomamp::face::gpuLogHook() = nullptr;
        folder.getFile().deleteRecursively();
    }
    // Gives an empty string when no log file exists, which the tests read as "nothing was logged".
    juce::String text() const {
        return folder.getFile().getChildFile("Quillfen/Amps/Sorrelby Amp/gpu.log").loadFileAsString();
    }
};

}  // namespace velo::test

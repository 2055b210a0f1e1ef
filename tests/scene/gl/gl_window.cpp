#include "gl_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <juce_opengl/juce_opengl.h>

namespace velo::test {

namespace {

pid_t xvfbPid = 0;

void stopXvfb() {
    if (xvfbPid <= 0) return;
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
}

bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string rest = path;
    for (std::size_t at = 0; at <= rest.size();) {
        const std::size_t end = std::min(rest.find(':', at), rest.size());
        if (std::filesystem::exists(std::filesystem::path(rest.substr(at, end - at)) / tool)) return true;
        at = end + 1;
    }
    return false;
}

// A display for the tests: the one in DISPLAY, else an Xvfb server of our own
// on a display number the server picks itself (so that test processes
// started side by side never share one). Empty when one is ready, else why
// not.
std::string ensureDisplay() {
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') return {};
    if (!onPath("Xvfb")) return "DISPLAY is not set and Xvfb is not installed";
    int fds[2];
    if (pipe(fds) != 0) return "no pipe for Xvfb's display number";
    char fd[16];
    std::snprintf(fd, sizeof fd, "%d", fds[1]);
    char* argv[] = {
        const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), fd,
        const_cast<char*>("-screen"),   const_cast<char*>("0"),          const_cast<char*>("1024x768x24"),
        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        nullptr};
    // The server goes when the test process goes, also when it is killed.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv);
        _exit(127);
    }
    const int spawned = pid > 0 ? 0 : -1;
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return "Xvfb could not be started";
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return "Xvfb did not report a display";
    }
    xvfbPid = pid;
    std::atexit(stopXvfb);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return {};
}

std::string reason;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
std::unique_ptr<GlWindow> window;
bool tried = false;

// Turns the message loop until `done` or the time is up.
bool pumpUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

}  // namespace

struct GlWindow::Impl : juce::OpenGLRenderer {
    juce::Component view;
    juce::OpenGLContext context;
    std::atomic<bool> created{false};

    void newOpenGLContextCreated() override { created = true; }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}
};

GlWindow::GlWindow() : impl(std::make_unique<Impl>()) {
    impl->view.setSize(640, 360);
    impl->view.setOpaque(true);
    impl->view.addToDesktop(0);
    impl->view.setVisible(true);
    impl->context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    impl->context.setRenderer(impl.get());
    impl->context.setComponentPaintingEnabled(false);
    impl->context.setContinuousRepainting(false);
    impl->context.attachTo(impl->view);
}

GlWindow::~GlWindow() {
    impl->context.detach();
    impl->view.removeFromDesktop();
}

std::string GlWindow::unavailable() {
    return reason;
}

namespace {

bool contextMade = false;
bool prepared = false, preparedOk = false;

// The display and JUCE's GUI, once; false (with `reason`) when there is no display.
bool prepare() {
    if (prepared) return preparedOk;
    prepared = true;
    reason = ensureDisplay();
    if (!reason.empty()) return false;
    // JUCE makes Xlib thread-safe and installs its X error handlers only for
    // a standalone application; the GL render thread needs both, and without
    // a window manager some window properties raise errors Xlib would die of.
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = [] {
            return static_cast<juce::JUCEApplicationBase*>(nullptr);
        };
    gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    preparedOk = true;
    return true;
}

}  // namespace

std::unique_ptr<GlWindow> GlWindow::make() {
    if (!prepare()) return nullptr;
    contextMade = true;
    std::unique_ptr<GlWindow> made(new GlWindow());
    if (!pumpUntil([&] { return made->impl->created.load(); }, 20000)) {
        reason = "the GL 3.2 core context was not created";
        return nullptr;
    }
    return made;
}

bool GlWindow::anyMade() {
    return contextMade;
}

GlWindow* GlWindow::get() {
    if (tried) return window.get();
    tried = true;
    window = make();
    return window.get();
}

void GlWindow::close() {
    window.reset();
    gui.reset();
    tried = prepared = preparedOk = false;
}

bool GlWindow::run(const std::function<void()>& work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    impl->context.executeOnGLThread(
        [work, done](juce::OpenGLContext&) {
            work();
            done->store(true);
        },
        false);
    return pumpUntil([done] { return done->load(); }, 120000);
}

}  // namespace velo::test

#include "gl_window.h"

#include <atomic>
#include <chrono>

#include <juce_opengl/juce_opengl.h>

#include "support/x_display.h"

namespace velo::test {

namespace {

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
    reason = velotest::ensureDisplay();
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

/*
 * Shows one Drive either through OpenGL or as a painted image, and handles its input and its
 * stills. The message thread stores gear, steering and lights; renderFrame reads them on the
 * render thread, advances and draws the Drive, then hands back its flag, timings and any requested
 * still. The context is the component's own or a shared one, and takeContext and releaseContext
 * bracket its use in both cases. A GL failure sets glFailed, after which renderFrame draws nothing
 * and the message-thread pulse changes to software frames. firstFrame works beside all this with a
 * separate Drive, borrowing the context for one job.
 */
#include "editor/windscreen/windscreen.h"

#include <algorithm>
#include <cmath>

#include "panel/widgets/gpu_log.h"

namespace velomamp::kestwell {

namespace {

// The constructor installs this as the clock. The counter runs in milliseconds, while frame steps
// and pacing work in seconds.
double hiResSeconds() {
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// glGetString returns null on an error or without a current context, and a std::string must not be
// built from null.
std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(juce::gl::glGetString(name));
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("?");
}

// Leaves the target as the rest of the editor's drawing expects it.
void restoreTarget(unsigned framebuffer) {
    using namespace juce::gl;
    // Both renderInto and the firstFrame job end with this, so bindings and tests a Drive leaves
    // on do not affect whatever is drawn next in the same context.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
}

// The still of a firstFrame job, made on the message thread.
juce::Image stillOf(const std::shared_ptr<std::vector<std::uint8_t>>& pixels, int w, int h) {
    // Null pixels are how firstFrame reports failure, and they become a null image. The size test
    // keeps imageOfRows inside the buffer: 4 x 2 pixels need 32 bytes.
    if (pixels == nullptr || w < 1 || h < 1 ||
        pixels->size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        return {};
    return imageOfRows(pixels->data(), w, h, juce::Image::RGB);
}

}  // namespace

juce::Image imageOfRows(const std::uint8_t* rgba, int w, int h, juce::Image::PixelFormat format) {
    juce::Image image(format, std::max(w, 1), std::max(h, 1), false);
    juce::Image::BitmapData bits(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // GL delivers the bottom row first, so rows are read in reverse: with h = 3, image row
            // 0 comes from source row 2. The fourth byte is skipped and each pixel is written
            // opaque.
            const std::uint8_t* p = rgba + (static_cast<std::size_t>(h - 1 - y) * w + x) * 4;
            bits.setPixelColour(x, y, juce::Colour(p[0], p[1], p[2]));
        }
    return image;
}

// Gears outside 1 to 4 use the nearest end, so 0 gives 2.0 and 7 gives 16.0, or 32.0 with turbo.
double softwareGearSpeed(int gear, bool turbo) {
    static constexpr double texels[] = {2.0, 5.0, 10.0, 16.0};
    const double v = texels[std::clamp(gear, 1, 4) - 1];
    return turbo ? 2.0 * v : v;
}

// The mask keeps the seed within 0 to 32767. At 3600 seconds the product is about 65543.3, cut to
// 65543, which leaves 7.
unsigned short landscapeSeed(int secondsSinceMidnight) {
    const auto ticks =
        static_cast<long long>(static_cast<double>(secondsSinceMidnight) * 1193180.0 / 65536.0);
    return static_cast<unsigned short>(ticks & 0x7FFF);
}

Windscreen::Windscreen(std::unique_ptr<Drive> d)
    : clock(hiResSeconds), drive(std::move(d)), pulse(this, [this] { pulseTick(); }) {
    // The version has to be requested before the context is attached, which happens only in
    // takeContext. With continuous repainting off, frames come only when asked for, so pulseTick
    // sets the pace.
    context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    context.setRenderer(this);
    context.setComponentPaintingEnabled(false);
    context.setContinuousRepainting(false);
    footLevels = std::max(drive->footLevels(), 0);
    setOpaque(true);
    setWantsKeyboardFocus(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    lastTick = lastSecond = now();
}

Windscreen::~Windscreen() {
    // Detaching in the destructor body makes openGLContextClosing run while drive still exists.
    releaseContext();
}

void Windscreen::useContext(juce::OpenGLContext& shared) {
    // Must come before the pointer changes, because releaseContext looks at sharedContext to
    // decide whether its own context needs detaching.
    releaseContext();
    sharedContext = &shared;
}

void Windscreen::setStillSource(std::function<juce::Image()> source) {
    stillSource = std::move(source);
    stillImage = {};
    stillProvided = false;
    if (landscapeMode == 2) refreshStill();
}

void Windscreen::releaseContext() {
    if (!attached.load()) return;
    // A shared context belongs to someone else and is only marked as unused, which stops
    // renderInto. Detaching the own context waits for its render thread, so no late frame can set
    // sceneFlag again after it is cleared.
    if (sharedContext == nullptr) context.detach();
    attached = false;
    sceneFlag = false;
}

void Windscreen::takeContext() {
    if (attached.load()) return;
    sceneFlag = false;
    if (sharedContext == nullptr) {
        // On failure attached stays false and glFailed is set, so in mode 0 the once-a-second
        // check in pulseTick moves to software frames.
        if (!displayCarriesGl()) return;
        context.attachTo(*this);
    }
    attached = true;
}

void Windscreen::repaintContext() {
    (sharedContext != nullptr ? *sharedContext : context).triggerRepaint();
}

// ---- the GL frame (render thread) ------------------------------------------

void Windscreen::renderFrame(int x, int y, int width, int height, unsigned framebuffer) {
    if (width < 1 || height < 1 || glFailed.load()) return;
    const double t = now();
    const double dt = t - lastFrameTime;
    lastFrameTime = t;

    // Each shared value is read once, so setGear and settle see the same gear even if the user
    // shifts during the frame.
    const int g = gear.load();
    const bool tb = turbo.load();
    drive->setGear(g);
    drive->setTurbo(tb);
    drive->setHalt(halt);
    drive->setSteer(std::clamp(dragSteer.load() + keySteer.load(), -1.0f, 1.0f));
    drive->setWipers(wipers.load());
    const int l = lights.load();
    // Bit 0 and bit 1 are independent switches: 1 turns on the first light, 2 the second and 3
    // both.
    drive->setLights((l & 1) != 0, (l & 2) != 0);

    const bool listening = listeningSource ? listeningSource() : false;
    drive->setListening(listening);
    drive->setAuxLevel(0.0f);
    if (listening && heardSource) drive->hear(heardSource());

    // A still is settled at its gear instead of stepped by the elapsed time, so it does not depend
    // on how long ago the last frame was.
    const bool still = stillRequested.load();
    if (still)
        drive->settle(g, tb);
    else
        drive->step(std::clamp(dt, 0.0, 0.05));

    speed = drive->speed();
    drive->setLive(!still);
    drive->setFoot(footSent.load());
    drive->render(width, height, framebuffer, x, y, renderScale.load());

    sceneFlag = drive->frameFlag();
    const float ms = drive->gpuMs();
    gpuMs = ms;
    // A negative time means no reading and takes no slot. The count itself keeps growing and only
    // the slot wraps: reading 300 goes to slot 44.
    if (ms >= 0.0f) {
        const unsigned slot = gpuRingCount.fetch_add(1);
        gpuRing[slot % 256] = ms;
    }
    frameWidth = drive->frameWidth();
    frameHeight = drive->frameHeight();
    ++frames;

    // The exchange notices a request withdrawn while the frame was being drawn. stillReady is set
    // only after a successful read and under the lock, so the pulse never picks up half-written
    // pixels.
    if (still && stillRequested.exchange(false)) {
        const juce::ScopedLock lock(stillLock);
        if (drive->readStill(stillPixels, stillWidth, stillHeight)) stillReady = true;
    }
}

void Windscreen::renderOpenGL() {
    using namespace juce::gl;
    // Component sizes are logical and the framebuffer is in physical pixels: a width of 801 at
    // scale 1.5 becomes 1202.
    const double s = context.getRenderingScale();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    renderFrame(0, 0, static_cast<int>(std::nearbyint(getWidth() * s)),
                static_cast<int>(std::nearbyint(getHeight() * s)), context.getFrameBufferID());
}

void Windscreen::renderInto(juce::Rectangle<int> area, int targetWidth, int targetHeight) {
    if (sharedContext == nullptr || !attached.load() || glFailed.load()) return;
    const unsigned framebuffer = sharedContext->getFrameBufferID();
    // GL measures y from the bottom. In a target 600 high, an area at y = 100 with height 200
    // starts at 600 - 300 = 300.
    renderFrame(area.getX(), targetHeight - (area.getY() + area.getHeight()), area.getWidth(),
                area.getHeight(), framebuffer);
    restoreTarget(framebuffer);
    juce::gl::glViewport(0, 0, targetWidth, targetHeight);
}

void Windscreen::newOpenGLContextCreated() {
    auto* current = juce::OpenGLContext::getCurrentContext();
    std::string error;
    bool built = false;
    // The function pointers are tested because entry points the driver lacks stay null, and
    // calling one would crash.
    if (current != nullptr && current->areShadersAvailable() && juce::gl::glCreateProgram != nullptr &&
        juce::gl::glGenVertexArrays != nullptr) {
        built = drive->buildGl();
        if (!built) {
            glFailed = true;
            error = drive->glError();
        }
    } else {
        glFailed = true;
        error = "this GL runs no shaders";
    }
    if (!built)
        logGlFailure(current == nullptr ? std::string()
                                        : glString(juce::gl::GL_RENDERER) + " / " + glString(juce::gl::GL_VENDOR) +
                                              " / " + glString(juce::gl::GL_VERSION),
                     error);
    // Keeps the time spent building, or spent without a context, out of the first frame's step.
    lastFrameTime = now();
}

void Windscreen::failGl(const std::string& why) {
    // The exchange lets only the first failure be logged, however often this is called.
    if (glFailed.exchange(true)) return;
    logGlFailure({}, why);
}

bool Windscreen::displayCarriesGl() {
    if (!displayLacksGl()) return true;
    failGl("this display has no GLX, so no OpenGL");
    return false;
}

void Windscreen::logGlFailure(const std::string& description, const std::string& error) {
    const auto hook = face::gpuLogHook().load();
    if (hook == nullptr) return;
    hook(label.toStdString(), description,
         std::string(drive->name()) + ": " + (error.empty() ? "its GPU view would not start" : error));
}

void Windscreen::openGLContextClosing() {
    sceneFlag = false;
    // Has to happen here, while the context is still current, because GL objects cannot be deleted
    // without it.
    drive->releaseGl();
}

// ---- stills for the web export ---------------------------------------------

void Windscreen::firstFrame(std::unique_ptr<Drive> fresh, int width, int height,
                            std::function<void(juce::Image)> done) {
    using Pixels = std::shared_ptr<std::vector<std::uint8_t>>;
    // Every outcome goes through callAsync, so done runs on the message thread and not from inside
    // firstFrame, even when the request is refused at once.
    auto deliver = [done](Pixels pixels, int w, int h) {
        juce::MessageManager::callAsync([done, pixels, w, h] {
            if (done) done(stillOf(pixels, w, h));
        });
    };
    juce::OpenGLContext& use = sharedContext != nullptr ? *sharedContext : context;
    // isAttached: the native context exists (isActive would ask whether it is
    // current on this thread, which it never is here).
    if (fresh == nullptr || glFailed.load() || width < 1 || height < 1 || !use.isAttached()) {
        deliver(nullptr, 0, 0);
        return;
    }
    std::shared_ptr<Drive> still(std::move(fresh));
    // The job works on copies, so the still shows the settings at the time of the call whatever
    // changes before it runs. Steering is fixed at 0 to give a straight view.
    const int g = gear.load();
    const bool tb = turbo.load();
    const bool h = halt;
    const int wp = wipers.load();
    const int l = lights.load();
    juce::OpenGLContext* ctx = &use;
    use.executeOnGLThread(
        [still, g, tb, h, wp, l, width, height, deliver, ctx](juce::OpenGLContext&) {
            Pixels pixels;
            int w = 0, ht = 0;
            if (still->buildGl()) {
                still->setGear(g);
                still->setTurbo(tb);
                still->setHalt(h);
                still->setLive(false);
                still->setSteer(0.0f);
                still->setWipers(wp);
                still->setLights((l & 1) != 0, (l & 2) != 0);
                still->settle(g, tb);
                still->render(width, height, ctx->getFrameBufferID(), 0, 0, 1.0f);
                pixels = std::make_shared<std::vector<std::uint8_t>>();
                // A failed read drops the buffer, so the caller gets a null image and not a
                // partial one.
                if (!still->readStill(*pixels, w, ht)) pixels.reset();
            }
            // Releases the GL objects while the context is current, since the last owner of the
            // Drive may let go of it elsewhere.
            still->releaseGl();
            restoreTarget(ctx->getFrameBufferID());
            deliver(pixels, w, ht);
        },
        false);
}

// ---- input, painting -------------------------------------------------------

void Windscreen::mouseDown(const juce::MouseEvent& e) {
    grabKeyboardFocus();
    dragOriginX = static_cast<float>(e.x);
}

void Windscreen::mouseDrag(const juce::MouseEvent& e) {
    // Full steering takes a quarter of the width but at least 40 pixels: at 800 wide, a drag of
    // 100 gives 0.5.
    const float reach = std::max(static_cast<float>(getWidth()) / 4.0f, 40.0f);
    dragSteer = std::clamp((static_cast<float>(e.x) - dragOriginX) / reach, -1.0f, 1.0f);
}

void Windscreen::mouseUp(const juce::MouseEvent&) {
    dragSteer = 0.0f;
}

bool Windscreen::keyPressed(const juce::KeyPress& key) {
    // Only claims the arrow keys. The steering itself comes from keyStateChanged, which also sees
    // releases.
    return key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey;
}

bool Windscreen::keyStateChanged(bool) {
    // Asks for the current state of both keys instead of tracking presses, so holding both gives 0
    // and letting one go returns to the other.
    const bool right = juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::rightKey);
    const bool left = juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::leftKey);
    keySteer = (right ? 1.0f : 0.0f) - (left ? 1.0f : 0.0f);
    return right || left;
}

void Windscreen::focusLost(FocusChangeType) {
    // A key released after focus has moved is not reported here, so without this the steering
    // would stick.
    keySteer = 0.0f;
}

bool Windscreen::hitTest(int x, int y) {
    bool selfClicks = false, childClicks = false;
    getInterceptsMouseClicks(selfClicks, childClicks);
    // When the component is set to ignore clicks, this lets them through whatever the Drive says.
    // Otherwise the Drive gets the pixel's centre as a fraction: x = 0 of 200 gives 0.0025.
    if (!selfClicks) return false;
    if (getWidth() > 0 && getHeight() > 0)
        return drive->hitTest((static_cast<float>(x) + 0.5f) / static_cast<float>(getWidth()),
                              (static_cast<float>(y) + 0.5f) / static_cast<float>(getHeight()));
    return juce::Component::hitTest(x, y);
}

void Windscreen::paint(juce::Graphics& g) {
    // In this case renderInto supplies the picture, and a black fill would cover it.
    if (sharedContext != nullptr && landscapeMode == 0) return;
    g.fillAll(juce::Colours::black);
    const juce::Image& image = landscapeMode == 1 ? landscapeImage : stillImage;
    if ((landscapeMode == 1 || landscapeMode == 2) && image.isValid()) {
        // Low quality keeps the software frame's enlarged pixels hard-edged, while stills are
        // smoothed.
        g.setImageResamplingQuality(landscapeMode == 1 ? juce::Graphics::lowResamplingQuality
                                                       : juce::Graphics::highResamplingQuality);
        g.drawImage(image, getLocalBounds().toFloat());
    }
}

void Windscreen::resized() {
    // A rendered still is made again for the new size, while a provided one is only repainted.
    // Mode 1 picks up the size at its next frame.
    if (landscapeMode == 2) refreshStill();
}

}  // namespace velomamp::kestwell

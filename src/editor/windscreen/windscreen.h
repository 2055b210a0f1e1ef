#pragma once

// The view at the top of the editor in which the product's scene runs. It
// owns the scene's Drive, turns the editor's inputs (gear, turbo, wipers,
// searchlights, what the scene hears, the user's steering) into per-frame
// calls on it, renders it through OpenGL and watches the frame time so that a
// slow GPU gets a smaller render scale. Three landscapes: the live GL scene
// (0, "plains"), the software voxel landscape (1, "1993") drawn on the message
// thread, and a still picture (2, "still"). When GL runs no shaders or the
// scene's GL objects do not build, it logs one line to the GPU log and moves
// to the software landscape by itself.
//
// Threads: construction, destruction, the pulse, input, painting and the
// landscape choice run on the message thread; renderFrame, renderInto,
// renderOpenGL and the context callbacks on the GL render thread. Values that
// cross threads are atomics; the still's pixels are guarded by stillLock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include "editor/landscape/mars1993.h"
#include "editor/scene/drive.h"

namespace velomamp::kestwell {

// The software view's cruising speed for a gear, in texels per second: 2, 5,
// 10, 16 for gears 1 to 4 (gears outside clamped), twice that with turbo. The
// editor's speed read-out divides by the same values.
double softwareGearSpeed(int gear, bool turbo);

// The software landscape's seed for a time of day (seconds since midnight
// UTC): the seconds in PC timer ticks of 65536, low 15 bits.
unsigned short landscapeSeed(int secondsSinceMidnight);

// An opaque image of w x h from 8-bit RGBA rows stored bottom row first (the
// alpha bytes are ignored), as GL reads a framebuffer back.
juce::Image imageOfRows(const std::uint8_t* rgba, int w, int h, juce::Image::PixelFormat format);

// True when the X display that windows open on (DISPLAY, else ":0.0") answers
// and has no GLX extension, as on many remote displays, virtual machines and
// thin clients: a GL context attached to a window there brings the program
// down on the framework's render thread, so no context may be attached. A
// display that does not answer shows no window either and counts as no
// obstacle. Asked of the server once per process.
bool displayLacksGl();
// The same question of the named display, asked each time.
bool displayLacksGl(const char* displayName);

class Windscreen : public juce::Component, public juce::OpenGLRenderer {
public:
    explicit Windscreen(std::unique_ptr<Drive> drive);
    ~Windscreen() override;

    // Shares the editor's context instead of attaching its own; the editor's
    // renderer then calls renderInto.
    void useContext(juce::OpenGLContext& shared);
    // Chooses the landscape (0 plains, 1 "1993", 2 still), resets the
    // frame-time watch and applies it. The caller stores the setting.
    void setLandscape(int mode);
    // The picture of the still landscape; an invalid image counts as none.
    void setStillSource(std::function<juce::Image()> source);
    // Renders the first frame of a fresh Drive on the GL thread and hands it to
    // `done` on the message thread (a null image on any failure; no call at
    // all when the context closes before the job runs).
    void firstFrame(std::unique_ptr<Drive> fresh, int width, int height,
                    std::function<void(juce::Image)> done);
    // Render thread: the windscreen's part of a shared context's framebuffer,
    // in physical pixels from the top left, and the framebuffer's size.
    void renderInto(juce::Rectangle<int> area, int targetWidth, int targetHeight);
    // No GL context can be had (the reason, e.g. a display without GLX): sets
    // glFailed and logs the reason, as a context that runs no shaders would.
    // Call before setLandscape, so that plains show the software view at once.
    void failGl(const std::string& why);
    // Whether a context may be attached on this display; when not (no GLX),
    // fails GL with that reason. The editor asks before attaching its own.
    bool displayCarriesGl();

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // Steps, public so that the tests drive them without a display.
    // One live frame into (x, y, width, height) of a framebuffer (render thread).
    void renderFrame(int x, int y, int width, int height, unsigned framebuffer);
    // The once-per-refresh callback (message thread).
    void pulseTick();
    // The frame-time watch for one second whose frame time is F (-1: none).
    void watchSecond(float frameMs);
    // The second's frame time as the watch sees it (reads the GPU ring in plains).
    float secondFrameTime();
    void applyLandscape();
    void refreshStill();
    void drawLandscape(bool advance);
    // Detaches the own context unless one is shared; clears attached and sceneFlag.
    void releaseContext();
    // Attaches the own context unless one is shared; sets attached.
    void takeContext();
    // Asks the context in use to repaint.
    void repaintContext();
    // The GPU log's line for a failed start: the caption, the GL description
    // (empty without a context) and the scene's name with the error text.
    void logGlFailure(const std::string& description, const std::string& error);

    // The clock in seconds (the high-resolution millisecond counter x 0.001);
    // the tests replace it.
    std::function<double()> clock;
    double now() const { return clock(); }

    std::unique_ptr<Drive> drive;
    juce::OpenGLContext context;
    juce::OpenGLContext* sharedContext = nullptr;
    std::atomic<bool> attached{false};
    std::atomic<bool> glFailed{false};
    juce::String label{"a windscreen of no amp"};
    std::atomic<float> gpuMs{-1.0f};
    std::atomic<float> speed{2.4f};
    std::atomic<int> frames{0};
    std::array<std::atomic<float>, 256> gpuRing{};
    std::atomic<unsigned> gpuRingCount{0};
    std::atomic<int> frameWidth{0}, frameHeight{0};
    double lastFrameTime = 0.0;
    Mars1993 landscape;
    juce::Image landscapeImage;
    double landscapeY = 1000.0, landscapeX = 1000.0;
    double landscapeSpeed = 2.0;
    bool landscapeSeeded = false;
    int landscapeFrames = 0;
    float landscapeMs = -1.0f;
    double lastLandscapeTime = 0.0;
    std::atomic<bool> stillRequested{false}, stillReady{false};
    juce::CriticalSection stillLock;
    std::vector<std::uint8_t> stillPixels;
    int stillWidth = 0, stillHeight = 0;
    juce::Image stillImage;
    std::function<juce::Image()> stillSource;
    bool stillProvided = false;
    std::atomic<int> gear{1};
    std::atomic<bool> turbo{false};
    bool halt = false;
    std::atomic<bool> sceneFlag{false};
    bool shownFlag = false;
    std::atomic<int> wipers{1};
    std::atomic<int> lights{0};
    std::function<worlds::Ear::Heard()> heardSource;
    std::function<bool()> listeningSource;
    std::atomic<float> dragSteer{0.0f}, keySteer{0.0f};
    float dragOriginX = 0.0f;
    std::atomic<float> renderScale{1.0f};
    std::atomic<int> footSent{0};
    float scale = 1.0f;
    int footLevels = 0;
    int foot = 0;
    int slowSeconds = 0, calmSeconds = 0;
    float footMs = -1.0f;
    float footMargin = -1.0f;
    int landscapeMode = 0;
    int landscapeFps = 60;
    double lastTick = 0.0;
    double lastSecond = 0.0;
    unsigned ringRead = 0;
    std::vector<float> medianScratch;

private:
    // Declared last: destroyed first, so no pulse runs during destruction.
    juce::VBlankAttachment pulse;
};

}  // namespace velomamp::kestwell

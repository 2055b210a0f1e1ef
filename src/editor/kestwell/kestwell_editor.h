#pragma once

// The plug-in editor of the editor family: the console with every faceplate
// control, and around it the OpenGL windscreen that runs the product's
// scene, the gear lever, the TURBO key, the navigation header and the speed
// display, the monitor screen with its glass film, the gate-learning key, the
// gate and limiter faders, the wiper keys and the rings about the knobs.
// Everything product-specific comes from the product's Setup. The editor's
// one GL context draws the windscreen into its part of the editor's
// framebuffer. Message thread, except the GL renderer callbacks.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include <juce_opengl/juce_opengl.h>

#include "app/settings_store.h"
#include "editor/dashboard/dashboard.h"
#include "editor/dashboard/gear_lever.h"
#include "editor/dashboard/screen_displays.h"
#include "editor/windscreen/windscreen.h"
#include "panel/console/console.h"
#include "panel/widgets/monitor.h"
#include "panel/widgets/monitor_bridge.h"
#include "panel/widgets/word_key.h"

namespace velomamp::kestwell {

// The gear words of the header, fewest gears last: "CLEAN", "CRUNCH", "HI-GAIN".
const juce::StringArray& gearWords();
// The monitor's screen names by number: "None", "Spectrum", ... "Transfer".
const juce::StringArray& screenNames();

// The face's fit in a window of w x h and the windscreen's rectangle in it.
struct WindscreenFit : face::FaceFit {
    juce::Rectangle<int> viewport;
};
WindscreenFit fitWindscreen(int w, int h, juce::Rectangle<float> windscreen);

// The rectangle a fader of `thickness` takes in its area, `pad` in from both
// ends of its travel (horizontal when the area is wider than high).
juce::Rectangle<int> faderBounds(juce::Rectangle<float> area, float pad, float thickness);

class KestwellEditor : public face::Console, public juce::OpenGLRenderer {
public:
    explicit KestwellEditor(AmpProcessor& processor);
    ~KestwellEditor() override;

    // ---- the console's product operations ----------------------------------
    void channelShown(int channel) override;
    bool productKeyPressed(const juce::KeyPress& key) override;
    void addWindowSections(juce::PopupMenu& menu) override;
    bool productPopup(juce::Point<int> facePoint) override;
    void layoutProduct() override;
    void faceBuilt(const std::vector<Rect>& knobBounds) override;
    // The editor's part of the web export (defined with it, in editor/web).
    void webExtras(const juce::File& folder, juce::DynamicObject& root, juce::DynamicObject& world) override;
    // The poster plan's operations: pose place i (its gear), the windscreen's
    // first frame of a fresh scene, the still picture.
    void posePlace(int place);
    void grabFirstFrame(int place, std::function<void(juce::Image)> deliver);
    juce::Image stillForPlace(int place);

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // ---- what the callbacks do (the tests call them) -----------------------
    // The channel the lever's gear g chooses (the pair's remembered side).
    void chooseGear(int gear);
    // Switches to the other channel of the pair.
    void toggleTurbo();
    void chooseWiper(int key);
    void searchlightToggled();
    // The speed read-out in km/h.
    float speedReadout() const;
    // What the scene hears: the processor's ear values, taken.
    worlds::Ear::Heard heard() const;
    // Whether a face point lies on the screen (the header and the picture).
    bool onScreen(juce::Point<int> facePoint) const;
    juce::PopupMenu screenMenu();
    void showScreenMenu();
    // The SCREEN menu's action.
    void chooseScreen(int screen);
    // The WINDOW section's actions.
    void chooseLandscape(int mode);
    void chooseFrameRate(int fps);
    void setLitByGuitar(bool on);
    // Recomputes the viewport of the scene from the editor's size.
    void placeScene();
    // The speed shows only over a moving landscape, never over the still picture.
    void showSpeedForLandscape();

    // The GL context's input: the windscreen's rectangle in editor pixels.
    struct Viewport {
        std::atomic<int> x{0}, y{0}, width{0}, height{0};
    };

    class GlassClicks : public juce::MouseListener {
    public:
        std::function<void()> onPopup;
        void mouseDown(const juce::MouseEvent& e) override;
    };

    const Setup* setup;
    Dashboard* dashboard;  // owned by the console
    std::unique_ptr<Windscreen> windscreen;
    juce::OpenGLContext glContext;
    Viewport sceneViewport;
    GlassClicks clicks;
    GearLever gearLever;
    face::PushButton turboKey{"TURBO"};
    face::ColumnFader gateFader;
    face::ColumnFader limiterFader;
    std::vector<std::unique_ptr<face::KnobRing>> rings;
    NavHeader navHeader;
    SpeedHud speedHud;
    // The monitor reads its own feed; the bridge fills it from the render's.
    MonitorFeed monitorFeed;
    face::MonitorBridge monitorBridge;
    face::Monitor monitor;
    GlassFilm glassFilm;
    face::PushButton learnKey{"LEARN GATE"};
    bool learning = false;
    std::vector<std::unique_ptr<face::PushButton>> wiperKeys;
    int chosenWiper = 1;

private:
    tarnwick::appkit::SettingsStore& settings() const;
    void installPainters();
    void makeRings();
    void bindFader(face::ColumnFader& fader, juce::Rectangle<float> area, const char* parameter,
                   const char* switchId, float lo, float hi, std::function<void()> popup,
                   const juce::String& label);
    void makeSearchlights();
    void makeWiperKeys();
    void setLeverGear(int gear);
    juce::String windscreenCaption() const;
};

}  // namespace velomamp::kestwell

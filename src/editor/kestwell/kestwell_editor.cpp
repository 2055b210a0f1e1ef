/*
 * Assembles the amplifier's editor from the product's setup and keeps it in step with the engine.
 * Cabin measures and art become the places and look handed to the base console; the constructor
 * then adds the windscreen, lever, faders, keys and screens, restores stored choices and attaches
 * OpenGL last. A channel number is twice the gear plus one for turbo: the lever, digit keys and
 * turbo key turn input into such a number for the engine, and channelShown turns one back into
 * what the controls display. The OpenGL callbacks pass on to the windscreen, using the viewport
 * that placeScene works out.
 */
#include "editor/kestwell/kestwell_editor.h"

#include <algorithm>
#include <cmath>

#include "app/settings_store.h"
#include "constants/palette_console.h"
#include "constants/products.h"
#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "editor/art/face_images.h"
#include "processor/amp_processor.h"

namespace velomamp::kestwell {

namespace {

using Rect = juce::Rectangle<float>;
using Point = juce::Point<float>;

// Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
int nearest(float v) {
    return static_cast<int>(std::nearbyint(v));
}

Rect squareAbout(Point c, float side) {
    return {c.x - side / 2.0f, c.y - side / 2.0f, side, side};
}

// The layout's fields under the names the editor family gives them.
struct CabinTerms {
    // Held by reference, so the terms must not outlive the cabin.
    const Cabin& c;
    float toneScale() const { return c.socketRatio; }
    float keyScale() const { return c.tailValues[0]; }
    float curveOffset() const { return c.tailValues[1]; }
    float curveHeight() const { return c.tailValues[2]; }
    float sliderHeight() const { return c.sliderValue; }
    float faderScale() const { return c.faderRatios[0]; }
    float faderPad() const { return c.faderRatios[1]; }
    // Four frame centres have three gaps between them: centres from 100 to 400 give a spacing of
    // 100.
    float keySpacing() const { return (c.keyFrameRow[3].x - c.keyFrameRow[0].x) / 3.0f; }
};

const Setup& setupOf(AmpProcessor& p) {
    // The factory builds this editor only for products of the editor family.
    return *p.product().setup;
}

// Translates the cabin's measures into the places the base console lays out from. Rows given by
// centres become boxes with a pitch, and anchors become boxes centred on them.
face::Console::Places placesFor(const Setup& s) {
    const Cabin& c = *s.cabin;
    const CabinTerms t{c};
    face::Console::Places p;
    p.driveKnob = squareAbout(c.drive.centre, c.drive.knob);
    const auto& tones = c.tones;
    // The row reaches half a socket beyond its outer centres. Centres at 100, 200 and 300 with a
    // socket of 60 give x = 70, a width of 260 and a pitch of 100.
    p.knobRow.x = tones[0].centre.x - c.socketSize / 2.0f;
    p.knobRow.y = tones[1].centre.y - c.socketSize / 2.0f;
    p.knobRow.width = tones[2].centre.x - tones[0].centre.x + c.socketSize;
    p.knobRow.height = c.socketSize;
    p.knobRow.pitch = (tones[2].centre.x - tones[0].centre.x) / 2.0f;
    p.knobRow.itemSize = c.socketSize;
    p.knobRow.minScale = t.toneScale();
    p.knobSize = tones[0].knob;
    p.knobLabelY = c.tonesY;
    p.knobLabelDrop = t.curveOffset();
    p.knobArtSize = t.curveHeight();
    p.filterKeyCentres = {c.keys[0], c.keys[1]};
    p.keySize = c.keySize;
    const float s2 = t.keySpacing();
    // The key row adds half a spacing and an end cap on both sides. With centres from 100 to 400,
    // a spacing of 100 and caps of 10, it starts at 40 and is 420 wide.
    const float frameX = c.keyFrameRow[0].x - s2 / 2.0f - c.capLeft;
    p.keyRow.x = frameX;
    p.keyRow.y = c.keyFrameRow[0].y - c.frameHeight / 2.0f;
    p.keyRow.width = c.keyFrameRow[3].x + s2 / 2.0f + c.capRight - frameX;
    p.keyRow.height = c.frameHeight;
    p.keyRow.pitch = s2;
    // One key's plate including both end caps, so neighbouring plates overlap by the caps at this
    // pitch.
    p.keyRow.itemSize = c.capLeft + s2 + c.capRight;
    p.keyRow.minScale = t.keyScale();
    p.plateMarginLeft = c.capLeft;
    p.plateMarginRight = c.capRight;
    p.plateHeight = c.frameHeight;
    p.upperCaptionY = c.overY;
    p.captionY = c.underY;
    p.captionWidth = c.room;
    p.staggerCaptions = true;
    p.captionsOnKeys = c.onKeys;
    p.undoCentre = c.holes[0];
    p.redoCentre = c.holes[1];
    for (int i = 0; i < 4; ++i)
        p.registerCentres[static_cast<size_t>(i)] = c.holes[static_cast<size_t>(2 + i)];
    p.buttonSize = 44.0f;
    p.effectsShown = true;
    p.filterKeys = true;
    // Keeps the track's left edge and width but centres the slider's own height on it: a track at
    // y = 100, 10 high, with a slider height of 40 gives y = 85.
    const auto slider = [&](int i) {
        const Rect r = c.sliderTracks[static_cast<size_t>(i)];
        return Rect(r.getX(), r.getY() + r.getHeight() / 2.0f - t.sliderHeight() / 2.0f, r.getWidth(),
                    t.sliderHeight());
    };
    // Slider and name share an index: 0 is the reverb, 1 the delay and 2 the cabinet.
    const auto sliderName = [&](int i) {
        const Rect r = c.sliderTracks[static_cast<size_t>(i)];
        return Rect(r.getX(), c.sliderNameY[static_cast<size_t>(i)] - 15.0f, r.getWidth(), 30.0f);
    };
    p.reverbMix = slider(0);
    p.delayMix = slider(1);
    p.cabSelector = slider(2);
    p.reverbLegend = sliderName(0);
    p.delayLegends = sliderName(1);
    p.cabLegend = sliderName(2);
    p.sliderCapAngle = 0.0f;
    p.sliderCapSize = c.sliderCapLength;
    p.faderCapSize = c.faderCapLength;
    p.faderCapSquash = 1.0f;
    // Narrows the slot to the fader's width about its middle and keeps the full height.
    const auto fader = [&](Rect slot) {
        return Rect(slot.getX() + (slot.getWidth() - c.faderWidth) / 2.0f, slot.getY(), c.faderWidth,
                    slot.getHeight());
    };
    p.inputMeter = c.inMeter;
    p.inputFader = fader(c.inFaderBox);
    p.outputMeter = c.outMeter;
    p.outputFader = fader(c.outFaderBox);
    p.meterDots = c.meterDots.count;
    p.meterDotSize = c.meterDots.size;
    p.lampDotSize = c.lampDot;
    p.tuner = c.tuner;
    p.lamps = c.lamps;
    // Without a mark the emblem's outline and box keep their defaults. With one, a drawn plate
    // uses the alternative outline and mark, and the two must come from the same set to fit each
    // other.
    if (s.showMark) {
        if (s.drawnPlate) {
            p.emblemOutline.assign(c.emblemFaceAlt.begin(), c.emblemFaceAlt.end());
            p.emblemMark = c.emblemMarkAlt;
        } else {
            p.emblemOutline.assign(c.emblemFace.begin(), c.emblemFace.end());
            p.emblemMark = c.emblemMark;
        }
    }
    p.versionLegend = c.version;
    p.loadLegend = c.load;
    p.memoryLegend = c.memory;
    p.presetLegend = c.preset;
    // The offsets are half of each legend's size, 110 x 28 and 124 x 28, which centres them on the
    // door anchors.
    p.gateLegend = {c.gateDoorAnchor.x - 55.0f, c.gateDoorAnchor.y - 14.0f, 110.0f, 28.0f};
    p.outputLegend = {c.limiterDoorAnchor.x - 62.0f, c.limiterDoorAnchor.y - 14.0f, 124.0f, 28.0f};
    p.gateAngle = c.doorAngle;
    // The opposite sign makes the right legend lean as a mirror image of the left.
    p.outputAngle = -c.doorAngle;
    p.sideLegendsShrink = false;
    p.outputLabel = "LIMITER";
    p.statusTextHeight = 21.2265625f;
    p.statusShrink = true;
    p.tunerCompact = true;
    p.tunerPivot = c.tunerPivot;
    p.tunerNeedleLength = c.tunerReach;
    p.tunerSweep = c.tunerSweep;
    p.tunerReadout = c.tunerWindow;
    p.tunerClickOpensMenu = true;
    return p;
}

// editor_controls.cpp has a function of its own with the same value for pressed keys and faders;
// change both together to keep the glow alike.
juce::Colour pressColour() {
    return juce::Colour(0xffff8a3du).withAlpha(0.8f);
}

// The look keeps pointers into the face images, so those must outlive the console that receives
// it.
face::Console::Look lookFor(const Setup& s) {
    const FaceImages& art = faceImage(s);
    face::Console::Look look;
    look.driveKnobArt = &art.knobDrive;
    look.driveKnobPointer = {0.3f, 0.66f};
    look.driveKnobPointerWidth = 0.06f;
    look.knobArt = &art.knobTone;
    look.knobPointer = {0.3f, 0.64f};
    look.knobPointerWidth = 0.07f;
    look.sliderCapArt = &art.sliderCap;
    look.faderCapArt = &art.faderCap;
    // A lamp whose picture did not load is passed on as null rather than as a pointer to an
    // invalid image.
    for (size_t i = 0; i < 4; ++i) look.lampArt[i] = art.lamps[i].isValid() ? &art.lamps[i] : nullptr;
    look.emblemText = markOrLogo(s);
    look.midiText = s.midiText;
    look.pressColour = pressColour();
    look.textColour = s.labelStyle.label;
    look.warnColour = s.labelStyle.words;
    look.alertColour = s.labelStyle.lit;
    look.shadeColour = s.labelStyle.shadow;
    look.textAlpha = s.labelStyle.minAlpha;
    look.highlightColour = s.labelStyle.highlight;
    look.textWeight = s.labelStyle.last;
    look.emblem.lit = s.drawnPlate ? s.plateLamp : s.emblemLamp;
    return look;
}

}  // namespace

const juce::StringArray& gearWords() {
    static const juce::StringArray words{"CLEAN", "CRUNCH", "HI-GAIN"};
    return words;
}

const juce::StringArray& screenNames() {
    // The index is the monitor's mode and the number stored in the settings, so entries must not
    // be reordered.
    static const juce::StringArray names{"None", "Spectrum", "Wave", "Shape", "Envelope", "Transfer"};
    return names;
}

// Turns the windscreen's box from face units into the editor's own pixels. With the face at x = 10
// and a scale of 0.5, a box starting at 200 and 600 wide lands at 110 and is 300 wide.
WindscreenFit fitWindscreen(int w, int h, Rect windscreen) {
    WindscreenFit fit;
    static_cast<face::FaceFit&>(fit) = face::fitFace(w, h);
    fit.viewport = {nearest(static_cast<float>(fit.x) + windscreen.getX() * fit.scale),
                    nearest(static_cast<float>(fit.y) + windscreen.getY() * fit.scale),
                    nearest(windscreen.getWidth() * fit.scale), nearest(windscreen.getHeight() * fit.scale)};
    return fit;
}

// The pad shortens the box along its longer side and the thickness sets the other, centred. An
// upright 30 x 200 area with a pad of 10 and a thickness of 20 gives 20 x 180; a square area
// counts as upright.
juce::Rectangle<int> faderBounds(Rect area, float pad, float thickness) {
    const bool across = area.getWidth() > area.getHeight();
    const Rect inset = across ? area.reduced(pad, 0.0f) : area.reduced(0.0f, pad);
    const Rect r = across ? inset.withSizeKeepingCentre(inset.getWidth(), thickness)
                          : inset.withSizeKeepingCentre(thickness, inset.getHeight());
    return {nearest(r.getX()), nearest(r.getY()), nearest(r.getWidth()), nearest(r.getHeight())};
}

void KestwellEditor::GlassClicks::mouseDown(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu() && onPopup) onPopup();
}

// The base console takes ownership of the Dashboard, and the editor keeps a typed pointer to it. A
// gear covers two channels, so the lever gets half as many notches as there are channels, limited
// by the notches the cabin has: six channels and three notches give 3. With fewer than two
// channels it gets 1.
KestwellEditor::KestwellEditor(AmpProcessor& p)
    : face::Console(p, std::make_unique<Dashboard>(setupOf(p)), placesFor(setupOf(p)), lookFor(setupOf(p))),
      setup(&setupOf(p)),
      dashboard(static_cast<Dashboard*>(picture.get())),
      windscreen(std::make_unique<Windscreen>(setup->scene())),
      gearLever(*setup, setup->device->channels.size() < 2
                            ? 1
                            : std::min(static_cast<int>(setup->device->channels.size()) / 2,
                                       static_cast<int>(setup->cabin->notches.size()))),
      gateFader(faceImage(*setup).faderCapLight),
      limiterFader(faceImage(*setup).faderCapLight),
      monitorBridge(p.engine().monitor, monitorFeed),
      monitor(&monitorFeed) {
    const Cabin& cabin = *setup->cabin;
    const FaceImages& art = faceImage(*setup);
    gearLever.leverImage = art.lever;
    gearLever.glowImage = art.leverGlow;
    gearLever.setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    navHeader.startTimerHz(10);
    speedHud.startTimerHz(10);
    monitor.setVisible(false);
    monitor.refreshFeed = [this] {
        monitorBridge.pull(processor.getSampleRate(), processor.blockWatch().atRest());
    };
    monitor.getProperties().set("missingFileRoom", true);

    // One gesture for everything the construction sets, closed whatever happens.
    struct Gesture {
        Workspace* w;
        explicit Gesture(Workspace* ws) : w(ws) {
            if (w != nullptr) w->beginGesture();
        }
        ~Gesture() {
            if (w != nullptr) w->endGesture();
        }
    } gesture(&processor.workspace());

    // The dashboard names the keys bright while they are lit.
    dashboard->keyLit = [this](int i) {
        // An index outside the row, or a key the face lacks, counts as unlit.
        return i >= 0 && i < static_cast<int>(keys.size()) && keys[static_cast<size_t>(i)] != nullptr &&
               keys[static_cast<size_t>(i)]->on;
    };
    installPainters();
    makeRings();

    layer.addAndMakeVisible(*windscreen);
    // The windscreen goes behind the rest of the layer, so the controls stay visible and clickable
    // over it.
    windscreen->toBack();
    windscreen->setBounds(cabin.windscreen.toNearestInt());
    windscreen->addMouseListener(&clicks, false);
    clicks.onPopup = [this] {
        endTapTempo();
        auto menu = std::make_shared<juce::PopupMenu>();
        addWindowSections(*menu);
        menu->showMenuAsync(juce::PopupMenu::Options(), [menu](int) {});
    };

    // The lever's box must hold the lever at its notches with 16 to spare, and the plate too. A
    // notch at 100 with a lever 40 wide needs 136, which wins over a plate ending at 120.
    const float leverRight = std::max(cabin.notchX + cabin.leverWidth / 2.0f + 16.0f, cabin.plate.getRight());
    gearLever.setBounds(nearest(cabin.leverBox.x), nearest(cabin.leverBox.y),
                        nearest(leverRight - cabin.leverBox.x),
                        nearest(cabin.plate.getBottom() - cabin.leverBox.y));
    layer.addAndMakeVisible(gearLever);
    gearLever.onChange = [this](int g) { chooseGear(g); };
    // channelShown leaves the lever alone during a drag, so the face is refreshed once it is let
    // go.
    gearLever.onRelease = [this] { refreshFace(); };

    // The key does not hold its own state: channelShown sets it from the channel's odd or even
    // number.
    turboKey.latching = false;
    turboKey.onClick = [this] { toggleTurbo(); };
    turboKey.onPopup = [this] {
        endTapTempo();
        auto menu = std::make_shared<juce::PopupMenu>();
        addBoostLevels(*menu);
        menu->showMenuAsync(juce::PopupMenu::Options(), [menu](int) {});
    };
    layer.addAndMakeVisible(turboKey);
    turboKey.setBounds(squareAbout(cabin.turboCentre, cabin.turboSize).toNearestInt());

    gateFader.ticks = 6;
    gateFader.majorTick = 4;
    bindFader(
        gateFader, cabin.gateFader, "gate_threshold", "gate_on", -70.0f, -40.0f, [this] { showGateMenu(); },
        "GATE");
    limiterFader.ticks = 6;
    limiterFader.majorTick = -1;
    bindFader(
        limiterFader, cabin.limiterFader, "limiter_ceiling", "limiter_on", -3.0f, -0.1f,
        [this] { showOutputMenu(); }, "LIMITER");

    navHeader.speedSource = [this] { return speedReadout(); };
    layer.addAndMakeVisible(navHeader);
    navHeader.setBounds(cabin.header.toNearestInt());
    // A cabin with room for the large speed display takes the figure out of the header so it is
    // not shown twice. Adding the display to the layer is also what showSpeedForLandscape later
    // tests for.
    if (cabin.speedHud.getWidth() > 0.0f && cabin.speedHud.getHeight() > 0.0f) {
        speedHud.speedSource = navHeader.speedSource;
        navHeader.showSpeed = false;
        layer.addAndMakeVisible(speedHud);
        speedHud.setBounds(cabin.speedHud.toNearestInt());
    }

    layer.addChildComponent(monitor);
    monitor.setBounds(cabin.picture.toNearestInt());
    const int screen = settings::screenView(settings().get(EditorKeys::screen, {}), setup->firstScreen);
    monitor.setMode(screen);
    monitor.setVisible(true);
    monitor.startTimerHz(screen == 1 ? 30 : 60);

    layer.addAndMakeVisible(learnGlass);
    learnGlass.setBounds(cabin.learn.toNearestInt());
    learnGlass.inset = {8.0f, 4.0f};
    if (cabin.learnButtonSize > 0.0f) {
        // Fades the monitor out through its alpha rather than its visibility, which chooseScreen
        // controls, so the two cannot undo each other. The header goes too if the glass overlaps
        // it.
        learnGlass.onShow = [this](bool shown) {
            monitor.setAlpha(shown ? 0.0f : 1.0f);
            if (learnGlass.getBounds().intersects(navHeader.getBounds()))
                navHeader.setAlpha(shown ? 0.0f : 1.0f);
            learning = shown;
            learnKey.repaint();
        };
        learnKey.latching = false;
        // The click starts the learner but does not light the key; that happens when the glass
        // appears.
        learnKey.onClick = [this] { gateLearner.start(); };
        layer.addAndMakeVisible(learnKey);
        learnKey.setBounds(squareAbout(cabin.learnButtonCentre, cabin.learnButtonSize).toNearestInt());
    }

    // A negative key slot means a cabin without searchlights, and a wiper key size of zero one
    // without wiper keys.
    if (cabin.searchlightLeftKey >= 0) makeSearchlights();
    if (cabin.wiperKeySize > 0.0f) makeWiperKeys();

    // The film covers the header together with the picture, or with the tuner when the tuner has
    // no needle reach. Boxes without size are left out so they cannot stretch the union towards
    // the origin.
    Rect film = cabin.header;
    const Rect below = cabin.tunerReach > 0.0f ? cabin.picture : cabin.tuner;
    if (below.getWidth() > 0.0f && below.getHeight() > 0.0f)
        film = film.isEmpty() ? below : film.getUnion(below);
    // The film lies over working controls, so clicks have to pass through it.
    glassFilm.setInterceptsMouseClicks(false, false);
    layer.addAndMakeVisible(glassFilm);
    glassFilm.setBounds(film.toNearestInt());
    if (sheet != nullptr) sheet->toFront(false);

    // A channel set in the environment is chosen before the first refresh, so the face opens on
    // it. Text that is not a number reads as 0.
    if (const juce::String wanted = juce::SystemStats::getEnvironmentVariable("ROVER_CHANNEL", {});
        wanted.isNotEmpty())
        engine.switchTo(wanted.getIntValue());
    refreshFace();

    windscreen->label = windscreenCaption();
    windscreen->useContext(glContext);
    windscreen->setOpaque(false);
    const std::atomic<bool>* lit = processor.litByGuitar();
    windscreen->heardSource = [this] { return heard(); };
    windscreen->listeningSource = [lit] { return lit != nullptr && lit->load(); };

    // The version, the renderer and component painting have to be set before the context is
    // attached. With continuous repainting off, frames are drawn on request, as placeScene does
    // with triggerRepaint.
    glContext.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
    glContext.setRenderer(this);
    glContext.setComponentPaintingEnabled(true);
    glContext.setContinuousRepainting(false);
    // Without GLX the editor paints in software and the windscreen shows its
    // software landscape (the failure is logged before the landscape applies).
    if (windscreen->displayCarriesGl()) glContext.attachTo(*this);

    windscreen->landscapeFps = settings::landscapeFps(settings().get(EditorKeys::landscapeFps, {}));
    const Setup* s = setup;
    // The still's source is in place before setLandscape, which may choose the landscape that
    // needs it.
    windscreen->setStillSource([s] { return optionalArtImage(*s, "still.jpg"); });
    windscreen->setLandscape(settings::landscapeView(settings().get(EditorKeys::landscape, {})));
    placeScene();
    // Comes after setLandscape because it reads the mode that was applied.
    showSpeedForLandscape();
}

// Detaching here stops rendering and lets openGLContextClosing run while the windscreen still
// exists. The click listener is a member as well, so it is taken off before the members go.
KestwellEditor::~KestwellEditor() {
    windscreen->removeMouseListener(&clicks);
    glContext.detach();
}

tarnwick::appkit::SettingsStore& KestwellEditor::settings() const {
    return *tarnwick::appkit::SettingsStore::forProduct(setup->key);
}

// Gives the product's name, the plug-in format and, outside the standalone program, the host, as
// in "Name  VST3 in Host". A key without a product entry stands in for the name itself.
juce::String KestwellEditor::windscreenCaption() const {
    const ProductInfo* info = findProduct(setup->key);
    juce::String caption = info != nullptr ? juce::String(info->displayName.data(), info->displayName.size())
                                           : juce::String(setup->key);
    const auto type = processor.wrapperType;
    caption << "  "
            << (type == juce::AudioProcessor::wrapperType_Undefined
                    ? juce::String("CLAP")
                    : juce::String(juce::AudioProcessor::getWrapperTypeDescription(type)));
    if (type != juce::AudioProcessor::wrapperType_Standalone) {
        const juce::PluginHostType host;
        juce::String name = host.type != juce::PluginHostType::UnknownHost
                                ? juce::String(host.getHostDescription())
                                : juce::String();
        // For a host JUCE does not recognise, the name of the host's executable is used; if that
        // is empty too, the caption ends after the format.
        if (name.isEmpty() || name == "Unknown")
            name =
                juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFileNameWithoutExtension();
        if (name.isNotEmpty()) caption << " in " << name;
    }
    return caption;
}

// ---- GL ------------------------------------------------------------------------

void KestwellEditor::placeScene() {
    // The viewport is kept in the editor's logical pixels; renderOpenGL applies the display scale,
    // so a move to another display does not make it stale.
    const WindscreenFit fit = fitWindscreen(getWidth(), getHeight(), setup->cabin->windscreen);
    sceneViewport.x = fit.viewport.getX();
    sceneViewport.y = fit.viewport.getY();
    sceneViewport.width = fit.viewport.getWidth();
    sceneViewport.height = fit.viewport.getHeight();
    glContext.triggerRepaint();
}

void KestwellEditor::layoutProduct() {
    placeScene();
}

void KestwellEditor::newOpenGLContextCreated() {
    windscreen->newOpenGLContextCreated();
}

void KestwellEditor::renderOpenGL() {
    using namespace juce::gl;
    // Clears the whole surface, not just the windscreen. JUCE then draws the components over the
    // scene, which shows through because the windscreen is not opaque.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const double r = glContext.getRenderingScale();
    // At a rendering scale of 1.5 a viewport 300 wide becomes 450 physical pixels.
    const auto scaled = [r](int v) { return static_cast<int>(std::nearbyint(v * r)); };
    windscreen->renderInto({scaled(sceneViewport.x), scaled(sceneViewport.y), scaled(sceneViewport.width),
                            scaled(sceneViewport.height)},
                           scaled(getWidth()), scaled(getHeight()));
}

void KestwellEditor::openGLContextClosing() {
    windscreen->openGLContextClosing();
}

// ---- channels and keys ----------------------------------------------------------

void KestwellEditor::setLeverGear(int gear) {
    // Setting position and target together makes the lever jump to the notch instead of
    // travelling. onChange is not called here, so a caller that wants the engine to follow must do
    // so itself.
    gearLever.index = gear;
    gearLever.position = static_cast<float>(gear);
    gearLever.target = static_cast<float>(gear);
    gearLever.startTimerHz(60);
    gearLever.repaint();
}

void KestwellEditor::channelShown(int c) {
    // Channel 5 is gear 2 with turbo on, and channel 4 the same gear with it off.
    const int g = c / 2;
    const bool tb = c % 2 != 0;
    const int notches = gearLever.detents;
    // A lever being dragged belongs to the user and is not moved. Numbers below -1 put it at the
    // first notch, and gears beyond the last notch stop there.
    if (!gearLever.dragging && gearLever.index != g) setLeverGear(c < -1 ? 0 : std::min(g, notches - 1));
    if (turboKey.on != tb) turboKey.setOn(tb);

    const juce::StringArray& words = gearWords();
    // The words are aligned by their end, so a lever with fewer notches drops the cleanest ones:
    // with two notches, gears 0 and 1 read CRUNCH and HI-GAIN.
    const juce::String first = words[std::clamp(g + words.size() - notches, 0, words.size() - 1)];
    const auto& entries = setup->device->channels;
    // The channel's name appears while a pack is on screen and the number lies within the list;
    // otherwise the header gets an empty word.
    const juce::String second = setup->packOnScreen && c >= 0 && c < static_cast<int>(entries.size())
                                    ? juce::String(entries[static_cast<size_t>(c)].name).toUpperCase()
                                    : juce::String();
    if (navHeader.gearWord != first || navHeader.entryWord != second) {
        navHeader.gearWord = first;
        navHeader.entryWord = second;
        navHeader.repaint();
    }
    // The windscreen counts gears from 1 and may have fewer than the lever, so the number is
    // shifted and capped.
    windscreen->gear = c < -1 ? 1 : std::min(g + 1, windscreen->drive->gears());
    windscreen->turbo = tb;
    dashboard->repaint();
}

bool KestwellEditor::productKeyPressed(const juce::KeyPress& key) {
    // Prefers the typed character and falls back to the key code when the key press carries none.
    const juce::juce_wchar c = juce::CharacterFunctions::toUpperCase(
        key.getTextCharacter() != 0 ? key.getTextCharacter()
                                    : static_cast<juce::juce_wchar>(key.getKeyCode()));
    const int notches = gearLever.detents;
    // With three notches the keys 1 to 3 are taken, and 4 falls through to the tests below.
    if (c >= '1' && c < '1' + notches) {
        // During a drag the digit is still consumed, but it changes nothing.
        if (!gearLever.dragging) {
            const int gear = std::min(static_cast<int>(c - '1'), notches - 1);
            const bool changed = gearLever.index != gear;
            setLeverGear(gear);
            // setLeverGear does not report the move, so the engine is told here, and not when the
            // lever was already in that gear.
            if (changed && gearLever.onChange) gearLever.onChange(gear);
        }
        return true;
    }
    // 0x0415 is the Cyrillic capital Ie, found on the T key of the Russian layout, so the shortcut
    // works there too.
    if (c == 'T' || c == 0x0415) {
        toggleTurbo();
        return true;
    }
    return false;
}

void KestwellEditor::chooseGear(int g) {
    // Asks for the gear's even channel but switches to the index that select returns, which need
    // not be the same.
    const int index = channels.select(2 * g);
    endTapTempo();
    engine.switchTo(index);
    refreshFace();
}

void KestwellEditor::toggleTurbo() {
    const int s = channels.selected();
    endTapTempo();
    // Rounds down to the gear's even channel and adds the flipped turbo bit: 4 becomes 5, and 5
    // becomes 4.
    engine.switchTo(s / 2 * 2 + (s % 2 == 0 ? 1 : 0));
    refreshFace();
}

// Fits the tone rings to the knobs the face has just laid out. Ring 0 is the drive knob's and
// keeps its place; ring i follows bounds i - 1, and rings without a knob are hidden.
void KestwellEditor::faceBuilt(const std::vector<Rect>& knobBounds) {
    const Cabin& cabin = *setup->cabin;
    const float k = faceLayout.knobScale;
    for (size_t i = 1; i < rings.size(); ++i) {
        auto& ring = *rings[i];
        const bool visible = i - 1 < knobBounds.size();
        if (visible) {
            const Rect box = knobBounds[i - 1];
            ring.radius = k * cabin.tones[0].radius;
            ring.thickness = k * cabin.tones[0].width;
            // The box holds the ring with a margin of 8: radius 30 and thickness 4 give a side of
            // 84. Rounding outwards keeps the edges from being cut; a centre at 100.3 spans 58 to
            // 143.
            const float e = (ring.radius + ring.thickness + 8.0f) * 2.0f;
            const Point centre = box.getCentre();
            const int x0 = static_cast<int>(std::floor(centre.x - e / 2.0f));
            const int y0 = static_cast<int>(std::floor(centre.y - e / 2.0f));
            const int x1 = static_cast<int>(std::ceil(centre.x + e / 2.0f));
            const int y1 = static_cast<int>(std::ceil(centre.y + e / 2.0f));
            ring.setBounds(x0, y0, x1 - x0, y1 - y0);
            ring.repaint();
        }
        ring.setVisible(visible);
    }
}

// ---- what the scene hears and how fast it goes -------------------------------------

worlds::Ear::Heard KestwellEditor::heard() const {
    auto& meters = processor.engine().meters;
    worlds::Ear::Heard h;
    // Reading swaps in -1, which marks the value as used, so a peak is reported once. A second
    // reader of these meters would take values away from this one.
    const float level = meters.learnPeak.exchange(-1.0f);
    const float onset = meters.learnRatio.exchange(-1.0f);
    if (level >= 0.0f) {
        h.level = level;
    } else {
        // Nothing new came: the output level, or silence once blocks have stopped.
        const float db = processor.blockWatch().shown(meters.outputLevelDb, -90.0f);
        // Levels at or below -90 dB become exact silence; above that, -6 dB gives a gain of about
        // 0.5.
        h.level = db <= -90.0f ? 0.0f : juce::Decibels::decibelsToGain(db);
    }
    // Without a fresh reading the onset ratio falls back to 1.
    h.onset = onset < 0.0f ? 1.0f : onset;
    return h;
}

float KestwellEditor::speedReadout() const {
    const Windscreen& w = *windscreen;
    // The inner maximum keeps the upper limit from dropping below 1, which std::clamp requires
    // even if the drive reports no gears.
    const int g = std::clamp(w.gear.load(), 1, std::max(w.drive->gears(), 1));
    switch (w.landscapeMode) {
        case 0:
            return 3.6f * w.speed.load();
        case 1:
            // Carries the software landscape's progress over to the drive's scale. At half the
            // software speed of a gear whose drive speed is 20 m/s, it shows 10 m/s, or 36 km/h.
            // Both reference speeds leave turbo out, so the ratio has one common base.
            return static_cast<float>(w.drive->speedFor(g, false) * w.landscapeSpeed /
                                      softwareGearSpeed(g, false) * 3.6);
        default:
            // With no moving landscape to measure, the gear's nominal speed is given, or zero
            // while halted.
            return w.halt ? 0.0f : w.drive->speedFor(g, w.turbo.load()) * 3.6f;
    }
}

}  // namespace velomamp::kestwell

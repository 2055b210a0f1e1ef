#pragma once

// The console: the faceplate editor that binds the faceplate widgets to the
// processor's parameters, builds the device's part of the face from the
// selected channel, and carries the status strip, the snapshot registers, the
// tuner face, gate learning and the version badge. A product editor derives
// from it, hands it its layout (Places) and art (Look) and adds its own parts
// through the virtual operations. Message thread only; the meters and lamps
// read atomics the audio thread writes.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/about/version_badge.h"
#include "panel/channels/channel_engine.h"
#include "panel/channels/presets.h"
#include "panel/console/capture_saving.h"
#include "panel/console/face_layout.h"
#include "panel/console/gate_learner.h"
#include "panel/console/picture.h"
#include "panel/widgets/art_knob.h"
#include "panel/widgets/emblem.h"
#include "panel/widgets/legend.h"
#include "panel/widgets/midi_panel.h"
#include "panel/widgets/plate_slider.h"
#include "panel/widgets/push_button.h"
#include "panel/widgets/segment_meter.h"
#include "panel/widgets/sheet.h"
#include "panel/widgets/tuner_face.h"

namespace velomamp {
class AmpProcessor;
}

namespace velomamp::face {

// "SorrelbyAmp" -> "Sorrelby Amp": a blank before every capital that follows
// a lower-case letter.
juce::String spaceInnerCapitals(const juce::String& text);

// Trimmed and lower-cased, "off", "0", "false" or "no".
bool isOffWord(const juce::String& text);
// Trimmed and lower-cased, "off", "on", or only the characters
// "0123456789.+-" (and not empty).
bool isBareValue(const juce::String& text);

// How the 1672 x 941 design surface sits in a window of w x h: the scale
// that fits it and the offsets that centre it. Product editors place their
// own layers (a scene viewport) with the same fit.
struct FaceFit {
    float scale = 1.0f;
    int x = 0, y = 0;
};
FaceFit fitFace(int w, int h);

class Console : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::Timer {
public:
    using Rect = juce::Rectangle<float>;
    using Point = juce::Point<float>;

    // Where the product editor puts everything, in units of the 1672 x 941
    // design surface.
    struct Places {
        Rect driveKnob;
        RowSpec knobRow;
        float knobSize = 0.0f, knobLabelY = 0.0f, knobLabelDrop = 0.0f, knobArtSize = 16.0f;
        std::array<Point, 2> filterKeyCentres{};
        float keySize = 0.0f;
        float filterKeyWidth = 0.0f, filterKeyHeight = 0.0f;  // 0 or less: keySize
        RowSpec keyRow;
        float plateMarginLeft = 0.0f, plateMarginRight = 0.0f, plateHeight = 0.0f;
        float upperCaptionY = 0.0f, captionY = 0.0f, captionWidth = 0.0f;
        bool staggerCaptions = false, captionsOnKeys = false;
        // Per channel, the device switches the free key slots prefer.
        std::vector<juce::StringArray> channelSwitchNames;
        // Follows a missing switch's word in its key's hover label.
        juce::String missingSwitchNote;
        Point undoCentre, redoCentre;
        std::array<Point, 4> registerCentres{};
        float buttonSize = 0.0f;
        // Used instead of centre and size when both sides are above 0.
        Rect undoBounds, redoBounds;
        std::array<Rect, 4> registerBounds{};
        bool effectsShown = true;
        bool filterKeys = true;
        Rect reverbMix, delayMix, cabSelector;
        Rect reverbLegend;
        Rect delayLegends;  // refreshDelay lays DELAY, division and BPM into it
        Rect cabLegend;
        float sliderCapAngle = juce::MathConstants<float>::halfPi, sliderCapSize = 0.0f;
        float faderCapSize = 0.0f, faderCapSquash = 1.0f;
        Rect inputMeter, inputFader, outputMeter, outputFader;
        int meterDots = 0;
        float meterDotSize = 0.0f;
        float lampDotSize = 0.0f;
        Rect tuner;
        std::array<Rect, 4> lamps{};  // input clip, output clip, gate, limiter
        std::vector<Point> emblemOutline;
        Rect emblemMark;
        Rect versionLegend, loadLegend, memoryLegend, presetLegend, gateLegend, outputLegend;
        float gateAngle = 0.0f, outputAngle = 0.0f;  // radians about the centre; 0: none
        bool sideLegendsShrink = false;
        const char* outputLabel = "OUTPUT";
        float statusTextHeight = 21.2265625f;
        bool statusShrink = false;
        juce::Colour loadColour;     // transparent: unset
        juce::Colour versionColour;  // transparent: unset
        bool showPresetCaption = false;
        bool tunerCompact = false;
        Point tunerPivot;
        float tunerNeedleLength = 0.0f, tunerSweep = 0.0f;
        Rect tunerReadout;
        bool tunerClickOpensMenu = false;

        // The fields the face layout reads.
        FacePlaces facePlaces() const;
    };

    // The Look's text style, which every legend and the status strip read.
    struct TextStyle {
        juce::Colour textColour{0xffc9b8f5u}, warnColour{0xffece9f6u}, alertColour{0xffff8a3du};
        juce::Colour shadeColour;
        float textAlpha = 0.85f;
        juce::Colour highlightColour;
        float textWeight = 0.0f;
    };

    // The emblem's lit colour and the fields that follow it.
    struct EmblemColours {
        juce::Colour lit, faceFrom, faceTo, innerHalo;
        float innerHaloRadius = 1.5f;
        juce::Colour outerHalo;
        float outerHaloRadius = 4.0f;
        juce::Colour sheen;
    };

    // The product editor's art and style; the images must outlive the console.
    struct Look {
        const juce::Image* driveKnobArt = nullptr;
        std::pair<float, float> driveKnobPointer{0.3f, 0.66f};
        float driveKnobPointerWidth = 0.06f;
        const juce::Image* knobArt = nullptr;
        std::pair<float, float> knobPointer{0.3f, 0.64f};
        float knobPointerWidth = 0.07f;
        const juce::Image* sliderCapArt = nullptr;
        const juce::Image* faderCapArt = nullptr;
        std::array<const juce::Image*, 4> lampArt{};  // each may be null
        juce::String emblemText;                      // SVG
        juce::String midiText;
        juce::Colour pressColour;
        juce::Colour textColour{0xffc9b8f5u}, warnColour{0xffece9f6u}, alertColour{0xffff8a3du};
        juce::Colour shadeColour;
        float textAlpha = 0.85f;
        juce::Colour highlightColour;
        float textWeight = 0.0f;
        EmblemColours emblem;

        TextStyle textStyle() const;
    };

    // What the web export reads of the Look.
    struct WebLook {
        std::pair<float, float> driveKnobPointer{0.3f, 0.66f};
        float driveKnobPointerWidth = 0.06f;
        std::pair<float, float> knobPointer{0.3f, 0.64f};
        float knobPointerWidth = 0.07f;
        juce::Colour pressColour;
        TextStyle text;
    };

    // A timer that calls its action on every tick.
    class Pulse : public juce::Timer {
    public:
        std::function<void()> action;
        ~Pulse() override { stopTimer(); }
        void timerCallback() override {
            if (action) action();
        }
    };

    // A one-shot: every start gives one call of the action.
    class After : public juce::Timer {
    public:
        std::function<void()> action;
        ~After() override { stopTimer(); }
        void timerCallback() override {
            stopTimer();
            if (action) action();
        }
    };

    // An unpainted area that reports the pointer entering and leaving; it
    // takes the clicks over its area and does nothing with them.
    class HoverSpot : public juce::Component {
    public:
        HoverSpot() { setRepaintsOnMouseActivity(false); }
        std::function<void(bool)> onHover;
        void mouseEnter(const juce::MouseEvent&) override {
            if (onHover) onHover(true);
        }
        void mouseExit(const juce::MouseEvent&) override {
            if (onHover) onHover(false);
        }
    };

    Console(AmpProcessor& processor, std::unique_ptr<Picture> picture, const Places& places,
            const Look& look);
    ~Console() override;

    // ---- component operations --------------------------------------------
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // ---- dropped cabinet files ---------------------------------------------
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // ---- what a product editor overrides -------------------------------------
    // After every face refresh, with the channel shown.
    virtual void channelShown(int channel);
    // Before the console's own keys; true consumes the key.
    virtual bool productKeyPressed(const juce::KeyPress& key);
    // Range-checked; ends a tap run, switches the channel and refreshes the face.
    virtual void selectChannel(int channel);
    // The settings menu's "WINDOW" section (defined with the menus).
    virtual void addWindowSections(juce::PopupMenu& menu);
    // A plain click nothing else took.
    virtual void productClick(juce::Point<int> position);
    // A popup click, before the console's own; true consumes it.
    virtual bool productPopup(juce::Point<int> position);
    // The product's parts over the scaled layer, at the end of resized.
    virtual void layoutProduct();
    // The product's own files in the web export.
    virtual void webExtras(const juce::File&, juce::DynamicObject&, juce::DynamicObject&) {}
    // The status strip: preset, load and memory (4 Hz).
    void timerCallback() override;
    // At the end of buildFace, with the knob rectangles.
    virtual void faceBuilt(const std::vector<Rect>& knobBounds);

    // ---- the faceplate -------------------------------------------------------
    // Rebuilds the device part when the channel's device or switches changed,
    // refreshes the legends and tells the product the channel shown.
    void refreshFace();
    // Rebuilds the knobs, keys, captions and the picture's layout from the
    // selected channel.
    void buildFace();
    void bindKnobs();
    void refreshCabLegend();
    // The face layout of a channel.
    FaceLayout layoutFace(int channel);
    // The switch keys of a channel's device, by key slot.
    std::vector<KeyRecord> collectKeys(int channel);

    // ---- cabinets --------------------------------------------------------------
    // The cabinet files changed on disk: rescan and refresh the selector.
    void cabinetsChanged();
    // Copies dropped or chosen files into the user library, loads the first
    // new cabinet and tells what was refused.
    void importCabinets(const juce::StringArray& paths);

    // ---- bindings ----------------------------------------------------------------
    // A knob's binding (null when the processor has no such parameter); the
    // caller owns it.
    std::unique_ptr<juce::ParameterAttachment> attach(ArtKnob& knob, const juce::String& id);
    // A lever's binding, kept in `attachments`; nothing for an unknown id.
    void attach(PlateSlider& slider, const juce::String& id);
    void attach(ColumnFader& fader, const juce::String& id);
    // A plain callback with the parameter's plain value on every change.
    juce::ParameterAttachment* watch(const char* id, std::function<void(float)> callback);
    void bindButton(PushButton& key, const char* id);
    void sayLever(ColumnFader& fader, const juce::String& caption, std::function<float()> value);
    void sayLeverAs(ColumnFader& fader, const juce::String& caption, std::function<juce::String()> text);
    void refreshHistory();
    void updateTunerFace();
    // The drive's smoothing parameter says the opposite of the turn mode.
    bool preampSmoothOutOfStep() const;
    void showRegisterMenu(int slot);
    // The register menu's action: register `from` stored into `to` as one step.
    void copyRegister(int from, int to);
    // The "TURBO OUTPUT" section of the product's output menu.
    void addBoostLevels(juce::PopupMenu& menu);
    // "sprites/<name>.webp" for a named web-export image, else void.
    juce::var spritePath(const juce::String& name) const;
    // The standalone window's full-screen switch.
    void setFullScreen(bool on);
    // The CPU legend's click: the load report in a sheet.
    void showLoadReport();
    // The channel model's change callback.
    void channelChanged();
    // The repair `refreshHistory` posts.
    void repairChannel();
    // Copies the processor's tuner analysis into `tunerReadings`.
    void readTuner();

    // ---- small handlers the constructor wires ---------------------------------
    void styleLegend(Legend& legend, float weightFactor);
    // The knob-label read-out of knob i (also its label's hover spot).
    void showKnobLabel(int knob, bool entering);
    void showKeyLabel(int key, bool entering);
    void showReverbType(float type);
    // A switch key (slots 2 to 7) toggled by the user.
    void switchKey(int slot, bool on);
    juce::String presetName() const;

    // ---- members, constructed in this order ----------------------------------
    AmpProcessor& processor;
    channels::Engine& engine;
    channels::Channels& channels;
    channels::Presets presets;
    Places places;
    std::vector<std::pair<juce::String, juce::Image>> webArt;
    WebLook webLook;
    // (the web export's list, map and document state are declared with it)
    juce::Component layer;
    std::unique_ptr<Picture> picture;
    NameTag nameTag;
    // (the web export's poster state is declared with it)
    bool fullScreen = false;
    bool refreshPending = false;
    juce::Point<int> windowPosition;  // before full screen
    int titleBarHeight = 0;           // before full screen
    juce::Point<int> windowedSize;    // the console's size before full screen
    int statusTicks = 0;
    juce::String midiText;
    TextStyle lookStyle;
    ArtKnob driveKnob;
    std::array<std::unique_ptr<ArtKnob>, 6> knobs;
    std::array<std::unique_ptr<HoverSpot>, 6> knobSpots;
    std::array<std::unique_ptr<PushButton>, 8> keys;
    std::unique_ptr<PushButton> undoKey, redoKey;
    std::array<std::unique_ptr<PushButton>, 4> registerKeys;
    std::unique_ptr<PlateSlider> reverbMix, delayMix, cabSelector;
    Legend reverbLegend;
    Legend cabLegend;
    juce::ParameterAttachment* reverbTypeAttachment = nullptr;
    Legend delayLegend;
    Legend divisionLegend;
    Legend bpmLegend;
    juce::ParameterAttachment* delayDivAttachment = nullptr;
    juce::ParameterAttachment* delayBpmAttachment = nullptr;
    float bpmDragRest = 0.0f;
    bool tempoUnknown = true;
    After tapEnd;
    std::vector<double> tapIntervals;
    double lastTap = 0.0;
    bool tapping = false;
    ColumnFader inFader, outFader;
    bool driveSteps = false;
    int sayCount = 0;
    std::unique_ptr<juce::FileChooser> captureChooser;
    std::unique_ptr<juce::FileChooser> cabChooser;
    SegmentMeter inputMeter, outputMeter;
    Lamp inClipLamp, outClipLamp, gateLamp, limiterLamp;
    Legend gateLegend;
    Legend outputLegend;
    // What the tuner face draws: the tuner analysis's published values,
    // copied by `tunerPulse` at the face's frame rate.
    struct TunerReadings {
        tuner::PitchReading pitch;
        tuner::StrobeReading strobe;
        tuner::StringsReading strings;
    } tunerReadings;
    Pulse tunerPulse;
    TunerFace tunerFace;
    GateLearner gateLearner;
    LearnGlass learnGlass;
    Emblem emblem;
    Legend versionLegend;
    tarnwick::appkit::UpdateSource updateSource;  // the badge's view of the update checker
    tarnwick::appkit::VersionBadge versionBadge;
    Legend loadLegend;
    std::unique_ptr<Sheet> sheet;
    Legend memoryLegend;
    Legend presetLegend;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    std::array<std::unique_ptr<juce::ParameterAttachment>, 6> knobAttachments;
    std::array<juce::String, 6> knobParamIds;
    std::vector<KeyRecord> keyRecords;
    std::array<juce::String, 8> keyLabels;
    std::array<bool, 8> fixedKeys{};
    FaceLayout faceLayout;

    // ---- Menus and handlers ----------------------------------------------------
    // Every menu is built when it opens from the state of that moment and shown
    // without blocking. Each show* first ends an open tap-tempo run, then shows
    // the menu its *Menu function builds (tests inspect that one and run its
    // items' actions). An item's action holds a weak reference to the console
    // and does nothing once the console is gone.

    // Adds one item; when chosen, `action` runs on this console if it still exists.
    void addChoice(juce::PopupMenu& menu, const juce::String& text, bool ticked,
                   std::function<void(Console&)> action, bool enabled = true);
    void showTunerMenu();
    juce::PopupMenu tunerMenu();
    void showOutputMenu();
    juce::PopupMenu outputMenu();
    void showDrawnCabs();
    juce::PopupMenu drawnCabsMenu();
    // The input lines at the mouse; the settings menu when there are none.
    void showInputMenu();
    void showSettingsMenu();
    juce::PopupMenu settingsMenu();
    // Adds the input picker's grid (standalone) or the Left / Right / L+R
    // choice; false when it added nothing.
    bool addInputLines(juce::PopupMenu& menu, bool withHeader);
    // The "DEMO" section, only where the product's test-loop files are found.
    void addTestLoops(juce::PopupMenu& menu);
    // Stores the drive knob's way of turning and makes the drive smoothing follow.
    void setDriveTurns(bool inSteps);
    void applyDriveTurns();

    // Cabinet files: the panel and its key actions. Each dialog is
    // asynchronous and returns at once; `cabChooser` holds the file dialog.
    void showCabs();
    void chooseCabsToAdd();
    void saveCab();
    void renameCab();
    void removeCab();
    // The rename prompt's and the removal alert's answers, for the file that
    // was current when the dialog opened; false: not renamed, nothing changed.
    bool renameCabTo(const juce::File& source, const juce::String& text);
    void removeCabFile(const juce::File& source);
    // Loads cabinet file i unless it is the current one, switches the cabinet
    // on and refreshes the face (whole, or the cabinet legend only).
    void pickCabinet(int index, bool wholeFace);

    // Read-outs and sheets.
    void sayForAMoment(Point above, const juce::String& text);  // 1500 ms
    void toggleGate();
    void showSheet(std::unique_ptr<juce::Component> content);
    void closeSheet();  // posted by the sheet's onClose
    void refreshDelay();
    // The product's MIDI command text with the knob each of controllers 24 to
    // 26 turns on the selected channel, and the "MIDI..." panel showing it,
    // which follows the channel while it is open.
    juce::String midiCommands() const;
    std::unique_ptr<MidiPanel> makeMidiPanel(MidiHost host);

    // Ends an open tap-tempo run: its tempo changes become one undo step.
    void endTapTempo();

    // The preset menu; `presetChosen` is its result handler (ids: 1 Save,
    // 2 Save as, 3 Rename, 4 Delete, 5 Init, 100 + i the i-th listed preset).
    struct PresetMenuContext {
        juce::StringArray names;
        juce::String current;
        bool currentExists = false;
    };
    void showPresetMenu();
    juce::PopupMenu presetMenu(PresetMenuContext& context);
    void presetChosen(int id, const PresetMenuContext& context);
    // Saves the sound under a name, or renames the current preset to it. A
    // save onto another existing preset than the current one asks first
    // ("Replace preset"); Cancel writes nothing.
    void presetNamed(const juce::String& name, bool rename);
    // The save or rename itself, showing what went wrong ("Not saved", "Not
    // renamed": the file and why) or that the name had to be shortened.
    void applyPresetName(const juce::String& name, bool rename);
    // The delete box's "Delete": removes the current preset's file, or shows
    // "Not deleted" (the file and why) and keeps the name.
    void deleteCurrentPreset();
    // The store's last failure about the preset `name`, when it has a reason,
    // in the alert of that title.
    void presetRefused(const juce::String& title, const juce::String& name);
    // Reads a preset file and makes it the live sound; false (nothing changed)
    // when it is not this product's or no preset at all.
    bool loadPreset(const juce::String& name);

    void showGateMenu();
    juce::PopupMenu gateMenu();

    // The drive menu and capture saving.
    void showDriveMenu();
    juce::PopupMenu driveMenu();
    void saveCapture();
    // What saveCapture offers: the nearest capture's model bytes (a compact
    // container unpacked) and the file name; nothing when there is none.
    struct CaptureToSave {
        juce::MemoryBlock bytes;
        juce::String fileName;
    };
    std::optional<CaptureToSave> captureToSave();
    // The selected device's gain control as the drive knob steps through it.
    DriveControl driveControl() const;
    // The drive knob's snap: in steps, to the nearest measured gain position.
    float snapDriveValue(float raw) const;

    // The delay and reverb menus with their result handlers, and the delay
    // legends' tap tempo and BPM drag.
    void showDelayMenu();
    juce::PopupMenu delayMenu();
    void delayChosen(int id);
    void showReverbMenu();
    juce::PopupMenu reverbMenu();
    void reverbChosen(int id);
    // The DELAY legend's click, pressed at `atMs` on the high-resolution
    // millisecond counter.
    void tapTempo(double atMs = juce::Time::getMillisecondCounterHiRes());
    void beginBpmDrag();
    void dragBpm(float step);
    void endBpmDrag();
    void resetBpm();  // the BPM legend's double click: 120

    // ---- Web export ------------------------------------------------------------
    // The faceplate written for a web page into a folder: the pictures, the
    // sprites and "places.json" (then "done.txt"), which the posters finish
    // on timers afterwards. webExtras above is the product's hook.

    // How the product editor's scene shows through the face in the posters;
    // webExtras sets it (empty: no main poster, no places).
    struct PosterPlan {
        int placeCount = 0;
        int mainPlace = 0;
        std::function<void(int)> pose;
        std::function<juce::Image(int)> still;
        std::function<void(int, std::function<void(juce::Image)>)> grab;
        juce::String liveText;
        Rect window;
        std::vector<juce::Component::SafePointer<juce::Component>> hidden;
        std::function<void(bool)> hole;
    };

    // One poster being shot.
    struct ShotRequest {
        juce::Component::SafePointer<Console> console;
        juce::File folder;
        int place = 0;
        juce::String name;
        std::function<void()> done;
    };

    // Runs the whole export into `folder` (created with its parents) and
    // starts the posters, which write the document when they end. Reports
    // nothing; writes that fail leave their files out.
    void exportForWeb(const juce::File& folder);
    // "sprites/<name>.webp" written into the folder (its opaque bounds noted),
    // or void when nothing was written.
    juce::var writeSprite(const juce::File& folder, const juce::String& name, const juce::Image& image);
    // Notes the union of the visible widgets' bounds (in their parent) as a
    // patch of the face that differs between posters; nothing when empty.
    void notePatch(const juce::String& name, const std::vector<juce::Component*>& widgets);
    // The poster sequence's step: pose place i and shoot it 2.5 s later, or
    // write the document and "done.txt" after the last.
    void poseNext(const juce::File& folder, int place);
    void shootPoster(const juce::File& folder, int place, const juce::String& name,
                     std::function<void()> done);
    // The live, still and hole versions of one poster (frame may be null).
    void writePoster(const ShotRequest& request, const juce::Image& frame);

    // The wait between posing a place and shooting it, and the longest wait
    // for its live frame (tests shorten them).
    int posterPoseMs = 2500;
    int posterFrameWaitMs = 10000;
    std::vector<std::pair<juce::String, Rect>> spriteBounds;
    std::map<juce::String, bool> liveFrames;
    juce::var webDocument;
    std::vector<std::pair<juce::String, Rect>> posterPatches;
    PosterPlan posterPlan;
};

}  // namespace velomamp::face

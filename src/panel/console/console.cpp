/*
 * Builds the amplifier's editor and ties its controls to the processor's parameters, the channel
 * engine and the undo and register workspace. The constructor lays its controls out in fixed
 * design coordinates on one layer, and resized then scales and centres that layer. Input runs from
 * mouse, key and widget callbacks to the parameters, the engine or the workspace, and changes come
 * back through the watch, onChange and onChannelChange callbacks, which refresh the face. A slow
 * timer polls what is not announced that way, such as processor load, memory and host tempo. Many
 * callbacks hold a pointer to the console, so the destructor unhooks the workspace and the engine
 * before anything else.
 */
#include "panel/console/console.h"

#include <cmath>

#include <unistd.h>

#include "app/about/about_config.h"
#include "app/about/build_info.h"
#include "app/about/text_templates.h"
#include "app/face_typeface.h"
#include "app/open_in_browser.h"
#include "app/settings_store.h"
#include "app/standalone/plugin_holder.h"
#include "constants/palette_brand.h"
#include "constants/products.h"
#include "panel/console/menu_kit.h"
#include "panel/widgets/gpu_log.h"
#include "processor/amp_processor.h"
#include "standalone/input_picker.h"
#include "standalone/product_title.h"

namespace velomamp::face {

namespace {

constexpr float legendHeight = 21.2265625f;  // 2717 / 128
// The units in which the bounds from places are given. fitFace and the constrainer derive the
// window's proportions from these two numbers, so changing one moves the artwork relative to its
// controls.
constexpr int designWidth = 1672;
constexpr int designHeight = 941;

// The result is dereferenced without a test, so a product engine of this type is a precondition;
// jassert reports a breach in debug builds.
channels::Engine& channelEngineOf(AmpProcessor& processor) {
    auto* engine = dynamic_cast<channels::Engine*>(processor.productEngine());
    // A console is only built for a product with channels.
    jassert(engine != nullptr);
    return *engine;
}

// The static empty image gives a null pointer something to refer to for the rest of the program,
// so the returned reference does not dangle and the widgets need no null case of their own.
const juce::Image& imageOf(const juce::Image* image) {
    static const juce::Image none;
    return image != nullptr ? *image : none;
}

engine::Render::Meters& metersOf(AmpProcessor& processor) {
    return processor.engine().meters;
}

// The input or output level of the latest block in dB, never below the
// meters' floor; the floor, as over silence, once blocks have stopped coming.
std::function<float()> blockLevelDb(AmpProcessor& p, std::atomic<float> engine::Render::Meters::*level) {
    // The level is passed as a pointer to a member, so one function serves both the input and the
    // output meter. The processor is captured by reference, so the returned function must not
    // outlive it.
    return [&p, level] { return juce::jmax(-90.0f, p.blockWatch().shown(metersOf(p).*level, -90.0f)); };
}

bool runsStandalone(const AmpProcessor& processor) {
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// Position and size are rounded separately, so the right edge can shift a little: x 10.6 with
// width 20.2 becomes x 11 with width 20 and ends at 31, not at 30.8.
void place(juce::Component& component, juce::Rectangle<float> r) {
    component.setBounds(r.toNearestInt());
}

// A square of `side` centred on `centre`, unless the rectangle has both sides.
juce::Rectangle<float> keyBounds(juce::Rectangle<float> r, juce::Point<float> centre, float side) {
    // One missing side is enough to choose the square: with a height of 0, a side of 40 and the
    // centre (100, 50), the result starts at (80, 30) and measures 40 by 40.
    if (r.getWidth() > 0.0f && r.getHeight() > 0.0f) return r;
    return juce::Rectangle<float>(side, side).withCentre(centre);
}

juce::Colour darkened(juce::Colour c) {
    // Every channel times 1 / 1.3, as the framework's darker(0.3) does.
    return c.darker(0.3f);
}

// Lifts faint text to an opacity of at least 0.85 and leaves stronger text as it is: 0.6 becomes
// 0.85 and 0.9 stays 0.9. Used where the product sets no status colour of its own.
juce::Colour statusFallback(const Console::TextStyle& style) {
    return style.textColour.withAlpha(juce::jmax(style.textAlpha, 0.85f));
}

// Takes the name from the product table and falls back to the bare id. A string_view must not be
// built from a null pointer, so a null id is looked up as an empty view; the name is copied with
// its length because a view need not end in a zero byte.
juce::String productDisplayName(const Product& product) {
    const auto* info = findProduct(product.id != nullptr ? std::string_view(product.id) : std::string_view());
    if (info != nullptr) return juce::String(info->displayName.data(), info->displayName.size());
    return juce::String(product.id);
}

// Starts from the shared aboutConfig and then overwrites single fields, so the assignments have to
// follow that call. A product missing from the table keeps the product entry that aboutConfig set.
tarnwick::appkit::AboutConfig badgeConfig(const AmpProcessor& processor, const Console::Look& look) {
    const Product& product = processor.product();
    const juce::String key(product.id);
    const auto* info = findProduct(product.id != nullptr ? std::string_view(product.id) : std::string_view());
    const juce::String maker =
        info != nullptr ? juce::String(info->maker.data(), info->maker.size()) : "Quillfen";
    auto config = aboutConfig(key, "by " + maker, productPageLink(product.id, runsStandalone(processor)));
    const BuildInfo& build = buildInfo();
    config.commit = build.commit;
    config.dirty = build.dirty;
    config.buildStamp = build.stamp;
    config.terms = "Freeware";
    config.os = "Linux";
    config.arch = "x86-64";
    if (info != nullptr) config.product = *info;
    // Stays null when the emblem text is empty or does not parse as XML; the painter below is then
    // made from a null pointer.
    std::shared_ptr<juce::Drawable> picture;
    if (look.emblemText.isNotEmpty())
        if (auto xml = juce::parseXML(look.emblemText)) picture = juce::Drawable::createFromSVG(*xml);
    config.picture = tarnwick::appkit::centredDrawablePainter(std::move(picture));
    // The versions in the first five rows are literals and have to be changed by hand together
    // with the dependency they name. The JUCE row asks the library itself and drops the leading
    // word, keeping what follows the first space.
    config.rows = {{"tarnwick-core", "v0.70.0", "", "", "pin"},
                   {"tarnwick-guitar-core", "v0.19.0", "", "", "pin"},
                   {"tarnwick-appkit", "v0.32.2", "", "", "pin"},
                   {"qorm", "v5.3.0", "", "", "pin"},
                   {"nam", "v0.5.4", "", "g1f42f88", "pin"},
                   {"JUCE", juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf(" ", false, false),
                    "juce-framework/JUCE", "", ""}};
    config.makerColour = juce::Colour(0xffac93ffu);
    config.productColour = juce::Colours::white;
    config.accent = juce::Colour(0xff9778ffu);
    config.linkColour = juce::Colour(0xffb9a6ffu);
    config.highlight = juce::Colour(0xffff8a3du);
    config.titleColour = juce::Colour(0xffece9f6u);
    config.background = juce::Colour(0xff111119u);
    config.asksNote = tarnwick::appkit::asksDefaultText;
    config.privacyNote = tarnwick::appkit::privacyDefaultText;
    config.donationPrompt = "Like the app?";
    config.donationLabel = "Feed the Quillfen";
    return config;
}

juce::String wrapperName(const AmpProcessor& processor) {
    return juce::AudioProcessor::getWrapperTypeDescription(processor.wrapperType);
}

}  // namespace

// The clip lamps read their flag with exchange(false), so a clip between two polls is kept until
// it is read and then cleared; a second reader would take it away from the lamp. The gate and
// limiter lamps turn a gain in dB into brightness: the gate is fully lit at -20 dB and the limiter
// at -3 dB, so -10 dB on the gate gives 0.5.
Console::Console(AmpProcessor& p, std::unique_ptr<Picture> pictureIn, const Places& placesIn,
                 const Look& look)
    : juce::AudioProcessorEditor(p),
      processor(p),
      engine(channelEngineOf(p)),
      channels(engine.channels),
      presets(p, channels),
      places(placesIn),
      picture(std::move(pictureIn)),
      midiText(look.midiText),
      lookStyle(look.textStyle()),
      driveKnob(imageOf(look.driveKnobArt), look.driveKnobPointer, look.driveKnobPointerWidth),
      reverbLegend(legendHeight),
      cabLegend(legendHeight),
      delayLegend(legendHeight),
      divisionLegend(legendHeight),
      bpmLegend(legendHeight),
      inFader(imageOf(look.faderCapArt)),
      outFader(imageOf(look.faderCapArt)),
      inputMeter(blockLevelDb(p, &engine::Render::Meters::inputLevelDb)),
      outputMeter(blockLevelDb(p, &engine::Render::Meters::outputLevelDb)),
      inClipLamp(
          imageOf(look.lampArt[0]), [&p] { return metersOf(p).inputClip.exchange(false) ? 1.0f : 0.0f; },
          1000.0, 500.0),
      outClipLamp(
          imageOf(look.lampArt[1]), [&p] { return metersOf(p).outputClip.exchange(false) ? 1.0f : 0.0f; },
          1000.0, 500.0),
      // A reduction reads none once blocks have stopped: nothing is reduced.
      gateLamp(
          imageOf(look.lampArt[2]),
          [&p] { return p.blockWatch().shown(metersOf(p).gateGainDb, 0.0f) / -20.0f; }, 150.0, 350.0),
      limiterLamp(
          imageOf(look.lampArt[3]),
          [&p] { return p.blockWatch().shown(metersOf(p).limiterGainDb, 0.0f) / -3.0f; }, 300.0, 400.0),
      gateLegend(legendHeight),
      outputLegend(legendHeight),
      tunerFace(&tunerReadings.pitch, &tunerReadings.strobe, &tunerReadings.strings),
      gateLearner(p.parameters(), blockLevelDb(p, &engine::Render::Meters::inputLevelDb)),
      learnGlass(gateLearner),
      emblem(places.emblemOutline, places.emblemMark),
      versionLegend(legendHeight),
      updateSource(p.updateChecker().source()),
      versionBadge(&updateSource, badgeConfig(p, look), wrapperName(p), loadFaceTypeface()),
      loadLegend(places.statusTextHeight),
      memoryLegend(places.statusTextHeight),
      presetLegend(legendHeight) {
    webLook.pressColour = look.pressColour;
    // The tag must let the mouse through: if it caught the pointer, it would end the hover on the
    // control below that made it appear.
    nameTag.setInterceptsMouseClicks(false, false);

    // The shared styling comes first so that the individual settings after it, such as the alert
    // colour of the delay caption, have the last word.
    for (Legend* legend : {&reverbLegend, &cabLegend, &delayLegend, &divisionLegend, &bpmLegend, &gateLegend,
                           &outputLegend, &versionLegend, &loadLegend, &memoryLegend, &presetLegend})
        styleLegend(*legend, 1.0f);
    styleLegend(gateLegend, 1.6f);
    styleLegend(outputLegend, 1.6f);
    delayLegend.captionColour = lookStyle.alertColour;

    // With clicks passing through the tuner, they land on the layer, and mouseDown finds them by
    // testing the tuner's bounds. If the face took clicks itself, mouseDown would no longer see
    // them as coming from the layer.
    tunerFace.setInterceptsMouseClicks(false, false);
    // Read once by hand so the tuner has a reading before its timer first fires. After that one
    // timer fetches readings and the face's own timer runs beside it at the same rate.
    readTuner();
    tunerPulse.action = [this] { readTuner(); };
    tunerPulse.startTimerHz(30);
    tunerFace.startTimerHz(30);
    emblem.setMouseCursor(juce::MouseCursor::PointingHandCursor);

    {
        const juce::String tip =
            tarnwick::appkit::templateText("{product} {version} ({format}). Click for updates");
        const tarnwick::appkit::TemplatePair pairs[] = {
            {"product", productDisplayName(processor.product())},
            {"version", tarnwick::appkit::displayVersion(updateSource.currentVersion)},
            {"format", wrapperName(processor)}};
        // The last argument is the length of pairs and must be changed along with the array.
        versionBadge.setTooltip(tarnwick::appkit::fillTemplate(tip, pairs, 3));
        versionBadge.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }

    // The swap returns the former hook, which is dropped; a console opened later just installs the
    // same function again.
    gpuLogHook().exchange(static_cast<GpuLogHook>(&appendGpuLog));
    if (runsStandalone(processor)) standaloneInputs::installPicker();

    // Lives until the constructor returns, so it spans the parameter writes further down, such as
    // the one to stereo_mode. Keep it ahead of them.
    HostGesture gesture(processor);

    // Without a settings store for the product, driveSteps keeps the value it already has; with a
    // store but no saved entry, it becomes false. It is read before the knob's snap function is
    // installed.
    if (auto* store = tarnwick::appkit::SettingsStore::forProduct(processor.product().id))
        driveSteps = static_cast<bool>(store->get("drive_steps", false));

    channels.userIrFolder();
    // Runs before onChannelChange is set, so this first switch does not call channelChanged while
    // the keys, knobs and sliders do not exist yet.
    engine.applyChannel(channels.deviceFromParameter());
    channels.applyDevice();
    applyDriveTurns();

    if (auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance())
        if (holder->settings != nullptr && !holder->settings->containsKey("stereoSpaceSet")) {
            // The key marks that stereo_mode has been given its starting value 2 once for this
            // settings file, so later starts keep what the user chose. The parameter takes
            // normalised values, hence the conversion of 2 to the range 0 to 1. In a plug-in host
            // there is no holder and the parameter is left alone.
            holder->settings->setValue("stereoSpaceSet", true);
            if (auto* mode = processor.parameters().getParameter("stereo_mode"))
                mode->setValueNotifyingHost(mode->convertTo0to1(2.0f));
        }

    addAndMakeVisible(layer);
    // The layer keeps the design size; resized changes its transform and not its bounds, so
    // children placed once stay right at any window size.
    layer.setBounds(0, 0, designWidth, designHeight);

    {
        const auto* info =
            findProduct(processor.product().id != nullptr ? std::string_view(processor.product().id)
                                                          : std::string_view());
        const juce::String maker =
            info != nullptr ? juce::String(info->maker.data(), info->maker.size()).toUpperCase() : "QUILLFEN";
        // The inner capitals have to be spaced out before the name is put in upper case, because
        // afterwards they can no longer be told from the other letters.
        picture->setTexts(maker, spaceInnerCapitals(productDisplayName(processor.product())).toUpperCase());
        // Children added later are drawn in front, so the background picture has to go in before
        // the controls.
        layer.addAndMakeVisible(*picture);
        picture->setBounds(layer.getLocalBounds());
    }

    layer.addAndMakeVisible(driveKnob);
    place(driveKnob, places.driveKnob);

    // The knobs and their hover spots share an index, so hovering over either one shows the same
    // label. They are added hidden and without bounds, unlike the drive knob above. The index is
    // copied into each callback, because the loop variable is gone by the time it runs.
    for (size_t i = 0; i < knobs.size(); ++i) {
        knobs[i] = std::make_unique<ArtKnob>(imageOf(look.knobArt), look.knobPointer, look.knobPointerWidth);
        knobSpots[i] = std::make_unique<HoverSpot>();
        layer.addChildComponent(*knobs[i]);
        layer.addChildComponent(*knobSpots[i]);
        const int index = static_cast<int>(i);
        knobs[i]->onHover = [this, index](bool entering) { showKnobLabel(index, entering); };
        knobSpots[i]->onHover = [this, index](bool entering) { showKnobLabel(index, entering); };
    }

    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k] = std::make_unique<PushButton>(k == 0 ? "HIGHPASS" : (k == 1 ? "LOWPASS" : ""));
        layer.addChildComponent(*keys[k]);
        // The first two keys get a fixed place only in products with filter keys; otherwise they
        // stay hidden here. Width and height fall back separately: a width of 60, no height and a
        // key size of 32 give a key of 60 by 32.
        if (k < 2 && places.filterKeys) {
            const float w = places.filterKeyWidth > 0.0f ? places.filterKeyWidth : places.keySize;
            const float h = places.filterKeyHeight > 0.0f ? places.filterKeyHeight : places.keySize;
            place(*keys[k], juce::Rectangle<float>(w, h).withCentre(places.filterKeyCentres[k]));
            keys[k]->setVisible(true);
            keyLabels[k] = keys[k]->text;
        }
        const int index = static_cast<int>(k);
        keys[k]->onHover = [this, index](bool entering) { showKeyLabel(index, entering); };
    }

    undoKey = std::make_unique<PushButton>("UNDO");
    redoKey = std::make_unique<PushButton>("REDO");
    for (auto* key : {undoKey.get(), redoKey.get()}) {
        // These keys trigger an action and hold no state, so they must not stay pressed after a
        // click.
        key->latching = false;
        layer.addAndMakeVisible(*key);
    }
    place(*undoKey, keyBounds(places.undoBounds, places.undoCentre, places.buttonSize));
    place(*redoKey, keyBounds(places.redoBounds, places.redoCentre, places.buttonSize));
    // Tap tempo is ended before the workspace moves, so that a half-finished series of taps does
    // not run on across an undo. Redo and the register keys follow the same order.
    undoKey->onClick = [this] {
        endTapTempo();
        processor.workspace().undo();
    };
    redoKey->onClick = [this] {
        endTapTempo();
        processor.workspace().redo();
    };

    for (size_t k = 0; k < registerKeys.size(); ++k) {
        const int slot = static_cast<int>(k);
        // The caption is counted on from the letter A: slot 0 shows A and slot 3 shows D, the same
        // letters that keyPressed accepts for the slots.
        registerKeys[k] = std::make_unique<PushButton>(
            juce::String::charToString(static_cast<juce::juce_wchar>('A' + slot)));
        auto& key = *registerKeys[k];
        key.latching = false;
        key.onClick = [this, slot] {
            endTapTempo();
            processor.workspace().selectSlot(slot);
        };
        key.onPopup = [this, slot] { showRegisterMenu(slot); };
        layer.addAndMakeVisible(key);
        place(key, keyBounds(places.registerBounds[k], places.registerCentres[k], places.buttonSize));
    }

    // The hook reports later changes, so the first state is fetched by the direct call that
    // follows. The workspace belongs to the processor and outlives the console, which is why the
    // destructor has to clear the hook.
    processor.workspace().onChange = [this] { refreshHistory(); };
    refreshHistory();
    engine.onChannelChange = [this] { channelChanged(); };

    // The selector gets one step per file but no fewer than two: with no file or one file it has 2
    // steps, with five files it has 5.
    const int cabSteps = channels.irFiles.size() >= 3 ? channels.irFiles.size() : 2;
    reverbMix = std::make_unique<PlateSlider>(imageOf(look.sliderCapArt), darkened(Palette::orange),
                                              Palette::orange, 0);
    delayMix = std::make_unique<PlateSlider>(imageOf(look.sliderCapArt), Palette::accent, Palette::orange, 0);
    cabSelector = std::make_unique<PlateSlider>(imageOf(look.sliderCapArt), darkened(Palette::orange),
                                                Palette::orange, cabSteps);
    const std::array<std::pair<PlateSlider*, juce::Rectangle<float>>, 3> sliders{
        {{reverbMix.get(), places.reverbMix},
         {delayMix.get(), places.delayMix},
         {cabSelector.get(), places.cabSelector}}};
    // The sliders are created and placed even when the product hides its effects, so code that
    // uses these pointers needs no null test; only their visibility differs.
    for (auto& [slider, bounds] : sliders) {
        slider->capAngle = places.sliderCapAngle;
        slider->capSize = places.sliderCapSize;
        slider->pressColour = look.pressColour;
        layer.addChildComponent(*slider);
        slider->setVisible(places.effectsShown);
        place(*slider, bounds);
    }

    layer.addChildComponent(reverbLegend);
    reverbLegend.setVisible(places.effectsShown);
    place(reverbLegend, places.reverbLegend);
    reverbLegend.onClick = [this] { showReverbMenu(); };
    // The attachment is kept so that its initial update can be requested: the legend then shows
    // the present reverb type at once and not just after the next change.
    reverbTypeAttachment = watch("reverb_type", [this](float type) { showReverbType(type); });
    reverbTypeAttachment->sendInitialUpdate();

    for (Legend* legend : {&delayLegend, &divisionLegend, &bpmLegend}) {
        layer.addChildComponent(*legend);
        legend->setVisible(places.effectsShown);
    }
    delayLegend.onClick = [this] {
        // Tapping counts only while no host tempo is known. The time of the press is passed on,
        // not that of the release, so two presses 500 ms apart stay 500 ms apart however long the
        // button is held.
        if (tempoUnknown) tapTempo(delayLegend.pressedAtMs);
    };
    delayLegend.onHover = [this](bool entering) {
        const auto b = delayLegend.getBounds().toFloat();
        nameTag.setText(entering ? juce::String(tempoUnknown ? "TAP TEMPO" : "HOST TEMPO") : juce::String(),
                        {b.getCentreX(), b.getY() - 22.0f});
    };
    divisionLegend.onClick = [this] { showDelayMenu(); };
    bpmLegend.setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    bpmLegend.onDragStart = [this] { beginBpmDrag(); };
    bpmLegend.onDrag = [this](float distance) { dragBpm(distance); };
    bpmLegend.onDragEnd = [this] { endBpmDrag(); };
    bpmLegend.onDoubleClick = [this] { resetBpm(); };
    tapEnd.action = [this] { endTapTempo(); };
    // Both watches lead to the same refresh, so one direct call after them covers the first
    // display of division and tempo together.
    delayDivAttachment = watch("delay_div", [this](float) { refreshDelay(); });
    delayBpmAttachment = watch("delay_bpm", [this](float) { refreshDelay(); });
    refreshDelay();

    // Letting clicks through sends them to the layer, where mouseDown opens the cabinet menu for a
    // right click within these bounds.
    cabLegend.setInterceptsMouseClicks(false, false);
    layer.addChildComponent(cabLegend);
    cabLegend.setVisible(places.effectsShown);
    place(cabLegend, places.cabLegend);
    // Which menu applies is asked at the moment of the click, not when the console is built.
    // mouseDown makes the same choice for the legend, so the two must be kept alike.
    cabSelector->onPopup = [this] {
        if (engine.usesCabSlots())
            showDrawnCabs();
        else
            showCabs();
    };
    cabinetsChanged();

    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&inFader, &outFader, &inputMeter, &outputMeter, &tunerFace})
        layer.addAndMakeVisible(*c);
    place(tunerFace, places.tuner);
    tunerFace.compact = places.tunerCompact;
    tunerFace.repaint();
    tunerFace.pivot = places.tunerPivot;
    tunerFace.needleLength = places.tunerNeedleLength;
    tunerFace.sweep = places.tunerSweep;
    tunerFace.readout = places.tunerReadout;
    tunerFace.repaint();
    for (ColumnFader* fader : {&inFader, &outFader}) {
        fader->capSize = places.faderCapSize;
        fader->capSquash = places.faderCapSquash;
        fader->pressColour = look.pressColour;
    }
    place(inputMeter, places.inputMeter);
    place(inFader, places.inputFader);
    place(outputMeter, places.outputMeter);
    place(outFader, places.outputFader);
    for (SegmentMeter* meter : {&inputMeter, &outputMeter}) {
        meter->dots = places.meterDots;
        meter->dotSize = places.meterDotSize;
        meter->repaint();
    }
    // The order has to match places.lamps and look.lampArt: input clip, output clip, gate,
    // limiter. The test i < 2 below relies on it to give the two clip lamps red and the others
    // orange.
    const std::array<Lamp*, 4> lamps{&inClipLamp, &outClipLamp, &gateLamp, &limiterLamp};
    for (size_t i = 0; i < lamps.size(); ++i) {
        layer.addAndMakeVisible(*lamps[i]);
        place(*lamps[i], places.lamps[i]);
        lamps[i]->dotSize = places.lampDotSize;
        lamps[i]->dotColour = i < 2 ? juce::Colour(0xffff4646u) : Palette::orange;
    }

    if (auto drive = attach(driveKnob, "preamp_gain")) attachments.push_back(std::move(drive));
    driveKnob.onPopup = [this] { showDriveMenu(); };
    // driveSteps is read at the time of the call, so stepping can be switched without installing a
    // new function. timerCallback applies the same function to find where the pointer should
    // stand.
    driveKnob.snap = [this](float value) { return driveSteps ? snapDriveValue(value) : value; };
    if (places.effectsShown) {
        attach(*reverbMix, "reverb_mix");
        attach(*delayMix, "delay_mix");
    }
    attach(outFader, "out_trim");
    attach(inFader, "in_trim");
    inFader.onPopup = [this] { showInputMenu(); };
    outFader.onPopup = [this] { showOutputMenu(); };
    watch("cab_on", [this](float) { refreshCabLegend(); });
    watch("tuner_on", [this](float) { updateTunerFace(); });
    watch("tuner_mute", [this](float) { updateTunerFace(); });
    updateTunerFace();
    sayLever(inFader, "INPUT", [this] { return plainValue(processor.parameters(), "in_trim"); });
    sayLever(outFader, "OUTPUT", [this] { return plainValue(processor.parameters(), "out_trim"); });
    bindKnobs();
    // The first two keys are tied straight to the cabinet filter parameters, while the keys from
    // index 2 on go through switchKey with their index. Without filter keys the first two are left
    // unbound.
    if (places.filterKeys) {
        bindButton(*keys[0], "cab_hpf_on");
        bindButton(*keys[1], "cab_lpf_on");
    }
    for (size_t k = 2; k < keys.size(); ++k) {
        const int slot = static_cast<int>(k);
        keys[k]->onToggle = [this, slot](bool on) { switchKey(slot, on); };
    }
    // A change of either selector parameter rebuilds the face. The id handed to watch points into
    // a temporary string that lives until the end of that statement, so the pointer itself must
    // not be kept.
    for (int selector = 0; selector < 2; ++selector)
        watch(core::selectorParamId("preamp", selector).toRawUTF8(), [this](float) { buildFace(); });

    refreshFace();

    layer.addAndMakeVisible(emblem);
    {
        juce::Path outline;
        for (size_t i = 0; i < places.emblemOutline.size(); ++i) {
            if (i == 0)
                outline.startNewSubPath(places.emblemOutline[i]);
            else
                outline.lineTo(places.emblemOutline[i]);
        }
        outline.closeSubPath();
        emblem.hitArea = outline;
        // The bounds leave 6 units around the outline and are rounded outwards, so nothing of it
        // is cut off: an outline from 100.4 to 150.2 gets bounds from 94 to 157. The hit area
        // above stays the bare outline.
        emblem.setBounds(outline.getBounds().expanded(6.0f).getSmallestIntegerContainer());
    }
    const std::array<juce::Colour*, 6> emblemColourFields{&emblem.litColour,       &emblem.faceFrom,
                                                          &emblem.faceTo,          &emblem.innerHaloColour,
                                                          &emblem.outerHaloColour, &emblem.sheenColour};
    const std::array<juce::Colour, 6> emblemColours{look.emblem.lit,       look.emblem.faceFrom,
                                                    look.emblem.faceTo,    look.emblem.innerHalo,
                                                    look.emblem.outerHalo, look.emblem.sheen};
    // The two arrays run in parallel, one with the fields and one with their colours; a colour
    // added to one needs its partner at the same index in the other.
    for (size_t i = 0; i < emblemColourFields.size(); ++i) {
        *emblemColourFields[i] = emblemColours[i];
        emblem.repaint();
    }
    emblem.innerHaloRadius = look.emblem.innerHaloRadius;
    emblem.outerHaloRadius = look.emblem.outerHaloRadius;
    // Cleared after the last colour and radius are set, so that a picture cached from earlier
    // values is not kept.
    emblem.litCache = {};
    emblem.repaint();
    emblem.onClick = [this] {
        const juce::String link = productPageLink(processor.product().id, runsStandalone(processor));
        if (link.isNotEmpty()) tarnwick::appkit::openInBrowser(juce::URL(link));
    };

    // A child of the console and not of the layer, so the layer's scaling does not apply to it. It
    // stays hidden here, and the version legend opens its about page instead.
    addChildComponent(versionBadge);
    versionLegend.upperCase = false;
    // A fully transparent colour stands for one that is not set. The choice falls from the version
    // colour to the load colour and then to the text style.
    versionLegend.valueColour =
        places.versionColour.isTransparent()
            ? (places.loadColour.isTransparent() ? statusFallback(lookStyle) : places.loadColour)
            : places.versionColour;
    versionLegend.caption = {};
    versionLegend.value =
        "v" + juce::String(processor.product().version != nullptr ? processor.product().version : "1.0.0");
    versionLegend.onClick = [this] {
        versionBadge.showAbout(this, tarnwick::appkit::VersionBadge::Page::main);
    };
    layer.addAndMakeVisible(versionLegend);
    place(versionLegend, places.versionLegend);

    const juce::Colour statusColour =
        places.loadColour.isTransparent() ? statusFallback(lookStyle) : places.loadColour;
    // Only the caption is coloured here; the colour of the value depends on the load and is set by
    // timerCallback.
    loadLegend.captionColour = statusColour;
    loadLegend.leftAligned = true;
    loadLegend.shrinkToFit = places.statusShrink;
    loadLegend.onClick = [this] { showLoadReport(); };
    layer.addAndMakeVisible(loadLegend);
    place(loadLegend, places.loadLegend);

    memoryLegend.captionColour = statusColour;
    memoryLegend.valueColour = statusColour;
    memoryLegend.leftAligned = true;
    memoryLegend.shrinkToFit = places.statusShrink;
    memoryLegend.setInterceptsMouseClicks(false, false);
    // Added hidden, because timerCallback shows it once there is a memory figure to display.
    layer.addChildComponent(memoryLegend);
    place(memoryLegend, places.memoryLegend);

    presetLegend.captionColour = statusColour;
    presetLegend.valueColour = statusColour;
    // With a caption, the legend reads PRESET followed by the name, which timerCallback keeps up
    // to date. Without one, the word itself becomes the value and the legend is a plain menu
    // button.
    if (places.showPresetCaption) {
        presetLegend.shrinkToFit = places.statusShrink;
        presetLegend.caption = "PRESET";
        presetLegend.value = presetName();
    } else {
        presetLegend.caption = {};
        presetLegend.value = "PRESET";
    }
    presetLegend.onClick = [this] { showPresetMenu(); };
    layer.addAndMakeVisible(presetLegend);
    place(presetLegend, places.presetLegend);

    for (auto [legend, bounds, angle] :
         {std::tuple{&gateLegend, places.gateLegend, places.gateAngle},
          std::tuple{&outputLegend, places.outputLegend, places.outputAngle}}) {
        legend->valueColour = statusFallback(lookStyle);
        legend->shrinkToFit = places.sideLegendsShrink;
        legend->caption = {};
        layer.addAndMakeVisible(*legend);
        place(*legend, bounds);
        // The transform works in the layer's coordinates, so the turn is made about the centre of
        // the legend's bounds, which therefore have to be set first. The angle is in radians:
        // about 1.57 is a quarter turn.
        if (angle != 0.0f)
            legend->setTransform(juce::AffineTransform::rotation(angle,
                                                                 legend->getBounds().toFloat().getCentreX(),
                                                                 legend->getBounds().toFloat().getCentreY()));
    }
    gateLegend.value = "GATE";
    gateLegend.onClick = [this] { showGateMenu(); };
    outputLegend.value = places.outputLabel != nullptr ? juce::String(places.outputLabel) : juce::String();
    outputLegend.onClick = [this] { showOutputMenu(); };

    // Called by hand so the status strip is filled before the first tick a quarter of a second
    // later. It needs the legends, the drive knob's snap and the places set up above.
    timerCallback();
    startTimerHz(4);
    // Passing false leaves out events from the layer's children, so the console hears just those
    // clicks that no child control has taken.
    layer.addMouseListener(this, false);
    setWantsKeyboardFocus(true);
    // The editor may be closed before the delay is over; the safe pointer then turns null and the
    // callback does nothing. Focus is requested only while the console is on screen, as JUCE
    // requires.
    juce::Component::SafePointer<Console> self(this);
    juce::Timer::callAfterDelay(300, [self] {
        if (self != nullptr && self->isShowing()) self->grabKeyboardFocus();
    });
    // Added after the controls so that the tag is drawn over them.
    layer.addChildComponent(nameTag);
    setResizable(true, true);
    if (auto* constrainer = getConstrainer()) {
        constrainer->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
        // The limits follow the design's proportions: a width of 2048 gives 2048 * 941 / 1672 =
        // 1152.6, rounded to 1153. setFullScreen restores the same ratio and limits, so change
        // both places together.
        constrainer->setSizeLimits(960, 540, 2048, 1153);
    }
    // Sets off resized, which places the layer. While this constructor runs, virtual calls reach
    // the console's own empty hooks, so a product's overrides do not take part yet.
    setSize(1024, 576);

    webArt.emplace_back("knob-drive", imageOf(look.driveKnobArt));
    webArt.emplace_back("knob-tone", imageOf(look.knobArt));
    webArt.emplace_back("slider-cap", imageOf(look.sliderCapArt));
    webArt.emplace_back("fader-cap", imageOf(look.faderCapArt));
    // A lamp without artwork is skipped but the numbering is kept: if the second is missing, the
    // names are lamp-0, lamp-2 and lamp-3, so a name still tells which lamp it belongs to.
    for (size_t i = 0; i < look.lampArt.size(); ++i)
        if (look.lampArt[i] != nullptr)
            webArt.emplace_back("lamp-" + juce::String(static_cast<int>(i)), *look.lampArt[i]);
    webLook.driveKnobPointer = look.driveKnobPointer;
    webLook.driveKnobPointerWidth = look.driveKnobPointerWidth;
    webLook.knobPointer = look.knobPointer;
    webLook.knobPointerWidth = look.knobPointerWidth;
    webLook.pressColour = look.pressColour;
    webLook.text = lookStyle;

    // The export is put off to the message loop, so it starts after construction has finished, and
    // it is dropped if the console is gone by then. A relative folder is taken from the working
    // directory.
    const juce::String exportFolder = juce::SystemStats::getEnvironmentVariable("VELOMAMP_WEB_EXPORT", {});
    if (exportFolder.isNotEmpty())
        juce::MessageManager::callAsync([self, exportFolder] {
            if (self != nullptr)
                self->exportForWeb(juce::File::getCurrentWorkingDirectory().getChildFile(exportFolder));
        });
}

Console::~Console() {
    // The hooks are cleared first, so that ending the tap tempo or leaving full screen below
    // cannot call back into a console that is being taken down. Full screen is left while the
    // members that hold the window's former state still exist.
    processor.workspace().onChange = nullptr;
    engine.onChannelChange = nullptr;
    endTapTempo();
    setFullScreen(false);
    stopTimer();
    tunerPulse.stopTimer();
    tapEnd.stopTimer();
}

// ---- the product's hooks ------------------------------------------------------------

void Console::channelShown(int) {}

// A product's override returns true to claim a key; false lets keyPressed go on to the register
// and gate letters.
bool Console::productKeyPressed(const juce::KeyPress&) {
    return false;
}

void Console::selectChannel(int channel) {
    // A channel outside the range is ignored before anything changes, so a running tap tempo goes
    // on. With three channels, 0 to 2 are accepted.
    if (channel < 0 || channel >= channels.count()) return;
    endTapTempo();
    engine.switchTo(channel);
    refreshFace();
}

void Console::productClick(juce::Point<int>) {}

// Returning true tells mouseDown that the product has shown its own menu; false leads on to the
// console's menus.
bool Console::productPopup(juce::Point<int>) {
    return false;
}

void Console::layoutProduct() {}

void Console::faceBuilt(const std::vector<Rect>&) {}

// ---- mouse, keys, drawing ------------------------------------------------------------

FaceFit fitFace(int w, int h) {
    FaceFit fit;
    // The width decides the scale unless the face would then be more than a pixel too tall. At
    // 1024 by 576 the face needs 576.3, so the width's scale stays. At 2000 by 1000 it would need
    // 1125.6, so the height decides: the scale is 1.063, the face 1776.8 wide and x is 112.
    fit.scale = static_cast<float>(w) / designWidth;
    if (static_cast<float>(h) + 1.0f < designHeight * fit.scale)
        fit.scale = static_cast<float>(h) / designHeight;
    // Within the one-pixel tolerance the face can be slightly larger than the window; jmax keeps
    // the margin from going negative then.
    fit.x = static_cast<int>(
        std::round(juce::jmax(0.0f, (static_cast<float>(w) - designWidth * fit.scale) / 2.0f)));
    fit.y = static_cast<int>(
        std::round(juce::jmax(0.0f, (static_cast<float>(h) - designHeight * fit.scale) / 2.0f)));
    return fit;
}

namespace {

void toggleSwitch(juce::AudioProcessorValueTreeState& parameters, const char* id) {
    if (auto* parameter = parameters.getParameter(id)) {
        // The comparison is made in the parameter's own range, and the new value is converted back
        // because the host is told normalised values. An unknown id does nothing.
        const bool on = parameter->convertFrom0to1(parameter->getValue()) > 0.5f;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(on ? 0.0f : 1.0f));
    }
}

// The process's resident memory in MB (the figure the system reports for
// this process's physical footprint); 0 when it cannot be read.
double residentMegabytes() {
    juce::FileInputStream statm(juce::File("/proc/self/statm"));
    if (!statm.openedOk()) return 0.0;
    const juce::StringArray fields = juce::StringArray::fromTokens(statm.readEntireStreamAsString(), " ", "");
    if (fields.size() < 2) return 0.0;
    // The second field is the resident set counted in pages, so it has to be multiplied by the
    // page size: 25600 pages of 4096 bytes are 100 MB.
    const double pages = fields[1].getDoubleValue();
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0.0 && pageSize > 0 ? pages * static_cast<double>(pageSize) / (1024.0 * 1024.0) : 0.0;
}

}  // namespace

void Console::mouseDown(const juce::MouseEvent& event) {
    // Positions are compared in design units, so clicks on the console's own margin have to be
    // converted as well: at scale 0.5 and without a margin, 100 pixels in the window are 200 units
    // on the layer.
    const juce::MouseEvent e = event.getEventRelativeTo(&layer);
    const juce::Point<int> p = e.position.roundToInt();
    if (e.mods.isPopupMenu()) {
        // The product is asked first, but just for clicks on the layer itself. The tests that
        // follow go by position, and a spot that matches none of them opens the settings menu.
        if (event.eventComponent == &layer && productPopup(p)) return;
        if (cabLegend.getBounds().contains(p)) {
            if (engine.usesCabSlots())
                showDrawnCabs();
            else
                showCabs();
        } else if (inputMeter.getBounds().contains(p)) {
            showInputMenu();
        } else if (outputMeter.getBounds().contains(p)) {
            showOutputMenu();
        } else if (tunerFace.getBounds().contains(p)) {
            showTunerMenu();
        } else {
            showSettingsMenu();
        }
        return;
    }
    // The console also receives clicks on the black margin around the layer; a left click there
    // has no meaning.
    if (event.eventComponent != &layer) return;
    if (!tunerFace.getBounds().contains(p)) {
        productClick(p);
        return;
    }
    endTapTempo();
    if (places.tunerClickOpensMenu)
        showTunerMenu();
    else
        toggleSwitch(processor.parameters(), "tuner_on");
}

void Console::mouseDoubleClick(const juce::MouseEvent& event) {
    // The layer itself has to be the source of the event, so this relies on the gate lamp letting
    // the mouse through.
    if (event.eventComponent != &layer || event.mods.isPopupMenu()) return;
    const juce::Point<int> p = event.getEventRelativeTo(&layer).position.roundToInt();
    if (!gateLamp.getBounds().contains(p)) return;
    endTapTempo();
    gateLearner.start();
}

// The editor has no window while it is being built, so the title is set here, once it has been
// placed in one.
void Console::parentHierarchyChanged() {
    if (!runsStandalone(processor)) return;
    const auto* info = findProduct(
        processor.product().id != nullptr ? std::string_view(processor.product().id) : std::string_view());
    if (info == nullptr) return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName(juce::String::fromUTF8(productTitle(*info).c_str()));
}

void Console::paint(juce::Graphics& g) {
    const int w = getWidth(), h = getHeight();
    const FaceFit fit = fitFace(w, h);
    // When the face covers the window to within a pixel in both directions, there is no margin to
    // fill.
    if (static_cast<float>(w) <= designWidth * fit.scale + 1.0f &&
        static_cast<float>(h) <= designHeight * fit.scale + 1.0f)
        return;
    // The area left out is one pixel smaller than the face on each side, so the black runs
    // slightly under its edge and rounding cannot leave an unpainted line between them.
    g.excludeClipRegion({fit.x + 1, fit.y + 1, juce::roundToInt(designWidth * fit.scale - 2.0f),
                         juce::roundToInt(designHeight * fit.scale - 2.0f)});
    g.fillAll(juce::Colour(0xff000000u));
}

void Console::resized() {
    const FaceFit fit = fitFace(getWidth(), getHeight());
    // The shift comes after the scaling because fitFace gives the offset in window pixels; in the
    // other order it would be scaled too.
    layer.setTransform(juce::AffineTransform::scale(fit.scale).translated(static_cast<float>(fit.x),
                                                                          static_cast<float>(fit.y)));
    layoutProduct();
    // The sheet covers the whole editor, margins included, and so follows the window's size and
    // not the layer.
    if (sheet != nullptr) sheet->setBounds(getLocalBounds());
}

bool Console::keyPressed(const juce::KeyPress& key) {
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toUpperCase(key.getTextCharacter());
    // Escape closes an open sheet wherever the keyboard focus went.
    if (sheet != nullptr && code == juce::KeyPress::escapeKey && !mods.isAnyModifierKeyDown()) {
        closeSheet();
        return true;
    }
    // Both the typed character and the key code are tested, because with a modifier held or
    // another keyboard layout the character need not be a Latin Z.
    const bool isZ = letter == 'Z' || code == 'Z' || code == 'z';
    const auto redo = [this] {
        endTapTempo();
        processor.workspace().redo();
    };
    // Has to come before the undo test below, which does not look at Shift and would take this
    // combination as undo.
    if (mods.isCommandDown() && mods.isShiftDown() && isZ) {
        redo();
        return true;
    }
    if (mods.isCommandDown() && (letter == 'Y' || code == 'Y' || code == 'y')) {
        redo();
        return true;
    }
    if (mods.isCommandDown() && isZ) {
        endTapTempo();
        processor.workspace().undo();
        return true;
    }
    // JUCE treats Ctrl as the command key on Linux, so both modifier tests ask for the same key
    // there and Ctrl+F is enough.
    if ((mods.isCommandDown() && mods.isCtrlDown() && (letter == 'F' || code == 'F' || code == 'f')) ||
        code == juce::KeyPress::F11Key) {
        setFullScreen(!fullScreen);
        return true;
    }
    // An open sheet has already taken a plain Escape above, so the first press closes the sheet
    // and the next one leaves full screen.
    if (code == juce::KeyPress::escapeKey && fullScreen) {
        setFullScreen(false);
        return true;
    }
    // Combinations not handled so far are passed on, so the host keeps its shortcuts. The
    // product's keys come next and can therefore take over the letters tested below.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()) return false;
    if (productKeyPressed(key)) return true;
    const auto isLetter = [letter, code](char latin, juce::juce_wchar cyrillic) {
        return letter == static_cast<juce::juce_wchar>(latin) || letter == cyrillic ||
               juce::CharacterFunctions::toUpperCase(static_cast<juce::juce_wchar>(code)) ==
                   static_cast<juce::juce_wchar>(latin);
    };
    // The Cyrillic capitals that share the keys A, B, C and D on the Russian layout, in slot
    // order, so the register keys work without changing the layout. The gate's G has its
    // counterpart below in the same way.
    const std::array<juce::juce_wchar, 4> cyrillic{0x0424, 0x0418, 0x0421, 0x0412};
    for (int slot = 0; slot < 4; ++slot)
        if (isLetter(static_cast<char>('A' + slot), cyrillic[static_cast<size_t>(slot)])) {
            endTapTempo();
            processor.workspace().selectSlot(slot);
            return true;
        }
    if (isLetter('G', 0x041F)) {
        toggleGate();
        return true;
    }
    return false;
}

// ---- dropped files ------------------------------------------------------------------

bool Console::isInterestedInFileDrag(const juce::StringArray& files) {
    // While the engine uses cabinet slots, dropped files are refused outright.
    if (engine.usesCabSlots()) return false;
    // One suitable file is enough to accept the drag, and filesDropped then hands the complete
    // list to importCabinets, unsuitable files included. The path test comes first because JUCE
    // expects an absolute path when a File is built from a string.
    for (const auto& path : files)
        if (juce::File::isAbsolutePath(path) && isCabinetCandidate(juce::File(path))) return true;
    return false;
}

void Console::fileDragEnter(const juce::StringArray&, int, int) {
    const auto b = cabLegend.getBounds().toFloat();
    nameTag.setText("DROP TO ADD A CABINET", {b.getCentreX(), b.getY() - 22.0f});
}

void Console::fileDragExit(const juce::StringArray&) {
    nameTag.setText({}, {});
}

void Console::filesDropped(const juce::StringArray& files, int, int) {
    nameTag.setText({}, {});
    importCabinets(files);
}

// ---- full screen -------------------------------------------------------------------

void Console::setFullScreen(bool on) {
    auto* window = dynamic_cast<juce::DocumentWindow*>(getTopLevelComponent());
    // Does nothing without a document window, in a plug-in, or when the state is already the one
    // asked for. That lets the destructor ask for windowed mode without checking first.
    if (window == nullptr || on == fullScreen || !runsStandalone(processor)) return;
    fullScreen = on;
    // The standalone window's button is found by its type and name among the window's children, so
    // renaming it would leave it visible in full screen.
    const auto optionsButtons = [window](bool visible) {
        for (auto* child : window->getChildren())
            if (dynamic_cast<juce::Button*>(child) != nullptr && child->getName() == "Options")
                child->setVisible(visible);
    };
    auto* constrainer = getConstrainer();
    if (on) {
        titleBarHeight = window->getTitleBarHeight();
        window->setTitleBarHeight(0);
        optionsButtons(false);
        // Position and size are noted before kiosk mode changes them; the way back depends on
        // these values.
        windowPosition = window->getPosition();
        windowedSize = {getWidth(), getHeight()};
        if (constrainer != nullptr) {
            // A ratio of 0 lifts the fixed proportions, and the wide limits let the window fill
            // the screen. fitFace then centres the face, and paint blackens the rest.
            constrainer->setFixedAspectRatio(0.0);
            constrainer->setSizeLimits(960, 540, 1 << 20, 1 << 20);
        }
        juce::Desktop::getInstance().setKioskModeComponent(window, false);
    } else {
        if (constrainer != nullptr) {
            constrainer->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
            constrainer->setSizeLimits(960, 540, 2048, 1153);
        }
        juce::Desktop::getInstance().setKioskModeComponent(nullptr, false);
        window->setTitleBarHeight(titleBarHeight);
        optionsButtons(true);
        if (constrainer != nullptr) {
            auto bounds = getBounds();
            constrainer->checkBounds(bounds, getBounds(), {}, false, false, false, false);
            setBounds(bounds);
        }
        // The window as it was: the screen's size passed through the title bar
        // and the constraint on its way back would leave it a little off.
        if (windowedSize.x > 0 && windowedSize.y > 0) setSize(windowedSize.x, windowedSize.y);
        window->setTopLeftPosition(windowPosition);
        if (auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance())
            if (holder->settings != nullptr) {
                // Stores the windowed position, so that the settings hold it and not the place the
                // window had in full screen.
                holder->settings->setValue("windowX", windowPosition.x);
                holder->settings->setValue("windowY", windowPosition.y);
            }
    }
}

// ---- status strip ---------------------------------------------------------------------

void Console::timerCallback() {
    // The strip is compared with what it already shows and repainted on a difference, so an idle
    // console causes no drawing here.
    const bool update = updateSource.knowsUpdate();
    if (update != versionLegend.dot) {
        versionLegend.dot = update;
        versionLegend.repaint();
    }

    const bool changed = presets.isChanged();
    if (changed != presetLegend.dot) {
        presetLegend.dot = changed;
        presetLegend.repaint();
    }
    if (places.showPresetCaption) {
        const juce::String name = presetName();
        if (presetLegend.caption != "PRESET" || presetLegend.value != name) {
            presetLegend.caption = "PRESET";
            presetLegend.value = name;
            presetLegend.repaint();
        }
    }

    {
        // The pointer's place can change without the knob's value, for instance when stepping is
        // switched on, so the position last drawn is compared with the one due now.
        const float shown =
            driveKnob.snap ? juce::jlimit(0.0f, 1.0f, driveKnob.snap(driveKnob.value)) : driveKnob.value;
        if (std::abs(shown - driveKnob.drawnValue) > 1.0e-6f) driveKnob.repaint();
    }

    const float load = metersOf(processor).cpuLoad.load();
    juce::Colour colour;
    // The limits themselves belong to the calmer side: exactly 80 still warns and exactly 50 is
    // still normal. If the product sets a load colour, the warning is the middle between it and
    // the alert colour.
    if (load > 80.0f)
        colour = lookStyle.alertColour;
    else if (load > 50.0f)
        colour = places.loadColour.isTransparent()
                     ? lookStyle.warnColour
                     : places.loadColour.interpolatedWith(lookStyle.alertColour, 0.5f);
    else
        colour = places.loadColour.isTransparent() ? statusFallback(lookStyle) : places.loadColour;
    if (colour != loadLegend.valueColour) {
        loadLegend.valueColour = colour;
        loadLegend.repaint();
    }
    const juce::String loadText = juce::String(juce::roundToInt(load)) + "%";
    if (loadLegend.caption != "CPU" || loadLegend.value != loadText) {
        loadLegend.caption = "CPU";
        loadLegend.value = loadText;
        loadLegend.repaint();
    }

    // True on every fourth call, so at 4 Hz the memory figure is read about once a second.
    if (statusTicks++ % 4 == 0) {
        // In a plug-in the process belongs to the host and its memory would say little about this
        // product, so the figure is 0 and the legend is hidden.
        const double megabytes = runsStandalone(processor) ? residentMegabytes() : 0.0;
        memoryLegend.setVisible(megabytes > 0.0);
        // The unit changes at 1000 while the division is by 1024, so the first value in the larger
        // unit is 1000 / 1024, shown as 1.0 GB; 1536 MB is shown as 1.5 GB.
        const juce::String text = megabytes < 1000.0 ? juce::String(juce::roundToInt(megabytes)) + " MB"
                                                     : juce::String(megabytes / 1024.0, 1) + " GB";
        if (memoryLegend.caption != "MEM" || memoryLegend.value != text) {
            memoryLegend.caption = "MEM";
            memoryLegend.value = text;
            memoryLegend.repaint();
        }
    }

    const bool hostTempo = !runsStandalone(processor) && processor.hostTempo() > 0.0;
    // The two flags are opposites when all is in order, so equality means that the host's tempo
    // has appeared or gone since the legends were last refreshed.
    if (hostTempo == tempoUnknown) refreshDelay();
}

}  // namespace velomamp::face

// The console's parameter bindings, its history and tuner refreshes, the
// register menu, the MIDI pickup and the small handlers the constructor wires.

#include <cmath>
#include <type_traits>

#include "constants/palette_brand.h"
#include "constants/products.h"
#include "panel/console/console.h"
#include "panel/console/console_values.h"
#include "panel/console/load_breakdown.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

// ---- records --------------------------------------------------------------------

juce::String spaceInnerCapitals(const juce::String& text) {
    // A space goes in only where a lower-case letter meets an upper-case one, so "TubeDrive"
    // becomes "Tube Drive", while "FXLoop" stays whole because its L follows another capital. An
    // existing space is never doubled, since a space is not lower case.
    juce::String spaced;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p) {
        const juce::juce_wchar c = *p;
        if (previous != 0 && juce::CharacterFunctions::isUpperCase(c) &&
            juce::CharacterFunctions::isLowerCase(previous))
            spaced << ' ';
        spaced << juce::String::charToString(c);
        previous = c;
    }
    return spaced;
}

FacePlaces Console::Places::facePlaces() const {
    // A field-by-field copy: a field added to FacePlaces keeps its default value until it is also
    // copied here.
    FacePlaces face;
    face.knobRow = knobRow;
    face.knobSize = knobSize;
    face.knobLabelY = knobLabelY;
    face.knobLabelDrop = knobLabelDrop;
    face.knobArtSize = knobArtSize;
    face.filterKeyCentres[0] = filterKeyCentres[0];
    face.filterKeyCentres[1] = filterKeyCentres[1];
    face.keySize = keySize;
    face.filterKeyWidth = filterKeyWidth;
    face.filterKeyHeight = filterKeyHeight;
    face.keyRow = keyRow;
    face.plateMarginLeft = plateMarginLeft;
    face.plateMarginRight = plateMarginRight;
    face.plateHeight = plateHeight;
    face.upperCaptionY = upperCaptionY;
    face.captionY = captionY;
    face.captionWidth = captionWidth;
    face.staggerCaptions = staggerCaptions;
    face.captionsOnKeys = captionsOnKeys;
    face.filterKeys = filterKeys;
    return face;
}

Console::TextStyle Console::Look::textStyle() const {
    // Like facePlaces(), this must gain a line for each new TextStyle field, or that field stays
    // at its default.
    TextStyle style;
    style.textColour = textColour;
    style.warnColour = warnColour;
    style.alertColour = alertColour;
    style.shadeColour = shadeColour;
    style.textAlpha = textAlpha;
    style.highlightColour = highlightColour;
    style.textWeight = textWeight;
    return style;
}

// ---- bindings ---------------------------------------------------------------------

namespace {

// The binding shared by knobs, plate sliders and column faders: the widget
// follows the parameter without running its own hooks, and its hooks write
// the parameter through the attachment as one host gesture per drag.
template <typename Lever>
std::unique_ptr<juce::ParameterAttachment> bindLever(Lever& lever, juce::RangedAudioParameter& parameter,
                                                     float defaultValue) {
    // The hooks below keep a raw pointer to this attachment, so the caller has to hold the
    // returned object for as long as the lever can fire them, or replace the hooks first.
    auto attachment = std::make_unique<juce::ParameterAttachment>(
        parameter,
        [&lever, &parameter](float plain) {
            // Host values arrive in plain units, while levers work in 0..1.
            const float n = juce::jlimit(0.0f, 1.0f, parameter.convertTo0to1(plain));
            // A knob also keeps the unfiltered position, which is refreshed even when the change
            // is too small to pass the test below.
            if constexpr (std::is_same_v<Lever, ArtKnob>) lever.rawValue = n;
            // The lever's own drag comes back through this callback, and the tolerance stops such
            // an echo from causing a second repaint.
            if (std::abs(n - lever.value) >= 1.0e-6f) {
                lever.value = n;
                lever.repaint();
            }
        },
        nullptr);
    auto* a = attachment.get();
    // Start and end must bracket each run of onChange calls, because setValueAsPartOfGesture
    // relies on a gesture that is already open.
    lever.onGestureStart = [a] { a->beginGesture(); };
    lever.onChange = [a, &parameter](float x) { a->setValueAsPartOfGesture(parameter.convertFrom0to1(x)); };
    lever.onGestureEnd = [a] { a->endGesture(); };
    lever.defaultValue = defaultValue;
    // Brings the lever to the parameter's present value at once, since the attachment otherwise
    // reports only later changes.
    attachment->sendInitialUpdate();
    return attachment;
}

}  // namespace

// Returns null for an unknown id and leaves the knob's hooks untouched; bindKnobs() clears them in
// that case. Ownership goes to the caller because a knob can be bound to another parameter later,
// unlike the sliders and faders, whose attachments stay in the shared list.
std::unique_ptr<juce::ParameterAttachment> Console::attach(ArtKnob& knob, const juce::String& id) {
    auto* parameter = processor.parameters().getParameter(id);
    if (parameter == nullptr) return nullptr;
    return bindLever(knob, *parameter, processor.parameterDefault(*parameter));
}

// An id without a parameter leaves the slider as it was, with no hooks set.
void Console::attach(PlateSlider& slider, const juce::String& id) {
    auto* parameter = processor.parameters().getParameter(id);
    if (parameter == nullptr) return;
    attachments.push_back(bindLever(slider, *parameter, processor.parameterDefault(*parameter)));
}

void Console::attach(ColumnFader& fader, const juce::String& id) {
    auto* parameter = processor.parameters().getParameter(id);
    if (parameter == nullptr) return;
    attachments.push_back(bindLever(fader, *parameter, processor.parameterDefault(*parameter)));
}

// The returned pointer is owned by the attachments list and stays valid when the list grows, since
// the list holds unique pointers. No initial update is sent here, so a caller that needs the
// present value must ask for it through the pointer.
juce::ParameterAttachment* Console::watch(const char* id, std::function<void(float)> callback) {
    auto* parameter = processor.parameters().getParameter(id);
    // Every id the console watches is in the parameter layout.
    jassert(parameter != nullptr);
    attachments.push_back(
        std::make_unique<juce::ParameterAttachment>(*parameter, std::move(callback), nullptr));
    return attachments.back().get();
}

void Console::bindButton(PushButton& key, const char* id) {
    auto* parameter = processor.parameters().getParameter(id);
    if (parameter == nullptr) return;
    // A button has no drag, so each toggle is sent as one complete gesture of its own. The
    // parameter reads as on above 0.5 in plain units, and the key is set only when its state
    // differs.
    auto attachment = std::make_unique<juce::ParameterAttachment>(
        *parameter,
        [&key](float plain) {
            const bool on = plain > 0.5f;
            if (on != key.on) key.setOn(on);
        },
        nullptr);
    auto* a = attachment.get();
    key.onToggle = [a](bool on) { a->setValueAsCompleteGesture(on ? 1.0f : 0.0f); };
    attachment->sendInitialUpdate();
    attachments.push_back(std::move(attachment));
}

// A fader without a value function shows the text for 0.
void Console::sayLever(ColumnFader& fader, const juce::String& caption, std::function<float()> value) {
    sayLeverAs(fader, caption, [value = std::move(value)] { return leverText(value ? value() : 0.0f); });
}

// Wraps the fader's existing hooks instead of replacing them, so it has to run after attach(). In
// the other order, attach() would overwrite these wrappers and the name tag would no longer follow
// the drag.
void Console::sayLeverAs(ColumnFader& fader, const juce::String& caption,
                         std::function<juce::String()> text) {
    auto show = [this, &fader, caption, text] {
        // The bounds are read at each showing, so the tag follows a fader that has been moved by a
        // new layout.
        const auto b = fader.getBounds().toFloat();
        nameTag.setText(caption + "  " + (text ? text() : juce::String()),
                        {b.getCentreX(), b.getY() - 24.0f});
    };
    // The earlier hook runs first, so the parameter is already written when the text function is
    // asked for its words.
    fader.onGestureStart = [previous = fader.onGestureStart, show] {
        if (previous) previous();
        show();
    };
    fader.onChange = [previous = fader.onChange, show](float x) {
        if (previous) previous(x);
        show();
    };
    fader.onGestureEnd = [this, previous = fader.onGestureEnd] {
        if (previous) previous();
        nameTag.setText({}, {});
    };
}

// ---- history, registers and the channel check ---------------------------------------

bool Console::preampSmoothOutOfStep() const {
    auto* smooth = processor.parameters().getParameter("preamp_smooth");
    if (smooth == nullptr) return driveSteps;
    const bool on = smooth->convertFrom0to1(smooth->getValue()) > 0.5f;
    return on == driveSteps;
}

namespace {

// A channel needs repair when its state has no child for the current device, when the user cabinet
// is stale, or when the smoothing switch disagrees with the drive.
bool channelNeedsRepair(channels::Channels& channels, bool smoothOutOfStep) {
    return !channels.state().getChildWithName(channels.spec->key).isValid() || channels.userIrStale() ||
           smoothOutOfStep;
}

}  // namespace

// Updates the undo and redo marks, lights the key of the active register and rebuilds the face,
// then checks whether the channel state needs repair. The repair itself is posted to the message
// loop, so it runs after the present call has unwound.
void Console::refreshHistory() {
    Workspace& work = processor.workspace();
    const auto& history = work.current();
    const bool back = !history.undo.empty();
    const bool forward = !history.redo.empty();
    if (picture->setHistory(back, forward, work.active)) picture->repaint(picture->historyArea());
    for (size_t k = 0; k < registerKeys.size(); ++k)
        if (registerKeys[k] != nullptr) registerKeys[k]->setOn(static_cast<int>(k) == work.active);
    refreshFace();

    // One posted repair is enough however many refreshes arrive before it runs, so a pending one
    // blocks the next.
    if (refreshPending || !channelNeedsRepair(channels, preampSmoothOutOfStep())) return;
    refreshPending = true;
    // The console can be closed before the message is delivered; the safe pointer then reads null
    // and nothing happens.
    juce::Component::SafePointer<Console> self(this);
    juce::MessageManager::callAsync([self] {
        if (self != nullptr) self->repairChannel();
    });
}

void Console::repairChannel() {
    // Cleared before the early return below, otherwise a repair that turns out to be unnecessary
    // would block later ones for good.
    refreshPending = false;
    // Tested again because the state may have been put right between posting and delivery.
    if (!channelNeedsRepair(channels, preampSmoothOutOfStep())) return;
    const HostGesture gesture(processor);
    // A missing device child is created from the channel parameter first, so that applyDevice()
    // and applyDriveTurns() work on a state that has one.
    if (!channels.state().getChildWithName(channels.spec->key).isValid())
        engine.applyChannel(channels.deviceFromParameter());
    channels.applyDevice();
    applyDriveTurns();
    refreshFace();
}

// Handles only the drive mismatch before redrawing; the other two repair conditions are left to
// refreshHistory().
void Console::channelChanged() {
    if (preampSmoothOutOfStep()) {
        const HostGesture gesture(processor);
        applyDriveTurns();
    }
    refreshFace();
}

void Console::showRegisterMenu(int slot) {
    Workspace& work = processor.workspace();
    // The slot must be both an existing register and one with a key, because the menu opens at
    // that key.
    if (slot < 0 || slot >= work.count || slot >= static_cast<int>(registerKeys.size())) return;
    const auto letter = [](int i) {
        return juce::String::charToString(static_cast<juce::juce_wchar>('A' + i));
    };
    juce::PopupMenu menu;
    juce::Component::SafePointer<Console> self(this);
    for (int i = 0; i < work.count; ++i) {
        // A register is not offered as its own target: with four registers, slot 1 lists "Copy B
        // to A", "Copy B to C" and "Copy B to D".
        if (i == slot) continue;
        juce::PopupMenu::Item item("Copy " + letter(slot) + " to " + letter(i));
        // Item ids start at 1 because JUCE uses 0 for a menu that was dismissed without a choice.
        item.itemID = i + 1;
        item.colour = menuItemColour;
        // The menu is asynchronous and may outlive the console, hence the safe pointer in each
        // action.
        item.action = [self, slot, i] {
            if (self != nullptr) self->copyRegister(slot, i);
        };
        menu.addItem(std::move(item));
    }
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(registerKeys[static_cast<size_t>(slot)].get()));
}

// Copies one register into another under the workspace's busy flag, which also turns away a call
// that arrives while a copy is in progress. Copying a register onto itself, or from an index out
// of range, changes nothing.
void Console::copyRegister(int from, int to) {
    Workspace& work = processor.workspace();
    if (work.busy) return;
    work.busy = true;
    if (from != to && from >= 0 && from < work.count) {
        // An open hold is ended and its entry applied before the source is read, so the copy is
        // taken after that step.
        if (work.holdDepth > 0) {
            work.holdDepth = 0;
            work.applyEntry();
        }
        juce::ValueTree source;
        // The active register is read from the live state rather than from its stored snapshot.
        // Other registers come from their snapshots, and one without a snapshot leaves the source
        // tree invalid.
        if (from == work.active)
            source = work.live();
        else if (const auto& stored = work.snaps[static_cast<size_t>(from)]; stored.has_value())
            source = stored->createCopy();
        work.storeEntry(to, source, {});
    }
    work.busy = false;
}

// ---- tuner -----------------------------------------------------------------------

void Console::updateTunerFace() {
    const bool on = plainValue(processor.parameters(), "tuner_on") > 0.5f;
    // Mute counts only while the tuner is on, so a mute setting left on does not show with the
    // tuner off.
    const bool mute = on && plainValue(processor.parameters(), "tuner_mute") > 0.5f;
    if (on == tunerFace.on && mute == tunerFace.mute) return;
    tunerFace.on = on;
    tunerFace.mute = mute;
    tunerFace.repaint();
}

// Copies the analysis results into the plain readings that the tuner face uses, converting units
// and limiting counts on the way.
void Console::readTuner() {
    const tuner::TunerDriver& analysis = processor.tunerAnalysis();
    auto& pitch = tunerReadings.pitch;
    pitch.referenceA = analysis.mono.referenceHz;
    pitch.frequency = analysis.mono.noteHz;
    pitch.cents = analysis.mono.cents;
    // A negative hum value becomes 0 here, since converting it to unsigned would give a huge
    // number.
    pitch.hum = analysis.mono.hum > 0 ? static_cast<unsigned>(analysis.mono.hum) : 0u;

    auto& strobe = tunerReadings.strobe;
    strobe.active = analysis.strobe.active != 0;
    strobe.note = analysis.strobe.note;
    for (size_t i = 0; i < 3; ++i) {
        const auto& channel = analysis.strobe.channels[i];
        // A quarter turn, 0.25, becomes 3.0.
        strobe.bands[i].phase = channel.wheelPhase * 12.0;  // turns -> twelfths of a turn
        strobe.bands[i].speed = channel.beatHz;
        strobe.bands[i].level = channel.relativeMagnitude;
    }

    auto& strings = tunerReadings.strings;
    const auto& tracker = analysis.tracker;
    strings.active = analysis.polyShown != 0;
    // Both counts are held to 0..6 because the string arrays are handled as six entries, here and
    // in the loops below.
    strings.stringCount = juce::jlimit(0, 6, tracker.tuning.stringCount);
    for (size_t i = 0; i < 6; ++i) strings.notes[i] = tracker.tuning.notes[i];
    strings.referenceA = tracker.referenceA;
    strings.resultCount = juce::jlimit(0, 6, static_cast<int>(tracker.reading.stringCount));
    for (size_t i = 0; i < 6; ++i) {
        // The tracker's string status and the face's row state share their
        // codes: 1 sounds without a pitch of its own, 2 measured, 3 far off.
        strings.state[i] = tracker.reading.strings[i].status;
        strings.cents[i] = tracker.reading.strings[i].cents;
    }
}

// ---- boost levels, sprites, load report -------------------------------------------

void Console::addBoostLevels(juce::PopupMenu& menu) {
    // The value is rounded to a whole dB for the tick, so 2.6 ticks "+3 dB", while a value such as
    // 1 ticks none of the entries.
    const int boost = juce::roundToInt(plainValue(processor.parameters(), "out_boost"));
    menu.addSectionHeader("TURBO OUTPUT");
    for (const int level : {-3, 0, 3, 6, 9}) {
        const juce::String text = (level > 0 ? "+" : "") + juce::String(level) + " dB";
        addChoice(menu, text, level == boost, [level](Console& console) {
            setPlain(console.processor.parameters(), "out_boost", static_cast<float>(level));
        });
    }
}

// Gives a path only for a name that webArt holds; for other names the result is a void var, which
// the caller can tell from a path.
juce::var Console::spritePath(const juce::String& name) const {
    for (const auto& [key, image] : webArt)
        if (key == name) return "sprites/" + name + ".webp";
    return {};
}

void Console::showLoadReport() {
    LoadBreakdown::Source source;
    auto& render = processor.engine();
    // The report reads the engine's meters through this pointer, so the engine must outlive the
    // sheet.
    source.meters = &render.meters;
    const Product& product = processor.product();
    source.chain = {product.isBass(), product.hasComp, product.hasOctave, product.hasDrive,
                    product.hasPhaser};
    const auto* info = findProduct(product.id != nullptr ? std::string_view(product.id) : std::string_view());
    // The display name is built from pointer and length because a string view need not end in a
    // null character. A product that is not in the table shows its id instead.
    source.productName = info != nullptr ? juce::String(info->displayName.data(), info->displayName.size())
                                         : juce::String(product.id);
    source.sampleRate = processor.getSampleRate();
    source.blockSize = processor.preparedBlockSize();
    source.stereoMode = juce::roundToInt(plainValue(processor.parameters(), "stereo_mode"));
    // An absent parameter gives no value at all, which keeps it apart from a switch that stands at
    // 0.
    source.switchValue = [this](const char* id) -> std::optional<float> {
        if (auto* parameter = processor.parameters().getParameter(id))
            return parameter->convertFrom0to1(parameter->getValue());
        return std::nullopt;
    };
    auto report = std::make_unique<LoadBreakdown>(std::move(source));
    // The height follows the number of rows, which is why it is set after the source is handed
    // over: 10 rows give 10 * 22 + 164 = 384 pixels.
    report->setSize(360, report->shownRows() * 22 + 164);
    report->start();
    showSheet(std::move(report));
}

// ---- small handlers ----------------------------------------------------------------

void Console::styleLegend(Legend& legend, float weightFactor) {
    legend.captionColour = lookStyle.textColour;
    legend.valueColour = lookStyle.warnColour;
    legend.shadeColour = lookStyle.shadeColour;
    legend.highlightColour = lookStyle.highlightColour;
    legend.weight = lookStyle.textWeight * weightFactor;
}

// An index outside the face clears the tag, and so does leaving a knob, by way of an empty text.
void Console::showKnobLabel(int knob, bool entering) {
    if (knob < 0 || knob >= static_cast<int>(faceLayout.knobs.size())) {
        nameTag.setText({}, {});
        return;
    }
    const auto label = faceLayout.knobs[static_cast<size_t>(knob)].labelBounds;
    nameTag.setText(entering ? faceLayout.knobs[static_cast<size_t>(knob)].caption : juce::String(),
                    {label.getCentreX(), label.getCentreY() - 26.0f});
}

// A usable key shows its name and state, a key whose switch the channel lacks shows the
// missing-switch note, and other hidden or disabled keys show nothing. Unlike showKnobLabel(), an
// index out of range leaves the tag as it is.
void Console::showKeyLabel(int key, bool entering) {
    if (key < 0 || key >= static_cast<int>(keys.size())) return;
    const PushButton& button = *keys[static_cast<size_t>(key)];
    const auto centre = button.getBounds().toFloat().getCentre();
    juce::String text;
    if (entering) {
        const juce::String& word = keyLabels[static_cast<size_t>(key)];
        if (button.isVisible() && button.isEnabled()) {
            text = word + "  " + (button.on ? "ON" : "OFF");
        } else {
            for (const KeyRecord& record : keyRecords)
                if (record.slot == key && record.absent) {
                    text = word + "  " + places.missingSwitchNote;
                    break;
                }
        }
    }
    nameTag.setText(text, {centre.x, centre.y - 40.0f});
}

void Console::showReverbType(float type) {
    static const juce::StringArray names{"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"};
    // Rounded and then held to the six names, so 2.4 shows "Hall" and 7 shows "Modulated".
    const int index = juce::jlimit(0, names.size() - 1, juce::roundToInt(type));
    // The caption is compared too, so that the first call fills the legend even if the value
    // already matches.
    if (reverbLegend.caption == "REVERB" && reverbLegend.value == names[index]) return;
    reverbLegend.caption = "REVERB";
    reverbLegend.value = names[index];
    reverbLegend.repaint();
}

// Turns a key click into a value of the preamp selector behind it, using the indices that
// collectKeys() stored. The key's light is not set here for an ordinary change; only the host
// parameter is written.
void Console::switchKey(int slot, bool on) {
    const KeyRecord* record = nullptr;
    for (const KeyRecord& r : keyRecords)
        if (r.slot == slot) record = &r;
    // Keys without a selector, such as the fixed ones, have nothing to write.
    if (record == nullptr || record->control < 0) return;
    PushButton& key = *keys[static_cast<size_t>(slot)];
    const int wanted = on ? record->onIndex : record->offIndex;
    if (wanted < 0) {
        // A position of a multi-position switch cannot be clicked off.
        if (!key.on) key.setOn(true);
        return;
    }
    auto* parameter = processor.parameters().getParameter(core::selectorParamId("preamp", record->control));
    if (parameter == nullptr) return;
    // Begin and end make the click one host gesture, and the index is converted to 0..1 as the
    // host call expects.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(wanted)));
    parameter->endChangeGesture();
}

juce::String Console::presetName() const {
    return channels.productProperty("preset").toString();
}

}  // namespace velomamp::face

/*
 * Builds the gate, drive, delay and reverb menus, saves the current capture to a file and edits
 * the delay tempo by taps or dragging. Gate and drive items carry their own actions, while delay
 * and reverb items carry numbers that a callback passes to delayChosen or reverbChosen. Changes to
 * delay division, reverb type and tempo go through a parameter attachment when there is one and
 * otherwise straight to the parameter. Tapping keeps state between calls: the run's intervals, the
 * time of the last tap and a hold on the workspace.
 */
#include <cmath>

#include "app/number_text.h"
#include "app/settings_store.h"
#include "constants/area_choice_lists.h"
#include "constants/choice_lists.h"
#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "panel/console/console.h"
#include "panel/console/console_values.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

namespace {

// Items of the menus that answer through a result callback.
void addItem(juce::PopupMenu& menu, int id, const juce::String& text, bool ticked, bool enabled = true,
             bool coloured = true) {
    juce::PopupMenu::Item item(text);
    item.itemID = id;
    item.isTicked = ticked;
    item.isEnabled = enabled;
    if (coloured) item.colour = menuItemColour;
    menu.addItem(std::move(item));
}

// The choice names of a choice parameter (the shared list when the
// parameter is not one) and the current name.
juce::StringArray choicesOf(juce::AudioProcessorValueTreeState& state, const juce::String& id,
                            const juce::StringArray& fallback) {
    // The cast also gives null for a null pointer, so a parameter that does not exist ends at the
    // fallback list as well.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(id)))
        return choice->choices;
    return fallback;
}

juce::String nameAt(const juce::StringArray& names, int index) {
    // An index outside the list takes the nearest end: with three names, index 5 gives the third.
    return names.isEmpty() ? juce::String() : names[juce::jlimit(0, names.size() - 1, index)];
}

// Signs, exponents and words are refused, but "1.2.3" passes; driveControl still has to parse what
// this lets through.
bool isPlainNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

// Sets a parameter through the console's attachment when it has one.
void setComplete(juce::ParameterAttachment* attachment, juce::AudioProcessorValueTreeState& state,
                 const juce::String& id, float plain) {
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture(plain);
    else
        setPlainAsGesture(state, id, plain);
}

}  // namespace

// ---- gate menu ---------------------------------------------------------------------

juce::PopupMenu Console::gateMenu() {
    auto& state = processor.parameters();
    const bool on = switchOn(state, "gate_on");
    // Rounded first, so that -60.4 is shown and compared as -60 against the whole-number steps.
    const int threshold = static_cast<int>(std::lrint(plainValue(state, "gate_threshold")));

    juce::PopupMenu menu;
    menu.addSectionHeader("GATE");
    // The tick shows that learning is in progress; choosing the item again calls start again and
    // does not stop it.
    addChoice(menu, "Learn", gateLearner.isActive(), [](Console& c) { c.gateLearner.start(); });
    addChoice(menu, "On", on,
              [on](Console& c) { setPlain(c.processor.parameters(), "gate_on", on ? 0.0f : 1.0f); });

    juce::PopupMenu thresholds;
    for (const int v : gateThresholdSteps())
        addChoice(thresholds, wholeDbText(v), thresholdTicked(threshold, v), [v](Console& c) {
            setPlain(c.processor.parameters(), "gate_threshold", static_cast<float>(v));
        });
    // The title goes on showing the threshold while the gate is off, but the submenu cannot be
    // opened.
    menu.addSubMenu("Threshold  " + wholeDbText(threshold), thresholds, on);

    // This lambda runs only inside this function, so capturing by reference is fine. The item
    // actions run after it has returned, which is why they copy the parameter ID and the index.
    auto choiceMenu = [&](const char* title, const juce::String& id, const juce::StringArray& fallback) {
        const auto names = choicesOf(state, id, fallback);
        const int current = choiceIndex(state, id);
        juce::PopupMenu sub;
        for (int i = 0; i < names.size(); ++i)
            addChoice(sub, names[i], i == current,
                      [id, i](Console& c) { setPlain(c.processor.parameters(), id, static_cast<float>(i)); });
        menu.addSubMenu(juce::String(title) + nameAt(names, current), sub, on);
    };
    choiceMenu("Closes  ", "gate_decay", ChoiceLists::gateDecayModes);
    choiceMenu("Mutes at  ", "gate_pos", ChoiceLists::gateMuteAt);
    return menu;
}

void Console::showGateMenu() {
    endTapTempo();
    gateMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition());
}

// ---- drive menu and capture saving --------------------------------------------------------

juce::PopupMenu Console::driveMenu() {
    juce::PopupMenu menu;
    menu.addSectionHeader("DRIVE TURNS");
    // Entry 1 stands for stepped turning and any other entry for steps off, so the tick compares
    // that meaning with the current setting.
    for (int i = 0; i < ChoiceLists::driveTurns.size(); ++i)
        addChoice(menu, ChoiceLists::driveTurns[i], (i == 1) == driveSteps,
                  [steps = i == 1](Console& c) { c.setDriveTurns(steps); });
    menu.addSeparator();
    addChoice(menu, captureItemText(driveSteps), false, [](Console& c) { c.saveCapture(); });
    return menu;
}

void Console::showDriveMenu() {
    endTapTempo();
    driveMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition());
}

DriveControl Console::driveControl() const {
    DriveControl gain;
    const auto& block = processor.capturedDevice();
    // Both are needed: a pack can be present while no capture in it is selected.
    gain.loaded = block.pack != nullptr && block.selectedIndex >= 0;
    gain.name = block.player.gainControl;
    for (const auto& control : block.player.stage.controlSet.controls) {
        if (control.name != gain.name) continue;
        gain.sweep = control.sweep;
        // Values that are not numbers are skipped, so positions can be shorter than the control's
        // own list and the two must not share an index. Values "2", "max" and "5" give 2 and 5.
        for (const auto& value : control.values)
            if (isPlainNumber(value))
                if (const auto number = tarnwick::appkit::finiteNumber(juce::String(value)))
                    gain.positions.push_back(*number);
        break;
    }
    return gain;
}

float Console::snapDriveValue(float raw) const {
    return snapDrive(raw, driveSteps, driveControl());
}

// Finds the capture to save and reads its bytes and file name. The result is empty when no pack is
// loaded, nothing is selected, the capture index is out of range or no model bytes come back.
std::optional<Console::CaptureToSave> Console::captureToSave() {
    auto& block = processor.capturedDevice();
    const auto& packs = block.library.packs;
    if (packs.isEmpty() || block.pack == nullptr || block.selectedIndex < 0) return std::nullopt;
    // A selected index beyond the library falls back to the first pack: with two packs, index 5
    // reads entry 0.
    const int entry = block.selectedIndex < packs.size() ? block.selectedIndex : 0;
    const auto& player = block.player;
    const auto& records = player.stage.controlSet.files;
    // Two captures can share the sound, and the one in slot B is taken only when its share is
    // above half. At exactly 0.5 slot A wins.
    const int nearest = player.slotShareB > 0.5 ? player.slotCaptureB : player.slotCaptureA;
    // This must come before the cast to size_t, which would turn -1 into a huge index.
    if (nearest < 0 || nearest >= static_cast<int>(records.size())) return std::nullopt;
    const auto& record = records[static_cast<size_t>(nearest)];

    CaptureToSave capture;
    capture.bytes = captureModelBytes(
        device::DeviceLibrary::readEntry(packs.getReference(entry), juce::String(record.file)));
    if (capture.bytes.isEmpty()) return std::nullopt;
    capture.fileName = captureFileName(processor.product().id, records, record.file, driveControl());
    return capture;
}

void Console::saveCapture() {
    auto capture = captureToSave();
    // With nothing to save, no file dialog opens.
    if (!capture) return;
    const juce::String productKey = processor.product().id;
    auto* store = tarnwick::appkit::SettingsStore::forProduct(productKey.toStdString());
    const auto folder = dialogStartFolder(store->get(ConsoleKeys::captureFolder, {}));
    // The bytes move into the callback, so the file gets the capture that was current when the
    // item was chosen, even if another is selected while the dialog is open.
    launchSaveChooser(captureChooser, "Save the capture", folder.getChildFile(capture->fileName), "*.nam",
                      productKey, ConsoleKeys::captureFolder,
                      [bytes = std::move(capture->bytes)](const juce::File& target) {
                          return replaceFileContent(target, bytes);
                      });
}

// ---- delay, tap tempo and reverb -------------------------------------------------------

juce::PopupMenu Console::delayMenu() {
    const int division = choiceIndex(processor.parameters(), "delay_div");
    juce::PopupMenu menu;
    // IDs start at 1 because JUCE passes 0 to the callback when a menu is dismissed.
    for (int i = 0; i < ChoiceLists::delayDivisions.size(); ++i)
        addItem(menu, i + 1, ChoiceLists::delayDivisions[i], i == division);
    const bool standalone =
        processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ||
        juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    if (!standalone) {
        menu.addSeparator();
        // The host tempo line is for reading only: it is disabled, and delayChosen would refuse
        // its ID of -1 anyway.
        addItem(menu, -1, hostTempoLine(processor.hostTempo()), false, false);
    }
    return menu;
}

void Console::showDelayMenu() {
    endTapTempo();
    delayMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&divisionLegend),
                              [self = juce::Component::SafePointer<Console>(this)](int id) {
                                  if (self != nullptr) self->delayChosen(id);
                              });
}

void Console::delayChosen(int id) {
    // Refuses 0 from a dismissed menu and anything past the list. ID 3 passes and selects division
    // 2.
    if (id < 1 || id > ChoiceLists::delayDivisions.size()) return;
    setComplete(delayDivAttachment, processor.parameters(), "delay_div", static_cast<float>(id - 1));
}

juce::PopupMenu Console::reverbMenu() {
    auto& state = processor.parameters();
    const int type = choiceIndex(state, "reverb_type");
    juce::PopupMenu menu;
    for (int i = 0; i < ChoiceLists::reverbTypes.size(); ++i)
        addItem(menu, i + 1, ChoiceLists::reverbTypes[i], i == type);
    // The "PLACE" section appears only where this parameter exists.
    if (auto* place = state.getParameter("reverb_place")) {
        // getValue is normalised, with PRE at 0 and POST at 1, so the halfway point tells them
        // apart.
        const bool post = place->getValue() > 0.5f;
        menu.addSeparator();
        menu.addSectionHeader("PLACE");
        addItem(menu, reverbPreId, "PRE, before the cabinet", !post, true, false);
        addItem(menu, reverbPostId, "POST, after the cabinet", post, true, false);
    }
    return menu;
}

void Console::showReverbMenu() {
    endTapTempo();
    reverbMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&reverbLegend),
                               [self = juce::Component::SafePointer<Console>(this)](int id) {
                                   if (self != nullptr) self->reverbChosen(id);
                               });
}

void Console::reverbChosen(int id) {
    if (id < 1) return;
    auto& state = processor.parameters();
    // The place IDs are tested before the range of types. They have to be above 0 and outside the
    // numbers used for the types, or a type would be taken for a place.
    if (auto* place = state.getParameter("reverb_place");
        place != nullptr && (id == reverbPreId || id == reverbPostId)) {
        // No attachment is used here, so the gesture is opened and closed by hand to let the host
        // record the change as one edit.
        place->beginChangeGesture();
        place->setValueNotifyingHost(id == reverbPreId ? 0.0f : 1.0f);
        place->endChangeGesture();
        return;
    }
    if (id > ChoiceLists::reverbTypes.size()) return;
    setComplete(reverbTypeAttachment, state, "reverb_type", static_cast<float>(id - 1));
}

void Console::tapTempo(double atMs) {
    // Taps count only while the tempo does not come from a host.
    if (!tempoUnknown) return;
    // A tap counts when it was pressed: a busy message thread hands taps
    // over late and bunched.
    const double now = atMs;
    auto& ws = processor.workspace();
    if (tapping) {
        // The first tap only starts a run, and tempos come from the second on: taps at 0, 500 and
        // 1000 ms give 120 BPM twice. A gap over 2000 ms changes no tempo.
        if (addTapInterval(tapIntervals, now - lastTap))
            setComplete(delayBpmAttachment, processor.parameters(), "delay_bpm", tapTempoBpm(tapIntervals));
    } else {
        // The run's tempo changes collect into one labelled undo step.
        if (!ws.busy) {
            ws.busy = true;
            // holdDepth counts nested holds. Only the outermost one closes off earlier edits and
            // sets the label, so a hold already in force keeps its own.
            if (ws.holdDepth++ == 0) {
                ws.commit();
                ws.reset();
                ws.holdLabel = "Tap tempo";
            }
            ws.busy = false;
        }
        tapping = true;
        tapIntervals.clear();
    }
    // Updated even when the gap was too long, so the next interval is measured from this tap.
    lastTap = now;
    delayLegend.flash();
    // Each tap restarts the countdown, with the same window that limits an interval.
    tapEnd.startTimer(static_cast<int>(tapWindowMs));
}

// Opens the gesture that dragBpm's changes belong to. It must be matched by endBpmDrag, so that
// the host sees the whole drag as one edit.
void Console::beginBpmDrag() {
    if (delayBpmAttachment != nullptr) delayBpmAttachment->beginGesture();
}

void Console::dragBpm(float step) {
    auto& state = processor.parameters();
    const float current = plainValue(state, "delay_bpm");
    const auto tempo = bpmDragStep(bpmDragRest, step, current);
    // Nothing is written while the drag has not reached a whole BPM, or when the limit holds the
    // tempo where it is, as when dragging up at 240. The remainder has been updated in both cases.
    if (!tempo || *tempo == current) return;
    if (delayBpmAttachment != nullptr)
        delayBpmAttachment->setValueAsPartOfGesture(*tempo);
    else
        setPlain(state, "delay_bpm", *tempo);
}

void Console::endBpmDrag() {
    if (delayBpmAttachment != nullptr) delayBpmAttachment->endGesture();
}

void Console::resetBpm() {
    // A tap run is ended first, so the reset to 120 does not fall inside it.
    endTapTempo();
    setComplete(delayBpmAttachment, processor.parameters(), "delay_bpm", 120.0f);
}

}  // namespace velomamp::face

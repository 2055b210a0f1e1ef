/*
 * Builds the console's settings menu afresh on each opening and carries out its choices.
 * settingsMenu reads ticks and labels from the processor, the parameters and the console, while an
 * item's action receives the Console when it is picked. The input section comes from the
 * standalone picker when that has inputs, else from the processor's own line choice. Changing how
 * the drive turns keeps three things in step: driveSteps, the stored setting and the preamp_smooth
 * parameter.
 */
#include <cmath>

#include "app/settings_store.h"
#include "app/standalone/plugin_holder.h"
#include "constants/area_choice_lists.h"
#include "constants/choice_lists.h"
#include "constants/settings_ids.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "panel/widgets/midi_panel.h"
#include "processor/amp_processor.h"
#include "standalone/input_picker.h"

namespace velomamp::face {

namespace {

bool pickerHasInputs() {
    return standaloneInputs::inputsLabel().isNotEmpty();
}

}  // namespace

void Console::addWindowSections(juce::PopupMenu& menu) {
    // Either test reporting standalone is enough to add the section; both must fail for the
    // return.
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone &&
        processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    menu.addSectionHeader("WINDOW");
    addChoice(menu, "Full screen", fullScreen, [](Console& c) { c.setFullScreen(!c.fullScreen); });
}

// The result says whether lines were added; settingsMenu leaves out the submenu on false.
bool Console::addInputLines(juce::PopupMenu& menu, bool withHeader) {
    if (pickerHasInputs()) return standaloneInputs::addTo(menu, withHeader);
    if (processor.getTotalNumInputChannels() < 2) return false;

    // When the choice has no effect, the three lines still appear, but disabled and unticked.
    const bool live =
        inputChoiceLive(processor.product().isBass(), plainValue(processor.parameters(), "stereo_mode"));
    const int current = processor.inputLineChoice().load();
    if (withHeader)
        menu.addSectionHeader(
            "IN  " + (live ? ChoiceLists::inputLineLabels[current] : juce::String("both, in Stereo")));
    for (int i = 0; i < 3; ++i)
        addChoice(
            menu, inputChoiceItemText(i), live && i == current,
            [i](Console& c) {
                // exchange stores the new line and returns the old, so picking the one in use
                // stops here, with no state rebuild and no host notice.
                if (c.processor.inputLineChoice().exchange(i) == i) return;
                // The choice is state outside the parameters: the saved state is
                // rebuilt with it and the host told.
                c.processor.rebuildStateBlob(true);
                c.processor.updateHostDisplay(
                    juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
            },
            live);
    return true;
}

juce::PopupMenu Console::settingsMenu() {
    auto& state = processor.parameters();
    juce::PopupMenu menu;
    addWindowSections(menu);

    menu.addSectionHeader("INPUT");
    juce::PopupMenu inputs;
    if (addInputLines(inputs, false)) {
        juce::String label;
        // These cases follow the order in addInputLines, so the label describes the lines put into
        // the submenu.
        if (pickerHasInputs())
            label = standaloneInputs::inputsLabel();
        else if (processor.getTotalNumInputChannels() >= 2 &&
                 inputChoiceLive(processor.product().isBass(), plainValue(state, "stereo_mode")))
            label = ChoiceLists::inputLineLabels[processor.inputLineChoice().load()];
        else
            label = "both, in Stereo";
        menu.addSubMenu("IN  " + label, inputs, true);
    }

    juce::PopupMenu turns;
    // Exactly one line is ticked: item 0 matches when driveSteps is false, item 1 when it is true.
    for (int i = 0; i < 2; ++i)
        addChoice(turns, ChoiceLists::driveTurns[i], (i == 1) == driveSteps,
                  [steps = i == 1](Console& c) { c.setDriveTurns(steps); });
    menu.addSubMenu("DRIVE turns  " + ChoiceLists::driveTurns[driveSteps ? 1 : 0], turns, true);

    menu.addSectionHeader("OUTPUT");
    const int mode = choiceIndex(state, "stereo_mode");
    for (int i = 0; i < ChoiceLists::stereoModes.size(); ++i)
        addChoice(menu, ChoiceLists::stereoModes[i], i == mode, [i](Console& c) {
            setPlain(c.processor.parameters(), "stereo_mode", static_cast<float>(i));
        });

    menu.addSectionHeader("GATE");
    addChoice(menu, "Learn", gateLearner.isActive(), [](Console& c) { c.gateLearner.start(); });
    const bool gateOn = switchOn(state, "gate_on");
    addChoice(menu, "On", gateOn,
              [gateOn](Console& c) { setPlain(c.processor.parameters(), "gate_on", gateOn ? 0.0f : 1.0f); });

    if (tarnwick::appkit::StandalonePluginHolder::currentInstance() != nullptr) {
        menu.addSeparator();
        addChoice(menu, "MIDI...", false, [](Console& c) {
            MidiHost host;
            // The holder is looked up again at the pick, and without one the panel gets an empty
            // host. The callbacks keep its bare pointer, so they must not be called after the
            // holder is gone.
            if (auto* holder = tarnwick::appkit::StandalonePluginHolder::currentInstance()) {
                host.devices = &holder->deviceManager;
                host.saveDeviceState = [holder] { holder->saveAudioDeviceState(); };
                host.alwaysRead = [holder] { return holder->alwaysReadMidiInputs(); };
            }
            c.showSheet(c.makeMidiPanel(host));
        });
    }
    addTestLoops(menu);
    return menu;
}

juce::String Console::midiCommands() const {
    const int channel = channels.selected();
    const juce::StringArray labels = channels.measLabels(channel);
    std::array<juce::String, 3> knobs;
    // A control without a valid label index leaves its text empty: with 4 labels, indexes 0 to 3
    // are used, while -1 or 4 is skipped.
    for (int k = 0; k < 3; ++k)
        if (const int at = channels.toneStackIndex(channel, k); at >= 0 && at < labels.size())
            knobs[static_cast<size_t>(k)] = labels[at];
    return midiCommandsFor(midiText, knobs);
}

std::unique_ptr<MidiPanel> Console::makeMidiPanel(MidiHost host) {
    auto panel = std::make_unique<MidiPanel>(processor.product().id, midiCommands(), std::move(host));
    panel->source = [this] { return midiCommands(); };
    return panel;
}

void Console::addTestLoops(juce::PopupMenu& menu) {
    const auto& set = AmpProcessor::testLoopFiles(processor.product().isBass());
    const auto folder =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(set.folder);
    bool present = false;
    // One existing file is enough for the section; with none the menu gets no header either.
    for (const auto& loop : set.loops) present = present || folder.getChildFile(loop.fileName).existsAsFile();
    if (!present) return;

    menu.addSectionHeader("DEMO");
    addChoice(menu, "Play", processor.testLoopPlaying(), [](Console& c) {
        if (c.processor.testLoopPlaying()) {
            c.processor.stopTestLoop();
            return;
        }
        // A negative index means no loop is selected yet, so Play takes the first.
        if (c.processor.selectedTestLoop() < 0) c.processor.playTestLoop(0);
        c.processor.startTestLoop();
    });
    const int selected = juce::jmax(0, processor.selectedTestLoop());
    for (int i = 0; i < static_cast<int>(set.loops.size()); ++i)
        addChoice(menu, set.loops[static_cast<size_t>(i)].title, i == selected, [i](Console& c) {
            c.processor.playTestLoop(i);
            c.processor.startTestLoop();
        });
}

void Console::showSettingsMenu() {
    endTapTempo();
    settingsMenu().showMenuAsync(juce::PopupMenu::Options().withMousePosition());
}

void Console::setDriveTurns(bool inSteps) {
    // Set first because applyDriveTurns reads it.
    driveSteps = inSteps;
    tarnwick::appkit::SettingsStore::forProduct(processor.product().id)
        ->set(ConsoleKeys::driveSteps, inSteps);
    // The gesture wraps the parameter write because setPlain opens none itself.
    processor.workspace().beginGesture();
    applyDriveTurns();
    const float shown = juce::jlimit(0.0f, 1.0f, snapDriveValue(driveKnob.value));
    // Repaints only when the snapped value, held to 0 to 1, differs from the one last drawn.
    if (std::abs(shown - driveKnob.drawnValue) > 1e-6f) driveKnob.repaint();
    processor.workspace().endGesture();
}

void Console::applyDriveTurns() {
    if (processor.parameters().getParameter("preamp_smooth") == nullptr) return;
    // preamp_smooth is the inverse of driveSteps, so equal values mean they disagree: steps on
    // with smooth on writes 0. When they already agree, nothing is written and the host is not
    // notified.
    if (switchOn(processor.parameters(), "preamp_smooth") == driveSteps)
        setPlain(processor.parameters(), "preamp_smooth", driveSteps ? 0.0f : 1.0f);
}

}  // namespace velomamp::face

/*
 * Carries out the user's cabinet actions on the console: picking, adding, saving a copy, renaming
 * and removing. showCabs wires the panel's callbacks to them. A cabinet is known by its index in
 * channels.irFiles, where entries below factoryIrCount are the factory's. Actions that wait for a
 * dialog keep the file instead of the index; renaming and removing look it up again afterwards,
 * because the list may have changed, and then call userIrFolder before cabinetsChanged.
 */
#include "app/settings_store.h"
#include "app/text_prompt.h"
#include "constants/settings_ids.h"
#include "constants/settings_rules.h"
#include "panel/console/cab_panel.h"
#include "panel/console/console.h"
#include "panel/console/menu_kit.h"
#include "processor/amp_processor.h"

namespace velomamp::face {

namespace {

tarnwick::appkit::SettingsStore& storeOf(AmpProcessor& processor) {
    return *tarnwick::appkit::SettingsStore::forProduct(processor.product().id);
}

juce::File cabDialogFolder(AmpProcessor& processor) {
    return dialogStartFolder(storeOf(processor).get(ConsoleKeys::cabFolder, {}));
}

}  // namespace

// An index that is out of range or already current loads nothing, but the cabinet is switched on
// either way, so picking the current row of a bypassed cabinet ends the bypass.
void Console::pickCabinet(int index, bool wholeFace) {
    if (index >= 0 && index < channels.irFiles.size() && index != channels.currentIrIndex())
        channels.processor->loadUserIrFile(channels.irFiles[index]);
    channels.setCabOn(true);
    if (wholeFace)
        refreshFace();
    else
        refreshCabLegend();
}

void Console::showCabs() {
    endTapTempo();
    auto panel = std::make_unique<CabPanel>(channels, juce::Point<int>(getWidth() - 72, getHeight() - 72));
    // These callbacks hold a bare this, so the panel must not outlive the console.
    panel->onPick = [this](int i) { pickCabinet(i, true); };
    panel->onAdd = [this] { chooseCabsToAdd(); };
    panel->onSave = [this] { saveCab(); };
    panel->onRename = [this] { renameCab(); };
    panel->onRemove = [this] { removeCab(); };
    panel->onOk = [this] {
        if (sheet != nullptr && sheet->onClose) sheet->onClose();
    };
    panel->onBypass = [this] { channels.setCabOn(!channels.cabOn()); };
    showSheet(std::move(panel));
}

void Console::chooseCabsToAdd() {
    // launchAsync returns at once, so the chooser lives in a member; a local one would be
    // destroyed while its dialog is open.
    cabChooser = std::make_unique<juce::FileChooser>("Add cabinets", cabDialogFolder(processor),
                                                     "*.wav;*.aif;*.aiff;*.zip", false);
    cabChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::canSelectDirectories |
            juce::FileBrowserComponent::canSelectMultipleItems,
        [self = juce::Component::SafePointer<Console>(this)](const juce::FileChooser& chooser) {
            juce::StringArray paths;
            for (const auto& f : chooser.getResults())
                if (f != juce::File()) paths.add(f.getFullPathName());
            // The console may be gone when the dialog closes, which leaves the safe pointer null;
            // a cancelled dialog gives no paths.
            if (self != nullptr && !paths.isEmpty()) self->importCabinets(paths);
        });
    tarnwick::appkit::keysToChooserBox();
}

void Console::saveCab() {
    const int i = channels.currentIrIndex();
    if (i < 0 || i >= channels.irFiles.size()) return;
    // Copied by value because the list may change while the dialog is open. The callback below
    // holds just this file, not the console.
    const juce::File source = channels.irFiles[i];
    const juce::String productKey = processor.product().id;
    const auto suggested = suggestedCabinetCopy(cabDialogFolder(processor), productKey, source);
    launchSaveChooser(cabChooser, "Save the cabinet", suggested, "*" + source.getFileExtension(), productKey,
                      ConsoleKeys::cabFolder,
                      [source](const juce::File& target) {
                          return copyCabinetFile(source, target)
                                     ? juce::Result::ok()
                                     : juce::Result::fail("The cabinet file could not be copied there.");
                      });
}

void Console::renameCab() {
    const int i = channels.currentIrIndex();
    // Factory entries cannot be renamed; the same test turns away a negative index.
    if (i < channels.factoryIrCount || i >= channels.irFiles.size()) return;
    const juce::File source = channels.irFiles[i];
    tarnwick::appkit::textPrompt(
        "Rename the cabinet", source.getFileNameWithoutExtension(),
        [self = juce::Component::SafePointer<Console>(this), source](juce::String text) {
            if (self != nullptr && !self->renameCabTo(source, text))
                showRefusal("Not renamed", text + notRenamedSentence);
        },
        {"Not renamed", cabNameNeeded});
}

bool Console::renameCabTo(const juce::File& source, const juce::String& text) {
    bool renamed = false;
    {
        // The gesture spans the file's rename and the channel edits that follow from it. Its block
        // closes before cabinetsChanged, so the gesture has ended by then.
        const HostGesture gesture(*channels.processor);
        const int k = channels.irFiles.indexOf(source);
        if (k >= channels.factoryIrCount && k < channels.irFiles.size()) {
            const juce::File entry = channels.irFiles[k];
            const juce::String old = entry.getFileNameWithoutExtension();
            if (const auto target = renameCabinetFile(entry, channels.userIrsFolder(), text)) {
                renamed = true;
                const juce::String fresh = target->getFileNameWithoutExtension();
                // Channels refer to a cabinet by file name without extension, so those naming the
                // old file move to the new name: after Room.wav becomes Hall.wav, a channel
                // holding Room holds Hall. Left alone, it would name a file that is gone.
                auto product = channels.productNode();
                for (auto child : product)
                    if (child.hasType("channel") && child["cabinet"].toString() == old)
                        child.setProperty("cabinet", fresh, nullptr);
                if (channels.userIrName() == old) channels.noteUserIrFile(*target);
                channels.userIrFolder();
            }
        }
    }
    if (renamed) cabinetsChanged();
    return renamed;
}

void Console::removeCab() {
    const int i = channels.currentIrIndex();
    if (i < channels.factoryIrCount || i >= channels.irFiles.size()) return;
    const juce::File source = channels.irFiles[i];
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::QuestionIcon)
            .withTitle("Remove the cabinet?")
            .withMessage(channels::Channels::irDisplayName(source) + "\n\nIts file goes to the Trash.")
            .withButton("Remove")
            .withButton("Cancel"),
        [self = juce::Component::SafePointer<Console>(this), source](int result) {
            if (result == 1 && self != nullptr) self->removeCabFile(source);
        });
}

void Console::removeCabFile(const juce::File& source) {
    const int k = channels.irFiles.indexOf(source);
    // indexOf gives -1 for a file that has left the list, which this test also rejects.
    if (k < channels.factoryIrCount || k >= channels.irFiles.size()) return;
    const juce::File entry = channels.irFiles[k];
    // The folder test comes first, so a file outside the user's folder does not reach moveToTrash.
    // A failed move leaves the list and the selection as they were.
    if (!isInsideUserFolder(entry, channels.userIrsFolder()) || !entry.moveToTrash()) return;
    channels.userIrFolder();
    cabinetsChanged();
    if (channels.irFiles.isEmpty()) return;
    // The selection stays at the removed place or falls back to the new last entry: of five
    // cabinets, removing index 2 selects the one that followed it, while removing index 4 gives
    // min(4, 3) = 3.
    const int j = juce::jmin(k, channels.irFiles.size() - 1);
    if (j != channels.currentIrIndex()) channels.processor->loadUserIrFile(channels.irFiles[j]);
    refreshFace();
}

}  // namespace velomamp::face

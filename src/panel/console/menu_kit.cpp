/*
 * Collects the small pieces that menus and their dialogs are built from: parameter access in plain
 * units, item texts with their tick rules, preset and cabinet file handling, and a little layout
 * and drawing. Nothing here keeps state between calls; callers pass in the parameter tree, the
 * files and the chooser's holder. The text functions only build strings, and the file functions
 * report failure through their return values. The exception is the save flow, which runs
 * asynchronously from the chooser through storeChosenFile and shows its own message when the write
 * fails.
 */
#include "panel/console/menu_kit.h"

#include <algorithm>
#include <cmath>

#include "app/settings_store.h"
#include "app/text_prompt.h"
#include "constants/settings_rules.h"
#include "panel/channels/channels.h"

namespace velomamp::face {

// An unknown id reads as 0, which makes switchOn false and choiceIndex 0 for it.
float plainValue(juce::AudioProcessorValueTreeState& state, const juce::String& id) {
    auto* p = state.getParameter(id);
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f;
}

bool switchOn(juce::AudioProcessorValueTreeState& state, const juce::String& id) {
    return plainValue(state, id) > 0.5f;
}

int choiceIndex(juce::AudioProcessorValueTreeState& state, const juce::String& id) {
    // Rounds rather than truncates, because the conversion from 0..1 can give 1.9999 for choice 2,
    // which a plain cast would turn into 1.
    return static_cast<int>(std::lrint(plainValue(state, id)));
}

// Tells the host of the new value without opening a gesture; an unknown id is ignored.
void setPlain(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain) {
    if (auto* p = state.getParameter(id)) p->setValueNotifyingHost(p->convertTo0to1(plain));
}

void setPlainAsGesture(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain) {
    auto* p = state.getParameter(id);
    // Leaves before the gesture opens, so every begin has its end.
    if (p == nullptr) return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(plain));
    p->endChangeGesture();
}

juce::String referenceTitle(int hz) {
    return "Reference  A = " + juce::String(hz) + " Hz";
}

juce::String displayTitle(int mode) {
    return juce::String("Display  ") + (mode == 1 ? "Strobe" : "Needle");
}

juce::String ceilingText(float db) {
    return juce::String(db, 1) + " dB";
}

bool ceilingTicked(float ceilingDb, float itemDb) {
    // Half of the 0.1 dB shown in the item text: a ceiling of -0.96 ticks the -1.0 item, one of
    // -0.9 does not.
    return std::abs(ceilingDb - itemDb) < 0.05f;
}

// Runs from -80 to -80 + 5 x 14 = -10, the same range the gate learner clamps to.
std::array<int, 15> gateThresholdSteps() {
    std::array<int, 15> steps{};
    for (size_t i = 0; i < steps.size(); ++i) steps[i] = -80 + 5 * static_cast<int>(i);
    return steps;
}

bool thresholdTicked(int roundedThresholdDb, int itemDb) {
    // With items 5 dB apart, each whole value from -82 to -8 ticks exactly one: -63 is 2 from -65
    // and ticks it, but 3 from -60 and does not.
    return std::abs(roundedThresholdDb - itemDb) < 3;
}

juce::String wholeDbText(int db) {
    return juce::String(db) + " dB";
}

juce::String hostTempoLine(double hostBpm) {
    if (hostBpm > 0.0) return "HOST  " + juce::String(hostBpm, 1) + " BPM";
    return "HOST  (no tempo)";
}

juce::String captureItemText(bool inSteps) {
    return inSteps ? "Save the current sound as .nam..." : "Save the nearest capture as .nam...";
}

// A bass product can always choose its input; any other can unless the mode rounds to 1.
bool inputChoiceLive(bool bassProduct, float stereoMode) {
    return bassProduct || std::lrint(stereoMode) != 1;
}

juce::String inputChoiceItemText(int choice) {
    static const char* const texts[] = {"Left", "Right", "L+R, combs a DI with a mic"};
    // An index outside the three texts gives an empty string.
    return choice >= 0 && choice < 3 ? texts[choice] : "";
}

juce::StringArray presetNames(const juce::File& folder, const juce::String& extension) {
    juce::StringArray names;
    // The extension must include its dot, as it is appended straight to the wildcard. Subfolders
    // are not searched.
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*" + extension,
                                               juce::File::FollowSymlinks::yes))
        names.add(f.getFileNameWithoutExtension());
    // Natural order puts "Lead 2" before "Lead 10"; the false makes the comparison ignore case.
    std::sort(names.begin(), names.end(),
              [](const juce::String& a, const juce::String& b) { return a.compareNatural(b, false) < 0; });
    return names;
}

juce::String presetHeader(const juce::String& current, bool changed) {
    if (current.isEmpty()) return "No preset";
    return changed ? current + "  (changed)" : current;
}

juce::String deletePresetMessage(const juce::String& name) {
    return "Delete \"" + name + "\"? Its file is removed for good.";
}

juce::String replacePresetMessage(const juce::String& name) {
    return "Replace \"" + name + "\"? Its file is overwritten with this sound.";
}

juce::String notLoadedMessage(const juce::String& name, const juce::String& reason, bool notOurs) {
    const juce::String message =
        notOurs ? name + "\n\nThis preset is another amp's, or no preset at all." : name;
    return reason.isEmpty() ? message : message + "\n\n" + reason;
}

juce::String presetRefusalMessage(const juce::String& typed, const juce::File& file,
                                  const juce::String& reason) {
    // An empty file means no path was reached, so the message quotes the name as typed instead.
    return notSavedMessage(file != juce::File() ? file.getFullPathName() : "\"" + typed + "\"", reason);
}

juce::String presetShortenedMessage(const juce::String& name, bool renamed) {
    return "\"" + name + "\"\n\nThe name was too long for a file name, so the preset is " +
           (renamed ? "renamed to" : "saved under") + " this shorter one.";
}

bool isCabinetCandidate(const juce::File& file) {
    // Folders are accepted before the file tests, as those would reject them.
    if (file.isDirectory()) return true;
    if (!file.existsAsFile()) return false;
    if (file.hasFileExtension("zip")) return true;
    // The leading dot keeps out hidden files, such as the "._" companions macOS writes beside
    // audio files on some volumes.
    return file.hasFileExtension("wav;aif;aiff") && !file.getFileName().startsWithChar('.');
}

juce::File suggestedCabinetCopy(const juce::File& folder, const juce::String& productKey,
                                const juce::File& source) {
    return folder.getChildFile(productKey + "-IR-" + channels::Channels::cleanIrName(source) +
                               source.getFileExtension());
}

bool copyCabinetFile(const juce::File& source, const juce::File& target) {
    // Must come before the delete below, which would otherwise remove the source itself.
    if (source == target) return true;
    if (target.exists() && !target.deleteFile()) return false;
    return source.copyFileTo(target);
}

// The user folder itself does not count, so a rename can never move the whole folder. Entries at
// any depth below it do.
bool isInsideUserFolder(const juce::File& entry, const juce::File& userFolder) {
    return entry.exists() && entry != userFolder && entry.isAChildOf(userFolder);
}

std::optional<juce::File> renameCabinetFile(const juce::File& entry, const juce::File& userFolder,
                                            const juce::String& typed) {
    const auto name = juce::File::createLegalFileName(typed.trim());
    // Whatever follows the last dot is dropped and the entry's own extension put back, so typing
    // "Room.wav" for "Old.aif" gives "Room.aif". A name like ".wav" leaves no stem and is refused.
    const int dot = name.lastIndexOfChar('.');
    const auto stem = dot >= 0 ? name.substring(0, dot) : name;
    if (stem.isEmpty() || !isInsideUserFolder(entry, userFolder)) return std::nullopt;
    const auto target = entry.getSiblingFile(stem + entry.getFileExtension());
    // Tested before the existence check, because on a file system that ignores case the target of
    // a case-only rename exists already: it is the entry itself.
    if (target.getFullPathName().equalsIgnoreCase(entry.getFullPathName())) {
        // Only the case changes (or nothing): a case-sensitive file system still
        // needs the move to show the new name.
        if (target.getFullPathName() != entry.getFullPathName() && !entry.moveFileTo(target))
            return std::nullopt;
        return target;
    }
    // An existing target is refused here because moveFileTo would replace it.
    if (target.exists() || !entry.moveFileTo(target)) return std::nullopt;
    return target;
}

juce::File dialogStartFolder(const juce::var& stored) {
    return settings::existingFolder(settings::dialogFolder(stored));
}

juce::String notSavedMessage(const juce::String& path, const juce::String& reason) {
    return reason.isEmpty() ? path : path + "\n\n" + reason;
}

void showNotSaved(const juce::String& path, const juce::String& reason) {
    showRefusal("Not saved", notSavedMessage(path, reason));
}

juce::Result storeChosenFile(const juce::String& productKey, const juce::Identifier& folderKey,
                             const juce::File& target,
                             const std::function<juce::Result(const juce::File&)>& write) {
    // The folder is remembered before the write, so the choice is kept even if the write then
    // fails. An invalid key skips this.
    if (folderKey.isValid())
        tarnwick::appkit::SettingsStore::forProduct(productKey.toStdString())
            ->set(folderKey, target.getParentDirectory().getFullPathName());
    const juce::File folder = target.getParentDirectory();
    // Checked first so that write is not called for a folder that is missing, and the user gets a
    // reason that names it.
    if (!folder.isDirectory())
        return juce::Result::fail("The folder " + folder.getFullPathName() + " does not exist.");
    return write(target);
}

void launchSaveChooser(std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                       const juce::File& suggested, const juce::String& pattern,
                       const juce::String& productKey, const juce::Identifier& folderKey,
                       std::function<juce::Result(const juce::File&)> write) {
    // The holder keeps the chooser alive after this function returns, which the asynchronous
    // dialog needs. Storing a new one destroys the chooser held before.
    holder = std::make_unique<juce::FileChooser>(title, suggested, pattern, false);
    holder->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting,
                        [productKey, folderKey, write = std::move(write)](const juce::FileChooser& chooser) {
                            const auto target = chooser.getResult();
                            // An empty result means the dialog was cancelled, so nothing is
                            // written or shown.
                            if (target == juce::File()) return;
                            if (const auto written = storeChosenFile(productKey, folderKey, target, write);
                                written.failed())
                                showNotSaved(target.getFullPathName(), written.getErrorMessage());
                        });
    tarnwick::appkit::keysToChooserBox();
}

// Centres the boxes as one group. For text widths 40, 50 and 60 with the tempo unknown, the boxes
// are 48, 58 and 68 wide and the total is 48 + 6 + 58 + 22 + 68 = 202. Around a centre of 200 they
// start at 99, 153 and 233. With a known tempo the third box has no width and the total drops to
// 112.
DelayRow layDelayRow(juce::Rectangle<float> area, float delayTextWidth, float divisionTextWidth,
                     float bpmTextWidth, bool tempoUnknown) {
    const float wA = delayTextWidth + 8.0f;
    const float wB = divisionTextWidth + 8.0f;
    const float wC = tempoUnknown ? bpmTextWidth + 8.0f : 0.0f;
    const float e = tempoUnknown ? 22.0f + wC : 0.0f;
    const float total = wA + 6.0f + wB + e;
    const float x0 = area.getX() + area.getWidth() * 0.5f - total * 0.5f;
    auto box = [&](float x, float w) {
        return juce::Rectangle<int>(juce::roundToInt(x), juce::roundToInt(area.getY()), juce::roundToInt(w),
                                    juce::roundToInt(area.getHeight()));
    };
    return {box(x0, wA), box(x0 + wA + 6.0f, wB), box(x0 + wA + 6.0f + wB + 22.0f, wC)};
}

void drawTurnArrow(juce::Graphics& g, bool mirrored, juce::Colour colour, juce::Point<float> at) {
    juce::Path arc;
    // Angles run clockwise from the top, so the arc goes from -140 to 70 degrees. The base of the
    // head below is centred on the arc's end, about (5.64, -2.05), so changing the radius or end
    // angle means recomputing the triangle.
    arc.addCentredArc(0.0f, 0.0f, 6.0f, 6.0f, 0.0f, -2.443461f, 1.2217305f, true);
    juce::Path head;
    head.addTriangle(7.3824587f, 2.7403119f, 8.609465f, -3.1335888f, 2.6668477f, -0.9706532f);
    // Mirrors about the arrow's own centre first and moves it afterwards; the other order would
    // flip its position too.
    const auto transform = juce::AffineTransform::scale(mirrored ? -1.0f : 1.0f, 1.0f).translated(at.x, at.y);
    g.setColour(colour);
    g.strokePath(arc,
                 juce::PathStrokeType(1.56f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 transform);
    g.fillPath(head, transform);
}

}  // namespace velomamp::face

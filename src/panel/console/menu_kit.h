#pragma once

// What the console's menus, dialogs and read-outs are built from that does
// not need a console: how a menu reads and writes a parameter, the fixed item
// lists and texts, the cabinet file rules, the delay legends' row and the
// turn arrow. Message thread.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/alerts.h"

namespace velomamp::face {

// Every console menu item is drawn in the face's light accent.
inline const juce::Colour menuItemColour{0xffb9a6ffu};

// ---- parameters as the menus see them ------------------------------------------
// A missing parameter reads as 0 (off) and is never written. Writes go
// through the host-notifying setter in the parameter's own units, with no
// gesture around them unless the name says so.
float plainValue(juce::AudioProcessorValueTreeState& state, const juce::String& id);
bool switchOn(juce::AudioProcessorValueTreeState& state, const juce::String& id);
int choiceIndex(juce::AudioProcessorValueTreeState& state, const juce::String& id);  // rounded
void setPlain(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain);
void setPlainAsGesture(juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain);

// ---- tuner and output menus ----------------------------------------------------
juce::String referenceTitle(int hz);  // "Reference  A = 443 Hz"
juce::String displayTitle(int mode);  // "Display  Needle" / "Display  Strobe"

inline constexpr std::array<float, 6> ceilingValues{-0.1f, -0.3f, -0.5f, -1.0f, -2.0f, -3.0f};
juce::String ceilingText(float db);  // one decimal: "-1.0 dB"
bool ceilingTicked(float ceilingDb, float itemDb);

// ---- gate menu -----------------------------------------------------------------
// The threshold items, -80 to -10 dB in steps of 5.
std::array<int, 15> gateThresholdSteps();
// An item is ticked when the rounded threshold lies less than 3 dB from it.
bool thresholdTicked(int roundedThresholdDb, int itemDb);
juce::String wholeDbText(int db);  // "-40 dB"

// ---- delay, reverb and drive menus ------------------------------------------------
// The delay menu's last line in a host: "HOST  120.0 BPM" or "HOST  (no tempo)".
juce::String hostTempoLine(double hostBpm);
inline constexpr int reverbPreId = 9001;
inline constexpr int reverbPostId = 9002;
// The drive menu's save item.
juce::String captureItemText(bool inSteps);

// ---- input lines ---------------------------------------------------------------
// The processor's input choice matters unless a guitar product runs "Stereo"
// (then both inputs feed the two amps).
bool inputChoiceLive(bool bassProduct, float stereoMode);
// "L+R" reads "L+R, combs a DI with a mic" in the menu.
juce::String inputChoiceItemText(int choice);

// ---- presets -------------------------------------------------------------------
// The names of the folder's preset files (extension `extension`, e.g.
// ".sorrelbyamp"), in natural order ignoring case.
juce::StringArray presetNames(const juce::File& folder, const juce::String& extension);
juce::String presetHeader(const juce::String& current, bool changed);
juce::String deletePresetMessage(const juce::String& name);
juce::String replacePresetMessage(const juce::String& name);
// A preset not loaded: its name, then, when the file is `notOurs` (it may be
// another product's preset or no preset at all), a sentence saying so, then
// the reader's reason, when there is one, on a line of its own.
juce::String notLoadedMessage(const juce::String& name, const juce::String& reason, bool notOurs);
// A save or rename refused: the file's path (the typed name in quotes when
// it gave no file name), then why.
juce::String presetRefusalMessage(const juce::String& typed, const juce::File& file,
                                  const juce::String& reason);
// A save or rename that had to cut the name: the name it took, then why.
juce::String presetShortenedMessage(const juce::String& name, bool renamed);

// ---- cabinets ------------------------------------------------------------------
// A dropped item the cabinet import may take: a visible WAV or AIFF file, a
// folder, or a zip archive.
bool isCabinetCandidate(const juce::File& file);
// The file a saved copy of `source` is offered as, in `folder`:
// product key + "-IR-" + the cleaned name + the source's extension.
juce::File suggestedCabinetCopy(const juce::File& folder, const juce::String& productKey,
                                const juce::File& source);
// Copies a cabinet file over `target` (an existing file there is deleted
// first; a copy onto itself succeeds). False when the copy failed.
bool copyCabinetFile(const juce::File& source, const juce::File& target);
// The user file lies inside the user "IRs" folder (and is not that folder).
bool isInsideUserFolder(const juce::File& entry, const juce::File& userFolder);
// Renames a user cabinet file to the typed text: the text made a legal file
// name, cut before its last ".", keeping the file's own extension. Returns
// the new file, or nothing when the name is empty after cleaning, the file is
// not a user file, another file has the name, or the move fails. A name that
// differs only in case from the old one counts as the file itself.
std::optional<juce::File> renameCabinetFile(const juce::File& entry, const juce::File& userFolder,
                                            const juce::String& typed);
// The folder a console file dialog starts in for a stored folder setting:
// the stored folder, else the documents folder, at its nearest existing
// parent (settings::existingFolder).
juce::File dialogStartFolder(const juce::var& stored);

// Opens `holder` (replacing the chooser it held) as JUCE's own save dialog
// with an overwrite warning. When the user picks a file, its folder is stored
// under `folderKey` in the product's settings (nothing is stored for an empty
// key), then `write` runs; when that fails, "Not saved" shows the file's path
// and why. Cancelling changes nothing. Its file name box has the keys once it
// shows. Every save dialog of the console is this one, started in
// `dialogStartFolder`.
void launchSaveChooser(std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                       const juce::File& suggested, const juce::String& pattern,
                       const juce::String& productKey, const juce::Identifier& folderKey,
                       std::function<juce::Result(const juce::File&)> write);

// The save dialog's answer: remembers the chosen file's folder under
// `folderKey` (when there is one), then writes; the write's result (the
// folder is remembered even when the write fails).
juce::Result storeChosenFile(const juce::String& productKey, const juce::Identifier& folderKey,
                             const juce::File& target,
                             const std::function<juce::Result(const juce::File&)>& write);

// The "Not saved" alert: the path of the file that was not written, then,
// when known, why.
void showNotSaved(const juce::String& path, const juce::String& reason = {});
juce::String notSavedMessage(const juce::String& path, const juce::String& reason);

// The alerts of every refusal and question the console shows.
using tarnwick::appkit::askFirst;
using tarnwick::appkit::showRefusal;

inline const juce::String notRenamedSentence{
    "\n\nThere is a cabinet of that name already, or the file would not move."};
// What a name prompt confirmed with nothing typed says.
inline const juce::String presetNameNeededSave{"A preset needs a name: nothing was saved."};
inline const juce::String presetNameNeededRename{"A preset needs a name: it keeps the one it has."};
inline const juce::String cabNameNeeded{"A cabinet needs a name: it keeps the one it has."};

// ---- read-outs -----------------------------------------------------------------
// The DELAY, division and BPM legends laid out as one row centred in `area`
// from their text widths: 6 units between the first two, 22 before the BPM
// legend, which takes no room while the host gives the tempo.
struct DelayRow {
    juce::Rectangle<int> delay, division, bpm;
};
DelayRow layDelayRow(juce::Rectangle<float> area, float delayTextWidth, float divisionTextWidth,
                     float bpmTextWidth, bool tempoUnknown);

// The undo/redo turn arrow, centred on `at`; mirrored for redo.
void drawTurnArrow(juce::Graphics& g, bool mirrored, juce::Colour colour, juce::Point<float> at);

}  // namespace velomamp::face
